#include "Tessa_Line/crash_reporting_adapter.h"
#include "Tessa_Line/direct_distribution_manager.h"
#include "Tessa_Line/usage_analytics_adapter.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/o11y.h"
#include "fakes/fake_http_server.h"
#include "platform/clock/clock.h"
#include "platform/http/http_client.h"
#include "support/sync_wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <thread>

using namespace tessa;
using namespace tessa::app;
using namespace tessa::platform;
using namespace tessa::platform::telemetry;
using namespace tessa::test;
using namespace std::chrono_literals;

namespace {

// Answers every request at once with `status` and keeps what was sent.
class RecordingHttpClient : public HttpClient {
public:
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        requests.push_back(request);
        HttpResponse response;
        response.status = 200;
        response.body = body;
        co_return response;
    }
    std::vector<HttpRequest> requests;
    QByteArray body = "{}";
};

class TelemetryAdapters : public ::testing::Test {
protected:
    void TearDown() override {
        Analytics::resetForTesting();
        o11y::resetForTesting();
        UsageAnalyticsAdapter::resetForTesting();
        DirectDistributionManager::resetForTesting();
    }
    // Members, so that they outlive the clients and checker that TearDown ends.
    RecordingHttpClient http;
    NetworkHttpClient network;
    FakeClock clock;
};

TEST_F(TelemetryAdapters, UsageEventsReachTheCollectorWithAppTypeAndNullForWhatCannotBeCarried) {
    FakeHttpServer server;
    server.on("POST", "/collect", ScriptedResponse{200, "{}"});
    UsageAnalyticsOptions options;
    options.endpoint = server.url("/collect");
    options.projectToken = "0123456789abcdef0123456789abcdef";
    Analytics::registerAdapter(std::make_shared<UsageAnalyticsAdapter>(options, network, clock));

    Analytics::track("create_link", {{"service", "bitly"}, {"has_custom_slug", true}, {"where", QPoint(3, 4)}});
    Analytics::identifyUser("user-42");
    clock.advance(60s);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(server.lastRequest().body)).object();
    const QJsonArray entries = body["entries"].toArray();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]["properties"].toObject(),
              (QJsonObject{
                  {"service", "bitly"}, {"has_custom_slug", true}, {"where", QJsonValue()}, {"app_type", "direct"}}));
    EXPECT_EQ(entries[1]["distinct_id"], "user-42");
}

TEST_F(TelemetryAdapters, SecondUsageAdapterSharesTheClientAndLeavesItsSetUpAlone) {
    UsageAnalyticsOptions options;
    options.projectToken = "0123456789abcdef0123456789abcdef";
    UsageAnalyticsAdapter first(options, http, clock);
    ASSERT_TRUE(first.client());
    EXPECT_EQ(first.client()->superProperties(), (QVariantMap{{"app_type", "direct"}}));
    first.client()->registerSuperProperties({{"app_type", "changed"}});

    UsageAnalyticsAdapter second(options, http, clock);
    EXPECT_EQ(second.client(), first.client());
    EXPECT_EQ(second.client()->superProperties(), (QVariantMap{{"app_type", "changed"}}));
    EXPECT_FALSE(second.client()->isEnabled());  // no collector configured
}

TEST_F(TelemetryAdapters, OfflineAndTimeOutErrorsAreNotReportedOthersAre) {
    CrashReportClient client(http);
    CrashReportingAdapter::startClientIfNeeded(
        client, CrashReportingAdapter::startOptions({std::nullopt, {}, QUrl("https://reports.example/1")}, "5.1 (7)"));
    o11y::registerAdapter(std::make_shared<CrashReportingAdapter>(client));

    using Kind = HttpTransportError::Kind;
    struct Case {
        std::exception_ptr error;
        const char *type;  // nullptr: no report
    } cases[] = {
        {std::make_exception_ptr(HttpTransportError(Kind::NotConnected, "offline")), nullptr},
        {std::make_exception_ptr(HttpTransportError(Kind::TimedOut, "timed out")), nullptr},
        {std::make_exception_ptr(HttpTransportError(Kind::HostNotFound, "no host")), nullptr},
        {std::make_exception_ptr(HttpTransportError(Kind::SecureConnectionFailed, "tls")),
         "tessa::platform::HttpTransportError"},
        {std::make_exception_ptr(LocalizedErrorWithKey("error.server", std::nullopt)), "tessa::LocalizedErrorWithKey"},
        {std::make_exception_ptr(std::runtime_error("boom")), "std::runtime_error"},
        {std::make_exception_ptr(42), "unknown"},
    };
    for (const Case &c : cases) {
        http.requests.clear();
        o11y::logError(c.error);
        QCoreApplication::processEvents();
        if (!c.type) {
            EXPECT_TRUE(http.requests.empty());
            continue;
        }
        ASSERT_EQ(http.requests.size(), 1u) << c.type;
        const QJsonObject report = QJsonDocument::fromJson(http.requests[0].body).object();
        EXPECT_EQ(report["exception"].toObject()["type"], c.type);
        EXPECT_EQ(report["environment"], "production_direct");
        EXPECT_EQ(report["release"], "5.1 (7)");
    }
}

TEST_F(TelemetryAdapters, EventsBecomeBreadcrumbsAndTheUserIdTheReportsUser) {
    CrashReportClient client(http);
    client.start(CrashReportingAdapter::startOptions({std::nullopt, {}, QUrl("https://reports.example/1")}, "1"));
    auto adapter = std::make_shared<CrashReportingAdapter>(client);
    o11y::registerAdapter(adapter);
    Analytics::registerAdapter(adapter);

    Analytics::track("create_link", {{"service", "bitly"}});
    Analytics::identifyUser("ignored-by-crash-reports");
    o11y::logEvent("link-repo", "Reloaded history", QVariantMap{{"count", 3}});
    o11y::logEvent("Mac-Migration", "Hotkeys migrated");
    o11y::setUserID("user-42");

    ASSERT_EQ(client.breadcrumbs().size(), 3u);
    const Breadcrumb &track = client.breadcrumbs()[0];
    EXPECT_EQ(track.level, "info");
    EXPECT_EQ(track.category, "analytics");
    EXPECT_EQ(track.message, "create_link");
    EXPECT_EQ(track.data, (QVariantMap{{"service", "bitly"}}));
    EXPECT_EQ(client.breadcrumbs()[1].category, "link-repo");
    EXPECT_EQ(client.breadcrumbs()[1].data, (QVariantMap{{"count", 3}}));
    EXPECT_EQ(client.breadcrumbs()[2].data, std::nullopt);
    EXPECT_EQ(client.user(), "user-42");

    // Other threads log too; their calls reach the client on its own thread.
    std::thread([] {
        o11y::logEvent("background", "From a worker");
        o11y::logError(std::make_exception_ptr(std::runtime_error("worker failed")));
    }).join();
    ASSERT_TRUE(waitUntil([&] { return client.breadcrumbs().size() == 4 && http.requests.size() == 1; }));
    EXPECT_EQ(client.breadcrumbs()[3].category, "background");

    // Already running: its own options stay.
    CrashReportingAdapter::startClientIfNeeded(
        client, CrashReportingAdapter::startOptions({std::nullopt, {}, QUrl("https://other.example/2")}, "2"));
    EXPECT_EQ(client.options().dsn, QUrl("https://reports.example/1"));
    EXPECT_EQ(client.options().release, "1");
}

TEST_F(TelemetryAdapters, UpdaterChecksAtOnceThenDailyAndTellsTheUser) {
    FakeHttpServer server;
    server.on(
        "GET", "/updates/linux.json",
        ScriptedResponse{200, R"({"version":"9.0","build":"1","notes":"https://tessaline.example/releases/9.0"})"});
    updater::UpdateChecker &checker =
        DirectDistributionManager::setUp(server.url("/updates/linux.json"), "5.1", "7", network, clock);
    QSignalSpy available(&checker, &updater::UpdateChecker::updateAvailable);
    EXPECT_TRUE(checker.automaticallyChecksForUpdates());
    EXPECT_TRUE(checker.automaticallyNotifies());
    EXPECT_EQ(checker.updateCheckInterval(), std::chrono::seconds(86400));
    ASSERT_TRUE(waitUntil([&] { return available.count() == 1 && clock.pendingCount() == 1; }));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(available[0][0].toString(), "9.0");
    EXPECT_EQ(available[0][1].toUrl(), QUrl("https://tessaline.example/releases/9.0"));
    EXPECT_EQ(&DirectDistributionManager::setUp(QUrl(), "0", "0", http, clock), &checker);
    EXPECT_EQ(DirectDistributionManager::checker(), &checker);

    clock.advance(86400s);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 2 && clock.pendingCount() == 1; }));
    DirectDistributionManager::resetForTesting();  // before the server goes
}

}  // namespace
