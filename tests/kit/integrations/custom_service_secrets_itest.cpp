// Where the secret values of a user-defined service live: the keychain, never
// the shared settings file.

#include "TessalineKit/integrations/custom_service.h"
#include "TessalineKit/integrations/integration_repository.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/model/user_default_storage.h"
#include "fakes/fake_http_server.h"
#include "platform/cloud/memory_cloud_store.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/http/http_client.h"
#include "platform/keychain/memory_keychain.h"
#include "support/sync_wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tessa;
using namespace tessa::test;

namespace {

class ErrorCount : public o11y::Adapter {
public:
    void setUserID(const QString &) override {}
    void logEvent(const QString &, const QString &, const std::optional<QVariantMap> &) override {}
    void logError(const std::exception_ptr &) override { ++errors; }
    int errors = 0;
};

TEST(CustomServiceSecretRule, WhichValuesGoToTheKeychain) {
    struct Case {
        bool header;
        const char *name;
        bool secret;
    };
    const Case cases[] = {
        {true, "Authorization", true},  {true, "X-Api-Key", true}, {true, "Accept", true},
        {false, "key", true},           {false, "apiKey", true},   {false, "access_token", true},
        {false, "client_secret", true}, {false, "AUTH", true},     {false, "user_password", true},
        {false, "format", false},       {false, "domain", false},  {false, "", false},
    };
    IntegrationHTTPRequest request;
    request.endpointURL = QUrl("https://s.example/api");
    request.urlParameterKey = "url";
    for (const Case &c : cases) (c.header ? request.headers : request.body).insert(c.name, QString("v-") + c.name);

    const CustomServiceSecrets secrets = CustomServiceSecrets::of(request);
    const IntegrationHTTPRequest redacted = CustomServiceSecrets::redacted(request);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto &kept = c.header ? secrets.headers : secrets.body;
        const auto &left = c.header ? redacted.headers : redacted.body;
        EXPECT_EQ(kept.contains(c.name), c.secret);
        // The name always stays in the settings; the value only when not secret.
        ASSERT_TRUE(left.contains(c.name));
        EXPECT_EQ(left.value(c.name), c.secret ? QString() : QString("v-") + c.name);
    }
    // Put back, the request is whole again; an item lacking an entry is refused.
    EXPECT_EQ(CustomServiceSecrets::fromText(secrets.toText()).appliedTo(redacted), request);
    CustomServiceSecrets partial = secrets;
    partial.body.remove("key");
    EXPECT_THROW(partial.appliedTo(redacted), CustomServiceSecretsError);
}

class CustomServiceSecretsTest : public testing::Test {
protected:
    void SetUp() override {
        setSharedDefaults(&defaults);
        o11y::resetForTesting();
        o11y::registerAdapter(log);
        server.on("GET", "/shorten", ScriptedResponse{200, R"({"shorturl":"https://s.example/1"})"});
    }
    void TearDown() override {
        o11y::resetForTesting();
        setSharedDefaults(nullptr);
    }

    std::unique_ptr<IntegrationRepositoryImplementation> makeRepository() {
        return std::make_unique<IntegrationRepositoryImplementation>(
            defaultSupportedIntegrations(cloudStore, http, keychain));
    }
    static IntegrationPtr integrationOf(IntegrationRepository &repository) {
        return repository.supportedIntegrations().last();
    }
    IntegrationHTTPRequest request() const {
        IntegrationHTTPRequest r;
        r.endpointURL = server.url("/shorten");
        r.headers = {{"Authorization", "Bearer s3cret-token"}};
        r.body = {{"apikey", "k-98765"}, {"format", "json"}};
        r.urlParameterKey = "url";
        return r;
    }
    // A configuration as an older build stored it: values in the clear.
    CustomServiceConfiguration clearConfiguration() const {
        return CustomServiceConfiguration("custom-service-127.0.0.1", "custom-service", "127.0.0.1", request());
    }
    QByteArray storedText() const { return defaults.data("integrations").value_or(QByteArray()); }
    QJsonObject storedBase() const {
        return QJsonDocument::fromJson(storedText()).array().at(0).toObject().value("base").toObject();
    }
    void storeClear() {
        defaults.setData("integrations", QJsonDocument(QJsonArray{QJsonObject{{"type", "customService"},
                                                                              {"base", clearConfiguration().toJson()}}})
                                             .toJson());
    }
    std::optional<QString> item() const { return keychain.peek("custom-service", "custom-service-127.0.0.1"); }
    void expectNoSecretStored() const {
        const QByteArray text = storedText();
        EXPECT_FALSE(text.contains("s3cret-token")) << text.toStdString();
        EXPECT_FALSE(text.contains("k-98765")) << text.toStdString();
    }
    // Shortens through the first service; the request the server got.
    RecordedRequest shorten(IntegrationRepository &repository) {
        const ShortenerServicePtr service = repository.services().first();
        syncWait(service->createLink(CreateLinkRequest("https://x.example/long", "", service->domains().first(), {})));
        return server.lastRequest();
    }
    static void expectSecretsSent(const RecordedRequest &sent) {
        EXPECT_EQ(sent.header("Authorization"), "Bearer s3cret-token");
        EXPECT_NE(sent.target.find("apikey=k-98765"), std::string::npos) << sent.target;
        EXPECT_NE(sent.target.find("format=json"), std::string::npos) << sent.target;
    }

    FakeHttpServer server;
    platform::MemoryDefaultsSuite defaults;
    platform::MemoryCloudStore cloudStore;
    platform::NetworkHttpClient http;
    platform::MemoryKeychain keychain;
    std::shared_ptr<ErrorCount> log = std::make_shared<ErrorCount>();
};

}  // namespace

TEST_F(CustomServiceSecretsTest, StoredWithoutSecretsAndShortensWithThemAfterARestart) {
    {
        const auto repository = makeRepository();
        const IntegrationConfigurationPtr created =
            syncWait(integrationOf(*repository)->createConfiguration(request()));
        repository->addConfiguration(created);
        expectSecretsSent(shorten(*repository));
    }
    expectNoSecretStored();
    const QJsonObject base = storedBase();
    EXPECT_EQ(base.value("secretsInKeychain"), true);
    // Names stay, so the settings still read as a request everywhere.
    const QJsonObject httpRequest = base.value("httpRequest").toObject();
    EXPECT_EQ(httpRequest.value("headers").toObject(), (QJsonObject{{"Authorization", ""}}));
    EXPECT_EQ(httpRequest.value("body").toObject(), (QJsonObject{{"apikey", ""}, {"format", "json"}}));
    ASSERT_TRUE(item().has_value());

    const auto restarted = makeRepository();
    ASSERT_EQ(restarted->configurations().size(), 1);
    expectSecretsSent(shorten(*restarted));
    EXPECT_EQ(log->errors, 0);
}

TEST_F(CustomServiceSecretsTest, ClearValuesOfAnOlderBuildStillWorkAndMoveToTheKeychain) {
    storeClear();
    // A locked keychain: the values stay where they are and still serve.
    keychain.setLocked(true);
    {
        const auto repository = makeRepository();
        expectSecretsSent(shorten(*repository));
        EXPECT_EQ(log->errors, 1);
        EXPECT_TRUE(storedText().contains("s3cret-token")) << "never dropped";
    }

    keychain.setLocked(false);
    const auto repository = makeRepository();
    expectNoSecretStored();
    EXPECT_EQ(storedBase().value("secretsInKeychain"), true);
    EXPECT_TRUE(item().has_value());
    expectSecretsSent(shorten(*makeRepository()));

    // Added as it is (the previous generation's services are): moved too.
    repository->removeConfiguration(repository->configurations().first());
    repository->addConfiguration(std::make_shared<CustomServiceConfiguration>(clearConfiguration()));
    expectNoSecretStored();
    EXPECT_TRUE(item().has_value());
}

TEST_F(CustomServiceSecretsTest, RemovingTheServiceDeletesItsKeychainItem) {
    const auto repository = makeRepository();
    const IntegrationConfigurationPtr created = syncWait(integrationOf(*repository)->createConfiguration(request()));
    repository->addConfiguration(created);
    ASSERT_TRUE(item().has_value());
    repository->removeConfiguration(created);
    EXPECT_EQ(item(), std::nullopt);
    EXPECT_EQ(keychain.itemCount(), 0);
}

TEST_F(CustomServiceSecretsTest, EditingKeepsSecretsLeftEmptyAndTakesNewOnes) {
    const auto repository = makeRepository();
    const IntegrationPtr integration = integrationOf(*repository);
    repository->addConfiguration(syncWait(integration->createConfiguration(request())));
    // The edit form is filled from the settings: the secret values are empty.
    const auto restarted = makeRepository();
    const auto &stored = dynamic_cast<const CustomServiceConfiguration &>(*restarted->configurations().first());
    IntegrationHTTPRequest edited = stored.httpRequest();
    EXPECT_EQ(edited.headers.value("Authorization"), "");
    edited.body.insert("apikey", "k-new");
    restarted->updateConfiguration(syncWait(integration->updateConfiguration(stored.id(), edited)));
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer s3cret-token") << "the test shortening";

    const RecordedRequest sent = shorten(*makeRepository());
    EXPECT_EQ(sent.header("Authorization"), "Bearer s3cret-token");
    EXPECT_NE(sent.target.find("apikey=k-new"), std::string::npos) << sent.target;
    EXPECT_FALSE(storedText().contains("k-new"));
}

TEST_F(CustomServiceSecretsTest, KeychainFailuresAreClearErrors) {
    const auto expectError = [](auto &&call, CustomServiceSecretsError::Kind kind, const char *key) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const CustomServiceSecretsError &e) {
            EXPECT_EQ(e.kind(), kind);
            EXPECT_EQ(e.errorDescription(), key);
        }
    };
    const auto repository = makeRepository();
    const IntegrationPtr integration = integrationOf(*repository);

    // Saving: nothing is handed back to store.
    keychain.setLocked(true);
    expectError([&] { syncWait(integration->createConfiguration(request())); },
                CustomServiceSecretsError::Kind::keychain, "integrations.error.custom-service-keychain");
    EXPECT_EQ(keychain.itemCount(), 0);

    keychain.setLocked(false);
    repository->addConfiguration(syncWait(integration->createConfiguration(request())));
    const auto restarted = makeRepository();
    const std::size_t sent = server.requestCount();

    // Shortening with a locked keychain, then with the item gone: nothing sent.
    keychain.setLocked(true);
    expectError([&] { shorten(*restarted); }, CustomServiceSecretsError::Kind::keychain,
                "integrations.error.custom-service-keychain");
    keychain.setLocked(false);
    syncWait(keychain.remove("custom-service", "custom-service-127.0.0.1"));
    expectError([&] { shorten(*restarted); }, CustomServiceSecretsError::Kind::missing,
                "integrations.error.custom-service-secrets-missing");
    EXPECT_EQ(server.requestCount(), sent);
}
