#include "rebrandly_fixture.h"

#include "TessalineKit/services/rebrandly/rebrandly_api.h"
#include "TessalineKit/services/rebrandly/rebrandly_oauth.h"
#include "support/sync_wait.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

using namespace tessa;
using namespace tessa::test;

namespace {

QString stateOf(const QUrl &url) { return QUrlQuery(url).queryItemValue("state"); }

QString callback(const QString &state, const QString &code = "code-1") {
    return "tessa-line://rebrandly#access_token=implicit-token&code=" + code + "&id_token=x.y.z&state=" + state;
}

}  // namespace

class RebrandlyOAuthTest : public RebrandlyTest {
protected:
    RebrandlyConfiguration signIn(const QString &text) {
        return syncWait(completeRebrandlySignIn(authorization, text, http, keychain, [this] { return now; }));
    }
    RebrandlyAuthorization authorization;
};

TEST_F(RebrandlyOAuthTest, AuthorizationAddressCarriesFreshStateButNoSecret) {
    const QUrl first = authorization.begin();
    const QUrl second = authorization.begin();
    const QString text = QString::fromUtf8(first.toEncoded());
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(fake.oauthBase().toEncoded()) +
                                "/authorize?client_id=" + FakeRebrandly::clientID +
                                "&redirect_uri=tessa-line%3A%2F%2Frebrandly"
                                "&response_type=code%20id_token%20token&scope=rbapi%20openid%20offline_access&state="))
        << text.toStdString();
    EXPECT_FALSE(text.contains(FakeRebrandly::clientSecret));
    EXPECT_FALSE(text.contains("client_secret"));
    const QRegularExpression uuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    EXPECT_TRUE(uuid.match(stateOf(first)).hasMatch());
    EXPECT_TRUE(uuid.match(QUrlQuery(first).queryItemValue("nonce")).hasMatch());
    EXPECT_NE(stateOf(first), stateOf(second));
    EXPECT_NE(QUrlQuery(first).queryItemValue("nonce"), QUrlQuery(second).queryItemValue("nonce"));
}

TEST_F(RebrandlyOAuthTest, CallbackWithMatchingStateConnectsTheAccount) {
    fake.setAccount("acc-42", "bob");
    fake.addAuthorizationCode("code/1+2");
    fake.addAccessToken("implicit-token");
    const QString state = stateOf(authorization.begin());

    // Escapes in the fragment are decoded once, then encoded once in the form.
    const RebrandlyConfiguration result = signIn(callback(state, "code%2F1%2B2"));

    EXPECT_EQ(result, (RebrandlyConfiguration{"rebrandly-acc-42", "rebrandly", "bob"}));
    EXPECT_EQ(result.toJson(),
              (QJsonObject{{"id", "rebrandly-acc-42"}, {"integrationID", "rebrandly"}, {"username", "bob"}}));
    EXPECT_EQ(RebrandlyConfiguration::fromJson(result.toJson()), result);
    const auto exchange = fake.requestsTo("POST", "/connect/token");
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_EQ(exchange[0].header("Authorization"), "Bearer implicit-token");
    EXPECT_EQ(exchange[0].body, std::string("client_id=") + FakeRebrandly::clientID +
                                    "&client_secret=" + FakeRebrandly::clientSecret +
                                    "&code=code%2F1%2B2&grant_type=authorization_code"
                                    "&redirect_uri=tessa-line%3A%2F%2Frebrandly");
    const auto account = fake.requestsTo("GET", "/v1/account");
    ASSERT_EQ(account.size(), 1u);
    EXPECT_EQ(account[0].header("Authorization"), "Bearer " + fake.lastIssuedAccessToken().toStdString());
    EXPECT_EQ(keychain.items.peek("rebrandly", "bob-accessToken"), fake.lastIssuedAccessToken());
    EXPECT_EQ(keychain.items.peek("rebrandly", "bob-refreshToken"), fake.lastIssuedRefreshToken());
    const auto expiry = rebrandlyTokenExpiryDate("bob");
    ASSERT_TRUE(expiry);
    EXPECT_LE(std::abs(expiry->msecsTo(now.addSecs(3597))), 1);
    EXPECT_FALSE(authorization.hasPendingAttempt());
    EXPECT_FALSE(log->allText().contains(FakeRebrandly::clientSecret));
}

TEST_F(RebrandlyOAuthTest, ForgedMissingOrReplayedCallbacksAreRefused) {
    fake.addAuthorizationCode("code-1");
    struct Case {
        QString text;  // "STATE" stands for the attempt's state
        QString logged;
        bool spendsAttempt;  // it carries the attempt's state: the answer to it
    };
    const std::vector<Case> refused = {
        {callback("0BADF00D-0000-0000-0000-000000000000"), "Unexpected state in callback URL", false},
        {"tessa-line://rebrandly#access_token=t&code=code-1", "Unexpected state in callback URL", false},
        {"tessa-line://rebrandly?access_token=t&code=code-1&state=STATE", "Missing access token in callback URL", true},
        // Its state is not where a callback carries one.
        {callback("STATE") + "#again", "Missing access token in callback URL", false},
        {"tessa-line://rebrandly#access_token=t&code&state=STATE", "Missing code in callback URL", true},
        {"tessa-line://rebrandly#access_token=t&code=a=b&state=STATE", "Missing code in callback URL", true},
        // The user declined on the provider's page.
        {"tessa-line://rebrandly?error=access_denied&state=STATE", "Missing access token in callback URL", true},
        {"tessa-line://rebrandly#error=access_denied&state=STATE", "Missing access token in callback URL", true},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.text.toStdString());
        const QString state = stateOf(authorization.begin());
        log->events.clear();
        EXPECT_THROW(signIn(QString(c.text).replace("STATE", state)), GenericError);
        EXPECT_TRUE(log->hasMessage(c.logged));
        EXPECT_EQ(authorization.hasPendingAttempt(), !c.spendsAttempt);
    }
    EXPECT_TRUE(fake.requests().empty());
    // The genuine callback still works after the forgeries, once.
    const QString state = stateOf(authorization.begin());
    for (const auto &c : refused)
        if (!c.spendsAttempt) EXPECT_THROW(signIn(c.text), GenericError);
    fake.addAccessToken("implicit-token");
    signIn(callback(state));
    fake.server().clearRequests();
    EXPECT_THROW(signIn(callback(state)), GenericError);
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(RebrandlyOAuthTest, CallbackParsing) {
    const auto pairs = parseRebrandlyCallback("tessa-line://rebrandly#a=1&b&c=x=y&a=2&d=%41%20b");
    EXPECT_EQ(pairs, (QHash<QString, QString>{{"a", "2"}, {"d", "A b"}}));
    EXPECT_TRUE(parseRebrandlyCallback("tessa-line://rebrandly?a=1").isEmpty());
    EXPECT_TRUE(parseRebrandlyCallback("tessa-line://rebrandly#a=1#b=2").isEmpty());
}

TEST_F(RebrandlyOAuthTest, FailedExchangeStoresNothing) {
    fake.addAccessToken("implicit-token");
    const QString state = stateOf(authorization.begin());
    try {
        signIn(callback(state, "unknown-code"));
        FAIL() << "expected RebrandlyError";
    } catch (const RebrandlyError &error) {
        EXPECT_EQ(error.localizedDescription(), "invalid_grant");
    }
    EXPECT_EQ(keychain.items.itemCount(), 0);
    EXPECT_TRUE(fake.requestsTo("GET", "/v1/account").empty());
}

TEST(RebrandlyFormEncoding, SortsDropsAbsentAndEncodesOnce) {
    const RebrandlyForm form = {{"redirect_uri", "tessa-line://rebrandly"},
                                {"code", "a b&c=d+e%f"},
                                {"refresh_token", std::nullopt},
                                {"client_id", "ID"}};
    EXPECT_EQ(encodeRebrandlyForm(form),
              "client_id=ID&code=a%20b%26c%3Dd%2Be%25f&redirect_uri=tessa-line%3A%2F%2Frebrandly");
}

TEST(RebrandlyDates, RequireFractionalSecondsAndZone) {
    EXPECT_EQ(decodeISO8601Date("2024-05-01T10:00:00.5Z"), QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 500), Qt::UTC));
    EXPECT_EQ(decodeISO8601Date("2024-05-01T12:00:00.000+02:00"), QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
    for (const char *bad : {"2024-05-01T10:00:00Z", "2024-05-01 10:00:00.000Z", "2024-13-01T10:00:00.000Z", "x"})
        EXPECT_THROW(decodeISO8601Date(QString(bad)), json::JsonError) << bad;
}
