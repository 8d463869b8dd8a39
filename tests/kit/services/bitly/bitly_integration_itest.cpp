#include "TessalineKit/integrations/unsupported_operation_error.h"
#include "TessalineKit/services/bitly/bitly_integration.h"
#include "bitly_fixture.h"
#include "kit/support/integration_checks.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

namespace tessa::test {
namespace {

constexpr auto clientID = "0123456789abcdef0123456789abcdef01234567";
// Characters that only survive a form body when encoded exactly once.
constexpr auto clientSecret = "s3cret+&=/%";

std::map<QString, QString> formOf(const std::string &body) {
    std::map<QString, QString> form;
    for (QByteArray pair : QByteArray::fromStdString(body).split('&')) {
        const int eq = pair.indexOf('=');
        form[QUrl::fromPercentEncoding(pair.left(eq).replace('+', ' '))] =
            QUrl::fromPercentEncoding(pair.mid(eq + 1).replace('+', ' '));
    }
    return form;
}

class BitlyIntegrationTest : public BitlyFixture {
protected:
    void SetUp() override {
        BitlyFixture::SetUp();
        qputenv("TESSALINE_BITLY_OAUTH_URL", bitly.oauthBase().toEncoded());
        qputenv("TESSALINE_BITLY_CLIENT_ID", clientID);
        qputenv("TESSALINE_BITLY_CLIENT_SECRET", clientSecret);
        bitly.setOAuthClient(clientID, clientSecret, "tessa-line://bitly/");
        bitly.setUser("alice", "Alice Doe");
        bitly.setToken("fresh-token");
        syncWait(keychain.remove("bitly", "alice"));
    }
    void TearDown() override {
        qunsetenv("TESSALINE_BITLY_OAUTH_URL");
        qunsetenv("TESSALINE_BITLY_CLIENT_ID");
        qunsetenv("TESSALINE_BITLY_CLIENT_SECRET");
        BitlyFixture::TearDown();
    }

    QUrl authorizationURL() const { return integration.configurationType().session()->url; }
    QString state() const { return QUrlQuery(authorizationURL()).queryItemValue("state"); }
    QUrl callback(const QString &code, const QString &state) const {
        return QUrl("tessa-line://bitly/?code=" + QUrl::toPercentEncoding(code) + "&state=" + state);
    }
    // Connects with a fresh code through a new attempt.
    BitlyConfiguration connect(const QString &code = "c0de") {
        bitly.addAuthorizationCode(code);
        const IntegrationConfigurationPtr result = syncWait(integration.createConfiguration(callback(code, state())));
        return dynamic_cast<const BitlyIntegrationConfiguration &>(*result).value();
    }
    bool logged(const QString &message) const {
        for (const auto &event : log->inCategory("bitly-integration"))
            if (event.message == message) return true;
        return false;
    }

    BitlyIntegration integration{keychain};
};

TEST_F(BitlyIntegrationTest, DescribesItself) {
    EXPECT_EQ(integration.id(), "bitly");
    EXPECT_EQ(integration.name(), "bit.ly");
    EXPECT_EQ(integration.logo(), IntegrationLogoResource::bundle("icon.bitly"));
    const IntegrationConfigurationType type = integration.configurationType();
    ASSERT_EQ(type.kind(), IntegrationConfigurationType::Kind::webSession);
    EXPECT_EQ(type.session()->callbackRoute, "bitly");
}

TEST_F(BitlyIntegrationTest, AuthorizationAddressHasClientRedirectAndStateButNoSecret) {
    const QUrl url = authorizationURL();
    const QString text = QString::fromUtf8(url.toEncoded());
    EXPECT_EQ(text, QString::fromUtf8(bitly.oauthBase().toEncoded()) + "oauth/authorize?client_id=" + clientID +
                        "&redirect_uri=tessa-line%3A%2F%2Fbitly%2F&state=" + state());
    EXPECT_TRUE(QRegularExpression("^[0-9A-F-]{36}$").match(state()).hasMatch());
    EXPECT_FALSE(text.contains("secret")) << text.toStdString();
    EXPECT_FALSE(QUrl::fromPercentEncoding(url.toEncoded()).contains("s3cret"));
    // The screen may read the type again while the browser is open.
    EXPECT_EQ(authorizationURL(), url);
}

TEST_F(BitlyIntegrationTest, ConnectsTheAccountFromTheCallback) {
    bitly.setOrganizations({{"Og1", "First"}, {"Og2", "Second"}});
    bitly.setGroups("Og2", {{"Bg2", "Other"}});

    // Escapes in the code are undone once and made once for the form.
    const BitlyConfiguration configuration = connect("a+b&c=d/%");

    EXPECT_EQ(configuration, (BitlyConfiguration{"bitly-alice", "bitly", "Alice Doe", "Og1", bitly.groupGuid()}));
    // Keyed by the login: the display name is not unique between accounts.
    EXPECT_EQ(keychain.peek("bitly", "alice"), "fresh-token");
    EXPECT_EQ(keychain.peek("bitly", "Alice Doe"), std::nullopt);

    QStringList order;
    for (const auto &call : bitly.calls()) order << call.operationId;
    EXPECT_EQ(order, (QStringList{"exchangeOAuthCode", "getUser", "getGroup"}));
    EXPECT_EQ(bitly.calls("getGroup").at(0).request.target, "/v4/groups/Bg1");

    const RecordedRequest exchange = bitly.calls("exchangeOAuthCode").at(0).request;
    EXPECT_EQ(exchange.method, "POST");
    EXPECT_EQ(exchange.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(exchange.header("accept"), "application/json");
    EXPECT_EQ(formOf(exchange.body), (std::map<QString, QString>{{"client_id", clientID},
                                                                 {"client_secret", clientSecret},
                                                                 {"code", "a+b&c=d/%"},
                                                                 {"redirect_uri", "tessa-line://bitly/"}}));
    for (const auto &event : log->events) {
        const QString data = event.data
                                 ? QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(*event.data)).toJson())
                                 : QString();
        EXPECT_FALSE((event.message + data).contains("s3cret"));
    }
}

TEST_F(BitlyIntegrationTest, UserLookupFailureFallsBackToTheLogin) {
    bitly.failNext("getUser", FakeBitly::errorResponse(500, "INTERNAL_ERROR", "Try again."));
    const BitlyConfiguration configuration = connect();
    EXPECT_EQ(configuration.id, "bitly-alice");
    EXPECT_EQ(configuration.username, "alice");
    EXPECT_EQ(keychain.peek("bitly", "alice"), "fresh-token");
}

TEST_F(BitlyIntegrationTest, RefusesCallbacksThatAreNotTheAnswerToItsAttempt) {
    bitly.addAuthorizationCode("c0de");
    // No attempt begun yet: nothing to answer.
    EXPECT_THROW(syncWait(integration.createConfiguration(callback("c0de", "ANY"))), GenericError);

    const QString genuine = state();
    for (const QUrl &forged : {callback("c0de", "FORGED"), QUrl("tessa-line://bitly/?code=c0de"),
                               QUrl("tessa-line://bitly/?code=c0de&state")}) {
        SCOPED_TRACE(forged.toString().toStdString());
        EXPECT_THROW(syncWait(integration.createConfiguration(forged)), GenericError);
    }
    EXPECT_TRUE(logged("Unexpected state in callback URL"));
    EXPECT_TRUE(bitly.calls("exchangeOAuthCode").empty());

    // The attempt stays open for the genuine callback, which spends it.
    EXPECT_NO_THROW(syncWait(integration.createConfiguration(callback("c0de", genuine))));
    bitly.addAuthorizationCode("c0de");
    EXPECT_THROW(syncWait(integration.createConfiguration(callback("c0de", genuine))), GenericError);
    EXPECT_EQ(bitly.calls("exchangeOAuthCode").size(), 1u);
    EXPECT_NE(state(), genuine);
}

TEST_F(BitlyIntegrationTest, ADeclinedSignInSpendsItsAttempt) {
    const QString declined = state();
    EXPECT_THROW(
        syncWait(integration.createConfiguration(QUrl("tessa-line://bitly/?error=access_denied&state=" + declined))),
        GenericError);
    // Trying again opens a new attempt; the declined one is over.
    const QString retry = state();
    EXPECT_NE(retry, declined);
    bitly.addAuthorizationCode("c0de");
    EXPECT_THROW(syncWait(integration.createConfiguration(callback("c0de", declined))), GenericError);
    EXPECT_NO_THROW(syncWait(integration.createConfiguration(callback("c0de", retry))));
    EXPECT_EQ(bitly.calls("exchangeOAuthCode").size(), 1u);
}

TEST_F(BitlyIntegrationTest, CallbackWithoutCodeFails) {
    const QString s = state();
    for (const QString &text :
         QStringList{"tessa-line://bitly/", "tessa-line://bitly/?state=" + s, "tessa-line://bitly/?code&state=" + s}) {
        SCOPED_TRACE(text.toStdString());
        log->events.clear();
        EXPECT_THROW(syncWait(integration.createConfiguration(QUrl(text))), GenericError);
        const auto events = log->inCategory("bitly-integration");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].message, "No code in callback URL");
        EXPECT_EQ(events[0].data->value("url").toString(), text);
    }
    EXPECT_TRUE(bitly.calls().empty());
}

TEST_F(BitlyIntegrationTest, RefusedCodeFailsWithoutStoringAnything) {
    const int errorsBefore = log->errors;
    EXPECT_THROW(syncWait(integration.createConfiguration(callback("unknown", state()))), GenericError);
    EXPECT_GT(log->errors, errorsBefore);
    EXPECT_EQ(keychain.peek("bitly", "alice"), std::nullopt);
    EXPECT_TRUE(bitly.calls("getUser").empty());
}

TEST_F(BitlyIntegrationTest, AccountWithoutOrganizationOrGroupFails) {
    struct Case {
        const char *message;
        QList<QPair<QString, QString>> organizations;
        QList<QPair<QString, QString>> groups;
    };
    bitly.setDefaultGroup({});
    for (const Case &c : {Case{"No organization found", {}, {}}, Case{"No group found", {{"Og1", "First"}}, {}}}) {
        SCOPED_TRACE(c.message);
        bitly.setOrganizations(c.organizations);
        bitly.setGroups("Og1", c.groups);
        log->events.clear();
        EXPECT_THROW(connect(), GenericError);
        EXPECT_TRUE(logged(c.message));
        EXPECT_EQ(keychain.peek("bitly", "alice"), std::nullopt);
    }
}

TEST_F(BitlyIntegrationTest, UsesTheAccountsDefaultGroupElseTheFirstGroupOfTheFirstOrganization) {
    bitly.setOrganizations({{"Og0", "First"}, {"Og1", "Second"}});
    bitly.setGroups("Og0", {{"Bg0", "First group"}});
    struct Case {
        QString defaultGroup;
        QString organization;
        QString group;
        QStringList calls;
    };
    for (const Case &c : {Case{"Bg1", "Og1", "Bg1", {"exchangeOAuthCode", "getUser", "getGroup"}},
                          Case{"", "Og0", "Bg0", {"exchangeOAuthCode", "getUser", "getOrganizations", "getGroups"}}}) {
        SCOPED_TRACE(c.defaultGroup.toStdString());
        bitly.setDefaultGroup(c.defaultGroup);
        bitly.clearRequests();
        const BitlyConfiguration configuration = connect();
        EXPECT_EQ(configuration.organizationID, c.organization);
        EXPECT_EQ(configuration.groupID, c.group);
        QStringList order;
        for (const auto &call : bitly.calls()) order << call.operationId;
        EXPECT_EQ(order, c.calls);
    }

    // An account without a name still has its default group.
    bitly.setUser("alice", "");
    bitly.setDefaultGroup("Bg1");
    syncWait(keychain.remove("bitly", "alice"));
    const BitlyConfiguration nameless = connect();
    EXPECT_EQ(nameless.groupID, "Bg1");
    EXPECT_EQ(nameless.username, "alice");

    // A default group Bitly does not know fails like a missing group.
    bitly.setDefaultGroup("Bg9");
    syncWait(keychain.remove("bitly", "alice"));
    EXPECT_THROW(connect(), GenericError);
    EXPECT_EQ(keychain.peek("bitly", "alice"), std::nullopt);
}

TEST_F(BitlyIntegrationTest, ConfigurationThroughTheProtocol) {
    const IntegrationConfigurationPtr stored = std::make_shared<BitlyIntegrationConfiguration>(
        BitlyConfiguration{"bitly-alice", "bitly", "Alice Doe", "Og1", "Bg1"});
    EXPECT_EQ(stored->metatype(), IntegrationConfigurationMetatype::bitly);
    EXPECT_EQ(stored->displayName(), integration.name());
    EXPECT_EQ(stored->resourceName(), "Alice Doe");
    EXPECT_FALSE(stored->isEditable());
    const QJsonObject json = stored->toJson().toObject();
    EXPECT_EQ(json, (QJsonObject{{"id", "bitly-alice"},
                                 {"integrationID", "bitly"},
                                 {"username", "Alice Doe"},
                                 {"organizationID", "Og1"},
                                 {"groupID", "Bg1"}}));
    const auto readBack = BitlyIntegrationConfiguration::fromJson(json);
    EXPECT_EQ(readBack.value(), dynamic_cast<const BitlyIntegrationConfiguration &>(*stored).value());

    QJsonObject incomplete = json;
    incomplete.remove("groupID");
    EXPECT_THROW(BitlyIntegrationConfiguration::fromJson(incomplete), json::JsonError);

    const auto service = integration.makeService(*stored, true);
    EXPECT_EQ(service->id(), "bitly-alice");
}

TEST_F(BitlyIntegrationTest, RemovalForgetsTheToken) {
    const auto configuration = std::make_shared<BitlyIntegrationConfiguration>(connect());
    syncWait(keychain.set("bitly", "bob", "other-account"));
    syncWait(integration.removeConfigurationData(*configuration));
    EXPECT_EQ(keychain.peek("bitly", "alice"), std::nullopt);
    EXPECT_EQ(keychain.peek("bitly", "bob"), "other-account");
}

TEST_F(BitlyIntegrationTest, OtherConfigurationOperationsFailWithoutStopping) {
    expectCredentialAndRequestOperationsRefused(integration);
}

}  // namespace
}  // namespace tessa::test
