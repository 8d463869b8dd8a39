#include "fakes/fake_http_server.h"
#include "platform/clock/clock.h"
#include "platform/http/http_client.h"
#include "platform/telemetry/usage_analytics_client.h"
#include "support/sync_wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tessa::platform;
using namespace tessa::platform::telemetry;
using namespace tessa::test;
using namespace std::chrono_literals;
using tessa::FakeClock;

namespace {

QJsonObject bodyOf(const RecordedRequest &request) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

class UsageAnalytics : public ::testing::Test {
protected:
    UsageAnalyticsOptions options(std::optional<QUrl> endpoint) {
        UsageAnalyticsOptions o;
        o.endpoint = endpoint;
        o.projectToken = "0123456789abcdef0123456789abcdef";
        return o;
    }
    // Advances the clock and waits for the flush it triggers to be answered.
    void flushAfter(UsageAnalyticsClient &client, std::chrono::milliseconds by, std::size_t expectedRequests) {
        clock.advance(by);
        ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= expectedRequests && !client.isFlushing(); }));
    }

    FakeHttpServer server;
    NetworkHttpClient http;
    FakeClock clock;
};

TEST_F(UsageAnalytics, BatchesEntriesAndSendsThemOneFlushIntervalAfterTheFirst) {
    server.on("POST", "/collect", ScriptedResponse{200, "{}"});
    UsageAnalyticsClient client(options(server.url("/collect")), http, clock);
    client.registerSuperProperties({{"app_type", "direct"}});
    client.track("create_link", {{"service", "bitly"}, {"has_tags", false}});
    clock.advance(30s);
    client.track("open_settings");
    client.identify("user-42");
    client.setUserProperty("plan", "pro");
    client.setUserPropertyOnce("first_version", "5.0");
    EXPECT_EQ(client.queuedCount(), 5);

    clock.advance(29s);  // 59 s after the first entry
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 0u);
    flushAfter(client, 1s, 1);
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(client.queuedCount(), 0);

    const RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("content-type"), "application/json");
    const QJsonObject body = bodyOf(request);
    EXPECT_EQ(body["token"].toString(), "0123456789abcdef0123456789abcdef");
    const QJsonArray entries = body["entries"].toArray();
    ASSERT_EQ(entries.size(), 5);
    const QString anonymous = entries[0]["distinct_id"].toString();
    EXPECT_FALSE(anonymous.isEmpty());
    EXPECT_EQ(entries[0]["type"], "track");
    EXPECT_EQ(entries[0]["event"], "create_link");
    EXPECT_EQ(entries[0]["properties"].toObject(),
              (QJsonObject{{"service", "bitly"}, {"has_tags", false}, {"app_type", "direct"}}));
    EXPECT_GT(entries[0]["time"].toDouble(), 1.6e12);
    EXPECT_EQ(entries[1]["properties"].toObject(), (QJsonObject{{"app_type", "direct"}}));
    EXPECT_EQ(entries[2]["type"], "identify");
    EXPECT_EQ(entries[2]["anonymous_id"], anonymous);
    EXPECT_EQ(entries[2]["distinct_id"], "user-42");
    EXPECT_EQ(entries[3]["type"], "set");
    EXPECT_EQ(entries[3]["properties"].toObject(), (QJsonObject{{"plan", "pro"}}));
    EXPECT_EQ(entries[4]["type"], "set_once");
    EXPECT_EQ(entries[4]["distinct_id"], "user-42");

    // Nothing queued: no timer. The next entry starts a new interval.
    EXPECT_EQ(clock.pendingCount(), 0);
    client.track("quick_short");
    clock.advance(59s);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 1u);
    flushAfter(client, 1s, 2);
    EXPECT_EQ(bodyOf(server.lastRequest())["entries"].toArray().size(), 1);
}

TEST_F(UsageAnalytics, SecretsNeverLeave) {
    server.on("POST", "/collect", ScriptedResponse{200, "{}"});
    UsageAnalyticsClient client(options(server.url("/collect")), http, clock);
    client.registerSuperProperties({{"session_token", "super-secret"}});
    client.track("connect_integration", {{"service", "bitly"},
                                         {"callback", QUrl("tessa-line://bitly?code=abc123")},
                                         {"authCode", "abc123"},
                                         {"headers", QVariantMap{{"Authorization", "Bearer xyz"}, {"Accept", "*/*"}}}});
    client.setUserProperty("api_key", "k-123");
    flushAfter(client, 60s, 1);
    const std::string sent = server.lastRequest().body;
    for (const char *secret : {"super-secret", "abc123", "xyz", "k-123"})
        EXPECT_EQ(sent.find(secret), std::string::npos) << secret << " in " << sent;
    const QJsonArray entries = bodyOf(server.lastRequest())["entries"].toArray();
    EXPECT_EQ(entries[0]["properties"].toObject(), (QJsonObject{{"service", "bitly"},
                                                                {"callback", "tessa-line://bitly"},
                                                                {"headers", QJsonObject{{"Accept", "*/*"}}}}));
    EXPECT_EQ(entries.size(), 1);  // the secret user property is not sent at all
}

TEST_F(UsageAnalytics, OffWithoutAnEndpoint) {
    UsageAnalyticsClient client(options(std::nullopt), http, clock);
    EXPECT_FALSE(client.isEnabled());
    client.track("create_link", {{"service", "bitly"}});
    client.identify("user-42");
    client.setUserProperty("plan", "pro");
    EXPECT_EQ(client.queuedCount(), 0);
    EXPECT_EQ(clock.pendingCount(), 0);
    syncWait(client.flush());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(UsageAnalytics, FailedBatchIsKeptForTheNextFlushUnlessTheCollectorRejectsIt) {
    struct Case {
        int status;
        bool kept;
    } cases[] = {{503, true}, {429, true}, {408, true}, {400, false}, {413, false}};
    for (const Case &c : cases) {
        server.clearRequests();
        UsageAnalyticsClient client(options(server.url("/collect")), http, clock);
        server.enqueue(ScriptedResponse{c.status, "{}"});
        client.track("first");
        flushAfter(client, 60s, 1);
        client.track("second");
        EXPECT_EQ(client.queuedCount(), c.kept ? 2 : 1) << c.status;
        server.enqueue(ScriptedResponse{200, "{}"});
        flushAfter(client, 60s, 2);
        const QJsonArray entries = bodyOf(server.lastRequest())["entries"].toArray();
        ASSERT_EQ(entries.size(), c.kept ? 2 : 1) << c.status;
        EXPECT_EQ(entries[0]["event"], c.kept ? "first" : "second");
    }
}

TEST_F(UsageAnalytics, OfflineCollectorKeepsTheBatchWithinTheCap) {
    FakeHttpServer gone;
    const QUrl endpoint = gone.url("/collect");
    gone.stop();
    UsageAnalyticsOptions o = options(endpoint);
    o.maxQueuedEntries = 3;
    UsageAnalyticsClient client(o, http, clock);
    for (const char *event : {"a", "b", "c", "d"}) client.track(event);
    EXPECT_EQ(client.queuedCount(), 3);  // "a" dropped
    clock.advance(60s);
    EXPECT_TRUE(client.isFlushing());
    EXPECT_TRUE(waitUntil([&] { return !client.isFlushing(); }));
    EXPECT_EQ(client.queuedCount(), 3);
    EXPECT_EQ(clock.pendingCount(), 1);  // tried again one interval later
}

}  // namespace
