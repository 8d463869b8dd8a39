#pragma once

// The backend client first: its hashing helpers must not see the core
// library's qHash overloads, which would hide Qt's.
#include "api/client/client.h"

#include "TessalineKit/account/legacy_migration_repository.h"
#include "TessalineKit/container/migration_state.h"
#include "TessalineKit/integrations/integration.h"
#include "platform/clock/clock.h"
#include "platform/legacy/legacy_data.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tessa {

namespace platform {
class CloudStore;
class HttpClient;
class Keychain;
}  // namespace platform

class AffiliateRepository;
class AuthState;
class DomainRepository;
class IntegrationRepository;
class ServiceRepository;
class ShortenerService;
struct LegacyHistoryPlan;
struct LegacyMigrationService;

// Carries the previous generation's data over, each step once per
// installation (flags "5.0-…" in the shared suite, see MigrationState):
// accounts become integration configurations, user-defined services custom
// services, affiliate accounts affiliate accounts, the history goes into the
// services that made it or into the two read-only legacy storages, and the
// selected service becomes the default domain. Independently, whenever the
// sign-in state is delivered (at construction and at every change) and the
// user is signed in, the former link service's short links are claimed for
// the account, 1000 at a time, and their storage goes away once all are.
//
// A step that cannot finish (an account that could not be connected, a
// storage whose stored value cannot be read, a legacy history file that
// could not be read, a selected service whose domain is not listed yet)
// stays open: the next runMigration() adds only what is
// still missing. The selected service's domain is also awaited for as long
// as the repository lives. Imported links join the
// history a service already holds, without repeating a short address.
// Affiliate accounts of programmes this system does not know are skipped.
//
// Everything runs on the main thread. runMigration() while a run is in
// progress returns at once; only one claim runs at a time.
//
// Diagnostics go to o11y under "Migration". The repositories, `authState`,
// `legacyData`, `keychain`, `cloudStore`, `http` and `clock` must outlive
// the repository.
class LegacyMigrationRepositoryImplementation final : public LegacyMigrationRepository {
    Q_OBJECT
public:
    static constexpr auto logCategory = "Migration";
    // Links per claim request.
    static constexpr int claimChunkSize = 1000;

    // Registers the storages whose flags are set, then follows the sign-in
    // state. `http` defaults to the shared client.
    LegacyMigrationRepositoryImplementation(IntegrationRepository &integrationRepo, AffiliateRepository &affiliateRepo,
                                            ServiceRepository &serviceRepo, DomainRepository &domainRepo,
                                            AuthState *authState, api::Client networkClient,
                                            platform::LegacyDataSource &legacyData, platform::Keychain &keychain,
                                            platform::CloudStore &cloudStore, platform::HttpClient *http = nullptr,
                                            Clock *clock = &Clock::system(), QObject *parent = nullptr);
    ~LegacyMigrationRepositoryImplementation() override;

    void runMigration() override;
    // True from runMigration() until its last step is done.
    bool isMigrating() const { return migrating_; }

    // Hands the former link service's stored links to the signed-in account,
    // in requests of claimChunkSize, one after the other; when all are
    // accepted, clears the flag, removes the storage and reloads the link
    // service's history. Does nothing while signed out, without the flag,
    // without the storage or with an empty one, or while another claim runs.
    // Throws the backend's refusal, GenericError for an undocumented answer
    // (logged first) or the transport's error; the flag then stays and the
    // next claim starts again from the first link.
    QCoro::Task<> claimLegacyShortLinks();

private:
    using HistoryPlan = LegacyHistoryPlan;
    using MigrationService = LegacyMigrationService;

    static QCoro::Task<> run(QPointer<LegacyMigrationRepositoryImplementation> self);
    static QCoro::Task<> migrateLegacyAccounts(QPointer<LegacyMigrationRepositoryImplementation> self);
    static QCoro::Task<bool> migrateAccount(QPointer<LegacyMigrationRepositoryImplementation> self,
                                            QCoro::Task<IntegrationConfigurationPtr> configuration);
    static QCoro::Task<> claimLogged(QPointer<LegacyMigrationRepositoryImplementation> self);
    static QCoro::Task<> claimUnderTicket(QPointer<LegacyMigrationRepositoryImplementation> self,
                                          LegacyLinkClaimGuard::Ticket *ticket);

    void migrateLegacyCustomServices();
    void migrateLegacyAffiliateAccounts();
    // The history step in two halves: prepareLegacyHistory() sorts the items
    // and switches the presets they need on; finishLegacyHistory() looks the
    // services up, after the service repository has rebuilt its list.
    std::optional<HistoryPlan> prepareLegacyHistory();
    void finishLegacyHistory(const HistoryPlan &plan);
    void migrateLegacySelectedService();
    // Makes the domain shown under `name` the default and closes the step;
    // false when no domain is shown under it.
    bool selectDomainNamed(const QString &name);

    void scheduleLegacyLinkClaim();
    bool hasConfiguration(const QString &id) const;
    void addMigratedConfiguration(IntegrationConfigurationPtr configuration);
    std::optional<MigrationService> legacyServiceForHistoryItem(const platform::LegacyHistoryItem &item) const;
    // Whether a migrated account configuration takes the account's history.
    bool accountWasMigrated(const MigrationService &service) const;
    bool importLegacyHistoryItems(const QList<platform::LegacyHistoryItem> &items, const QString &serviceID,
                                  const QDateTime &fallbackDate);
    template <typename Storage>
    bool importStorage(const QList<platform::LegacyHistoryItem> &items, const QDateTime &fallbackDate,
                       UserDefaultStorage<bool> flag);
    template <typename Storage> void restoreStorage(UserDefaultStorage<bool> flag);

    MigrationState state_;
    IntegrationRepository &integrationRepo_;
    AffiliateRepository &affiliateRepo_;
    ServiceRepository &serviceRepo_;
    DomainRepository &domainRepo_;
    QPointer<AuthState> authState_;
    api::Client networkClient_;
    platform::LegacyDataSource &legacyData_;
    platform::Keychain &keychain_;
    platform::CloudStore &cloudStore_;
    platform::HttpClient *http_;
    Clock *clock_;
    std::shared_ptr<LegacyLinkClaimGuard> claimGuard_;
    bool migrating_ = false;
    // Follows the domain list while the selected service's domain is missing.
    QMetaObject::Connection domainsWatch_;
};

}  // namespace tessa
