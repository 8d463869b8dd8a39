#include "TessalineKit/account/legacy_migration_repository_implementation.h"
#include "support/exceptions.h"

#include "TessalineKit/account/affiliate_repository.h"
#include "TessalineKit/account/auth_state.h"
#include "TessalineKit/container/migration_state.h"
#include "TessalineKit/integrations/integration_repository.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/services/backend_errors.h"
#include "TessalineKit/services/readonly_shortener_service.h"
#include "fakes/fake_link_service.h"
#include "kit/account/legacy_migration_support.h"
#include "kit/services/fake_shortener_service.h"
#include "kit/support/fixed_domain_repository.h"
#include "platform/cloud/memory_cloud_store.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/http/http_client.h"
#include "platform/openapi/http_client_transport.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tessa;
using namespace tessa::test;
using namespace std::chrono_literals;

namespace {

const QString claimOperation = QStringLiteral("claimLegacyLinks");

bool needsFlag() { return UserDefaultStorage<bool>(migration_keys::needsLegacyTsslneStorage).value().value_or(false); }

QStringList linksOf(const RecordedRequest &request) {
    QStringList out;
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    for (const auto &link : body.value(QStringLiteral("links")).toArray()) out << link.toString();
    return out;
}


class LegacyLinkClaimTest : public testing::Test {
protected:
    void SetUp() override {
        setSharedDefaults(&defaults);
        o11y::resetForTesting();
        o11y::registerAdapter(log);
        linkService = std::make_shared<FakeShortenerService>(QStringLiteral("tessaline"), QStringLiteral("Tessa Line"));
        services.setServices({linkService});
        integrations =
            std::make_unique<IntegrationRepositoryImplementation>(defaultSupportedIntegrations(cloud, http, keychain));
        affiliates = std::make_unique<AffiliateRepositoryImplementation>(cloud);
    }
    void TearDown() override {
        repository.reset();
        authState.reset();
        o11y::resetForTesting();
        setSharedDefaults(nullptr);
    }

    // The history step's outcome: `count` former links stored, the flag set.
    void storeLegacyLinks(int count) {
        QList<platform::LegacyHistoryItem> items;
        for (int i = 0; i < count; ++i) {
            const QString url = QStringLiteral("https://tsslne.tessaline.example/l%1").arg(i);
            items << platform::LegacyHistoryItem{url, QStringLiteral("https://example.com/%1").arg(i), std::nullopt,
                                                 std::nullopt};
            stored << url;
        }
        LegacyTsslneStorage(LegacyTsslneStorage::storageID(), LegacyTsslneStorage::storageName(), items,
                            QDateTime::currentDateTimeUtc(), cloud);
        UserDefaultStorage<bool>(migration_keys::needsLegacyTsslneStorage).setValue(true);
    }

    // Builds the repository; its first claim waits for the clock.
    void start(bool signedIn) {
        authRepository.set(signedIn);
        authState = std::make_unique<AuthState>(&authRepository);
        api::Client client(backend.baseUrl(), {}, std::make_shared<platform::openapi::HttpClientTransport>());
        repository = std::make_unique<LegacyMigrationRepositoryImplementation>(*integrations, *affiliates, services,
                                                                               domains, authState.get(), client, legacy,
                                                                               keychain, cloud, &http, &clock);
    }

    // Lets the pending claim start after its pause and, when it sends
    // anything, run until it succeeds or fails.
    void claim(bool sends = true) {
        ASSERT_TRUE(waitUntil([this] { return clock.pendingCount() > 0; }));
        const std::size_t errorsBefore = log->errors.size();
        clock.advance(100ms);
        if (sends) {
            EXPECT_TRUE(waitUntil([&] { return !needsFlag() || log->errors.size() > errorsBefore; }));
        }
        // Whatever the outcome, nothing more is sent afterwards.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    void signIn(bool signedIn) {
        authRepository.assign(signedIn);
        ASSERT_TRUE(waitUntil([&] { return authState->isAuthenticated() == signedIn; }));
    }

    std::vector<QStringList> claimRequests() const {
        std::vector<QStringList> out;
        for (const auto &call : backend.calls())
            if (call.operationId == claimOperation) out.push_back(linksOf(call.request));
        return out;
    }

    // Links in the listed storage (-1 when none is listed).
    qsizetype storageLinkCount() const {
        for (const auto &service : services.services())
            if (service->id() == LegacyTsslneStorage::storageID()) return service->history().size();
        return -1;
    }

    bool storageListed() const {
        for (const auto &service : services.services())
            if (service->id() == LegacyTsslneStorage::storageID()) return true;
        return false;
    }

    bool linkServiceReloaded() const {
        for (const auto &call : linkService->calls())
            if (call.operation == FakeShortenerService::Operation::reloadHistory) return true;
        return false;
    }

    FakeLinkService backend;
    platform::MemoryDefaultsSuite defaults;
    platform::MemoryCloudStore cloud;
    platform::MemoryKeychain keychain;
    platform::NetworkHttpClient http;
    FakeClock clock;
    std::shared_ptr<MigrationLog> log = std::make_shared<MigrationLog>();
    SwitchableAuthRepository authRepository;
    std::unique_ptr<AuthState> authState;
    platform::MemoryLegacyDataSource legacy;
    FixedDomainRepository domains;
    MigrationServiceRepository services;
    std::shared_ptr<FakeShortenerService> linkService;
    std::unique_ptr<IntegrationRepositoryImplementation> integrations;
    std::unique_ptr<AffiliateRepositoryImplementation> affiliates;
    std::unique_ptr<LegacyMigrationRepositoryImplementation> repository;
    QStringList stored;
};

TEST_F(LegacyLinkClaimTest, LinksAreClaimedInOrderInRequestsOfAThousand) {
    struct Case {
        int links;
        std::vector<int> requestSizes;
    };
    for (const Case &c : {Case{2500, {1000, 1000, 500}}, Case{1000, {1000}}, Case{1001, {1000, 1}}}) {
        SCOPED_TRACE(c.links);
        repository.reset();
        services.setServices({linkService});
        cloud.remove(LegacyTsslneStorage::storageID() + QStringLiteral("-history"));
        stored.clear();
        const std::size_t before = claimRequests().size();
        storeLegacyLinks(c.links);
        start(true);
        ASSERT_TRUE(storageListed());
        claim();

        const auto all = claimRequests();
        const std::vector<QStringList> requests(all.begin() + long(before), all.end());
        ASSERT_EQ(requests.size(), c.requestSizes.size());
        QStringList sent;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].size(), c.requestSizes[i]);
            sent << requests[i];
        }
        EXPECT_EQ(sent, stored);
        EXPECT_FALSE(needsFlag());
        EXPECT_FALSE(storageListed());
        EXPECT_TRUE(linkServiceReloaded());
        EXPECT_TRUE(log->errors.empty());
    }
}

TEST_F(LegacyLinkClaimTest, AFailedRequestKeepsTheUnclaimedLinksAndTheNextSignInGoesOnWithThem) {
    storeLegacyLinks(2000);
    backend.scriptNext(claimOperation, ScriptedResponse{201, {}, "text/plain"});
    backend.scriptNext(claimOperation, ScriptedResponse{500, "{\"oops\":true}", "application/json"});
    start(true);
    claim();

    ASSERT_EQ(claimRequests().size(), 2u);
    EXPECT_TRUE(needsFlag());
    // The claimed thousand left the storage, as listed and as stored.
    EXPECT_EQ(storageLinkCount(), 1000);
    EXPECT_EQ(LegacyTsslneStorage(LegacyTsslneStorage::storageID(), LegacyTsslneStorage::storageName(), cloud)
                  .history()
                  .size(),
              1000);
    EXPECT_FALSE(linkServiceReloaded());
    ASSERT_EQ(log->errors.size(), 1u);
    EXPECT_TRUE(holds<GenericError>(log->errors.front()));
    ASSERT_EQ(log->others.size(), 1u);
    EXPECT_EQ(log->others[0].category, "tessa-line-service");
    EXPECT_EQ(log->others[0].message, "Undocumented response from Tessa Line Service");
    EXPECT_EQ(log->others[0].data.value("statusCode").toInt(), 500);
    EXPECT_EQ(log->others[0].data.value("payload").toString(), "{\"oops\":true}");

    // Signing out claims nothing; signing in again goes on after the links
    // the account already owns.
    signIn(false);
    claim(false);
    EXPECT_EQ(claimRequests().size(), 2u);
    signIn(true);
    claim();
    const auto requests = claimRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], stored.mid(0, 1000));
    EXPECT_EQ(requests[2], stored.mid(1000));
    EXPECT_FALSE(needsFlag());
    EXPECT_FALSE(storageListed());
}

TEST_F(LegacyLinkClaimTest, ARefusalIsThrownAsTheBackendsError) {
    storeLegacyLinks(3);
    backend.scriptNext(claimOperation,
                       ScriptedResponse{401, "{\"errorDescription\":\"Sign in again\"}", "application/json"});
    start(true);
    claim();

    // Reported where it is thrown, and by the claim's task.
    ASSERT_FALSE(log->errors.empty());
    for (const auto &error : log->errors) EXPECT_TRUE(holds<RemoteError>(error));
    EXPECT_EQ(claimRequests().size(), 1u);
    EXPECT_TRUE(needsFlag());
    EXPECT_TRUE(storageListed());
}

TEST_F(LegacyLinkClaimTest, NothingIsSentWithoutSignInFlagOrLinks) {
    struct Case {
        const char *name;
        bool signedIn;
        int links;
        bool flag;
    };
    for (const Case &c : {Case{"signed out", false, 3, true}, Case{"flag unset", true, 3, false},
                          Case{"empty storage", true, 0, true}}) {
        SCOPED_TRACE(c.name);
        repository.reset();
        services.setServices({linkService});
        cloud.remove(LegacyTsslneStorage::storageID() + QStringLiteral("-history"));
        storeLegacyLinks(c.links);
        UserDefaultStorage<bool>(migration_keys::needsLegacyTsslneStorage).setValue(c.flag);
        start(c.signedIn);
        claim(false);

        EXPECT_TRUE(claimRequests().empty());
        EXPECT_EQ(needsFlag(), c.flag);
        EXPECT_EQ(storageListed(), c.flag);
        EXPECT_TRUE(log->errors.empty());
    }
}

TEST_F(LegacyLinkClaimTest, ARepositoryGoneWithinThePauseLeavesNothingWaiting) {
    storeLegacyLinks(3);
    start(true);
    ASSERT_TRUE(waitUntil([this] { return clock.pendingCount() > 0; }));
    repository.reset();
    // A coroutine asleep on the clock would wait on, never freed if the app
    // ended first.
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(1s);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(claimRequests().empty());
}

TEST_F(LegacyLinkClaimTest, OnlyOneClaimRunsAtATime) {
    storeLegacyLinks(1500);
    start(true);
    // A second claim asked for while the first waits for its answer.
    ASSERT_TRUE(waitUntil([this] { return clock.pendingCount() > 0; }));
    clock.advance(100ms);
    auto second = repository->claimLegacyShortLinks();
    syncWait(std::move(second));
    ASSERT_TRUE(waitUntil([] { return !needsFlag(); }));
    QCoreApplication::processEvents();

    EXPECT_EQ(claimRequests().size(), 2u);
    EXPECT_EQ(backend.claimedLinks(), stored);
}

}  // namespace
