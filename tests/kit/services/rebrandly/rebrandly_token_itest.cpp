#include "rebrandly_fixture.h"

#include "TessalineKit/services/rebrandly/rebrandly_api.h"
#include "support/sync_wait.h"

#include <cstdlib>

using namespace tessa;
using namespace tessa::test;

TEST_F(RebrandlyTest, StaleTokenIsRefreshedWithoutBearerBeforeTheCall) {
    struct Case {
        std::optional<qint64> secondsLeft;  // none: no expiry stored
        bool refreshes;
    };
    for (const Case c : {Case{std::nullopt, true}, Case{9, true}, Case{-60, true}, Case{10, false}, Case{11, false}}) {
        SCOPED_TRACE(c.secondsLeft ? *c.secondsLeft : -1);
        fake.server().clearRequests();
        storeTokens(c.secondsLeft.value_or(0));
        if (!c.secondsLeft) UserDefaultStorage<QDateTime>("rebrandly-alice-tokenExpiryDate").setValue(std::nullopt);
        auto service = makeService();
        syncWait(service->refreshDomains());

        const auto tokenRequests = fake.requestsTo("POST", "/connect/token");
        ASSERT_EQ(tokenRequests.size(), c.refreshes ? 1u : 0u);
        const auto apiRequest = fake.server().lastRequest();
        EXPECT_EQ(apiRequest.path, "/v1/domains");
        if (!c.refreshes) {
            EXPECT_EQ(apiRequest.header("Authorization"), "Bearer access-0");
            continue;
        }
        const auto &refresh = tokenRequests[0];
        EXPECT_FALSE(refresh.hasHeader("Authorization"));
        EXPECT_EQ(refresh.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
        EXPECT_EQ(refresh.body, std::string("client_id=") + FakeRebrandly::clientID + "&client_secret=" +
                                    FakeRebrandly::clientSecret + "&grant_type=refresh_token&refresh_token=refresh-0");
        EXPECT_EQ(apiRequest.header("Authorization"), "Bearer " + fake.lastIssuedAccessToken().toStdString());
        EXPECT_EQ(stored("alice-accessToken"), fake.lastIssuedAccessToken());
        EXPECT_EQ(stored("alice-refreshToken"), fake.lastIssuedRefreshToken());
        ASSERT_TRUE(configuration.tokenExpiryDate());
        EXPECT_LE(std::abs(configuration.tokenExpiryDate()->msecsTo(now.addSecs(3597))), 1);
        EXPECT_FALSE(service->isRefreshingToken());
        EXPECT_TRUE(log->hasMessage("Refreshing Rebrandly access token"));
    }
}

TEST_F(RebrandlyTest, RefreshWritesRefreshTokenFirstAndSurvivesAFailureHalfWay) {
    storeTokens(5);
    const auto oldExpiry = configuration.tokenExpiryDate();
    keychain.failingWrite = 1;  // the access token
    auto service = makeService();
    EXPECT_THROW(syncWait(service->refreshDomains()), platform::KeychainError);
    EXPECT_EQ(keychain.writtenKeys, (QStringList{"alice-refreshToken", "alice-accessToken"}));
    // The rotated refresh token is kept, so the account still works.
    EXPECT_EQ(stored("alice-refreshToken"), fake.lastIssuedRefreshToken());
    EXPECT_EQ(stored("alice-accessToken"), "access-0");
    EXPECT_EQ(configuration.tokenExpiryDate(), oldExpiry);
    EXPECT_FALSE(service->isRefreshingToken());
    EXPECT_TRUE(fake.requestsTo("GET", "/v1/domains").empty());

    syncWait(service->refreshDomains());
    EXPECT_EQ(fake.requestsTo("POST", "/connect/token").size(), 2u);
    EXPECT_EQ(service->domains().size(), 2);
}

TEST_F(RebrandlyTest, UnusableRefreshTokenAsksToReconnect) {
    // A future expiry with the access token gone still refreshes.
    storeTokens(3600);
    syncWait(keychain.items.set("rebrandly", "alice-refreshToken", "refresh-unknown"));
    syncWait(keychain.items.remove("rebrandly", "alice-accessToken"));
    auto service = makeService();
    try {
        syncWait(service->refreshDomains());
        FAIL() << "expected RebrandlyReconnectRequiredError";
    } catch (const RebrandlyReconnectRequiredError &error) {
        EXPECT_EQ(error.errorDescription(), "rebrandly.error.reconnect");
    }
    EXPECT_EQ(fake.requestsTo("POST", "/connect/token").size(), 1u);
    EXPECT_EQ(stored("alice-refreshToken"), "refresh-unknown");

    // No refresh token at all: no hopeless request.
    syncWait(keychain.items.remove("rebrandly", "alice-refreshToken"));
    EXPECT_THROW(syncWait(service->reloadHistory()), RebrandlyReconnectRequiredError);
    EXPECT_EQ(fake.requestsTo("POST", "/connect/token").size(), 1u);
    EXPECT_FALSE(service->isRefreshingToken());
}

TEST_F(RebrandlyTest, ConcurrentCallsNearExpiryShareOneRefresh) {
    storeTokens(2);
    fake.addLink("a", "https://example.com/a", "d1");
    // Slow token answers, so that all three calls find the refresh running.
    fake.failNext("POST", "/connect/token", [] {
        ScriptedResponse response(400, R"({"error":"invalid_grant"})");
        response.delay = std::chrono::milliseconds(200);
        return response;
    }());
    auto service = makeService();
    {
        auto a = service->refreshDomains();
        auto b = service->reloadHistory();
        auto c = service->searchLink("", {});  // local, no token
        auto d = service->createLink(CreateLinkRequest(
            "https://example.com/x", "x",
            Domain("d1", "rebrand.ly", DomainFeatures::customSlug, "rebrandly-acc-1", std::nullopt, std::nullopt), {}));
        EXPECT_TRUE(service->isRefreshingToken());
        EXPECT_THROW(syncWait(std::move(a)), RebrandlyReconnectRequiredError);
        EXPECT_THROW(syncWait(std::move(b)), RebrandlyReconnectRequiredError);
        EXPECT_THROW(syncWait(std::move(d)), RebrandlyReconnectRequiredError);
        syncWait(std::move(c));
    }
    EXPECT_EQ(fake.requestsTo("POST", "/connect/token").size(), 1u);
    EXPECT_TRUE(fake.requestsTo("GET", "/v1/").empty());
    EXPECT_TRUE(log->hasMessage("Waiting for pending Rebrandly access token refresh"));

    // The next calls try anew, and again share one refresh.
    fake.server().clearRequests();
    {
        auto a = service->refreshDomains();
        auto b = service->reloadHistory();
        auto c = service->refreshDomains();
        syncWait(std::move(a));
        syncWait(std::move(b));
        syncWait(std::move(c));
    }
    EXPECT_EQ(fake.requestsTo("POST", "/connect/token").size(), 1u);
    EXPECT_EQ(service->history().size(), 1);
}

TEST_F(RebrandlyTest, TokenCallsNeverLogSecrets) {
    storeTokens(0);
    fake.failNext("POST", "/connect/token",
                  ScriptedResponse(200, R"(<p>access_token=leaked-token refresh-0</p>)", "text/html"));
    auto service = makeService();
    EXPECT_THROW(syncWait(service->refreshDomains()), json::JsonError);
    ASSERT_TRUE(log->hasMessage("Invalid Response"));
    const QString text = log->allText();
    EXPECT_FALSE(text.contains(FakeRebrandly::clientSecret));
    EXPECT_FALSE(text.contains("refresh-0"));
    EXPECT_FALSE(text.contains("leaked-token"));
}

TEST_F(RebrandlyTest, RemovingTokensForgetsKeychainItemsAndExpiry) {
    storeTokens(3600);
    syncWait(removeRebrandlyTokens(keychain, "alice"));
    EXPECT_EQ(stored("alice-accessToken"), std::nullopt);
    EXPECT_EQ(stored("alice-refreshToken"), std::nullopt);
    EXPECT_EQ(configuration.tokenExpiryDate(), std::nullopt);
    EXPECT_FALSE(defaults.contains("rebrandly-alice-tokenExpiryDate"));
}

TEST_F(RebrandlyTest, ServiceGoneDuringRefreshStoresNothing) {
    storeTokens(1);
    fake.failNext("POST", "/connect/token", [] {
        ScriptedResponse response(200, R"({"access_token":"late","refresh_token":"late-refresh","expires_in":3600})");
        response.delay = std::chrono::milliseconds(100);
        return response;
    }());
    auto service = makeService();
    auto call = service->refreshDomains();
    service.reset();
    EXPECT_THROW(syncWait(std::move(call)), GenericError);
    EXPECT_EQ(stored("alice-accessToken"), "access-0");
    EXPECT_EQ(stored("alice-refreshToken"), "refresh-0");
    EXPECT_TRUE(fake.requestsTo("GET", "/v1/").empty());
}
