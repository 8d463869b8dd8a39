#pragma once

#include "TessalineKit/model/user_default_storage.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tessa {

// The keys of the one-time migration's progress flags in the shared suite.
// Stored data depends on them: never rename.
namespace migration_keys {
inline constexpr char accounts[] = "5.0-AccountsMigrationState";
inline constexpr char customServices[] = "5.0-CustomServicesMigrationState";
inline constexpr char affiliateAccounts[] = "5.0-AffiliateAccountsMigrationState";
inline constexpr char history[] = "5.0-HistoryMigrationState";
inline constexpr char selectedService[] = "5.0-SelectedServiceMigrationState";
inline constexpr char needsLegacyTsslneStorage[] = "5.0-NeedsLegacyTsslneStorage";
inline constexpr char needsLegacyUnknownStorage[] = "5.0-NeedsLegacyUnknownStorage";
inline constexpr char hotkeys[] = "5.0-HotkeysMigrationState";
inline constexpr char launchAtLogin[] = "5.0-LaunchAtLoginMigrationState";
}  // namespace migration_keys

// The migration from the previous generation records its progress in these
// Booleans of the shared suite (absent reads false). The step flags go from
// false to true once and stay; "needs legacy … storage" says which read-only
// legacy histories must be registered at every start. Nothing deletes them.
struct MigrationState {
    // Steps of the migration repository.
    UserDefaultStorage<bool> accountsMigrationState{migration_keys::accounts};
    UserDefaultStorage<bool> customServicesMigrationState{migration_keys::customServices};
    UserDefaultStorage<bool> affiliateAccountsMigrationState{migration_keys::affiliateAccounts};
    UserDefaultStorage<bool> historyMigrationState{migration_keys::history};
    UserDefaultStorage<bool> selectedServiceMigrationState{migration_keys::selectedService};
    // Set by the history step; the first is cleared by a successful claim of
    // the legacy short links.
    UserDefaultStorage<bool> needsLegacyTsslneStorage{migration_keys::needsLegacyTsslneStorage};
    UserDefaultStorage<bool> needsLegacyUnknownStorage{migration_keys::needsLegacyUnknownStorage};
    // The application's own carry-over of hotkeys and the login item.
    UserDefaultStorage<bool> hotkeysMigrationState{migration_keys::hotkeys};
    UserDefaultStorage<bool> launchAtLoginMigrationState{migration_keys::launchAtLogin};
};

// A one-time step: does nothing when `flag` is set; otherwise runs `step`
// and then sets the flag. A step that throws leaves the flag unset (a step
// that must count as done after a failure catches and logs it itself).
// Returns whether the step ran.
template <typename Step> bool runOnce(UserDefaultStorage<bool> flag, Step &&step) {
    if (flag.value().value_or(false)) return false;
    std::forward<Step>(step)();
    flag.setValue(true);
    return true;
}

// Lets one claim of the legacy short links run at a time. Each sign-in
// value starts a claim attempt; two close together (the state at start-up
// and a restored session) would otherwise both hand the links over and both
// remove the storage.
//
// An attempt gets a Ticket only while no other claim is in flight, the
// needs-flag is set and `canClaim` (signed in) holds. The claim calls
// stillNeeded() after each await and stops when it is false, and finish()
// once the links belong to the account (clears the flag). The ticket ends
// the in-flight state when it is destroyed, also when the claim throws.
class LegacyLinkClaimGuard {
public:
    class Ticket {
    public:
        Ticket(Ticket &&) noexcept = default;
        Ticket &operator=(Ticket &&) noexcept = default;
        Ticket(const Ticket &) = delete;
        Ticket &operator=(const Ticket &) = delete;
        ~Ticket();

        // The flag is still set and the account may still claim.
        bool stillNeeded() const;
        // The links were handed over: clears "5.0-NeedsLegacyTsslneStorage".
        void finish();

    private:
        friend class LegacyLinkClaimGuard;
        struct Shared;
        explicit Ticket(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        std::shared_ptr<Shared> shared_;
    };

    explicit LegacyLinkClaimGuard(std::function<bool()> canClaim = [] { return true; });

    // A ticket when a claim may start now; none otherwise.
    std::optional<Ticket> begin();
    bool isClaiming() const;

    // Runs `claim(ticket)` (a callable returning QCoro::Task<>) under a
    // ticket. True when it ran, false when the attempt was turned away.
    // Errors of the claim reach the caller. `claim` is kept in this
    // coroutine's frame until it is done, but must not capture state that
    // may go away meanwhile.
    template <typename Claim> static QCoro::Task<bool> run(std::shared_ptr<LegacyLinkClaimGuard> guard, Claim claim) {
        std::optional<Ticket> ticket = guard->begin();
        if (!ticket) co_return false;
        co_await claim(*ticket);
        co_return true;
    }

private:
    std::shared_ptr<Ticket::Shared> shared_;
};

}  // namespace tessa
