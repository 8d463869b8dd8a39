#include "TessalineKit/services/service_repository.h"
#include "kit/support/auth_repository_double.h"

#include "TessalineKit/integrations/integration_repository.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/services/readonly_shortener_service.h"
#include "TessalineKit/services/tessaline_service.h"
#include "fake_shortener_service.h"
#include "platform/cloud/memory_cloud_store.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/openapi/http_client_transport.h"
#include "support/sync_wait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace tessa;
using namespace tessa::test;

namespace {

// Signed out, without credentials: the link service never calls the backend.
class SignedOutRepository : public test::AuthRepositoryDouble {
public:
    std::optional<Account> account() const override { return std::nullopt; }
    bool hasCredentials() const override { return false; }
    QCoro::Task<QString> getToken() override { throw AuthError(AuthError::noSession); }
};

// Only the services side is used by the service repository.
class FakeIntegrationRepository : public IntegrationRepository {
public:
    QList<IntegrationPtr> supportedIntegrations() const override { return {}; }
    QList<IntegrationConfigurationPtr> configurations() const override { return {}; }
    Publisher<QList<IntegrationConfigurationPtr>> &configurationsPublisher() override { return configurations_; }
    QList<ShortenerServicePtr> services() const override { return services_.value(); }
    Publisher<QList<ShortenerServicePtr>> &servicesPublisher() override { return services_; }
    void addConfiguration(IntegrationConfigurationPtr) override {}
    void updateConfiguration(IntegrationConfigurationPtr) override {}
    void removeConfiguration(IntegrationConfigurationPtr) override {}

    void setServices(QList<ShortenerServicePtr> services) {
        services_.set(std::move(services));
        Q_EMIT servicesChanged();
    }

private:
    Published<QList<IntegrationConfigurationPtr>> configurations_;
    Published<QList<ShortenerServicePtr>> services_;
};

class ServiceLog : public o11y::Adapter {
public:
    void setUserID(const QString &) override {}
    void logEvent(const QString &category, const QString &message, const std::optional<QVariantMap> &data) override {
        if (category == "service-repo") events.push_back({message, data.value_or(QVariantMap())});
    }
    void logError(const std::exception_ptr &) override {}

    std::vector<std::pair<QString, QVariantMap>> events;
};

ShortenerServicePtr fake(const QString &id) { return std::make_shared<FakeShortenerService>(id, id.toUpper()); }

QStringList serviceIds(const QList<ShortenerServicePtr> &services) {
    QStringList out;
    for (const auto &service : services) out << service->id();
    return out;
}

class ServiceRepositoryTest : public testing::Test {
protected:
    void SetUp() override {
        setSharedDefaults(&defaults);
        o11y::resetForTesting();
        o11y::registerAdapter(log);
        authState = std::make_unique<AuthState>(&authRepository);
    }
    void TearDown() override {
        repository.reset();
        authState.reset();
        o11y::resetForTesting();
        setSharedDefaults(nullptr);
    }

    ServiceRepositoryImplementation &make() {
        // Nothing listens there: the signed-out link service sends nothing.
        api::Client client(QUrl("http://127.0.0.1:9"), {}, std::make_shared<platform::openapi::HttpClientTransport>());
        repository = std::make_unique<ServiceRepositoryImplementation>(authState.get(), client, integrations, &clock);
        repository->servicesPublisher().subscribe(
            nullptr, [this](const QList<ShortenerServicePtr> &list) { delivered.push_back(list); });
        return *repository;
    }

    static void turnLoop() { QCoreApplication::processEvents(); }

    platform::MemoryDefaultsSuite defaults;
    std::shared_ptr<ServiceLog> log = std::make_shared<ServiceLog>();
    SignedOutRepository authRepository;
    std::unique_ptr<AuthState> authState;
    FakeClock clock;
    FakeIntegrationRepository integrations;
    std::unique_ptr<ServiceRepositoryImplementation> repository;
    std::vector<QList<ShortenerServicePtr>> delivered;
};

TEST_F(ServiceRepositoryTest, StartsWithTheLinkServiceThenTheIntegrationServices) {
    const auto a = fake("a"), b = fake("b");
    integrations.setServices({a, b});
    auto &repo = make();

    const auto services = repo.services();
    ASSERT_EQ(serviceIds(services), (QStringList{"tessaline", "a", "b"}));
    EXPECT_TRUE(std::dynamic_pointer_cast<TessalineService>(services[0]));
    EXPECT_EQ(services[1], a);
    EXPECT_EQ(services[2], b);
    EXPECT_EQ(repo.customDomainsService(), std::dynamic_pointer_cast<TessalineService>(services[0]));
    EXPECT_TRUE(log->events.empty());
    ASSERT_EQ(delivered.size(), 1u) << "a new subscriber gets the current list";

    turnLoop();
    EXPECT_EQ(delivered.size(), 1u) << "the integration repository's current list is not taken twice";
    EXPECT_TRUE(log->events.empty());
}

TEST_F(ServiceRepositoryTest, AnIntegrationChangeRebuildsOnTheNextLoopTurnWithANewLinkService) {
    integrations.setServices({fake("a")});
    auto &repo = make();
    const auto storage = fake("legacy-migration-unknown");
    repo.importStorageService(storage);
    const auto oldLinkService = repo.services().first();
    const auto oldCustomDomains = repo.customDomainsService();
    int changedSignals = 0;
    QObject::connect(&repo, &ServiceRepository::servicesChanged, [&] { ++changedSignals; });

    const auto a = fake("a"), c = fake("c");
    integrations.setServices({a, c});
    EXPECT_EQ(repo.services().first(), oldLinkService) << "not rebuilt synchronously";
    EXPECT_TRUE(log->events.empty());

    ASSERT_TRUE(waitUntil([&] { return !log->events.empty(); }));
    ASSERT_EQ(log->events.size(), 1u);
    EXPECT_EQ(log->events[0].first, "Updating Integration Services List");
    EXPECT_EQ(log->events[0].second, (QVariantMap{{"services", QStringList{"a", "c"}}}));

    const auto services = repo.services();
    ASSERT_EQ(serviceIds(services), (QStringList{"tessaline", "a", "c", "legacy-migration-unknown"}));
    EXPECT_NE(services[0], oldLinkService);
    EXPECT_EQ(services[1], a);
    EXPECT_EQ(services[2], c);
    EXPECT_EQ(services[3], storage);
    EXPECT_EQ(repo.customDomainsService(), std::dynamic_pointer_cast<TessalineService>(services[0]));
    EXPECT_NE(repo.customDomainsService(), oldCustomDomains);
    EXPECT_EQ(changedSignals, 1);
    EXPECT_EQ(serviceIds(delivered.back()), serviceIds(services));

    // Every change is taken, in order.
    integrations.setServices({});
    integrations.setServices({c});
    ASSERT_TRUE(waitUntil([&] { return log->events.size() == 3; }));
    EXPECT_EQ(log->events[1].second.value("services").toStringList(), QStringList{});
    EXPECT_EQ(serviceIds(repo.services()), (QStringList{"tessaline", "c", "legacy-migration-unknown"}));
}

TEST_F(ServiceRepositoryTest, StorageServicesAreAddedAtTheEndAndRemovedById) {
    integrations.setServices({fake("a")});
    auto &repo = make();
    const auto linkService = repo.services().first();
    const auto unknown = fake("legacy-migration-unknown");
    const auto tsslne = fake("legacy-migration-tsslne");

    repo.importStorageService(unknown);
    repo.importStorageService(tsslne);
    repo.importStorageService(unknown);
    EXPECT_EQ(serviceIds(repo.services()), (QStringList{"tessaline", "a", "legacy-migration-unknown",
                                                        "legacy-migration-tsslne", "legacy-migration-unknown"}));
    EXPECT_EQ(repo.services().first(), linkService) << "importing keeps the link service";

    // By id: another object with the same id removes both entries.
    repo.removeStorageService(fake("legacy-migration-unknown"));
    EXPECT_EQ(serviceIds(repo.services()), (QStringList{"tessaline", "a", "legacy-migration-tsslne"}));

    // A service never imported changes nothing, but the list is still published.
    const auto before = delivered.size();
    repo.removeStorageService(fake("never-imported"));
    EXPECT_EQ(serviceIds(repo.services()), (QStringList{"tessaline", "a", "legacy-migration-tsslne"}));
    EXPECT_EQ(delivered.size(), before + 1);

    // Only storage services are removed: the link service and the integration
    // services stay even when an id matches theirs.
    repo.removeStorageService(fake("tessaline"));
    repo.removeStorageService(fake("a"));
    EXPECT_EQ(serviceIds(repo.services()), (QStringList{"tessaline", "a", "legacy-migration-tsslne"}));
    EXPECT_EQ(repo.services().first(), linkService);
    EXPECT_EQ(repo.customDomainsService(), std::dynamic_pointer_cast<TessalineService>(linkService));

    // A storage removed before a pending rebuild stays out of it.
    integrations.setServices({fake("b")});
    repo.removeStorageService(tsslne);
    ASSERT_TRUE(waitUntil([&] { return !log->events.empty(); }));
    EXPECT_EQ(serviceIds(repo.services()), (QStringList{"tessaline", "b"}));
}

TEST_F(ServiceRepositoryTest, RealStorageServicesAreListedWithTheirNames) {
    platform::MemoryCloudStore store;
    auto &repo = make();
    repo.importStorageService(std::make_shared<LegacyUnknownStorage>(LegacyUnknownStorage::storageID(),
                                                                     LegacyUnknownStorage::storageName(), store));
    const auto services = repo.services();
    ASSERT_EQ(serviceIds(services), (QStringList{"tessaline", "legacy-migration-unknown"}));
    EXPECT_EQ(services[1]->name(), "Legacy Service");
}

TEST_F(ServiceRepositoryTest, ARebuildPendingWhenTheRepositoryGoesIsDropped) {
    make();
    integrations.setServices({fake("a")});
    repository.reset();
    turnLoop();
    turnLoop();
    EXPECT_TRUE(log->events.empty());

    // Later changes reach no one.
    integrations.setServices({fake("b")});
    turnLoop();
    EXPECT_TRUE(log->events.empty());
}

}  // namespace
