#include "TessalineKit/model/list_functions.h"
#include "TessalineKit/model/short_link.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <functional>

using namespace tessa;

namespace {

const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

Domain domainWith(DomainFeatures features, const QString &name = QStringLiteral("a.bc")) {
    return Domain(QStringLiteral("d"), name, features, QStringLiteral("svc"), std::nullopt, std::nullopt);
}

ShortLink link(const QString &id = QStringLiteral("1"), QDateTime date = reference.addSecs(60)) {
    return ShortLink(id, QUrl("https://a.bc/xy"), QUrl("https://example.org/page?q=1"), domainWith(DomainFeatures(2)),
                     QStringLiteral("xy"), date,
                     {Tag(QStringLiteral("t1"), QStringLiteral("news")), Tag(std::nullopt, QStringLiteral("misc"))}, 42,
                     QStringLiteral("Title"));
}

QJsonObject linkObject() { return link().toJson().toObject(); }

TEST(ShortLink, SupportsEditingFollowsTheDomainFeatures) {
    struct Case {
        qint64 features;
        bool editable;
    } cases[] = {{2, true}, {4, true}, {9, false}, {0, false}};
    for (const auto &c : cases) {
        const ShortLink l(QStringLiteral("1"), QUrl("https://a.bc/x"), QUrl("https://b.cd"),
                          domainWith(DomainFeatures(c.features)), QStringLiteral("x"), reference, {}, std::nullopt,
                          std::nullopt);
        EXPECT_EQ(l.supportsEditing(), c.editable) << c.features;
    }
}

// Copies share their fields until one changes: a change to a copy must never
// show through another copy.
TEST(ShortLink, CopiesAreIndependentValues) {
    struct Case {
        const char *name;
        std::function<void(ShortLink &)> change;
    } cases[] = {
        {"shortURL", [](ShortLink &l) { l.setShortURL(QUrl("https://a.bc/zz")); }},
        {"destinationURL", [](ShortLink &l) { l.setDestinationURL(QUrl("https://other.org")); }},
        {"slug", [](ShortLink &l) { l.setSlug(QStringLiteral("zz")); }},
        {"tags", [](ShortLink &l) { l.setTags({}); }},
        {"clickCount", [](ShortLink &l) { l.setClickCount(std::nullopt); }},
        {"title", [](ShortLink &l) { l.setTitle(QStringLiteral("Other")); }},
    };
    for (const auto &c : cases) {
        const ShortLink original = link();
        ShortLink copy = original;
        ShortLink assigned = link(QStringLiteral("2"));
        assigned = original;
        c.change(copy);
        EXPECT_NE(copy, original) << c.name;
        EXPECT_EQ(original, link()) << c.name;
        EXPECT_EQ(assigned, link()) << c.name;
        EXPECT_EQ(original.shortURLText(), "https://a.bc/xy") << c.name;
        EXPECT_EQ(original.slug(), "xy") << c.name;
        EXPECT_EQ(original.tags().size(), 2) << c.name;
        EXPECT_EQ(original.clickCount(), 42) << c.name;
        EXPECT_EQ(original.title(), QStringLiteral("Title")) << c.name;
    }

    // A moved-from link is still a whole link (coroutine returns move out of
    // variables that may be read again).
    ShortLink source = link();
    const ShortLink moved = std::move(source);
    EXPECT_EQ(moved, link());
    EXPECT_EQ(source.slug(), "xy");  // NOLINT(bugprone-use-after-move)
    source = link(QStringLiteral("3"));
    EXPECT_EQ(source.id(), "3");
    EXPECT_EQ(moved.id(), "1");
}

TEST(ShortLink, JsonFormAndRoundTrip) {
    const QJsonObject o = linkObject();
    EXPECT_EQ(o.value("date"), QJsonValue(60));  // seconds since 2001-01-01 UTC
    EXPECT_EQ(o.value("shortURL"), QJsonValue("https://a.bc/xy"));
    EXPECT_EQ(o.value("destinationURL"), QJsonValue("https://example.org/page?q=1"));
    EXPECT_EQ(o.value("clickCount"), QJsonValue(42));
    EXPECT_EQ(o.value("title"), QJsonValue("Title"));
    EXPECT_EQ(o.value("domain").toObject().value("id"), QJsonValue("d"));
    EXPECT_EQ(o.value("tags").toArray().at(1).toObject(), QJsonObject({{"name", "misc"}}));

    EXPECT_EQ(ShortLink::fromJson(o), link());
    const QList<ShortLink> links{link("1"), link("2")};
    EXPECT_EQ(json::fromBytes<QList<ShortLink>>(json::toBytes(links)), links);

    ShortLink bare = link();
    bare.setClickCount(std::nullopt);
    bare.setTitle(std::nullopt);
    const QJsonObject b = bare.toJson().toObject();
    EXPECT_FALSE(b.contains("clickCount"));
    EXPECT_FALSE(b.contains("title"));
    EXPECT_EQ(ShortLink::fromJson(b), bare);
}

TEST(ShortLink, KeepsTheExactAddressText) {
    // QUrl would lower-case the host and decode %7E; the stored text must not change.
    QJsonObject o = linkObject();
    o["shortURL"] = "https://A.BC/%7Exy";
    o["destinationURL"] = "https://Example.org/a%20b";
    const ShortLink l = ShortLink::fromJson(o);
    EXPECT_EQ(l.shortURLText(), "https://A.BC/%7Exy");
    EXPECT_EQ(l.shortURL().host(), "a.bc");
    EXPECT_EQ(l.toJson().toObject().value("shortURL"), QJsonValue("https://A.BC/%7Exy"));
    EXPECT_EQ(l.toJson().toObject().value("destinationURL"), QJsonValue("https://Example.org/a%20b"));

    // Equality compares the text.
    QJsonObject lower = o;
    lower["shortURL"] = "https://a.bc/~xy";
    EXPECT_NE(ShortLink::fromJson(lower), l);
}

// The search forms keep only what the exact texts lack, so that a long
// history of plain addresses carries none of them.
TEST(ShortLink, SearchTextHoldsOnlyTheFormsTheExactTextsLack) {
    const struct {
        const char *shortURL;
        const char *destination;
        QString searchText;
    } cases[] = {
        {"https://a.bc/xy", "https://example.org/page?q=1", ""},
        {"https://a.bc/xy", "https://Example.org/page", "example.org/page\nexample.org"},
        {"https://a.bc/xy", "https://example.org/a%20b", "example.org/a b"},
        {"https://a.bc/xy", "https://xn--mnchen-3ya.de/Weg", QString::fromUtf8("münchen.de/Weg")},
        {"https://a.bc/xy", "https://münchen.de/", "xn--mnchen-3ya.de"},
    };
    for (const auto &c : cases) {
        QJsonObject o = linkObject();
        o["shortURL"] = c.shortURL;
        o["destinationURL"] = QString::fromUtf8(c.destination);
        EXPECT_EQ(ShortLink::fromJson(o).searchText(), c.searchText) << c.destination;
    }
}

TEST(ShortLink, DecodingNullsUnknownKeysAndFailures) {
    QJsonObject o = linkObject();
    o["clickCount"] = QJsonValue::Null;
    o["somethingNew"] = true;
    EXPECT_EQ(ShortLink::fromJson(o).clickCount(), std::nullopt);

    struct Case {
        const char *name;
        std::function<void(QJsonObject &)> change;
        const char *path;
    } cases[] = {
        {"no tags", [](QJsonObject &x) { x.remove("tags"); }, "tags"},
        {"empty short address", [](QJsonObject &x) { x["shortURL"] = ""; }, "shortURL"},
        {"bad destination", [](QJsonObject &x) { x["destinationURL"] = "http://a b.c/"; }, "destinationURL"},
        {"address not a string", [](QJsonObject &x) { x["destinationURL"] = 5; }, "destinationURL"},
        {"date as text", [](QJsonObject &x) { x["date"] = "2001-01-01"; }, "date"},
        {"fractional click count", [](QJsonObject &x) { x["clickCount"] = 1.5; }, "clickCount"},
        {"tag without name",
         [](QJsonObject &x) {
             x["tags"] = QJsonArray{QJsonObject{{"id", "t"}}};
         },
         "tags[0].name"},
        {"domain without features",
         [](QJsonObject &x) {
             QJsonObject d = x["domain"].toObject();
             d.remove("features");
             x["domain"] = d;
         },
         "domain.features"},
    };
    for (const auto &c : cases) {
        QJsonObject changed = linkObject();
        c.change(changed);
        try {
            ShortLink::fromJson(changed);
            ADD_FAILURE() << c.name;
        } catch (const json::JsonError &e) {
            EXPECT_EQ(e.path(), QString::fromUtf8(c.path)) << c.name;
        }
    }

    // One bad link fails the whole array.
    QJsonObject bad = linkObject();
    bad["shortURL"] = "";
    try {
        json::decode<QList<ShortLink>>(QJsonArray{linkObject(), bad});
        ADD_FAILURE();
    } catch (const json::JsonError &e) {
        EXPECT_EQ(e.path(), "[1].shortURL");
    }
}

TEST(ShortLink, HashCoversOnlyItsFields) {
    const ShortLink base = link();
    const QUrl otherShort("https://z.yx/other");

    ShortLink otherShortURL = base;
    otherShortURL.setShortURL(otherShort);
    ShortLink otherDate(base.id(), base.shortURL(), base.destinationURL(), base.domain(), base.slug(),
                        base.date().addDays(1), base.tags(), base.clickCount(), base.title());
    ShortLink otherDomainName(base.id(), base.shortURL(), base.destinationURL(),
                              domainWith(DomainFeatures(2), QStringLiteral("other.name")), base.slug(), base.date(),
                              base.tags(), base.clickCount(), base.title());
    for (const ShortLink &l : {otherShortURL, otherDate, otherDomainName}) {
        EXPECT_NE(l, base);
        EXPECT_EQ(qHash(l, 0), qHash(base, 0));
    }

    ShortLink otherDestination = base;
    otherDestination.setDestinationURL(QUrl("https://example.org/else"));
    ShortLink otherTags = base;
    otherTags.setTags({});
    ShortLink otherCount = base;
    otherCount.setClickCount(43);
    ShortLink noTitle = base;
    noTitle.setTitle(std::nullopt);
    for (const ShortLink &l : {otherDestination, otherTags, otherCount, noTitle}) EXPECT_NE(l, base);

    EXPECT_EQ(QSet<ShortLink>({base, link()}).size(), 1);
}

TEST(ShortLink, OrderedByDateWithoutTieBreak) {
    const ShortLink older = link("b", reference);
    const ShortLink newer = link("a", reference.addSecs(1));
    EXPECT_TRUE(older < newer);
    EXPECT_TRUE(newer > older);
    EXPECT_TRUE(older <= newer);
    EXPECT_FALSE(older >= newer);

    const ShortLink x = link("x", reference);
    const ShortLink y = link("y", reference);
    EXPECT_FALSE(x < y);
    EXPECT_FALSE(y < x);
    EXPECT_NE(x, y);
}

TEST(ShortLink, StubIsFreshOnEveryAccess) {
    const ShortLink a = ShortLink::stub();
    const ShortLink b = ShortLink::stub();
    EXPECT_NE(a.id(), b.id());
    ASSERT_EQ(a.tags().size(), 2);
    EXPECT_NE(a.tags()[0].id(), b.tags()[0].id());
    EXPECT_NE(a.tags()[0].id(), a.tags()[1].id());
    EXPECT_TRUE(
        QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(a.id()).hasMatch());
    EXPECT_EQ(a.shortURL().path(), "/abc");
    EXPECT_EQ(a.shortURL().host(), a.domain().name());
    EXPECT_TRUE(a.domain().name().endsWith(".tessaline.example"));
    EXPECT_EQ(a.domain().id(), "tsslne");
    EXPECT_EQ(a.domain().serviceID(), "tessaline");
    EXPECT_FALSE(a.supportsEditing());
    EXPECT_EQ(a.slug(), "abc");
    EXPECT_EQ(a.clickCount(), 123);
    EXPECT_EQ(a.title(), "Example Link");
    EXPECT_EQ(a.tags()[0].name(), "Tag");
}

TEST(Tag, EqualityHashAndJson) {
    const Tag withId(QStringLiteral("1"), QStringLiteral("x"));
    const Tag withoutId(std::nullopt, QStringLiteral("x"));
    EXPECT_NE(withId, withoutId);
    EXPECT_EQ(withoutId, Tag(std::nullopt, QStringLiteral("x")));
    EXPECT_EQ(qHash(withoutId, 0), qHash(Tag(std::nullopt, QStringLiteral("x")), 0));
    EXPECT_EQ(withoutId.toJson().toObject(), QJsonObject({{"name", "x"}}));
    EXPECT_EQ(Tag::fromJson(withId.toJson()), withId);
    EXPECT_EQ(Tag::fromJson(QJsonObject{{"id", QJsonValue::Null}, {"name", "x"}}), withoutId);
    EXPECT_THROW(Tag::fromJson(QJsonObject{{"id", 3}, {"name", "x"}}), json::JsonError);
}

TEST(ShortLinkList, EmptinessAndCount) {
    using Section = ShortLinkList::Section;
    EXPECT_TRUE(ShortLinkList({}).isEmpty());
    const ShortLinkList allEmpty(
        {Section("a", reference, {}), Section("b", reference, {}), Section("c", reference, {})});
    EXPECT_TRUE(allEmpty.isEmpty());
    EXPECT_EQ(allEmpty.linkCount(), 0);

    const ShortLinkList some({Section("a", reference, {}), Section("b", reference, {link("1"), link("2")}),
                              Section("c", reference, {link("3")})});
    EXPECT_FALSE(some.isEmpty());
    EXPECT_EQ(some.linkCount(), 3);
}

TEST(ShortLinkList, SectionsOrderEqualityAndJson) {
    using Section = ShortLinkList::Section;
    const Section early("2001-1-1", reference, {link("1")});
    const Section late("2001-1-2", reference.addDays(1), {});
    EXPECT_TRUE(early < late);
    EXPECT_FALSE(Section("x", reference, {}) < Section("y", reference, {}));
    EXPECT_NE(early, Section("2001-1-1", reference, {link("2")}));

    const ShortLinkList list({early, late});
    const QJsonObject o = list.toJson().toObject();
    EXPECT_EQ(o.value("sections").toArray().at(1).toObject().value("date"), QJsonValue(86400));
    const ShortLinkList back = ShortLinkList::fromJson(o);
    EXPECT_EQ(back.sections(), list.sections());

    try {
        ShortLinkList::fromJson(QJsonObject{{"sections", QJsonArray{QJsonObject{{"id", "x"}, {"date", 0}}}}});
        ADD_FAILURE();
    } catch (const json::JsonError &e) {
        EXPECT_EQ(e.path(), "sections[0].links");
    }
}

TEST(ListFunctions, SafeAccess) {
    const QList<int> three{10, 20, 30};
    EXPECT_EQ(safeAt(three, 0), 10);
    EXPECT_EQ(safeAt(three, 3), std::nullopt);
    EXPECT_EQ(safeAt(three, -1), std::nullopt);

    struct Case {
        qsizetype index;
        std::optional<int> value;
        QList<int> expected;
    } cases[] = {
        {1, 99, {10, 99, 30}},
        {3, 99, {10, 20, 30, 99}},
        {5, 99, {10, 20, 30}},
        {-1, 99, {10, 20, 30}},
        {1, std::nullopt, {10, 30}},
        {3, std::nullopt, {10, 20, 30}},
        {-1, std::nullopt, {10, 20, 30}},
    };
    for (const auto &c : cases) {
        QList<int> list = three;
        safeSet(list, c.index, c.value);
        EXPECT_EQ(list, c.expected) << c.index;
    }
}

TEST(ListFunctions, Unzip) {
    const auto [numbers, names] = unzip(QList<std::pair<int, QString>>{{1, "a"}, {2, "b"}});
    EXPECT_EQ(numbers, (QList<int>{1, 2}));
    EXPECT_EQ(names, (QStringList{"a", "b"}));
    const auto empty = unzip(QList<std::pair<int, int>>{});
    EXPECT_TRUE(empty.first.isEmpty());
    EXPECT_TRUE(empty.second.isEmpty());
}

}  // namespace
