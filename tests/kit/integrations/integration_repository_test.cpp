#include "TessalineKit/integrations/integration_repository.h"

#include "TessalineKit/integrations/custom_service.h"
#include "TessalineKit/integrations/preset_services.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/services/tinycc/tinycc_dot_com_integration.h"
#include "TessalineKit/services/tinycc/tinycc_integration.h"
#include "TessalineKit/services/tinycc/tinycc_service.h"
#include "platform/cloud/memory_cloud_store.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/http/http_client.h"
#include "platform/keychain/memory_keychain.h"
#include "support/sync_wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

using namespace tessa;
using namespace tessa::test;

namespace {

class Log : public o11y::Adapter {
public:
    void setUserID(const QString &) override {}
    void logEvent(const QString &category, const QString &message, const std::optional<QVariantMap> &data) override {
        if (category == "integration-repo") events.push_back({message, data.value_or(QVariantMap())});
    }
    void logError(const std::exception_ptr &) override { ++errors; }

    std::vector<std::pair<QString, QVariantMap>> events;
    int errors = 0;
};

IntegrationConfigurationPtr tinycc(const QString &user, const QString &id = {}) {
    return std::make_shared<TinyccIntegrationConfiguration>(
        TinyccConfiguration{id.isEmpty() ? "tinycc-" + user : id, "tinycc", user});
}

IntegrationConfigurationPtr custom(const QString &host, const QString &shownName = {}) {
    IntegrationHTTPRequest request;
    request.endpointURL = QUrl("https://" + host + "/api");
    request.urlParameterKey = "url";
    return std::make_shared<CustomServiceConfiguration>("custom-service-" + host, "custom-service",
                                                        shownName.isEmpty() ? host : shownName, request);
}

QJsonObject element(const IntegrationConfigurationPtr &configuration, const QString &type) {
    return QJsonObject{{"type", type}, {"base", configuration->toJson()}};
}

template <typename T> QStringList ids(const QList<std::shared_ptr<T>> &list) {
    QStringList out;
    for (const auto &item : list) out << item->id();
    return out;
}

class IntegrationRepositoryTest : public testing::Test {
protected:
    void SetUp() override {
        setSharedDefaults(&defaults);
        o11y::resetForTesting();
        log = std::make_shared<Log>();
        o11y::registerAdapter(log);
    }
    void TearDown() override {
        o11y::resetForTesting();
        setSharedDefaults(nullptr);
    }

    std::unique_ptr<IntegrationRepositoryImplementation> makeRepository() {
        return std::make_unique<IntegrationRepositoryImplementation>(
            defaultSupportedIntegrations(cloudStore, http, keychain));
    }

    std::optional<QByteArray> storedBytes() const { return defaults.data("integrations"); }
    QJsonArray stored() const {
        const auto bytes = storedBytes();
        EXPECT_TRUE(bytes.has_value());
        const QJsonDocument document = QJsonDocument::fromJson(bytes.value_or(QByteArray()));
        EXPECT_TRUE(document.isArray());
        return document.array();
    }
    void storeList(const QJsonArray &array) { defaults.setData("integrations", QJsonDocument(array).toJson()); }

    static QList<bool> displayUsernames(const QList<ShortenerServicePtr> &services) {
        QList<bool> out;
        for (const auto &service : services) out << dynamic_cast<TinyccService &>(*service).displayUsername();
        return out;
    }

    platform::MemoryDefaultsSuite defaults;
    platform::MemoryCloudStore cloudStore;
    platform::NetworkHttpClient http;
    platform::MemoryKeychain keychain;
    std::shared_ptr<Log> log;
};

TEST_F(IntegrationRepositoryTest, SupportedIntegrationsInTheirFixedOrderAndNothingStored) {
    const QStringList fixedOrder = {"bitly",       "rebrandly", "tinycc-dot-com", "tinycc",        "weibo",
                                    "tinyurl.com", "is.gd",     "v.gd",           "custom-service"};
    const auto repository = makeRepository();
    EXPECT_EQ(ids(repository->supportedIntegrations()), fixedOrder);
    EXPECT_TRUE(repository->configurations().isEmpty());
    EXPECT_TRUE(repository->services().isEmpty());
    EXPECT_FALSE(defaults.contains("integrations")) << "creation writes nothing";
}

TEST_F(IntegrationRepositoryTest, StoredFormAndServicesInTheSupportedOrder) {
    auto repository = makeRepository();
    const auto isgd = std::make_shared<IsGdConfiguration>();
    repository->addConfiguration(custom("s.example"));
    repository->addConfiguration(tinycc("alice"));
    repository->addConfiguration(isgd);

    EXPECT_EQ(stored(), (QJsonArray{element(custom("s.example"), "customService"), element(tinycc("alice"), "tinycc"),
                                    QJsonObject{{"type", "isgd"},
                                                {"base", QJsonObject{{"id", "is.gd"}, {"integrationID", "is.gd"}}}}}));
    EXPECT_EQ(ids(repository->configurations()), (QStringList{"custom-service-s.example", "tinycc-alice", "is.gd"}));
    // Grouped by the supported order, not by the order of adding.
    EXPECT_EQ(ids(repository->services()), (QStringList{"tinycc-alice", "is.gd", "custom-service-s.example"}));

    // Read back by a new repository, in the user's order.
    repository = makeRepository();
    EXPECT_EQ(ids(repository->configurations()), (QStringList{"custom-service-s.example", "tinycc-alice", "is.gd"}));
    EXPECT_EQ(repository->configurations()[1]->resourceName(), "alice");
    EXPECT_EQ(ids(repository->services()), (QStringList{"tinycc-alice", "is.gd", "custom-service-s.example"}));
    EXPECT_TRUE(log->events.empty());

    for (const auto &configuration : repository->configurations()) repository->removeConfiguration(configuration);
    EXPECT_EQ(storedBytes(), QByteArray("[]"));
    EXPECT_TRUE(repository->services().isEmpty());
}

TEST_F(IntegrationRepositoryTest, ADuplicateIdIsRefusedAndChangesNothing) {
    const auto repository = makeRepository();
    repository->addConfiguration(tinycc("alice"));
    const auto bytes = storedBytes();
    const auto services = repository->services();
    int deliveries = 0;
    QObject context;
    repository->configurationsPublisher().subscribe(&context, [&](const auto &) { ++deliveries; });
    repository->servicesPublisher().subscribe(&context, [&](const auto &) { ++deliveries; });

    try {
        repository->addConfiguration(tinycc("alice"));
        ADD_FAILURE() << "no error";
    } catch (const DuplicateConfiguration &error) {
        EXPECT_EQ(error.resource(), "tiny.cc");
        EXPECT_EQ(error.localizedDescription(), "tiny.cc is already connected.");
    }
    EXPECT_EQ(storedBytes(), bytes);
    EXPECT_EQ(repository->services(), services) << "the same service objects";
    EXPECT_EQ(deliveries, 2) << "only the deliveries on subscription";
}

TEST_F(IntegrationRepositoryTest, EveryChangeRebuildsServicesAndShowsUserNamesWhenAProviderHasSeveral) {
    const auto repository = makeRepository();
    repository->addConfiguration(tinycc("alice"));
    const auto first = repository->services();
    EXPECT_EQ(displayUsernames(first), QList<bool>{false});

    repository->addConfiguration(tinycc("bob"));
    EXPECT_EQ(ids(repository->services()), (QStringList{"tinycc-alice", "tinycc-bob"}));
    EXPECT_EQ(displayUsernames(repository->services()), (QList<bool>{true, true}));
    EXPECT_NE(repository->services().first(), first.first()) << "new objects for unchanged configurations too";

    repository->removeConfiguration(tinycc("alice"));
    EXPECT_EQ(ids(repository->services()), QStringList{"tinycc-bob"});
    EXPECT_EQ(displayUsernames(repository->services()), QList<bool>{false});
}

TEST_F(IntegrationRepositoryTest, UpdatingReplacesInPlaceAndIgnoresUnknownIds) {
    const auto repository = makeRepository();
    repository->addConfiguration(tinycc("alice"));
    repository->addConfiguration(custom("s.example"));
    repository->addConfiguration(tinycc("carol"));

    repository->updateConfiguration(custom("s.example", "Renamed"));
    EXPECT_EQ(ids(repository->configurations()),
              (QStringList{"tinycc-alice", "custom-service-s.example", "tinycc-carol"}));
    EXPECT_EQ(repository->configurations()[1]->displayName(), "Renamed");
    EXPECT_EQ(stored()[1].toObject()["base"].toObject()["displayName"], "Renamed");
    EXPECT_EQ(repository->services().last()->name(), "Renamed");

    const auto bytes = storedBytes();
    const auto services = repository->services();
    repository->updateConfiguration(tinycc("dave"));
    EXPECT_EQ(storedBytes(), bytes);
    EXPECT_EQ(repository->services(), services) << "no rebuild";
}

TEST_F(IntegrationRepositoryTest, ConfigurationsArePublishedBeforeTheSaveAndServicesAfterIt) {
    const auto repository = makeRepository();
    QStringList sequence;
    QObject context;
    const auto saved = [this] { return storedBytes().value_or(QByteArray()).contains("tinycc-alice"); };
    repository->configurationsPublisher().subscribe(&context, [&](const QList<IntegrationConfigurationPtr> &list) {
        sequence << QString("configurations %1 saved %2").arg(list.size()).arg(saved());
    });
    repository->servicesPublisher().subscribe(&context, [&](const QList<ShortenerServicePtr> &list) {
        sequence << QString("services %1 saved %2").arg(list.size()).arg(saved());
    });
    repository->addConfiguration(tinycc("alice"));
    EXPECT_EQ(sequence, (QStringList{"configurations 0 saved 0", "services 0 saved 0", "configurations 1 saved 0",
                                     "services 1 saved 1"}));
}

TEST_F(IntegrationRepositoryTest, RemovingDeletesTheAccountsKeyUnlessAnotherConfigurationUsesIt) {
    for (const char *user : {"alice", "bob"}) syncWait(keychain.set("tinycc", user, QString(user) + "-key"));
    // Two entries with one id (written by an older version), and a second
    // configuration of alice's account after an edit.
    storeList(QJsonArray{element(tinycc("alice"), "tinycc"), element(tinycc("alice"), "tinycc"),
                         element(tinycc("alice", "tinycc-old"), "tinycc"), element(tinycc("bob"), "tinycc")});
    const auto repository = makeRepository();

    repository->removeConfiguration(tinycc("alice"));
    EXPECT_EQ(ids(repository->configurations()), (QStringList{"tinycc-old", "tinycc-bob"}));
    EXPECT_EQ(keychain.peek("tinycc", "alice"), "alice-key") << "still used by tinycc-old";

    repository->removeConfiguration(tinycc("alice", "tinycc-old"));
    EXPECT_EQ(keychain.peek("tinycc", "alice"), std::nullopt);
    EXPECT_EQ(keychain.peek("tinycc", "bob"), "bob-key");

    // A keychain that fails: the configuration goes, the failure is reported.
    keychain.setLocked(true);
    repository->removeConfiguration(tinycc("bob"));
    EXPECT_TRUE(repository->configurations().isEmpty());
    EXPECT_EQ(storedBytes(), QByteArray("[]"));
    EXPECT_EQ(log->errors, 1);
}

TEST_F(IntegrationRepositoryTest, UnreadableEntriesAreReportedKeptAndWrittenBackInPlace) {
    const QJsonObject dotCom = element(std::make_shared<TinyccDotComIntegrationConfiguration>(
                                           TinyccDotComConfiguration{"tinycc-dot-com-zoe", "tinycc-dot-com", "zoe"}),
                                       "tinyccDotCom");
    const QJsonArray original{element(tinycc("alice"), "tinycc"),
                              QJsonObject{{"type", "nonsense"}, {"base", QJsonObject{}}},
                              QJsonObject{{"type", "tinycc"}, {"base", QJsonObject{{"id", 1}}}},
                              dotCom,
                              QJsonValue("not an entry"),
                              element(custom("s.example"), "customService")};
    storeList(original);

    // This build without the tinycc-dot-com integration: its entry is kept
    // for a build that has it.
    QList<SupportedIntegration> supported = defaultSupportedIntegrations(cloudStore, http, keychain);
    supported.removeIf(
        [](const SupportedIntegration &s) { return s.metatype == IntegrationConfigurationMetatype::tinyccDotCom; });
    auto repository = std::make_unique<IntegrationRepositoryImplementation>(supported);
    EXPECT_EQ(ids(repository->configurations()), (QStringList{"tinycc-alice", "custom-service-s.example"}));
    EXPECT_EQ(ids(repository->services()), (QStringList{"tinycc-alice", "custom-service-s.example"}));
    ASSERT_EQ(log->events.size(), 4u);
    QStringList reports;
    for (const auto &[message, data] : log->events)
        reports << QString("%1 %2 %3 %4")
                       .arg(message, data["index"].toString(), data["type"].toString(), data["reason"].toString());
    EXPECT_EQ(reports, (QStringList{"Unreadable Configuration 1 nonsense unknown type",
                                    "Unreadable Configuration 2 tinycc base.id",
                                    "Unreadable Configuration 3 tinyccDotCom no integration",
                                    "Unreadable Configuration 4  not an object"}));

    // Changes keep every unread entry unchanged at its place.
    repository->addConfiguration(std::make_shared<IsGdConfiguration>());
    repository->removeConfiguration(tinycc("alice"));
    repository->updateConfiguration(custom("s.example", "Renamed"));
    QJsonArray expected = original;
    expected.removeFirst();
    expected.replace(4, element(custom("s.example", "Renamed"), "customService"));
    expected.append(QJsonObject{{"type", "isgd"}, {"base", QJsonObject{{"id", "is.gd"}, {"integrationID", "is.gd"}}}});
    EXPECT_EQ(stored(), expected);

    // A build that has the integration reads the kept entry.
    repository = makeRepository();
    EXPECT_EQ(ids(repository->configurations()),
              (QStringList{"tinycc-dot-com-zoe", "custom-service-s.example", "is.gd"}));
}

// Services that vanish without a word look like a bug: a stored list of the
// wrong kind is said where storage problems are said.
TEST_F(IntegrationRepositoryTest, AStoredValueThatIsNoListIsSaid) {
    struct Case {
        const char *name;
        std::function<void(platform::DefaultsSuite &)> store;
        bool said;
    };
    const std::vector<Case> cases{
        {"an object", [](platform::DefaultsSuite &d) { d.setData("integrations", R"({"type":"tinycc"})"); }, true},
        {"a number", [](platform::DefaultsSuite &d) { d.setData("integrations", "42"); }, true},
        {"a text value", [](platform::DefaultsSuite &d) { d.setString("integrations", "bitly"); }, true},
        {"cut short", [](platform::DefaultsSuite &d) { d.setData("integrations", R"([{"type":)"); }, true},
        {"no list yet", [](platform::DefaultsSuite &d) { d.setData("integrations", "null"); }, false},
        {"an empty list", [](platform::DefaultsSuite &d) { d.setData("integrations", "[]"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.store(defaults);
        QStringList said;
        QObject context;
        QObject::connect(&defaults, &platform::DefaultsSuite::storageError, &context,
                         [&](const QString &message) { said << message; });
        const auto repository = makeRepository();
        tessa::test::pauseFor(std::chrono::milliseconds(50));
        EXPECT_EQ(said, c.said ? QStringList{localized("integrations.error.unreadable-list")} : QStringList());
    }
}

TEST_F(IntegrationRepositoryTest, AStoredValueThatIsNoListIsSetAsideBeforeTheFirstSave) {
    defaults.setData("integrations", "null");
    EXPECT_TRUE(makeRepository()->configurations().isEmpty());
    EXPECT_TRUE(log->events.empty()) << "null is how an absent list is written";

    const QByteArray broken = R"({"type":"tinycc","base":)";
    defaults.setData("integrations", broken);
    const auto repository = makeRepository();
    EXPECT_TRUE(repository->configurations().isEmpty());
    ASSERT_EQ(log->events.size(), 1u);
    EXPECT_EQ(log->events[0].first, "Unreadable Configuration List");
    EXPECT_EQ(storedBytes(), broken) << "nothing written at creation";
    EXPECT_FALSE(defaults.contains("integrations.unreadable"));

    repository->addConfiguration(tinycc("alice"));
    EXPECT_EQ(defaults.data("integrations.unreadable"), broken);
    EXPECT_EQ(stored(), QJsonArray{element(tinycc("alice"), "tinycc")});
    repository->addConfiguration(tinycc("bob"));
    EXPECT_EQ(defaults.data("integrations.unreadable"), broken) << "set aside once";
}

}  // namespace
