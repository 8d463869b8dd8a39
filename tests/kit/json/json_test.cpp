#include "TessalineKit/json/json.h"

#include <gtest/gtest.h>

using namespace tessa;
using namespace tessa::json;

namespace {

struct Item {
    QString name;
    std::optional<qint64> count;
    QUrl link;

    QJsonValue toJson() const { return Writer().set("name", name).setIfPresent("count", count).set("link", link); }
    static Item fromJson(const QJsonValue &value) {
        const Reader r(value);
        return {r.required<QString>("name"), r.optional<qint64>("count"), r.required<QUrl>("link")};
    }
};

struct Box {
    QList<Item> items;
    QJsonValue toJson() const { return Writer().set("items", items); }
    static Box fromJson(const QJsonValue &value) { return {Reader(value).required<QList<Item>>("items")}; }
};

QString errorPath(const QByteArray &text) {
    try {
        fromBytes<Box>(text);
    } catch (const JsonError &e) {
        return e.path() + " | " + e.message();
    }
    return "no error";
}

}  // namespace

TEST(Json, RoundTripLeavesAbsentOptionalsOut) {
    const Box box{{{"a", 3, QUrl("https://a.bc/x?y=1")}, {"b", std::nullopt, QUrl("https://b.cd")}}};
    const QByteArray bytes = toBytes(box);
    EXPECT_EQ(bytes, R"({"items":[{"count":3,"link":"https://a.bc/x?y=1","name":"a"},)"
                     R"({"link":"https://b.cd","name":"b"}]})");
    const Box back = fromBytes<Box>(bytes);
    ASSERT_EQ(back.items.size(), 2);
    EXPECT_EQ(back.items[1].count, std::nullopt);
    EXPECT_EQ(back.items[0].link.toString(), "https://a.bc/x?y=1");
}

TEST(Json, FailuresNameTheKeyPath) {
    struct Case {
        QByteArray text;
        QString expected;
    };
    const Case cases[] = {
        {R"({"items":[{"name":"a","link":"https://a.bc"},{"link":"https://a.bc"}]})",
         "items[1].name | missing required key"},
        {R"({"items":[{"name":"a","link":"https://a.bc","count":"3"}]})",
         "items[0].count | expected an integer, found a string"},
        {R"({"items":[{"name":"a","link":"https://a.bc","count":1.5}]})",
         "items[0].count | expected an integer, found a number"},
        {R"({"items":[{"name":"a","link":""}]})", "items[0].link | not a valid address: \"\""},
        {R"({"items":{}})", "items | expected an array"},
        {R"([])", " | expected an object, found an array"},
    };
    for (const Case &c : cases) EXPECT_EQ(errorPath(c.text), c.expected) << c.text.constData();
}

TEST(Json, NullAndUnknownKeys) {
    const Box box =
        fromBytes<Box>(R"({"items":[{"name":"a","link":"https://a.bc","count":null,"extra":[1]}],"more":1})");
    EXPECT_EQ(box.items.at(0).count, std::nullopt);
}

TEST(Json, ScalarsAndBrokenText) {
    EXPECT_EQ(toBytes(QString("abc")), "\"abc\"");
    EXPECT_EQ(toBytes(std::optional<QString>()), "null");
    EXPECT_EQ(fromBytes<QString>("\"abc\""), "abc");
    EXPECT_EQ(fromBytes<std::optional<QString>>("null"), std::nullopt);
    EXPECT_THROW(parse("{"), JsonError);
    EXPECT_THROW(parse("1,2"), JsonError);
    EXPECT_THROW(parse(""), JsonError);
}

TEST(Json, ReferenceDateSeconds) {
    const QDateTime date = QDateTime::fromString("2001-01-02T00:00:01.500Z", Qt::ISODateWithMs);
    EXPECT_DOUBLE_EQ(encodeReferenceDate(date).toDouble(), 86401.5);
    EXPECT_EQ(decodeReferenceDate(QJsonValue(86401.5)), date);
    EXPECT_EQ(decodeReferenceDate(QJsonValue(-978307200.0)).toMSecsSinceEpoch(), 0);
    EXPECT_THROW(decodeReferenceDate(QJsonValue("86401")), JsonError);
}
