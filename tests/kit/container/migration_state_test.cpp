#include "TessalineKit/container/migration_state.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "support/sync_wait.h"

#include <QTimer>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tessa;
using namespace tessa::test;
using namespace std::chrono_literals;

namespace {

class MigrationStateTest : public testing::Test {
protected:
    void SetUp() override { setSharedDefaults(&suite); }
    void TearDown() override { setSharedDefaults(nullptr); }

    platform::MemoryDefaultsSuite suite;
};

// What a claim did, seen from the test.
struct ClaimLog {
    int started = 0;
    int handedOver = 0;
    int removedStorage = 0;
    bool stoppedEarly = false;
};

// Stands in for the network call that hands the links over.
QCoro::Task<> networkRoundTrip() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(20ms);
    co_await timer;
}

// The shape the migration repository's claim takes: re-check after each
// await, finish on success.
QCoro::Task<> claimLinks(LegacyLinkClaimGuard::Ticket &ticket, ClaimLog *log) {
    ++log->started;
    co_await networkRoundTrip();
    if (!ticket.stillNeeded()) {
        log->stoppedEarly = true;
        co_return;
    }
    ++log->handedOver;
    ticket.finish();
    ++log->removedStorage;
}

QCoro::Task<bool> attemptClaim(std::shared_ptr<LegacyLinkClaimGuard> guard, ClaimLog *log) {
    co_return co_await LegacyLinkClaimGuard::run(
        guard, [log](LegacyLinkClaimGuard::Ticket &ticket) { return claimLinks(ticket, log); });
}

}  // namespace

TEST_F(MigrationStateTest, FlagsLiveUnderTheirKeysAsPlainBooleansAndReadFalseWhenAbsent) {
    MigrationState state;
    const std::vector<std::pair<UserDefaultStorage<bool> *, QString>> table{
        {&state.accountsMigrationState, "5.0-AccountsMigrationState"},
        {&state.customServicesMigrationState, "5.0-CustomServicesMigrationState"},
        {&state.affiliateAccountsMigrationState, "5.0-AffiliateAccountsMigrationState"},
        {&state.historyMigrationState, "5.0-HistoryMigrationState"},
        {&state.selectedServiceMigrationState, "5.0-SelectedServiceMigrationState"},
        {&state.needsLegacyTsslneStorage, "5.0-NeedsLegacyTsslneStorage"},
        {&state.needsLegacyUnknownStorage, "5.0-NeedsLegacyUnknownStorage"},
        {&state.hotkeysMigrationState, "5.0-HotkeysMigrationState"},
        {&state.launchAtLoginMigrationState, "5.0-LaunchAtLoginMigrationState"},
    };
    for (const auto &[flag, key] : table) {
        EXPECT_EQ(flag->key(), key);
        EXPECT_EQ(flag->value(), false) << key.toStdString();
        flag->setValue(true);
        const auto stored = suite.object(key);
        ASSERT_TRUE(stored) << key.toStdString();
        EXPECT_EQ(stored->typeId(), QMetaType::Bool) << key.toStdString();
        EXPECT_TRUE(stored->toBool());
    }
    EXPECT_EQ(suite.keys().size(), qsizetype(table.size()));
}

TEST_F(MigrationStateTest, AStepRunsOnceAndAFailedStepIsNotMarkedDone) {
    MigrationState state;
    int runs = 0;
    EXPECT_TRUE(runOnce(state.hotkeysMigrationState, [&] { ++runs; }));
    EXPECT_FALSE(runOnce(state.hotkeysMigrationState, [&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(suite.boolValue("5.0-HotkeysMigrationState"), true);

    EXPECT_THROW(runOnce(state.launchAtLoginMigrationState, [] { throw std::runtime_error("no helper"); }),
                 std::runtime_error);
    EXPECT_FALSE(suite.contains("5.0-LaunchAtLoginMigrationState"));
    EXPECT_TRUE(runOnce(state.launchAtLoginMigrationState, [&] { ++runs; }));
    EXPECT_EQ(runs, 2);
}

TEST_F(MigrationStateTest, TwoConcurrentClaimAttemptsHandTheLinksOverOnce) {
    MigrationState().needsLegacyTsslneStorage.setValue(true);
    auto guard = std::make_shared<LegacyLinkClaimGuard>([] { return true; });
    ClaimLog log;

    // The start-up value and a restored session, close together.
    auto first = attemptClaim(guard, &log);
    auto second = attemptClaim(guard, &log);
    EXPECT_TRUE(guard->isClaiming());
    EXPECT_TRUE(syncWait(std::move(first)));
    EXPECT_FALSE(syncWait(std::move(second)));

    EXPECT_EQ(log.started, 1);
    EXPECT_EQ(log.handedOver, 1);
    EXPECT_EQ(log.removedStorage, 1);
    EXPECT_FALSE(guard->isClaiming());
    ASSERT_TRUE(suite.contains("5.0-NeedsLegacyTsslneStorage"));
    EXPECT_FALSE(suite.boolValue("5.0-NeedsLegacyTsslneStorage"));

    // Done: a later sign-in finds nothing to claim.
    EXPECT_FALSE(syncWait(attemptClaim(guard, &log)));
    EXPECT_EQ(log.started, 1);
}

TEST_F(MigrationStateTest, AClaimStopsWhenTheFlagOrTheSignInIsGoneAfterAnAwait) {
    bool signedIn = true;
    auto guard = std::make_shared<LegacyLinkClaimGuard>([&signedIn] { return signedIn; });

    struct Case {
        const char *what;
        std::function<void()> meanwhile;
    };
    const std::vector<Case> cases{
        {"another claim cleared the flag", [] { MigrationState().needsLegacyTsslneStorage.setValue(false); }},
        {"the user signed out", [&signedIn] { signedIn = false; }},
    };
    for (const auto &c : cases) {
        signedIn = true;
        MigrationState().needsLegacyTsslneStorage.setValue(true);
        ClaimLog log;
        auto attempt = attemptClaim(guard, &log);
        c.meanwhile();
        EXPECT_TRUE(syncWait(std::move(attempt))) << c.what;
        EXPECT_TRUE(log.stoppedEarly) << c.what;
        EXPECT_EQ(log.handedOver, 0) << c.what;
        EXPECT_EQ(log.removedStorage, 0) << c.what;
        EXPECT_FALSE(guard->isClaiming()) << c.what;
    }
}

TEST_F(MigrationStateTest, NoClaimWithoutTheFlagOrSignedOutAndAFailedClaimCanBeRetried) {
    bool signedIn = false;
    auto guard = std::make_shared<LegacyLinkClaimGuard>([&signedIn] { return signedIn; });
    EXPECT_FALSE(guard->begin().has_value()) << "empty suite: nothing to claim";
    MigrationState().needsLegacyTsslneStorage.setValue(true);
    EXPECT_FALSE(guard->begin().has_value()) << "signed out";

    signedIn = true;
    const auto failing = [](LegacyLinkClaimGuard::Ticket &) -> QCoro::Task<> {
        co_await networkRoundTrip();
        throw std::runtime_error("backend unavailable");
    };
    EXPECT_THROW(syncWait(LegacyLinkClaimGuard::run(guard, failing)), std::runtime_error);
    EXPECT_FALSE(guard->isClaiming());
    EXPECT_TRUE(suite.boolValue("5.0-NeedsLegacyTsslneStorage")) << "still to be claimed";
    EXPECT_TRUE(guard->begin().has_value());
}
