#include "TessalineKit/integrations/unsupported_operation_error.h"
#include "TessalineKit/services/rebrandly/rebrandly_integration.h"
#include "kit/support/integration_checks.h"
#include "rebrandly_fixture.h"
#include "support/sync_wait.h"

#include <QJsonObject>
#include <QUrlQuery>

using namespace tessa;
using namespace tessa::test;

namespace {

class RebrandlyIntegrationTest : public RebrandlyTest {
protected:
    QUrl authorizationURL() const { return integration.configurationType().session()->url; }
    QString state() const { return QUrlQuery(authorizationURL()).queryItemValue("state"); }
    static QUrl callback(const QString &state, const QString &code = "code-1") {
        return QUrl("tessa-line://rebrandly#access_token=implicit-token&code=" + code +
                    "&id_token=x.y.z&state=" + state);
    }
    RebrandlyConfiguration connect(const QUrl &url) {
        const IntegrationConfigurationPtr result = syncWait(integration.createConfiguration(url));
        return dynamic_cast<const RebrandlyIntegrationConfiguration &>(*result).value();
    }

    RebrandlyIntegration integration{context()};
};

TEST_F(RebrandlyIntegrationTest, DescribesItselfWithOneSessionPerAttempt) {
    EXPECT_EQ(integration.id(), "rebrandly");
    EXPECT_EQ(integration.name(), "Rebrandly");
    EXPECT_EQ(integration.logo(), IntegrationLogoResource::bundle("icon.rebrandly"));
    const IntegrationConfigurationType type = integration.configurationType();
    ASSERT_EQ(type.kind(), IntegrationConfigurationType::Kind::webSession);
    EXPECT_EQ(type.session()->callbackRoute, "rebrandly");
    const QString text = QString::fromUtf8(type.session()->url.toEncoded());
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(fake.oauthBase().toEncoded()) + "/authorize?client_id="));
    EXPECT_FALSE(text.contains(FakeRebrandly::clientSecret));
    // Reading the type again while the browser is open keeps the attempt.
    EXPECT_EQ(integration.configurationType(), type);
}

TEST_F(RebrandlyIntegrationTest, ConnectsTheAccountFromTheCallback) {
    fake.setAccount("acc-42", "bob");
    fake.addAuthorizationCode("code-1");
    fake.addAccessToken("implicit-token");
    const QString attempt = state();

    const RebrandlyConfiguration configuration = connect(callback(attempt));

    EXPECT_EQ(configuration, (RebrandlyConfiguration{"rebrandly-acc-42", "rebrandly", "bob"}));
    EXPECT_EQ(keychain.items.peek("rebrandly", "bob-accessToken"), fake.lastIssuedAccessToken());
    EXPECT_EQ(keychain.items.peek("rebrandly", "bob-refreshToken"), fake.lastIssuedRefreshToken());
    EXPECT_TRUE(rebrandlyTokenExpiryDate("bob"));
    // The attempt is spent: a replay is refused and the next session is new.
    fake.addAuthorizationCode("code-1");
    EXPECT_THROW(connect(callback(attempt)), GenericError);
    EXPECT_EQ(fake.requestsTo("POST", "/connect/token").size(), 1u);
    EXPECT_NE(state(), attempt);
}

TEST_F(RebrandlyIntegrationTest, ADeclinedSignInSpendsItsAttempt) {
    const QString declined = state();
    EXPECT_THROW(connect(QUrl("tessa-line://rebrandly?error=access_denied&state=" + declined)), GenericError);
    // Trying again opens a new attempt; the declined one is over.
    const QString retry = state();
    EXPECT_NE(retry, declined);
    fake.addAuthorizationCode("code-1");
    fake.addAccessToken("implicit-token");
    EXPECT_THROW(connect(callback(declined)), GenericError);
    EXPECT_EQ(connect(callback(retry)).username, "alice");
}

TEST_F(RebrandlyIntegrationTest, ForgedOrMissingStateIsRefused) {
    fake.addAuthorizationCode("code-1");
    fake.addAccessToken("implicit-token");
    const QString attempt = state();
    for (const QUrl &forged : {callback("0BADF00D-0000-0000-0000-000000000000"),
                               QUrl("tessa-line://rebrandly#access_token=implicit-token&code=code-1")}) {
        SCOPED_TRACE(forged.toString().toStdString());
        EXPECT_THROW(connect(forged), GenericError);
    }
    EXPECT_TRUE(log->hasMessage("Unexpected state in callback URL"));
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_EQ(connect(callback(attempt)).username, "alice");
}

TEST_F(RebrandlyIntegrationTest, ConfigurationThroughTheProtocol) {
    const IntegrationConfigurationPtr stored = std::make_shared<RebrandlyIntegrationConfiguration>(configuration);
    EXPECT_EQ(stored->id(), "rebrandly-acc-1");
    EXPECT_EQ(stored->integrationID(), "rebrandly");
    EXPECT_EQ(stored->metatype(), IntegrationConfigurationMetatype::rebrandly);
    EXPECT_EQ(stored->displayName(), "Rebrandly");
    EXPECT_EQ(stored->resourceName(), "alice");
    EXPECT_FALSE(stored->isEditable());
    const QJsonObject json = stored->toJson().toObject();
    EXPECT_EQ(json, (QJsonObject{{"id", "rebrandly-acc-1"}, {"integrationID", "rebrandly"}, {"username", "alice"}}));
    EXPECT_EQ(RebrandlyIntegrationConfiguration::fromJson(json).value(), configuration);

    const auto service = integration.makeService(*stored, false);
    EXPECT_EQ(service->id(), "rebrandly-acc-1");
}

TEST_F(RebrandlyIntegrationTest, RemovalForgetsTokensAndExpiry) {
    storeTokens(3600);
    syncWait(keychain.items.set("rebrandly", "bob-accessToken", "other-account"));
    syncWait(integration.removeConfigurationData(RebrandlyIntegrationConfiguration(configuration)));
    EXPECT_EQ(stored("alice-accessToken"), std::nullopt);
    EXPECT_EQ(stored("alice-refreshToken"), std::nullopt);
    EXPECT_FALSE(rebrandlyTokenExpiryDate("alice"));
    EXPECT_EQ(stored("bob-accessToken"), "other-account");
}

TEST_F(RebrandlyIntegrationTest, OtherConfigurationOperationsFailWithoutStopping) {
    expectCredentialAndRequestOperationsRefused(integration);
}

}  // namespace
