#include "fakes/fake_http_server.h"
#include "platform/http/http_client.h"
#include "platform/telemetry/crash_report_client.h"
#include "support/sync_wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tessa::platform;
using namespace tessa::platform::telemetry;
using namespace tessa::test;

namespace {

class CrashReports : public ::testing::Test {
protected:
    CrashReportOptions options() {
        CrashReportOptions o;
        QUrl dsn = server.url("/reports/42");
        dsn.setUserName("0123456789abcdef0123456789abcdef");
        o.dsn = dsn;
        o.environment = "production_direct";
        o.release = "5.1 (7)";
        o.maxBreadcrumbs = 2;
        return o;
    }
    QJsonObject lastReport() {
        EXPECT_TRUE(waitUntil([&] { return server.requestCount() > 0; }));
        return QJsonDocument::fromJson(QByteArray::fromStdString(server.lastRequest().body)).object();
    }

    FakeHttpServer server;
    NetworkHttpClient http;
};

TEST_F(CrashReports, CapturedErrorCarriesUserBreadcrumbsAndEnvironmentButNoSecrets) {
    server.on("POST", "/reports/42", ScriptedResponse{200, "{}"});
    CrashReportClient client(http);
    client.start(options());
    client.addBreadcrumb({"info", "dropped", "oldest goes beyond the limit", std::nullopt});
    client.addBreadcrumb({"info", "analytics", "create_link", QVariantMap{{"service", "bitly"}, {"token", "t-1"}}});
    client.addBreadcrumb({"info", "bitly-service", "POST https://api-ssl.bitly.com/v4/shorten?access_token=t-2",
                          QVariantMap{{"endpoint", QUrl("https://u:p@api.example/x?k=t-3")}}});
    client.setUser("user-42");

    const std::optional<QString> id =
        client.captureError("tessa::GenericError", "failed at https://h.example/?code=t-4");
    ASSERT_TRUE(id);
    const QJsonObject report = lastReport();
    const RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.target, "/reports/42");
    EXPECT_EQ(request.header("x-crash-report-key"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(request.header("content-type"), "application/json");
    for (const char *secret : {"t-1", "t-2", "t-3", "t-4", "u:p"})
        EXPECT_EQ(request.body.find(secret), std::string::npos) << secret << " in " << request.body;

    EXPECT_EQ(report["event_id"].toString(), *id);
    EXPECT_EQ(report["level"], "error");
    EXPECT_EQ(report["environment"], "production_direct");
    EXPECT_EQ(report["release"], "5.1 (7)");
    EXPECT_EQ(report["user"].toObject(), (QJsonObject{{"id", "user-42"}}));
    EXPECT_EQ(report["exception"].toObject(),
              (QJsonObject{{"type", "tessa::GenericError"}, {"value", "failed at https://h.example/"}}));
    const QJsonArray crumbs = report["breadcrumbs"].toArray();
    ASSERT_EQ(crumbs.size(), 2);
    EXPECT_EQ(crumbs[0]["category"], "analytics");
    EXPECT_EQ(crumbs[0]["data"].toObject(), (QJsonObject{{"service", "bitly"}}));
    EXPECT_EQ(crumbs[1]["message"], "POST https://api-ssl.bitly.com/v4/shorten");
    EXPECT_EQ(crumbs[1]["data"].toObject(), (QJsonObject{{"endpoint", "https://api.example/x"}}));
    EXPECT_EQ(crumbs[1]["level"], "info");

    client.setUser(QString());
    client.captureError("E", "again");
    EXPECT_TRUE(waitUntil([&] { return server.requestCount() == 2; }));
    EXPECT_FALSE(lastReport().contains("user"));
}

TEST_F(CrashReports, OffUntilStartedWithAnAddress) {
    CrashReportClient client(http);
    EXPECT_FALSE(client.isEnabled());
    client.addBreadcrumb({"info", "x", "y", std::nullopt});
    EXPECT_FALSE(client.captureError("E", "m"));
    client.start(CrashReportOptions{});
    EXPECT_FALSE(client.isEnabled());
    EXPECT_FALSE(client.captureError("E", "m"));
    EXPECT_TRUE(client.breadcrumbs().empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(CrashReports, SampleRateDecidesWhichErrorsAreSent) {
    server.on("POST", "/reports/42", ScriptedResponse{200, "{}"});
    CrashReportClient client(http);
    CrashReportOptions o = options();
    o.sampleRate = 0.25;
    client.start(o);
    double draw = 0.3;
    client.setRandomSource([&] { return draw; });
    EXPECT_FALSE(client.captureError("E", "sampled out"));
    draw = 0.2;
    EXPECT_TRUE(client.captureError("E", "sent"));
    EXPECT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    EXPECT_EQ(lastReport()["exception"].toObject()["value"], "sent");
}

TEST_F(CrashReports, UnreachableServerIsDroppedQuietly) {
    CrashReportClient client(http);
    client.start(options());
    server.stop();
    EXPECT_TRUE(client.captureError("E", "nobody listens"));
    // The post fails on its own; nothing is thrown or retried.
    QCoreApplication::processEvents();
}

}  // namespace
