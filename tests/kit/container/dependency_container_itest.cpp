#include "TessalineKit/account/domain_repository.h"
#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/container/migration_state.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/services/link_repository.h"
#include "TessalineKit/services/service_repository.h"
#include "fakes/fake_identity_server.h"
#include "fakes/fake_link_service.h"
#include "kit/services/fake_shortener_service.h"
#include "platform/clipboard/memory_clipboard.h"
#include "platform/clock/clock.h"
#include "platform/cloud/memory_cloud_store.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/http/http_client.h"
#include "platform/identity/identity_client.h"
#include "platform/keychain/memory_keychain.h"
#include "platform/legacy/legacy_data.h"
#include "platform/url_opener/url_opener.h"
#include "support/recording_url_opener.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace tessa;
using namespace tessa::test;
using namespace std::chrono_literals;

namespace {

using NoOpener = test::RecordingUrlOpener;

// The production graph over in-memory stores, the fake link service and
// the fake identity server.
class DependencyContainerTest : public testing::Test {
protected:
    void SetUp() override {
        setSharedDefaults(&suite);
        qputenv("TESSALINE_API_URL", linkService.baseUrl().toEncoded());
    }
    void TearDown() override {
        container.reset();
        qunsetenv("TESSALINE_API_URL");
        setSharedDefaults(nullptr);
    }

    DependencyContainer &build() {
        platform::IdentityClient::Configuration configuration;
        configuration.baseUrl = identity.baseUrl();
        DependencyContainer::Platform platform;
        platform.sharedDefaults = &suite;
        platform.cloudStore = &cloud;
        platform.http = &http;
        platform.keychain = &keychain;
        platform.clipboard = &clipboard;
        platform.legacyData = &legacy;
        platform.clock = &clock;
        platform.identityClient =
            std::make_shared<platform::IdentityClient>(configuration, &http, &keychain, std::make_shared<NoOpener>());
        platform.onBuilt = [this](const QString &name) { built << name; };
        container = DependencyContainer::make(platform);
        return *container;
    }

    static QStringList serviceIds(const DependencyContainer &container) {
        QStringList ids;
        for (const auto &service : container.servicesRepository()->services()) ids << service->id();
        return ids;
    }

    platform::MemoryDefaultsSuite suite;
    platform::MemoryCloudStore cloud;
    platform::NetworkHttpClient http;
    platform::MemoryKeychain keychain;
    platform::MemoryClipboard clipboard;
    platform::MemoryLegacyDataSource legacy;
    FakeClock clock;
    FakeLinkService linkService;
    FakeIdentityServer identity;
    QStringList built;
    std::unique_ptr<DependencyContainer> container;
};

TEST_F(DependencyContainerTest, BuildsTheGraphOnceInItsFixedOrder) {
    const DependencyContainer &graph = build();
    EXPECT_EQ(built,
              QStringList({"SignalSubject", "AuthRepositoryImplementation", "AuthState", "Client",
                           "IntegrationRepositoryImplementation", "ServiceRepositoryImplementation",
                           "DomainRepositoryImplementation", "LinkValidator", "AffiliateRepositoryImplementation",
                           "LinkRepositoryImplementation", "PasteboardProvider",
                           "LegacyMigrationRepositoryImplementation", "DependencyContainer"}));
    // Nothing configured, no legacy flags: the link service alone.
    EXPECT_EQ(serviceIds(graph), QStringList{"tessaline"});
    for (const auto *member : std::initializer_list<const void *>{
             graph.authRepository().get(), graph.servicesRepository().get(), graph.domainRepository().get(),
             graph.linkRepository().get(), graph.pasteboard().get(), graph.linkValidator().get(),
             graph.integrationRepository().get(), graph.affiliateRepository().get(), graph.migrationRepository().get(),
             graph.appRefreshSubject().get()})
        EXPECT_NE(member, nullptr);
}

TEST_F(DependencyContainerTest, LegacyStoragesAreListedBeforeTheContainerIsHandedOut) {
    MigrationState state;
    state.needsLegacyUnknownStorage.setValue(true);
    state.needsLegacyTsslneStorage.setValue(true);
    EXPECT_EQ(serviceIds(build()), QStringList({"tessaline", "legacy-migration-tsslne", "legacy-migration-unknown"}));
}

TEST_F(DependencyContainerTest, LinkServiceDomainsComeFirstWhateverTheNames) {
    DependencyContainer &graph = build();
    auto custom = std::make_shared<FakeShortenerService>("custom", "Custom");
    // Its own refresh, which the new service list starts, publishes these.
    custom->remoteDomains = {Domain("aaa", "AAA.example", DomainFeatures(0), "custom", std::nullopt, std::nullopt)};
    graph.servicesRepository()->importStorageService(custom);
    ASSERT_TRUE(waitUntil([&] { return graph.domainRepository()->domains().size() >= 2; }));
    const QList<Domain> domains = graph.domainRepository()->domains();
    EXPECT_EQ(domains.first().serviceID(), "tessaline");
    EXPECT_EQ(domains.last().id(), "aaa");
}

TEST_F(DependencyContainerTest, TheAppRefreshSignalReachesTheLinkRepositoryThrottled) {
    DependencyContainer &graph = build();
    auto service = std::make_shared<FakeShortenerService>("storage", "Storage");
    graph.servicesRepository()->importStorageService(service);
    QCoreApplication::processEvents();
    const int initial = service->callCount(FakeShortenerService::Operation::reloadHistory);
    const auto reloads = [&] { return service->callCount(FakeShortenerService::Operation::reloadHistory) - initial; };

    graph.appRefreshSubject()->send();  // ignored
    clock.advance(60s);
    EXPECT_EQ(reloads(), 0);
    // The first of a burst at once, the rest as one when its window ends.
    for (int i = 0; i < 5; ++i) graph.appRefreshSubject()->send();
    EXPECT_EQ(reloads(), 1);
    clock.advance(30s);
    EXPECT_EQ(reloads(), 2);
    clock.advance(120s);
    EXPECT_EQ(reloads(), 2);
}

}  // namespace
