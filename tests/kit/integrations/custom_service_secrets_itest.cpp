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

// Turns logged exceptions into a plain counter the tests can read. The count is never reset within
// a test, so a check on it covers every repository created up to that point, not just the latest
// one.
class ErrorCount : public o11y::Adapter {
public:
    void setUserID(const QString &) override {}
    void logEvent(const QString &, const QString &, const std::optional<QVariantMap> &) override {}
    void logError(const std::exception_ptr &) override { ++errors; }
    int errors = 0;
};

// Takes one request apart and puts it together again: of() collects the values, redacted() leaves
// the names with empty values, and appliedTo() must give back an equal request even after the
// secrets have been through toText() and fromText().
TEST(CustomServiceSecretRule, EveryValueGoesToTheKeychainAndOlderItemsStillApply) {
    IntegrationHTTPRequest request;
    request.endpointURL = QUrl("https://s.example/api");
    request.urlParameterKey = "url";
    request.headers = {{"Authorization", "Bearer t"}, {"Accept", "application/json"}};
    request.body = {{"sig", "f00d"}, {"hash", "beef"}, {"apiKey", "k"}, {"format", ""}};

    const CustomServiceSecrets secrets = CustomServiceSecrets::of(request);
    EXPECT_EQ(secrets.headers, request.headers);
    EXPECT_EQ(secrets.body, request.body);
    // Only the names stay in the settings.
    const IntegrationHTTPRequest redacted = CustomServiceSecrets::redacted(request);
    EXPECT_EQ(redacted.headers, (QMap<QString, QString>{{"Authorization", ""}, {"Accept", ""}}));
    EXPECT_EQ(redacted.body, (QMap<QString, QString>{{"sig", ""}, {"hash", ""}, {"apiKey", ""}, {"format", ""}}));
    EXPECT_EQ(CustomServiceSecrets::fromText(secrets.toText()).appliedTo(redacted), request);
    // "format" has an empty value in the request, yet dropping its name from the secrets must
    // still throw. An absent name means a value was lost; a present name with an empty value means
    // the value really is empty.
    CustomServiceSecrets partial = secrets;
    partial.body.remove("format");
    EXPECT_THROW(partial.appliedTo(redacted), CustomServiceSecretsError);

    // An older build's item: headers and secret-named parameters; the other
    // parameters come from the settings.
    IntegrationHTTPRequest older = request;
    // Here only the headers and "apiKey" are emptied, while "sig" and "hash" keep "f00d" and
    // "beef". appliedToNamedSecrets() must fill the first group from the item and accept that the
    // item knows nothing of the second. appliedTo() is stricter, as the missing "format" above
    // shows.
    older.headers = CustomServiceSecrets::redacted(request).headers;
    older.body["apiKey"] = "";
    const CustomServiceSecrets olderItem{request.headers, {{"apiKey", "k"}}};
    EXPECT_EQ(olderItem.appliedToNamedSecrets(older), request);
    // "apiKey" is empty in the settings and absent from the item, so its value is nowhere to be
    // found. That must be an error rather than a request with an empty key.
    const CustomServiceSecrets withoutKey{request.headers, {}};
    EXPECT_THROW(withoutKey.appliedToNamedSecrets(older), CustomServiceSecretsError);
}

// Query values are kept as a list in query order, not as a map, because a name may occur twice:
// "key=a%2Bb%26c&format=json&flag&key=2" gives three values, two of them for "key". "flag" has no
// equals sign and takes no place in the list, whereas "empty=" does, with an empty string. Only
// the first equals sign splits, so "sig=x=y" gives "x=y".
TEST(CustomServiceSecretRule, TheEndpointsQueryKeepsItsNamesAndGivesItsValues) {
    const struct {
        const char *endpoint;
        QStringList values;
        const char *redacted;
    } cases[] = {
        {"https://s.example/api", {}, "https://s.example/api"},
        {"https://s.example/api?key=k-1", {"k-1"}, "https://s.example/api?key="},
        {"https://s.example/api?key=a%2Bb%26c&format=json&flag&key=2",
         {"a%2Bb%26c", "json", "2"},
         "https://s.example/api?key=&format=&flag&key="},
        {"https://s.example/api?sig=x=y&empty=", {"x=y", ""}, "https://s.example/api?sig=&empty="},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.endpoint);
        IntegrationHTTPRequest request;
        // The comparison is on the encoded form throughout. Decoding "a%2Bb%26c" would turn %26
        // into a bare ampersand, and putting that back into the query would split one value into
        // two parameters.
        request.endpointURL = QUrl::fromEncoded(c.endpoint);
        request.urlParameterKey = "url";
        const CustomServiceSecrets secrets = CustomServiceSecrets::of(request);
        // For the endpoint without a query this expects a present but empty list. That is a
        // different state from an unset query, which is what an older item has.
        EXPECT_EQ(secrets.query, c.values);
        const IntegrationHTTPRequest redacted = CustomServiceSecrets::redacted(request);
        EXPECT_EQ(redacted.endpointURL.toEncoded(), c.redacted);
        const IntegrationHTTPRequest restored = CustomServiceSecrets::fromText(secrets.toText()).appliedTo(redacted);
        EXPECT_EQ(restored.endpointURL.toEncoded(), c.endpoint);
    }

    // Values for another query are refused, not spread over it.
    IntegrationHTTPRequest request;
    request.endpointURL = QUrl("https://s.example/api?key=&format=");
    // The endpoint has two places to fill, "key" and "format". One value is too few and three are
    // too many; since values are matched by position alone, a wrong count is the sign that they
    // belong to another query.
    for (const QStringList &values : {QStringList{"k"}, QStringList{"k", "json", "more"}}) {
        const CustomServiceSecrets wrong{{}, {}, values};
        EXPECT_THROW(wrong.appliedTo(request), CustomServiceSecretsError);
    }
    // An older item has no query: the endpoint stays as it is.
    EXPECT_EQ(CustomServiceSecrets{}.appliedTo(request), request);
}

// Holds the stores that outlive a repository: settings, cloud store and keychain. A test plays a
// restart by calling makeRepository() again, so whatever the new repository knows must have come
// from these stores. Each test gets a new fixture and so begins with empty ones.
class CustomServiceSecretsTest : public testing::Test {
protected:
    void SetUp() override {
        // The shared defaults are a global pointer to a member of this fixture. It has to be set
        // before a repository is made, and TearDown clears it while the member is still alive, so
        // that it doesn't dangle into the next test.
        setSharedDefaults(&defaults);
        o11y::resetForTesting();
        o11y::registerAdapter(log);
        server.on("GET", "/shorten", ScriptedResponse{200, R"({"shorturl":"https://s.example/1"})"});
    }
    void TearDown() override {
        o11y::resetForTesting();
        setSharedDefaults(nullptr);
    }

    // The repositories share the fixture's one keychain rather than holding a copy of it. Locking
    // it or deleting an item later therefore affects a repository that already exists, which the
    // failure test depends on.
    std::shared_ptr<IntegrationRepositoryImplementation> makeRepository() {
        return std::make_shared<IntegrationRepositoryImplementation>(
            defaultSupportedIntegrations(cloudStore, http, keychain));
    }
    // Through the form's path: proved, stored, then its values kept.
    void add(const std::shared_ptr<IntegrationRepositoryImplementation> &repository, IntegrationHTTPRequest r) {
        const IntegrationPtr integration = integrationOf(*repository);
        syncWait(storeConfiguration(repository, integration, syncWait(integration->createConfiguration(r)), false));
    }
    // Picks by position: the custom service must stay the last entry of the supported
    // integrations, or the tests would talk to another integration.
    static IntegrationPtr integrationOf(IntegrationRepository &repository) {
        return repository.supportedIntegrations().last();
    }
    // The body entries travel in the query of the GET request, which is why expectSecretsSent()
    // looks for them in the target. "format" is no secret by its name, but its value must leave
    // the settings like the others.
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
        // No storage argument is given, unlike in the tests that pass Storage::keychain, so the
        // JSON holds the values themselves. The id is also the account name under which item()
        // looks in the keychain.
        return CustomServiceConfiguration("custom-service-127.0.0.1", "custom-service", "127.0.0.1", request());
    }
    // With nothing stored this is empty text, and storedBase() then gives an empty object instead
    // of failing.
    QByteArray storedText() const { return defaults.data("integrations").value_or(QByteArray()); }
    QJsonObject storedBase() const {
        return QJsonDocument::fromJson(storedText()).array().at(0).toObject().value("base").toObject();
    }
    void storeBase(const QJsonValue &base) {
        defaults.setData("integrations",
                         QJsonDocument(QJsonArray{QJsonObject{{"type", "customService"}, {"base", base}}}).toJson());
    }
    void storeClear() { storeBase(clearConfiguration().toJson()); }
    std::optional<QString> item() const { return keychain.peek("custom-service", "custom-service-127.0.0.1"); }
    // Empty settings would pass this check too. Callers therefore also check the stored flags or
    // the keychain item, which shows that the values were moved and not just lost.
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
        add(repository, request());
        expectSecretsSent(shorten(*repository));
    }
    expectNoSecretStored();
    const QJsonObject base = storedBase();
    // The flags record separately which values have moved. An older build's configuration may have
    // "secretsInKeychain" without "valuesInKeychain", or lack only "queryInKeychain", and the
    // later tests remove a single flag to imitate just that.
    EXPECT_EQ(base.value("secretsInKeychain"), true);
    EXPECT_EQ(base.value("valuesInKeychain"), true);
    // Names stay, so the settings still read as a request everywhere.
    const QJsonObject httpRequest = base.value("httpRequest").toObject();
    EXPECT_EQ(httpRequest.value("headers").toObject(), (QJsonObject{{"Authorization", ""}}));
    EXPECT_EQ(httpRequest.value("body").toObject(), (QJsonObject{{"apikey", ""}, {"format", ""}}));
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
        // The failed move is logged once and not thrown: loading and shortening go on with the
        // values in the settings, and both together add just one error.
        EXPECT_EQ(log->errors, 1);
        EXPECT_TRUE(storedText().contains("s3cret-token")) << "never dropped";
    }

    keychain.setLocked(false);
    // Loading alone does the move. The settings are checked before anything is shortened, and the
    // shortening below uses yet another repository, which has only the emptied settings and the
    // keychain to read from.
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

TEST_F(CustomServiceSecretsTest, AnOlderBuildsItemIsCompletedWithTheClearParameters) {
    // Stored by an older build: the header and "apikey" in the item,
    // "format" and "sig" in the settings.
    QJsonObject base = CustomServiceConfiguration("custom-service-127.0.0.1", "custom-service", "127.0.0.1",
                                                  CustomServiceSecrets::redacted(request()),
                                                  CustomServiceConfiguration::Storage::keychain)
                           .toJson()
                           .toObject();
    // Without this flag the item counts as holding only the headers and secret-named parameters.
    // The body is then replaced so that "apikey" is empty while "format" and "sig" still have
    // their values in the settings.
    base.remove("valuesInKeychain");
    QJsonObject httpRequest = base.value("httpRequest").toObject();
    httpRequest.insert("body", QJsonObject{{"apikey", ""}, {"format", "json"}, {"sig", "f00d"}});
    base.insert("httpRequest", httpRequest);
    storeBase(base);
    const CustomServiceSecrets olderItem{{{"Authorization", "Bearer s3cret-token"}}, {{"apikey", "k-98765"}}};

    // Its item gone: left as it is, nothing dropped.
    makeRepository();
    EXPECT_TRUE(storedText().contains("f00d"));
    EXPECT_EQ(log->errors, 0);

    syncWait(keychain.set("custom-service", "custom-service-127.0.0.1", olderItem.toText()));
    // Now the two halves can be joined: the header and "apikey" from the item, "format" and "sig"
    // from the settings. The joined set goes to the keychain before the check that "f00d" has left
    // the settings, and the next repository proves that it can be read back.
    const auto repository = makeRepository();
    EXPECT_FALSE(storedText().contains("f00d")) << storedText().toStdString();
    EXPECT_EQ(storedBase().value("valuesInKeychain"), true);
    const RecordedRequest sent = shorten(*makeRepository());
    expectSecretsSent(sent);
    EXPECT_NE(sent.target.find("sig=f00d"), std::string::npos) << sent.target;
}

TEST_F(CustomServiceSecretsTest, TheEndpointsQueryValuesStayOutOfTheSettings) {
    IntegrationHTTPRequest withKey = request();
    withKey.endpointURL = QUrl(server.url("/shorten").toString() + "?key=q-4242&v=2");
    {
        const auto repository = makeRepository();
        add(repository, withKey);
    }
    EXPECT_FALSE(storedText().contains("q-4242")) << storedText().toStdString();
    EXPECT_EQ(storedBase().value("queryInKeychain"), true);
    // Both values go, even the harmless "v=2", since no guess is made about which parameter is
    // secret. The names and their order stay, because the order is what ties the stored list to
    // the query.
    EXPECT_TRUE(storedBase().value("httpRequest").toObject().value("endpointURL").toString().endsWith("?key=&v="));
    const RecordedRequest sent = shorten(*makeRepository());
    expectSecretsSent(sent);
    EXPECT_NE(sent.target.find("key=q-4242&v=2"), std::string::npos) << sent.target;

    // Edited with the key emptied on purpose: it is empty from then on, not
    // filled again from the keychain.
    const auto restarted = makeRepository();
    const IntegrationPtr integration = integrationOf(*restarted);
    const auto &stored = dynamic_cast<const CustomServiceConfiguration &>(*restarted->configurations().first());
    // The stored request comes with its values emptied. Only the endpoint is replaced: "v" gets
    // its value back and "key" is left empty, so the query as a whole reads as newly entered and
    // not as the redacted "?key=&v=".
    IntegrationHTTPRequest cleared = stored.httpRequest();
    cleared.endpointURL = QUrl(server.url("/shorten").toString() + "?key=&v=2");
    syncWait(storeConfiguration(restarted, integration,
                                syncWait(integration->updateConfiguration(stored.id(), cleared)), true));
    EXPECT_NE(server.lastRequest().target.find("?key=&v=2"), std::string::npos) << "the test shortening";
    EXPECT_NE(shorten(*makeRepository()).target.find("?key=&v=2"), std::string::npos);
    EXPECT_FALSE(storedText().contains("q-4242"));
    // The emptied key keeps its place as an empty string. A list with only "2" would be one value
    // short for the two parameters and would be refused when applied.
    EXPECT_EQ(CustomServiceSecrets::fromText(*item()).query, (QStringList{"", "2"}));
}

TEST_F(CustomServiceSecretsTest, TheQueryOfTheLastBuildsConfigurationMovesToTheKeychain) {
    // Stored by the last build: header and parameter values in the item, the
    // endpoint's query in the settings.
    IntegrationHTTPRequest withKey = request();
    withKey.endpointURL = QUrl(server.url("/shorten").toString() + "?key=q-4242");
    QJsonObject base = CustomServiceConfiguration("custom-service-127.0.0.1", "custom-service", "127.0.0.1", withKey,
                                                  CustomServiceConfiguration::Storage::keychain)
                           .toJson()
                           .toObject();
    base.remove("queryInKeychain");
    QJsonObject httpRequest = base.value("httpRequest").toObject();
    // Puts the endpoint in with its query value, to match the flag removed above: the settings are
    // still the only place that knows "q-4242".
    httpRequest.insert("endpointURL", withKey.endpointURL.toString());
    base.insert("httpRequest", httpRequest);
    storeBase(base);
    CustomServiceSecrets lastBuildsItem = CustomServiceSecrets::of(request());
    // request() has no query, so of() yields an empty list, which would state that there are no
    // query values. Unset says instead that the item knows nothing of the query and the settings
    // must be asked.
    lastBuildsItem.query.reset();

    // Its item gone: left as it is, nothing dropped.
    makeRepository();
    EXPECT_TRUE(storedText().contains("q-4242"));
    EXPECT_EQ(log->errors, 0);

    syncWait(keychain.set("custom-service", "custom-service-127.0.0.1", lastBuildsItem.toText()));
    expectSecretsSent(shorten(*makeRepository()));  // moved as it loads
    EXPECT_FALSE(storedText().contains("q-4242")) << storedText().toStdString();
    EXPECT_EQ(storedBase().value("queryInKeychain"), true);
    const RecordedRequest sent = shorten(*makeRepository());
    expectSecretsSent(sent);
    EXPECT_NE(sent.target.find("key=q-4242"), std::string::npos) << sent.target;
}

TEST_F(CustomServiceSecretsTest, TheEndpointsPasswordStaysOutOfTheSettings) {
    IntegrationHTTPRequest withPassword = request();
    const QString hostAndPath = server.url("/shorten").toString().mid(QStringLiteral("http://").size());
    withPassword.endpointURL = QUrl("http://user:pa55-w0rd@" + hostAndPath + "?v=2");
    {
        const auto repository = makeRepository();
        add(repository, withPassword);
    }
    EXPECT_FALSE(storedText().contains("pa55-w0rd")) << storedText().toStdString();
    // The user name and the colon stay and only the password goes, just as a parameter keeps its
    // name. The query value is emptied in the same step.
    EXPECT_EQ(storedBase().value("httpRequest").toObject().value("endpointURL").toString(),
              "http://user:@" + hostAndPath + "?v=");
    ASSERT_TRUE(item().has_value());
    EXPECT_EQ(CustomServiceSecrets::fromText(*item()).password, "pa55-w0rd");

    const auto restarted = makeRepository();
    const auto &stored = dynamic_cast<const CustomServiceConfiguration &>(*restarted->configurations().first());
    // Compares the whole endpoint because expectSecretsSent() looks only at the header, "apikey"
    // and "format" and would not notice a lost password.
    EXPECT_EQ(syncWait(CustomServiceIntegration::resolvedRequest(stored, &keychain)).endpointURL,
              withPassword.endpointURL);
    expectSecretsSent(shorten(*restarted));
    EXPECT_EQ(log->errors, 0);
}

TEST_F(CustomServiceSecretsTest, ThePasswordInAnOlderBuildsSettingsMovesToTheKeychain) {
    IntegrationHTTPRequest withPassword = request();
    const QString hostAndPath = server.url("/shorten").toString().mid(QStringLiteral("http://").size());
    withPassword.endpointURL = QUrl("http://user:pa55-w0rd@" + hostAndPath + "?v=2");
    // The last build: every other value in the item, the password in the
    // settings' endpoint.
    QJsonObject lastBuild = CustomServiceConfiguration("custom-service-127.0.0.1", "custom-service", "127.0.0.1",
                                                       withPassword, CustomServiceConfiguration::Storage::keychain)
                                .toJson()
                                .toObject();
    QJsonObject httpRequest = lastBuild.value("httpRequest").toObject();
    // The query is already emptied here and the password is not, so the move has to take the
    // password from the settings and "v" from the item to rebuild the endpoint.
    httpRequest.insert("endpointURL", "http://user:pa55-w0rd@" + hostAndPath + "?v=");
    lastBuild.insert("httpRequest", httpRequest);
    CustomServiceSecrets lastBuildsItem = CustomServiceSecrets::of(withPassword);
    lastBuildsItem.password.reset();
    const struct {
        const char *name;
        QJsonValue base;
        std::optional<CustomServiceSecrets> item;
    } cases[] = {
        {"the last build's", lastBuild, lastBuildsItem},
        {"in the clear",
         CustomServiceConfiguration("custom-service-127.0.0.1", "custom-service", "127.0.0.1", withPassword).toJson(),
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case leaves its item behind under the same account. Without removing it,
        // the clear configuration would start with a keychain item it is meant not to have.
        syncWait(keychain.remove("custom-service", "custom-service-127.0.0.1"));
        if (c.item) syncWait(keychain.set("custom-service", "custom-service-127.0.0.1", c.item->toText()));
        storeBase(c.base);

        const auto repository = makeRepository();  // moved as it loads
        EXPECT_FALSE(storedText().contains("pa55-w0rd")) << storedText().toStdString();
        ASSERT_TRUE(item().has_value());
        EXPECT_EQ(CustomServiceSecrets::fromText(*item()).password, "pa55-w0rd");
        const auto restarted = makeRepository();
        const auto &stored = dynamic_cast<const CustomServiceConfiguration &>(*restarted->configurations().first());
        EXPECT_EQ(syncWait(CustomServiceIntegration::resolvedRequest(stored, &keychain)).endpointURL,
                  withPassword.endpointURL);
        expectSecretsSent(shorten(*restarted));
        EXPECT_EQ(log->errors, 0);
    }
}

// Both requests go to the same host and so share one id and one keychain account. Writing the
// second one's values before refusing it would leave the first service sending "Bearer
// someone-else".
TEST_F(CustomServiceSecretsTest, ARefusedDuplicateLeavesTheFirstServicesValues) {
    const auto repository = makeRepository();
    add(repository, request());
    const std::optional<QString> first = item();
    IntegrationHTTPRequest other = request();
    other.headers = {{"Authorization", "Bearer someone-else"}};
    EXPECT_THROW(add(repository, other), DuplicateConfiguration);
    EXPECT_EQ(item(), first);
    EXPECT_EQ(repository->configurations().size(), 1);
    expectSecretsSent(shorten(*makeRepository()));
}

TEST_F(CustomServiceSecretsTest, RemovingTheServiceDeletesItsKeychainItem) {
    const auto repository = makeRepository();
    add(repository, request());
    const IntegrationConfigurationPtr created = repository->configurations().first();
    ASSERT_TRUE(item().has_value());
    repository->removeConfiguration(created);
    EXPECT_EQ(item(), std::nullopt);
    // Counts items under any account, so a leftover stored under another name would show up too.
    EXPECT_EQ(keychain.itemCount(), 0);
}

TEST_F(CustomServiceSecretsTest, EditingKeepsSecretsLeftEmptyAndTakesNewOnes) {
    const auto repository = makeRepository();
    const IntegrationPtr integration = integrationOf(*repository);
    add(repository, request());
    // Read from the settings, the values are empty.
    const auto restarted = makeRepository();
    const auto &stored = dynamic_cast<const CustomServiceConfiguration &>(*restarted->configurations().first());
    // Of the three values only "apikey" is filled in; "Authorization" and "format" stay empty,
    // which for headers and parameters means keep what the keychain has. The shortening made
    // during the update must already carry the kept header.
    IntegrationHTTPRequest edited = stored.httpRequest();
    EXPECT_EQ(edited.headers.value("Authorization"), "");
    edited.body.insert("apikey", "k-new");
    syncWait(storeConfiguration(restarted, integration, syncWait(integration->updateConfiguration(stored.id(), edited)),
                                true));
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer s3cret-token") << "the test shortening";

    const RecordedRequest sent = shorten(*makeRepository());
    EXPECT_EQ(sent.header("Authorization"), "Bearer s3cret-token");
    EXPECT_NE(sent.target.find("apikey=k-new"), std::string::npos) << sent.target;
    EXPECT_FALSE(storedText().contains("k-new"));
}

TEST_F(CustomServiceSecretsTest, KeychainFailuresAreClearErrors) {
    // A call that returns normally is reported as a failure, and an exception of another type
    // isn't caught here and fails the test by itself. The description is compared as a message
    // key, not as translated text.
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

    // Saving: the list goes back to what it was.
    keychain.setLocked(true);
    expectError([&] { add(repository, request()); }, CustomServiceSecretsError::Kind::keychain,
                "integrations.error.custom-service-keychain");
    EXPECT_EQ(keychain.itemCount(), 0);
    EXPECT_TRUE(repository->configurations().isEmpty());

    keychain.setLocked(false);
    add(repository, request());
    const IntegrationConfigurationPtr stored = repository->configurations().first();
    const std::optional<QString> values = item();
    keychain.setLocked(true);
    IntegrationHTTPRequest edited = request();
    edited.body.insert("apikey", "k-new");
    // Built by hand, so that storeConfiguration() is the one step inside the expected failure.
    const IntegrationConfigurationPtr update = std::make_shared<CustomServiceConfiguration>(
        stored->id(), "custom-service", "127.0.0.1", edited, CustomServiceConfiguration::Storage::keychain);
    expectError([&] { syncWait(storeConfiguration(repository, integration, update, true)); },
                CustomServiceSecretsError::Kind::keychain, "integrations.error.custom-service-keychain");
    // The list elements are shared pointers and compare by address, so the very object from before
    // the edit must be back, not an equal copy.
    EXPECT_EQ(repository->configurations(), QList<IntegrationConfigurationPtr>{stored});
    keychain.setLocked(false);
    EXPECT_EQ(item(), values);
    // Made while the keychain is open, so loading succeeds and the errors below can come only from
    // the shortening. The request count is taken after that and must not change through either
    // failure.
    const auto restarted = makeRepository();
    const std::size_t sent = server.requestCount();

    // Shortening with a locked keychain, then with the item gone: nothing sent.
    keychain.setLocked(true);
    expectError([&] { shorten(*restarted); }, CustomServiceSecretsError::Kind::keychain,
                "integrations.error.custom-service-keychain");
    keychain.setLocked(false);
    // The item is deleted without the repository's knowledge, leaving settings that name values
    // nobody has. This must be reported as missing, distinct from a keychain that can't be read,
    // since unlocking would not bring the values back.
    syncWait(keychain.remove("custom-service", "custom-service-127.0.0.1"));
    expectError([&] { shorten(*restarted); }, CustomServiceSecretsError::Kind::missing,
                "integrations.error.custom-service-secrets-missing");
    EXPECT_EQ(server.requestCount(), sent);
}
