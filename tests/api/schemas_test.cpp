#include "api/schemas/analytics_schemas.h"
#include "api/schemas/claim_schemas.h"
#include "api/schemas/domain_schemas.h"
#include "api/schemas/error_response.h"
#include "api/schemas/link_schemas.h"
#include "platform/openapi/json_coding.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSet>

#include <functional>

using namespace tessa::api::schemas;
using tessa::platform::openapi::DecodingError;
using tessa::platform::openapi::Iso8601FractionalDateTranscoder;
using tessa::platform::openapi::JsonReader;
using tessa::platform::openapi::parseJson;

namespace {

const auto &dates() { return *Iso8601FractionalDateTranscoder::shared(); }

template <typename T> T decode(const char *json) { return T::fromJson(JsonReader(parseJson(json), &dates())); }

template <typename T> QByteArray encode(const T &value) {
    return QJsonDocument(value.toJson(dates()).toObject()).toJson(QJsonDocument::Compact);
}

// Decodes, and when that works, encodes again.
template <typename T> std::function<std::optional<QByteArray>()> roundTrip(const char *json) {
    return [json]() -> std::optional<QByteArray> { return encode(decode<T>(json)); };
}

const char *kLink = R"({"id":"l1","createdAt":"2024-03-01T12:00:00.250Z","destinationUrl":"https://a.bc/x",
  "title":null,"slug":"abc","domain":{"id":"d1","name":"tssl.ne","createdAt":"ignored"},
  "shortUrl":"https://tssl.ne/abc","clickCount":7,"tags":[{"name":"work"}],"extra":true})";

}  // namespace

// Each row: a JSON text read as a schema; either it fails, or it is written
// back as the expected JSON (keys sorted, optionals left out).
TEST(WireSchemas, FollowTheCodingRules) {
    struct Row {
        const char *name;
        std::function<std::optional<QByteArray>()> run;
        std::optional<QByteArray> expected;  // absent: decoding fails
    };
    const Row rows[] = {
        {"record type key",
         roundTrip<DNSRecord>(R"({"name":{"name":"www","subdomain":null},"type":"CNAME","value":"v"})"),
         R"({"name":{"name":"www"},"type":"CNAME","value":"v"})"},
        {"record with _type", roundTrip<DNSRecord>(R"({"name":{"name":"www"},"_type":"CNAME","value":"v"})"),
         std::nullopt},
        {"domain without metadata", roundTrip<DomainDTO>(R"({"id":"d","name":"n","createdAt":"x"})"),
         R"({"id":"d","name":"n"})"},
        {"pending metadata",
         roundTrip<CustomDomainMetadata>(R"({"status":"PENDING","dnsRecords":[],"verificationErrors":[]})"),
         R"({"dnsRecords":[],"status":"PENDING","verificationErrors":[]})"},
        {"lower-case status", roundTrip<DomainListDTO>(R"({"domains":[{"id":"d","name":"n","customDomainMetadata":
            {"status":"active","dnsRecords":[],"verificationErrors":[]}}]})"),
         std::nullopt},
        {"missing verification errors", roundTrip<CustomDomainMetadata>(R"({"status":"ACTIVE","dnsRecords":[]})"),
         std::nullopt},
        {"ready as string", roundTrip<DomainResponseDTO>(R"({"ready":"yes","domain":{"id":"d","name":"n"}})"),
         std::nullopt},
        {"update without redirect", roundTrip<UpdateDomainDTO>(R"({"redirectUrl":null})"), "{}"},
        {"tag without id", roundTrip<TagDTO>(R"({"name":"t"})"), R"({"name":"t"})"},
        {"error with code", roundTrip<ErrorResponseDTO>(R"({"code":"LINK_LIMIT_REACHED","errorDescription":"m"})"),
         R"({"code":"LINK_LIMIT_REACHED","errorDescription":"m"})"},
        {"error without code", roundTrip<ErrorResponseDTO>(R"({"errorDescription":"m","code":null})"),
         R"({"errorDescription":"m"})"},
        {"error with unknown code", roundTrip<ErrorResponseDTO>(R"({"code":"SOMETHING","errorDescription":"m"})"),
         std::nullopt},
        {"error without description", roundTrip<ErrorResponseDTO>(R"({"code":"LINK_LIMIT_REACHED"})"), std::nullopt},
        {"link", roundTrip<LinkDTO>(kLink),
         R"({"clickCount":7,"createdAt":"2024-03-01T12:00:00.250Z","destinationUrl":"https://a.bc/x",)"
         R"("domain":{"id":"d1","name":"tssl.ne"},"id":"l1","shortUrl":"https://tssl.ne/abc","slug":"abc",)"
         R"("tags":[{"name":"work"}]})"},
        {"link date without fraction",
         roundTrip<LinkDTO>(R"({"id":"l","createdAt":"2024-03-01T12:00:00Z","destinationUrl":"d","slug":"s",
            "domain":{"id":"d","name":"n"},"shortUrl":"u","tags":[]})"),
         std::nullopt},
        {"click count as string",
         roundTrip<LinkDTO>(R"({"id":"l","createdAt":"2024-03-01T12:00:00.000Z","destinationUrl":"d","slug":"s",
            "domain":{"id":"d","name":"n"},"shortUrl":"u","tags":[],"clickCount":"7"})"),
         std::nullopt},
        {"history without tags", roundTrip<LinkHistoryDTO>(R"({"links":[]})"), std::nullopt},
        {"empty history", roundTrip<LinkHistoryDTO>(R"({"links":[],"tags":[]})"), R"({"links":[],"tags":[]})"},
        {"create with empty slug",
         [] {
             return std::optional(encode(CreateLinkDTO{"https://a.bc", "tssl.ne", QString(""), {}}));
         },
         R"({"destinationUrl":"https://a.bc","domain":"tssl.ne","slug":"","tags":[]})"},
        {"create without slug",
         [] {
             return std::optional(encode(CreateLinkDTO{"https://a.bc", "tssl.ne", std::nullopt, {}}));
         },
         R"({"destinationUrl":"https://a.bc","domain":"tssl.ne","tags":[]})"},
        {"edit with nothing", [] { return std::optional(encode(EditLinkDTO{})); }, "{}"},
        {"edit with empty tags",
         [] {
             return std::optional(encode(EditLinkDTO{std::nullopt, std::nullopt, QList<TagDTO>{}}));
         },
         R"({"tags":[]})"},
        {"claim nothing", [] { return std::optional(encode(ClaimLinksDTO{})); }, R"({"links":[]})"},
        {"claim with a number", roundTrip<ClaimLinksDTO>(R"({"links":["a",1]})"), std::nullopt},
        {"analytics", roundTrip<LinkAnalyticsDTO>(R"({"linkId":"l","clickCount":2.5,"timeline":{"unit":"week","entries":
            [{"date":"2024-03-04T00:00:00.000Z","clickCount":3}]},"countries":[{"countryCode":"US","clickCount":1}],
            "regions":[],"devices":[{"device":"Mobile","clickCount":2}],"referrers":[]})"),
         R"({"clickCount":2.5,"countries":[{"clickCount":1,"countryCode":"US"}],)"
         R"("devices":[{"clickCount":2,"device":"Mobile"}],"linkId":"l","referrers":[],"regions":[],)"
         R"("timeline":{"entries":[{"clickCount":3,"date":"2024-03-04T00:00:00.000Z"}],"unit":"week"}})"},
        {"analytics without regions",
         roundTrip<LinkAnalyticsDTO>(R"({"linkId":"l","clickCount":1,"timeline":{"unit":"day","entries":[]},
            "countries":[],"devices":[],"referrers":[]})"),
         std::nullopt},
        {"timeline unit Day", roundTrip<TimelineDTO>(R"({"unit":"Day","entries":[]})"), std::nullopt},
        {"portal with any text", roundTrip<AccountPortalDTO>(R"({"url":"not an address"})"),
         R"({"url":"not an address"})"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.expected) {
            std::optional<QByteArray> written;
            EXPECT_NO_THROW(written = row.run());
            EXPECT_EQ(written, row.expected);
        } else {
            EXPECT_THROW(row.run(), DecodingError);
        }
    }
}

TEST(WireSchemas, ReadValuesAndNamePathOfFailure) {
    const LinkDTO link = decode<LinkDTO>(kLink);
    EXPECT_EQ(link.createdAt, QDateTime(QDate(2024, 3, 1), QTime(12, 0, 0, 250), Qt::UTC));
    EXPECT_EQ(link.clickCount, 7.0);
    EXPECT_FALSE(link.title.has_value());
    EXPECT_EQ(link.tags, (QList<TagDTO>{TagDTO{std::nullopt, "work"}}));

    DomainDTO a = decode<DomainDTO>(
        R"({"id":"d","name":"n","customDomainMetadata":{"status":"BLOCKED","dnsRecords":[],"verificationErrors":["x"]}})");
    DomainDTO b = a;
    b.customDomainMetadata->verificationErrors = {"y"};
    EXPECT_NE(a, b);
    const DomainDTO copy = a;
    EXPECT_EQ(qHash(copy), qHash(a));
    EXPECT_EQ((QSet<DomainDTO>{a, b, copy}).size(), 2);
    EXPECT_NE((TagDTO{std::nullopt, "t"}), (TagDTO{QString(""), "t"}));
    EXPECT_EQ(qHash(decode<LinkDTO>(kLink)), qHash(link));

    try {
        decode<LinkHistoryDTO>(R"({"links":[{"id":"l"}],"tags":[]})");
        ADD_FAILURE() << "decoded a link without fields";
    } catch (const DecodingError &e) {
        EXPECT_EQ(e.kind(), DecodingError::Kind::KeyNotFound);
        EXPECT_NE(std::string(e.what()).find("links[0].createdAt"), std::string::npos) << e.what();
    }
}
