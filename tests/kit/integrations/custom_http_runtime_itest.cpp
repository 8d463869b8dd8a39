#include "TessalineKit/integrations/integration_http_request.h"
#include "fakes/fake_http_server.h"
#include "platform/http/http_client.h"
#include "support/sync_wait.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tessa;
using namespace tessa::test;
using namespace std::chrono_literals;
using tessa::platform::HttpTransportError;
using tessa::platform::NetworkHttpClient;
using Method = IntegrationHTTPRequest::HTTPMethod;
using Content = IntegrationHTTPRequest::ContentType;

namespace {

const Domain domain("custom-service-127.0.0.1", "127.0.0.1", DomainFeatures::tags, "custom-service-127.0.0.1",
                    std::nullopt, std::nullopt);

// Destinations that break naive encoders, with their exact bytes once
// encoded as a query component and as a form value.
struct Destination {
    const char *text;
    const char *query;
    const char *form;
};
const Destination destinations[] = {
    {"https://x.example/?a=1&b=2", "https%3A%2F%2Fx.example%2F%3Fa%3D1%26b%3D2",
     "https%3A%2F%2Fx.example%2F%3Fa%3D1%26b%3D2"},
    {"https://x.example/a+b%20c#top", "https%3A%2F%2Fx.example%2Fa%2Bb%2520c%23top",
     "https%3A%2F%2Fx.example%2Fa%2Bb%2520c%23top"},
    {"https://x.example/a b~", "https%3A%2F%2Fx.example%2Fa%20b~", "https%3A%2F%2Fx.example%2Fa+b%7E"},
    {"https://bücher.example/straße", "https%3A%2F%2Fb%C3%BCcher.example%2Fstra%C3%9Fe",
     "https%3A%2F%2Fb%C3%BCcher.example%2Fstra%C3%9Fe"},
};

// Sends with a short transfer time-out, and remembers the one asked for.
class ShortTimeoutClient : public platform::HttpClient {
public:
    QCoro::Task<platform::HttpResponse> send(platform::HttpRequest request) override {
        requestedTimeout = request.timeout;
        request.timeout = 300ms;
        return inner.send(std::move(request));
    }
    NetworkHttpClient inner;
    std::chrono::milliseconds requestedTimeout{0};
};

class Runtime : public ::testing::Test {
protected:
    IntegrationHTTPRequest request(Method method, Content content = Content::json, const QString &path = "/shorten") {
        IntegrationHTTPRequest r;
        r.httpMethod = method;
        r.contentType = content;
        r.endpointURL = server.url(path);
        r.urlParameterKey = "url";
        r.slugParameterKey = "alias";
        return r;
    }
    ShortLink shorten(const IntegrationHTTPRequest &r, const QString &destination, const QString &slug = {}) {
        return syncWait(r.createLink(CreateLinkRequest(destination, slug, domain, {"ignored"}), http));
    }
    // Answers every request with a short link.
    void answerWithLink() { server.on("*", ".*", ScriptedResponse{200, R"({"shorturl":"https://s.example/abc"})"}); }

    FakeHttpServer server;
    NetworkHttpClient http;
};

}  // namespace

TEST_F(Runtime, GetQueryEncodesEachValueOnceAndKeepsTheEndpointsQuery) {
    answerWithLink();
    for (const Destination &d : destinations) {
        server.clearRequests();
        IntegrationHTTPRequest r = request(Method::GET, Content::json, "/api?key=k%2B1&v=2");
        r.body = {{"format", "json"}, {"", "no key"}, {"empty", ""}};
        shorten(r, QString::fromUtf8(d.text), "my slug");
        EXPECT_EQ(server.lastRequest().target,
                  std::string("/api?key=k%2B1&v=2&format=json&url=") + d.query + "&alias=my%20slug")
            << d.text;
        EXPECT_EQ(server.lastRequest().method, "GET");
        EXPECT_FALSE(server.lastRequest().hasHeader("Content-Type"));
        EXPECT_TRUE(server.lastRequest().body.empty());
    }
}

TEST_F(Runtime, GetWithoutSlugKeyAndDuplicateUrlKey) {
    answerWithLink();
    IntegrationHTTPRequest r = request(Method::GET);
    r.body = {{"url", "fixed"}};
    r.slugParameterKey.clear();
    shorten(r, "https://x.example/", "s");
    // The body's pair first; a slug without a key still goes out.
    EXPECT_EQ(server.lastRequest().target, "/shorten?url=fixed&url=https%3A%2F%2Fx.example%2F&=s");
    shorten(r, "https://x.example/");
    EXPECT_EQ(server.lastRequest().target, "/shorten?url=fixed&url=https%3A%2F%2Fx.example%2F");
}

TEST_F(Runtime, PostFormBodyIsUrlEncoded) {
    answerWithLink();
    for (const Destination &d : destinations) {
        IntegrationHTTPRequest r = request(Method::POST, Content::form, "/api?key=k%2B1");
        r.body = {{"a&b", "c=d"}, {"url", "replaced"}};
        r.headers = {{"Content-Type", "text/plain"}, {"X-Api-Key", "secret"}, {"", "dropped"}};
        shorten(r, QString::fromUtf8(d.text), "é");
        const RecordedRequest sent = server.lastRequest();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.target, "/api?key=k%2B1");
        EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(sent.header("X-Api-Key"), "secret");
        EXPECT_EQ(sent.body, std::string("a%26b=c%3Dd&alias=%C3%A9&url=") + d.form) << d.text;
    }
}

TEST_F(Runtime, PostJsonBodyCarriesTheTextsUnchanged) {
    answerWithLink();
    for (const Destination &d : destinations) {
        IntegrationHTTPRequest r = request(Method::POST, Content::json);
        r.body = {{"url", "replaced"}, {"", "kept"}, {"domain", ""}};
        shorten(r, QString::fromUtf8(d.text), "s+1");
        const RecordedRequest sent = server.lastRequest();
        EXPECT_EQ(sent.header("Content-Type"), "application/json");
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(sent.body)).object();
        EXPECT_EQ(body,
                  (QJsonObject{{"url", QString::fromUtf8(d.text)}, {"alias", "s+1"}, {"", "kept"}, {"domain", ""}}))
            << sent.body;
    }
}

TEST(RuntimeEncoding, FormBodyKeepsEveryEntry) {
    EXPECT_EQ(IntegrationHTTPRequest::formURLEncodedBody({{"code", "a+b/c="}, {"empty", ""}, {"sp ace", "*-._~"}}),
              "code=a%2Bb%2Fc%3D&empty=&sp+ace=*-._%7E");
}

TEST_F(Runtime, AnswerShapesAndTheLinkBuiltFromThem) {
    struct Case {
        const char *body;
        const char *contentType;
        const char *shortURL;  // nullptr: InvalidShortURLError
        const char *slug;
    } cases[] = {
        {R"({"shorturl":"https://s.example/abc"})", "application/json", "https://s.example/abc", "abc"},
        {R"({"shortUrl":"https://s.example/b","id":"https://other.example/x"})", "application/json",
         "https://s.example/b", "b"},
        {R"({"shortURL":"https://s.example/c","message":null})", "application/json", "https://s.example/c", "c"},
        {R"({"data":{"url":"https://s.example/d"},"extra":5})", "application/json", "https://s.example/d", "d"},
        {R"([{"short":"https://s.example/e"},{"short":"https://s.example/z"}])", "application/json",
         "https://s.example/e", "e"},
        {R"({"urls":[{"url_short":"http://t.example/f","type":0}]})", "application/json", "http://t.example/f", "f"},
        {R"({"id":"https://s.example/a/b?q=1#x"})", "application/json", "https://s.example/a/b?q=1#x", "a/b"},
        {"https://s.example/plain", "text/plain", "https://s.example/plain", "plain"},
        {"https://s.example", "text/plain", "https://s.example", ""},
        {"https://s.example/plain\n", "text/plain", nullptr, nullptr},
        {"Your link is https://s.example/plain", "text/plain", nullptr, nullptr},
        {R"({"shorturl":"","short":"https://s.example/x"})", "application/json", nullptr, nullptr},
        {R"({"shorturl":"https://s.example/x","id":7})", "application/json", nullptr, nullptr},
        {R"({"data":"https://s.example/x"})", "application/json", nullptr, nullptr},
        {"[]", "application/json", nullptr, nullptr},
        {R"({"urls":[]})", "application/json", nullptr, nullptr},
        {"http://localhost/abc", "text/plain", nullptr, nullptr},
        {"www.s.example/abc", "text/plain", nullptr, nullptr},
        {"", "text/plain", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        server.enqueue(ScriptedResponse{200, c.body, c.contentType});
        if (!c.shortURL) {
            EXPECT_THROW(shorten(request(Method::GET), "https://x.example/long"), InvalidShortURLError) << c.body;
            continue;
        }
        const ShortLink link = shorten(request(Method::GET), "https://x.example/long?a=1");
        EXPECT_EQ(link.shortURLText(), c.shortURL) << c.body;
        EXPECT_EQ(link.slug(), c.slug) << c.body;
        EXPECT_EQ(link.destinationURLText(), "https://x.example/long?a=1");
        EXPECT_EQ(link.domain(), domain);
        EXPECT_TRUE(link.tags().isEmpty());
        EXPECT_EQ(link.clickCount(), std::nullopt);
        EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                        .match(link.id())
                        .hasMatch())
            << link.id().toStdString();
    }
}

TEST_F(Runtime, ErrorStatusIsAFailureEvenWithAnAddressInTheBody) {
    for (int status : {400, 404, 500, 503}) {
        server.enqueue(ScriptedResponse{status, R"({"shorturl":"https://s.example/error-page","token":"t"})"});
        try {
            shorten(request(Method::POST), "https://x.example/");
            ADD_FAILURE() << status;
        } catch (const CustomServiceStatusError &e) {
            EXPECT_EQ(e.status(), status);
            EXPECT_TRUE(e.localizedDescription().contains(QString::number(status)));
            EXPECT_LE(e.bodyExcerpt().size(), 160);
        }
    }
}

TEST_F(Runtime, TimeOutAndDeadServerAreTheClientsErrors) {
    ScriptedResponse slow{200, R"({"shorturl":"https://s.example/late"})"};
    slow.delay = 2s;
    server.enqueue(slow);
    ShortTimeoutClient client;
    const IntegrationHTTPRequest r = request(Method::GET);
    try {
        syncWait(r.createLink(CreateLinkRequest("https://x.example/", "", domain, {}), client));
        ADD_FAILURE() << "no time-out";
    } catch (const HttpTransportError &e) {
        EXPECT_EQ(e.kind(), HttpTransportError::Kind::TimedOut);
    }
    EXPECT_EQ(client.requestedTimeout, 60s);

    server.stop();
    IntegrationHTTPRequest toDead = r;
    toDead.endpointURL = QUrl("http://127.0.0.1:1/shorten");
    EXPECT_THROW(shorten(toDead, "https://x.example/"), HttpTransportError);
}

TEST_F(Runtime, UnusableGetEndpointSendsNothing) {
    IntegrationHTTPRequest r = request(Method::GET);
    for (const QUrl &endpoint : {QUrl(), QUrl("relative/path")}) {
        r.endpointURL = endpoint;
        EXPECT_THROW(shorten(r, "https://x.example/"), InvalidRequestURLError);
    }
    EXPECT_EQ(server.requestCount(), 0u);
}
