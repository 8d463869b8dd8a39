#include "TessalineKit/services/bitly/bitly_request.h"
#include "TessalineKit/services/bitly/bitly_wire_types.h"
#include "bitly_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace tessa::test {
namespace {

class BitlyRequestTest : public BitlyFixture {};

TEST_F(BitlyRequestTest, WithoutTokenFailsBeforeSendingAndLogsNothing) {
    EXPECT_THROW(syncWait(bitlyRequest<BrandedDomainsResponse>("bsds", std::nullopt, "GET")), GenericError);
    EXPECT_EQ(bitly.requestCount(), 0u);
    EXPECT_TRUE(log->events.empty());
    EXPECT_EQ(log->errors, 0);
}

TEST_F(BitlyRequestTest, GetCarriesOnlyTheBearerTokenAndKeepsTheEndpointQuery) {
    bitly.setBrandedDomains({"brand.example"});
    const auto answer = syncWait(bitlyRequest<BrandedDomainsResponse>("bsds", QString("bitly-token"), "GET"));
    EXPECT_EQ(answer.bsds, QStringList{"brand.example"});
    const RecordedRequest sent = bitly.lastRequest();
    EXPECT_EQ(sent.header("authorization"), "Bearer bitly-token");
    EXPECT_FALSE(sent.hasHeader("content-type"));
    EXPECT_FALSE(sent.hasHeader("accept"));
    EXPECT_TRUE(sent.body.empty());

    syncWait(bitlyRequest<BitlinksResponse>("groups/Bg1/bitlinks?size=100&query=a%2Bb", QString("bitly-token"), "GET"));
    EXPECT_EQ(bitly.lastRequest().target, "/v4/groups/Bg1/bitlinks?size=100&query=a%2Bb");
}

TEST_F(BitlyRequestTest, BodiesUseSnakeCaseKeysInOrder) {
    EXPECT_EQ(CreateCustomBitlinkRequest({"brand.example/x", "bit.ly/h1"}).encoded(),
              R"({"custom_bitlink":"brand.example/x","bitlink_id":"bit.ly/h1"})");
    EXPECT_EQ(CreateBitlinkRequest({"https://example.com/?a=1&b", "bit.ly", "Bg1", {}}).encoded(),
              R"({"long_url":"https://example.com/?a=1&b","domain":"bit.ly","group_guid":"Bg1","tags":[]})");
    EXPECT_EQ(BitlinkContentPatchRequest({{"x"}, std::nullopt}).encoded(), R"({"tags":["x"]})");

    bitly.addLink("https://example.com", "bit.ly", "h1");
    syncWait(bitlyRequest<BitlinksResponse::Link>("bitlinks/bit.ly/h1", QString("bitly-token"), "PATCH",
                                                  BitlinkContentPatchRequest({{"x"}, std::nullopt}).encoded()));
    EXPECT_EQ(bitly.lastRequest().method, "PATCH");
    EXPECT_EQ(bitly.lastRequest().header("content-type"), "application/json");
    EXPECT_EQ(bitly.link("bit.ly/h1")->tags, QStringList{"x"});
}

// Bitly's error body is thrown as BitlyError whatever the status; a failure
// status is never a success, even when the body fits the expected type.
TEST_F(BitlyRequestTest, ErrorBodiesAndFailureStatuses) {
    struct Case {
        const char *name;
        ScriptedResponse answer;
        std::optional<QString> bitlyDescription;  // BitlyError expected
        std::optional<int> status;                // BitlyHTTPStatusError expected
        bool invalidResponseLogged;
    };
    const std::vector<Case> cases{
        {"error body with 403", FakeBitly::errorResponse(403, "FORBIDDEN", "You are forbidden.", "bsds"),
         QString("You are forbidden."), std::nullopt, false},
        {"error body with extra members",
         ScriptedResponse(400, R"({"message":"INVALID_ARG_LONG_URL","description":"Bad URL","resource":"bitlinks",)"
                               R"("errors":[{"field":"long_url","error_code":"invalid"}]})"),
         QString("Bad URL"), std::nullopt, false},
        {"error body with 200", ScriptedResponse(200, R"({"message":"M","description":"D"})"), QString("D"),
         std::nullopt, false},
        {"expected shape with 500", ScriptedResponse(500, R"({"bsds":["x.example"]})"), std::nullopt, 500, true},
        {"empty body with 503", ScriptedResponse(503, ""), std::nullopt, 503, true},
        {"message without description with 404", ScriptedResponse(404, R"({"message":"NOT_FOUND"})"), std::nullopt, 404,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log->events.clear();
        bitly.failNext("getBSDs", c.answer);
        try {
            syncWait(bitlyRequest<BrandedDomainsResponse>("bsds", QString("bitly-token"), "GET"));
            ADD_FAILURE() << "no error";
        } catch (const BitlyError &e) {
            ASSERT_TRUE(c.bitlyDescription);
            EXPECT_EQ(e.localizedDescription(), *c.bitlyDescription);
        } catch (const BitlyHTTPStatusError &e) {
            ASSERT_TRUE(c.status);
            EXPECT_EQ(e.status(), *c.status);
            EXPECT_TRUE(e.localizedDescription().contains(QString::number(*c.status)));
        }
        const auto logged = log->inCategory("bitly-api");
        EXPECT_EQ(logged.size(), c.invalidResponseLogged ? 1u : 0u);
    }
}

TEST_F(BitlyRequestTest, UndecodableSuccessLogsEndpointAndResponseThenThrowsTheDecodingError) {
    bitly.failNext("getBSDs", ScriptedResponse(200, R"({"message":"M","description":3})"));
    EXPECT_THROW(syncWait(bitlyRequest<BrandedDomainsResponse>("bsds", QString("bitly-token"), "GET")),
                 json::JsonError);
    ASSERT_EQ(log->inCategory("bitly-api").size(), 1u);
    const auto event = log->inCategory("bitly-api").front();
    EXPECT_EQ(event.message, "Invalid Response");
    EXPECT_EQ(*event.data, (QVariantMap{{"endpoint", "bsds"}, {"response", R"({"message":"M","description":3})"}}));
    EXPECT_EQ(log->errors, 1);

    log->events.clear();
    bitly.failNext("getBSDs", ScriptedResponse(200, std::string("\xff\xfe not text", 11), "text/plain"));
    EXPECT_THROW(syncWait(bitlyRequest<BrandedDomainsResponse>("bsds", QString("bitly-token"), "GET")),
                 json::JsonError);
    EXPECT_EQ(log->inCategory("bitly-api").front().data->value("response"), "n/a");
}

TEST_F(BitlyRequestTest, LoggedResponsesCarryNoSecrets) {
    bitly.failNext("getBSDs", ScriptedResponse(500, R"({"access_token":"s3cret","login":"alice"})"));
    EXPECT_THROW(syncWait(bitlyRequest<BrandedDomainsResponse>("bsds", QString("bitly-token"), "GET")),
                 BitlyHTTPStatusError);
    const QString logged = log->inCategory("bitly-api").front().data->value("response").toString();
    EXPECT_FALSE(logged.contains("s3cret"));
    EXPECT_TRUE(logged.contains("alice"));
    EXPECT_EQ(bitlyLoggableText("client_id=abc&client_secret=xyz&code=c0de"),
              "client_id=abc&client_secret=<redacted>&code=<redacted>");
    for (const auto &event : log->events)
        EXPECT_FALSE(QJsonDocument(QJsonObject::fromVariantMap(event.data.value_or(QVariantMap())))
                         .toJson()
                         .contains("bitly-token"));
}

TEST_F(BitlyRequestTest, TransportFailurePassesThroughUnlogged) {
    bitly.stop();
    EXPECT_THROW(syncWait(bitlyRequest<BrandedDomainsResponse>("bsds", QString("bitly-token"), "GET")),
                 platform::HttpTransportError);
    EXPECT_TRUE(log->events.empty());
}

TEST(BitlyWireTypes, DecodeAsBitlyDocumentsThem) {
    const auto decodeLink = [](const char *text) { return json::fromBytes<BitlinksResponse::Link>(text); };
    const auto link = decodeLink(R"({"id":"bit.ly/a","link":"https://bit.ly/a","long_url":"https://e.example",)"
                                 R"("created_at":"2024-05-01T10:00:00+0000","tags":[],"custom_bitlinks":[]})");
    EXPECT_EQ(link.title, std::nullopt);
    EXPECT_EQ(link.createdAt, QDateTime(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc()));
    EXPECT_EQ(decodeLink(R"({"id":"a","link":"l","long_url":"u","title":null,"created_at":"2024-05-01T12:00:00+02:00",)"
                         R"("tags":["t"],"custom_bitlinks":[]})")
                  .createdAt,
              QDateTime(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc()));
    // The lists are optional; a fractional/unzoned date fails.
    const auto bare = decodeLink(R"({"id":"a","link":"l","long_url":"u","created_at":"2024-05-01T10:00:00Z"})");
    EXPECT_TRUE(bare.tags.isEmpty() && bare.customBitlinks.isEmpty());
    EXPECT_THROW(decodeLink(R"({"id":"a","link":"l","long_url":"u","created_at":"2024-05-01T10:00:00Z","tags":{}})"),
                 json::JsonError);
    EXPECT_THROW(decodeLink(R"({"id":"a","link":"l","long_url":"u","created_at":"2024-05-01T10:00:00","tags":[],)"
                            R"("custom_bitlinks":[]})"),
                 json::JsonError);
    EXPECT_THROW(
        json::fromBytes<BitlinkClicksResponse>(R"({"unit_reference":"r","unit":"day","units":"7","link_clicks":[]})"),
        json::JsonError);
    // The metrics' echoes of the query are optional, the data is not.
    const auto clicks = json::fromBytes<BitlinkClicksResponse>(R"({"link_clicks":[]})");
    EXPECT_EQ(clicks.unit, std::nullopt);
    EXPECT_EQ(clicks.units, std::nullopt);
    EXPECT_EQ(clicks.unitReference, std::nullopt);
    const auto countries = json::fromBytes<CountryMetricsResponse>(R"({"metrics":[{"clicks":2,"value":"DE"}]})");
    EXPECT_EQ(countries.facet, std::nullopt);
    EXPECT_EQ(countries.metrics.size(), 1);
    EXPECT_THROW(json::fromBytes<CountryMetricsResponse>(R"({"unit":"day","units":1,"facet":"countries"})"),
                 json::JsonError);
    EXPECT_EQ(
        json::fromBytes<UserInfoResponse>(R"({"login":"l","name":"n","default_group_guid":"Bg"})").defaultGroupGuid,
        "Bg");
    EXPECT_EQ(json::fromBytes<std::optional<UserInfoResponse>>("null"), std::nullopt);
    for (const char *nameless : {R"({"login":"l","default_group_guid":"Bg"})", R"({"login":"l","name":null})"})
        EXPECT_EQ(json::fromBytes<UserInfoResponse>(nameless).name, "") << nameless;
    EXPECT_EQ(json::fromBytes<AccessTokenResonse>(R"({"access_token":"t","login":"l"})").login, "l");
}

TEST(BitlyTimestamp, IsUtcWithoutColonInTheZone) {
    const QDateTime end(QDate(2024, 5, 1), QTime(12, 0), QTimeZone(7200));
    EXPECT_EQ(bitlyTimestamp(end), "2024-05-01T10:00:00+0000");
    EXPECT_EQ(QUrl::toPercentEncoding(bitlyTimestamp(end)), "2024-05-01T10%3A00%3A00%2B0000");
}

}  // namespace
}  // namespace tessa::test
