#include "api_test_support.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tessa::test;
using namespace tessa::api;
using namespace tessa::platform::openapi;

namespace {

// Notes its passage both ways and leaves a trace on the request and the response.
class TracingMiddleware : public ClientMiddleware {
public:
    TracingMiddleware(QString name, QStringList *log) : name_(std::move(name)), log_(log) {}
    QCoro::Task<Exchange> intercept(Request request, Body body, QUrl baseURL, QString operationID, Next next) override {
        log_->append(name_ + " out " + operationID);
        const QByteArray before = request.header("X-Trace").value_or(QByteArray());
        request.setHeader("X-Trace", before.isEmpty() ? name_.toUtf8() : before + ',' + name_.toUtf8());
        Exchange exchange = co_await next(std::move(request), std::move(body), std::move(baseURL));
        log_->append(name_ + " back");
        exchange.response.headerFields.append({"X-Back", name_.toUtf8()});
        co_return exchange;
    }

private:
    QString name_;
    QStringList *log_;
};

class BearerMiddleware : public ClientMiddleware {
public:
    QCoro::Task<Exchange> intercept(Request request, Body body, QUrl baseURL, QString, Next next) override {
        request.setHeader("Authorization", "Bearer secret-session-token");
        request.setHeader("Cookie", "sid=cookie-secret");
        co_return co_await next(std::move(request), std::move(body), std::move(baseURL));
    }
};

class FailingMiddleware : public ClientMiddleware {
public:
    QCoro::Task<Exchange> intercept(Request request, Body body, QUrl baseURL, QString, Next next) override {
        if (request.method == "GET") throw std::runtime_error("refused by policy");
        co_return co_await next(std::move(request), std::move(body), std::move(baseURL));
    }
    QString typeName() const override { return QStringLiteral("FailingMiddleware"); }
};

}  // namespace

TEST(Middlewares, SeeRequestsInOrderAndResponsesInReverse) {
    FakeLinkService service;
    QStringList log;
    Client client = clientFor(service.baseUrl(), {std::make_shared<TracingMiddleware>("A", &log),
                                                  std::make_shared<TracingMiddleware>("B", &log)});
    service.scriptNext("getTags", ScriptedResponse{500, "oops", "text/plain"});
    const auto output = syncWait(client.getTags({}));

    EXPECT_EQ(log, (QStringList{"A out getTags", "B out getTags", "B back", "A back"}));
    EXPECT_EQ(service.lastRequest().header("X-Trace"), "A,B");
    const auto *undocumented = output.undocumented();
    ASSERT_NE(undocumented, nullptr);
    QList<QByteArray> backs;
    for (const auto &[name, value] : undocumented->payload.headerFields)
        if (name == "X-Back") backs.append(value);
    EXPECT_EQ(backs, (QList<QByteArray>{"B", "A"}));
}

TEST(Middlewares, TransportFailureNamesItsCauseWithoutCredentials) {
    QUrl deadServer;
    {
        FakeLinkService service;
        deadServer = service.baseUrl();
    }  // stopped: nothing listens there any more
    Client client = clientFor(deadServer, {std::make_shared<BearerMiddleware>()});
    try {
        syncWait(client.getTags({}));
        ADD_FAILURE() << "a dead server answered";
    } catch (const ClientError &e) {
        EXPECT_EQ(e.causeDescription(), "Transport threw an error.");
        EXPECT_EQ(e.operationID(), "getTags");
        ASSERT_TRUE(e.request().has_value());
        EXPECT_EQ(e.request()->header("Authorization"), "Bearer secret-session-token");  // kept for the caller
        EXPECT_FALSE(e.response().has_value());
        EXPECT_THROW(std::rethrow_exception(e.underlyingError()), tessa::platform::HttpTransportError);
        const QString text = e.description();
        EXPECT_TRUE(text.startsWith("Client error - cause description: 'Transport threw an error.'"));
        EXPECT_TRUE(text.contains("request: GET /tags [")) << text.toStdString();
        EXPECT_TRUE(text.contains("Authorization: <redacted>")) << text.toStdString();
        EXPECT_TRUE(text.contains("response: <nil>, responseBody: <nil>"));
        EXPECT_FALSE(text.contains("secret-session-token"));
        EXPECT_FALSE(text.contains("cookie-secret"));
    }
}

TEST(Middlewares, MiddlewareFailureNamesTheMiddleware) {
    FakeLinkService service;
    Client client = clientFor(service.baseUrl(), {std::make_shared<FailingMiddleware>()});
    try {
        syncWait(client.getDomains({}));
        ADD_FAILURE() << "the middleware's failure was lost";
    } catch (const ClientError &e) {
        EXPECT_EQ(e.causeDescription(), "Middleware of type 'FailingMiddleware' threw an error.");
        EXPECT_EQ(e.underlyingErrorDescription(), "refused by policy");
    }
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST(FakeLinkServiceAuth, AnswersUnauthorizedWithoutTheExpectedBearerToken) {
    FakeLinkService service;
    service.requireBearerToken(QStringLiteral("secret-session-token"));
    const FakeDomain domain = service.addDomain("tssl.ne");
    const FakeLink link = service.addLink("https://a.bc", domain.id);

    Client anonymous = clientFor(service.baseUrl());
    const auto refused = syncWait(anonymous.getDomains({}));
    EXPECT_EQ(refused.unauthorized().body.json.errorDescription, "Unauthorized");

    Client signedIn = clientFor(service.baseUrl(), {std::make_shared<BearerMiddleware>()});
    EXPECT_EQ(syncWait(signedIn.getDomains({})).ok().body.json.domains.size(), 1);
    using Content = operations::getLinkAnalytics::Input::Query::contentPayloadPayload;
    const auto analytics =
        syncWait(signedIn.getLinkAnalytics({{link.id},
                                            {operations::getLinkAnalytics::Input::Query::unitPayload::week,
                                             QDateTime::currentDateTimeUtc().addDays(-7),
                                             QDateTime::currentDateTimeUtc(), QList{Content::timeline}},
                                            {}}))
            .ok()
            .body.json;
    EXPECT_EQ(analytics.linkId, link.id);
    EXPECT_EQ(analytics.timeline.unit, schemas::TimelineDTO::unitPayload::week);
    EXPECT_TRUE(syncWait(signedIn.claimLegacyLinks({{}, {{{"https://old.example/a"}}}}))
                    .is<operations::claimLegacyLinks::Created>());
    EXPECT_EQ(service.claimedLinks(), QStringList{"https://old.example/a"});
    EXPECT_EQ(service.operationLog(),
              (QStringList{"getDomains", "getDomains", "getLinkAnalytics", "claimLegacyLinks"}));
    EXPECT_EQ(service.lastRequestFor("getDomains")->header("Authorization"), "Bearer secret-session-token");
}
