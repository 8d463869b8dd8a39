#include "TessalineKit/model/domain.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <unordered_set>

using namespace tessa;

namespace {

QJsonObject domainJson(const char *json) { return json::parse(QByteArray(json)).toObject(); }

Domain domain(const QString &id, const QString &name, std::optional<QString> displayName = std::nullopt,
              DomainFeatures features = DomainFeatures(0)) {
    return Domain(id, name, features, QStringLiteral("tessaline"), std::nullopt, std::move(displayName));
}

CustomDomainMetadata metadata() {
    return CustomDomainMetadata(QStringLiteral("https://example.org/home"), CustomDomainMetadata::Status::pending,
                                {DNSRecord(DNSRecord::Name(QStringLiteral("go.example.org"), QStringLiteral("go")),
                                           QStringLiteral("CNAME"), QStringLiteral("cname.tessaline.example")),
                                 DNSRecord(DNSRecord::Name(QStringLiteral("example.org"), std::nullopt),
                                           QStringLiteral("TXT"), QStringLiteral("verify=1"))},
                                {QStringLiteral("CNAME not found")});
}

TEST(DomainFeatures, BuiltFromAListIsTheUnion) {
    const auto set = DomainFeatures::fromList({DomainFeatures::customSlug, DomainFeatures::tags});
    EXPECT_EQ(set.rawValue(), 3);
    EXPECT_TRUE(set.contains(DomainFeatures::customSlug));
    EXPECT_TRUE(set.contains(DomainFeatures::tags));

    const auto empty = DomainFeatures::fromList(QList<DomainFeatures>{});
    EXPECT_EQ(empty.rawValue(), 0);
    EXPECT_TRUE(empty.isEmpty());
    for (auto option : {DomainFeatures::customSlug, DomainFeatures::tags, DomainFeatures::updateDestination,
                        DomainFeatures::linkDeletion})
        EXPECT_FALSE(empty.contains(option));

    // Repeats and overlaps change nothing further.
    EXPECT_EQ(DomainFeatures::fromList({DomainFeatures(3), DomainFeatures::tags, DomainFeatures(3)}).rawValue(), 3);
}

TEST(DomainFeatures, SupportsUpdatesWithTagsOrDestination) {
    struct Case {
        qint64 raw;
        bool supports;
    } cases[] = {{2, true}, {4, true}, {6, true}, {9, false}, {0, false}, {16, false}, {1 | 2 | 8, true}};
    for (const auto &c : cases) EXPECT_EQ(DomainFeatures(c.raw).supportsUpdates(), c.supports) << c.raw;
}

TEST(DomainFeatures, SetOperationsKeepUnknownBits) {
    const DomainFeatures a(0b1'0011 | (qint64(1) << 40));  // with bits no option names
    const DomainFeatures b(0b0'0110);
    EXPECT_EQ(a.united(b).rawValue(), 0b1'0111 | (qint64(1) << 40));
    EXPECT_EQ(a.intersected(b).rawValue(), 0b0'0010);
    EXPECT_EQ(a.symmetricDifference(b).rawValue(), 0b1'0101 | (qint64(1) << 40));
    EXPECT_EQ(a.subtracting(b).rawValue(), 0b1'0001 | (qint64(1) << 40));

    DomainFeatures x = a;
    x.formUnion(b);
    EXPECT_EQ(x, a.united(b));
    x = a;
    x.formIntersection(b);
    EXPECT_EQ(x, a.intersected(b));
    x = a;
    x.formSymmetricDifference(b);
    EXPECT_EQ(x, a.symmetricDifference(b));
    x = a;
    x.subtract(b);
    EXPECT_EQ(x, a.subtracting(b));

    EXPECT_EQ(DomainFeatures(-1).intersected(DomainFeatures(5)).rawValue(), 5);
}

TEST(DomainFeatures, Relations) {
    const DomainFeatures three(3);
    EXPECT_TRUE(three.contains(DomainFeatures(0)));
    EXPECT_FALSE(three.contains(DomainFeatures(6)));  // contains needs every bit
    EXPECT_TRUE(DomainFeatures(1).isSubset(three));
    EXPECT_FALSE(DomainFeatures(5).isSubset(three));
    EXPECT_TRUE(three.isSuperset(DomainFeatures(2)));
    EXPECT_TRUE(three.isDisjoint(DomainFeatures(12)));
    EXPECT_FALSE(three.isDisjoint(DomainFeatures(6)));
    EXPECT_TRUE(DomainFeatures(0).isEmpty());
    EXPECT_FALSE(DomainFeatures(16).isEmpty());
}

TEST(DomainFeatures, InsertRemoveUpdate) {
    DomainFeatures set(1);
    auto [inserted, member] = set.insert(DomainFeatures(3));
    EXPECT_TRUE(inserted);  // 2 was missing
    EXPECT_EQ(member.rawValue(), 3);
    EXPECT_EQ(set.rawValue(), 3);
    EXPECT_FALSE(set.insert(DomainFeatures(2)).first);

    EXPECT_EQ(set.remove(DomainFeatures(6)), DomainFeatures(2));  // only the present bits
    EXPECT_EQ(set.rawValue(), 1);
    EXPECT_EQ(set.remove(DomainFeatures(8)), std::nullopt);
    EXPECT_EQ(set.rawValue(), 1);

    EXPECT_EQ(set.update(DomainFeatures(5)), DomainFeatures(1));
    EXPECT_EQ(set.rawValue(), 5);
    EXPECT_EQ(set.update(DomainFeatures(8)), std::nullopt);
    EXPECT_EQ(set.rawValue(), 13);
}

TEST(DomainFeatures, EqualityHashAndJsonByRawValue) {
    EXPECT_EQ(DomainFeatures(16), DomainFeatures(16));
    EXPECT_NE(DomainFeatures(16), DomainFeatures(0));
    EXPECT_EQ(qHash(DomainFeatures(9), 0), qHash(DomainFeatures(9), 0));
    EXPECT_EQ(std::unordered_set<DomainFeatures>({DomainFeatures(1), DomainFeatures(1)}).size(), 1u);

    EXPECT_EQ(DomainFeatures(16).toJson(), QJsonValue(16));
    EXPECT_EQ(DomainFeatures::fromJson(QJsonValue(16)).rawValue(), 16);
    EXPECT_THROW(DomainFeatures::fromJson(QJsonValue(QStringLiteral("1"))), json::JsonError);
    EXPECT_THROW(DomainFeatures::fromJson(QJsonValue(1.5)), json::JsonError);
}

TEST(Domain, DescriptionPrefersAPresentDisplayName) {
    EXPECT_EQ(domain("1", "a.bc").description(), "a.bc");
    EXPECT_EQ(domain("1", "a.bc", QStringLiteral("Mine")).description(), "Mine");
    EXPECT_EQ(domain("1", "a.bc", QString("")).description(), "");
}

TEST(Domain, OrderedByDescriptionInScalarOrder) {
    const Domain beta = domain("1", "z.example", QStringLiteral("Beta"));
    const Domain alpha = domain("2", "alpha");
    EXPECT_TRUE(beta < alpha);  // capital B before small a
    EXPECT_TRUE(alpha > beta);
    EXPECT_TRUE(beta <= alpha);
    EXPECT_FALSE(beta >= alpha);

    // No tie-break: same key, different ids.
    const Domain one = domain("1", "x", QStringLiteral("Same"));
    const Domain two = domain("2", "y", QStringLiteral("Same"));
    EXPECT_FALSE(one < two);
    EXPECT_FALSE(two < one);
    EXPECT_TRUE(one <= two);
    EXPECT_TRUE(one >= two);
    EXPECT_NE(one, two);

    // Scalar order, not UTF-16 order: U+FF01 comes before U+1F600.
    const Domain fullwidth = domain("1", QString(QChar(0xFF01)));
    const Domain emoji = domain("2", QString::fromUcs4(U"\U0001F600"));
    EXPECT_TRUE(fullwidth < emoji);

    // Composed and decomposed forms order alike.
    EXPECT_FALSE(domain("1", QStringLiteral("\u00e9")) < domain("2", QStringLiteral("e\u0301")));
    EXPECT_FALSE(domain("2", QStringLiteral("e\u0301")) < domain("1", QStringLiteral("\u00e9")));

    QList<Domain> list{alpha, beta, domain("3", "Alpha")};
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list[0].description(), "Alpha");
    EXPECT_EQ(list[1].description(), "Beta");
    EXPECT_EQ(list[2].description(), "alpha");
}

TEST(Domain, EqualityAndHashCoverEveryField) {
    const Domain base("d", "a.bc", DomainFeatures(3), "svc", metadata(), QStringLiteral("Name"));
    const Domain variants[] = {
        Domain("e", "a.bc", DomainFeatures(3), "svc", metadata(), QStringLiteral("Name")),
        Domain("d", "a.bd", DomainFeatures(3), "svc", metadata(), QStringLiteral("Name")),
        Domain("d", "a.bc", DomainFeatures(2), "svc", metadata(), QStringLiteral("Name")),
        Domain("d", "a.bc", DomainFeatures(3), "other", metadata(), QStringLiteral("Name")),
        Domain("d", "a.bc", DomainFeatures(3), "svc", std::nullopt, QStringLiteral("Name")),
        Domain("d", "a.bc", DomainFeatures(3), "svc", metadata(), std::nullopt),
        Domain("d", "a.bc", DomainFeatures(3), "svc", metadata(), QString("")),
    };
    for (const Domain &v : variants) EXPECT_NE(base, v) << v.toJson().toObject().size();

    const Domain copy = base;
    EXPECT_EQ(base, copy);
    EXPECT_EQ(qHash(base, 0), qHash(copy, 0));

    // Canonically equivalent texts are equal and hash alike.
    const Domain composed = domain("1", QStringLiteral("caf\u00e9"));
    const Domain decomposed = domain("1", QStringLiteral("cafe\u0301"));
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(qHash(composed, 0), qHash(decomposed, 0));
    EXPECT_EQ(QSet<Domain>({composed, decomposed}).size(), 1);
}

TEST(Domain, JsonRoundTrip) {
    const Domain full("d", "go.example.org", DomainFeatures(16 | 4), "tessaline", metadata(), QStringLiteral("Go"));
    EXPECT_EQ(Domain::fromJson(full.toJson()), full);
    EXPECT_EQ(json::fromBytes<QList<Domain>>(json::toBytes(QList<Domain>{full, domain("x", "y")})),
              (QList<Domain>{full, domain("x", "y")}));

    const QJsonObject o = full.toJson().toObject();
    EXPECT_EQ(o.value("features"), QJsonValue(20));
    EXPECT_EQ(o.value("serviceID"), QJsonValue("tessaline"));
    EXPECT_EQ(o.value("displayName"), QJsonValue("Go"));
    const QJsonObject m = o.value("customMetadata").toObject();
    EXPECT_EQ(m.value("redirectURL"), QJsonValue("https://example.org/home"));
    EXPECT_EQ(m.value("status"), QJsonValue("pending"));
    EXPECT_EQ(m.value("verificationErrors").toArray().size(), 1);
    const QJsonObject record = m.value("dnsRecords").toArray().at(1).toObject();
    EXPECT_EQ(record.value("type"), QJsonValue("TXT"));
    EXPECT_EQ(record.value("value"), QJsonValue("verify=1"));
    // A record name without subdomain has the single key "name".
    EXPECT_EQ(record.value("name").toObject(), QJsonObject({{"name", "example.org"}}));
}

TEST(Domain, AbsentOptionalsAreLeftOut) {
    const QStringList keys = domain("d", "a.bc").toJson().toObject().keys();
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), (QSet<QString>{"id", "name", "features", "serviceID"}));
    const CustomDomainMetadata noRedirect(std::nullopt, CustomDomainMetadata::Status::active, {}, {});
    const QJsonObject m = noRedirect.toJson().toObject();
    EXPECT_FALSE(m.contains("redirectURL"));
    EXPECT_EQ(m.value("dnsRecords"), QJsonValue(QJsonArray()));
}

TEST(Domain, DecodesLeniently) {
    // Unknown bits, null optionals, unknown keys.
    const Domain d = Domain::fromJson(domainJson(
        R"({"id":"d","name":"a.bc","features":16,"serviceID":"s","displayName":null,"customMetadata":null,"extra":[1]})"));
    EXPECT_EQ(d.features().rawValue(), 16);
    for (auto option : {DomainFeatures::customSlug, DomainFeatures::tags, DomainFeatures::updateDestination,
                        DomainFeatures::linkDeletion})
        EXPECT_FALSE(d.features().contains(option));
    EXPECT_EQ(d.displayName(), std::nullopt);
    EXPECT_EQ(d.customMetadata(), std::nullopt);
    EXPECT_EQ(d.toJson().toObject().value("features"), QJsonValue(16));

    const Domain withStatus = Domain::fromJson(domainJson(
        R"({"id":"d","name":"a","features":0,"serviceID":"s","customMetadata":{"status":"active","dnsRecords":[],"verificationErrors":[]}})"));
    ASSERT_TRUE(withStatus.customMetadata());
    EXPECT_EQ(withStatus.customMetadata()->status(), CustomDomainMetadata::Status::active);
}

TEST(Domain, DecodingFailuresNameTheKeyPath) {
    struct Case {
        const char *json;
        const char *path;
    } cases[] = {
        {R"({"id":"d","name":"a","serviceID":"s"})", "features"},
        {R"({"id":"d","name":"a","features":null,"serviceID":"s"})", "features"},
        {R"({"id":"d","name":"a","features":"3","serviceID":"s"})", "features"},
        {R"({"id":1,"name":"a","features":0,"serviceID":"s"})", "id"},
        {R"({"id":"d","name":"a","features":0,"serviceID":"s","displayName":7})", "displayName"},
        {R"({"id":"d","name":"a","features":0,"serviceID":"s","customMetadata":{"status":"ACTIVE","dnsRecords":[],"verificationErrors":[]}})",
         "customMetadata.status"},
        {R"({"id":"d","name":"a","features":0,"serviceID":"s","customMetadata":{"status":"active","verificationErrors":[]}})",
         "customMetadata.dnsRecords"},
        {R"({"id":"d","name":"a","features":0,"serviceID":"s","customMetadata":{"status":"active","dnsRecords":[{"name":{"name":"x"},"type":"A","value":"1"},{"name":{},"type":"A","value":"1"}],"verificationErrors":[]}})",
         "customMetadata.dnsRecords[1].name.name"},
        {R"({"id":"d","name":"a","features":0,"serviceID":"s","customMetadata":{"status":"active","dnsRecords":[],"verificationErrors":[1]}})",
         "customMetadata.verificationErrors[0]"},
    };
    for (const auto &c : cases) {
        try {
            Domain::fromJson(domainJson(c.json));
            ADD_FAILURE() << "decoded: " << c.json;
        } catch (const json::JsonError &e) {
            EXPECT_EQ(e.path(), QString::fromUtf8(c.path)) << c.json;
        }
    }
    // A bad element fails the whole list.
    EXPECT_THROW(json::decode<QList<Domain>>(json::parse(R"([{"id":"d","name":"a","features":0,"serviceID":"s"},{}])")),
                 json::JsonError);
    EXPECT_THROW(Domain::fromJson(QJsonValue(QJsonArray())), json::JsonError);
}

TEST(CustomDomainMetadataStatus, RawValuesAreExact) {
    using S = CustomDomainMetadata::Status;
    EXPECT_EQ(CustomDomainMetadata::statusFromRawValue("active"), S::active);
    EXPECT_EQ(CustomDomainMetadata::statusFromRawValue("pending"), S::pending);
    EXPECT_EQ(CustomDomainMetadata::statusFromRawValue("blocked"), S::blocked);
    EXPECT_EQ(CustomDomainMetadata::statusFromRawValue("Blocked"), std::nullopt);
    EXPECT_EQ(CustomDomainMetadata::statusFromRawValue("ACTIVE"), std::nullopt);
    EXPECT_EQ(CustomDomainMetadata::rawValue(S::blocked), "blocked");
}

TEST(CustomDomainMetadata, EqualityKeepsListOrder) {
    const CustomDomainMetadata a = metadata();
    QList<DNSRecord> reversed = a.dnsRecords();
    std::reverse(reversed.begin(), reversed.end());
    const CustomDomainMetadata b(a.redirectURL(), a.status(), reversed, a.verificationErrors());
    EXPECT_NE(a, b);
    EXPECT_EQ(a, metadata());
    EXPECT_EQ(qHash(a, 0), qHash(metadata(), 0));
    EXPECT_NE(DNSRecord::Name("a", std::nullopt), DNSRecord::Name("a", QString("")));
}

}  // namespace
