/*
 * These tests drive UbiquitousShortenerServiceCache, which keeps a list of short links and a list
 * of tags together as one JSON value under one key of a cloud store. A typical test puts bytes
 * into an in-memory store, builds a cache over it, changes the store behind the cache's back or
 * writes through the cache, then compares the lists in memory with the bytes stored. The order of
 * those steps carries the meaning: what the store held when the cache was built counts as read,
 * and what is put there later stands for another machine's work. Plain setData() sends the cache
 * no notice, while simulateExternalChange() does. A recording o11y adapter shows what was
 * reported: an error for a value that is no JSON object, an event for entries that do not decode
 * and for refused writes.
 */
#include "kit/services/fake_shortener_service.h"

#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"
#include "platform/cloud/memory_cloud_store.h"
#include "support/test_environment.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <memory>

using namespace tessa;
using tessa::platform::CloudStore;
using tessa::platform::MemoryCloudStore;
using tessa::test::FakeShortenerService;

namespace {

// Keeps what is reported so that a test can compare it. Events are stored by category and their
// data separately, so the two lists line up by index only as long as each event carries data.
// Errors are just counted.
class Recorder : public o11y::Adapter {
public:
    void setUserID(const QString &) override {}
    void logEvent(const QString &category, const QString &, const std::optional<QVariantMap> &data) override {
        events << category;
        if (data) eventData << *data;
    }
    void logError(const std::exception_ptr &) override { ++errors; }
    QStringList events;
    QList<QVariantMap> eventData;
    int errors = 0;
};

const Domain cacheDomain("custom", "short.test", DomainFeatures(3), "abc", std::nullopt, std::nullopt);

// Noon UTC in May 2024, so the result does not depend on the time zone of the machine running the
// tests. n has to be 1 to 31; QDate makes an invalid date of anything else.
QDateTime cacheDay(int n) { return QDateTime(QDate(2024, 5, n), QTime(12, 0), QTimeZone::utc()); }

// The same arguments give an equal link again, and the tests rely on it: they rebuild a link to
// compare it with one read back, or to get the short URL that removes it. For "L1" the last part
// is "l1" and the long URL ends in "/L1".
ShortLink cachedLink(const QString &id, int dayOfMonth, QList<Tag> tags = {}) {
    return FakeShortenerService::makeLink(id, cacheDomain, id.toLower(), "https://example.com/" + id,
                                          cacheDay(dayOfMonth), std::move(tags));
}

// Builds the stored value with the model's own encoding, in compact form. Tests about spacing,
// unknown members or broken entries join their bytes by hand instead, since this cannot produce
// them.
QByteArray cacheRepresentation(const QList<ShortLink> &history, const QList<Tag> &tags) {
    return QJsonDocument(json::Writer().set("history", history).set("tags", tags).object())
        .toJson(QJsonDocument::Compact);
}

// Keeps the order of the links, so a comparison with an expected list checks the order and any
// repeats as well as which links are there.
QStringList cachedIds(const QList<ShortLink> &links) {
    QStringList out;
    for (const ShortLink &l : links) out << l.id();
    return out;
}

// Leaves the tag ids out: Tag("W1", "work") and a "work" without an id look alike here. Where the
// id matters, tests compare the Tag values themselves.
QStringList names(const QList<Tag> &tags) {
    QStringList out;
    for (const Tag &t : tags) out << t.name();
    return out;
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty store and zero
// counts. Loops inside one test share both and have to reset what they check.
class UbiquitousCacheTest : public testing::Test {
protected:
    void SetUp() override { o11y::registerAdapter(recorder); }
    // Without this the adapter would stay registered after its test and go on receiving reports
    // from the tests that follow.
    void TearDown() override { o11y::resetForTesting(); }

    // Calls with the same id give separate caches over the same store and key, which is how a test
    // gets two readers of one value.
    std::unique_ptr<UbiquitousShortenerServiceCache> makeCache(const QString &id = "abc") {
        return std::make_unique<UbiquitousShortenerServiceCache>(id, store);
    }

    // Caches held in a test body are destroyed before this member, so the store outlives them.
    MemoryCloudStore store;
    // Shared with the registration in SetUp(), while the test keeps its own pointer to read the
    // counts.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

}  // namespace

TEST_F(UbiquitousCacheTest, KeyIsTheIdFollowedByHistory) {
    // The middle id has a space, capitals and a dot; the key must carry them unchanged, giving
    // "custom-service-My Host.example-history".
    for (const QString &id :
         {QStringLiteral("abc"), QStringLiteral("custom-service-My Host.example"), QStringLiteral("weibo")}) {
        auto cache = makeCache(id);
        EXPECT_EQ(cache->id(), id);
        EXPECT_EQ(cache->key(), id + "-history");
    }
}

TEST_F(UbiquitousCacheTest, FreshCacheIsEmptyAndWritesNothingUntilTheFirstAssignment) {
    auto cache = makeCache();
    EXPECT_TRUE(cache->history().isEmpty());
    EXPECT_TRUE(cache->tags().isEmpty());
    // Building a cache over a key that does not exist must not create it, or merely looking at a
    // service would write to the cloud.
    EXPECT_TRUE(store.keys().isEmpty());

    cache->setTags({Tag(std::nullopt, "work")});
    // Assigning one list writes the whole object: the untouched history goes out as an empty list,
    // and a tag without an id is written with no "id" member at all.
    EXPECT_EQ(store.data("abc-history"), QByteArray(R"({"history":[],"tags":[{"name":"work"}]})"));

    cache->setHistory({cachedLink("L1", 1)});
    const QJsonObject stored = json::parse(*store.data("abc-history")).toObject();
    ASSERT_EQ(stored.value("history").toArray().size(), 1);
    const QJsonObject first = stored.value("history").toArray().at(0).toObject();
    EXPECT_EQ(first.value("id"), QJsonValue("L1"));
    EXPECT_TRUE(first.value("date").isDouble()) << "seconds since 2001";
    // The tag written by setTags() above must survive a write that assigned the history alone.
    EXPECT_EQ(stored.value("tags").toArray().size(), 1);
    EXPECT_EQ(recorder->errors, 0);
}

TEST_F(UbiquitousCacheTest, ReadsTheStoredValueAtConstruction) {
    // The value has to be in the store before makeCache(), because setData() sends no notice that
    // would make an existing cache read again.
    store.setData("abc-history", cacheRepresentation({cachedLink("L2", 2), cachedLink("L1", 1)}, {Tag("T", "work")}));
    auto cache = makeCache();
    EXPECT_EQ(cachedIds(cache->history()), QStringList({"L2", "L1"}));
    EXPECT_EQ(cache->tags(), QList<Tag>({Tag("T", "work")}));
    // Compares the whole link, not just its id, so a field lost between encoding and decoding
    // would show up here.
    EXPECT_EQ(cache->history().first(), cachedLink("L2", 2));
}

TEST_F(UbiquitousCacheTest, EachStoredEntryDecodesOnItsOwn) {
    const QByteArray good = QJsonDocument(cachedLink("G", 2).toJson().toObject()).toJson(QJsonDocument::Compact);
    // The variants below start from a proper link and change one thing each, so a case that fails
    // points at that one difference: an unknown field is tolerated, while plain string tags or a
    // missing id make the entry undecodable.
    QJsonObject withOddField = cachedLink("O", 1).toJson().toObject();
    withOddField.insert("colour", "teal");
    const QByteArray odd = QJsonDocument(withOddField).toJson(QJsonDocument::Compact);
    QJsonObject withPlainTags = cachedLink("P", 1).toJson().toObject();
    withPlainTags.insert("tags", QJsonArray{"work"});
    const QByteArray plainTags = QJsonDocument(withPlainTags).toJson(QJsonDocument::Compact);
    QJsonObject withoutID = cachedLink("M", 1).toJson().toObject();
    withoutID.remove("id");
    const QByteArray missingID = QJsonDocument(withoutID).toJson(QJsonDocument::Compact);

    struct Case {
        const char *name;
        QByteArray bytes;
        QStringList shownLinks;
        QStringList shownTags;
        int keptEntries;  // entries that do not decode, reported once
    };
    // The count covers both lists. In the case of the missing required field, the link without an
    // id and the tag without a name give 2, yet the good link is still shown. A list of the wrong
    // type counts as 1 whatever it holds, and an absent or null list counts as 0.
    const Case cases[] = {
        {"good entries", "{\"history\":[" + good + "],\"tags\":[{\"name\":\"work\"}]}", {"G"}, {"work"}, 0},
        {"a field unknown here", "{\"history\":[" + good + "," + odd + "],\"tags\":[]}", {"G", "O"}, {}, 0},
        {"tags as plain strings", "{\"history\":[" + good + "," + plainTags + "],\"tags\":[]}", {"G"}, {}, 1},
        {"a required field missing",
         "{\"history\":[" + missingID + "," + good + "],\"tags\":[{\"id\":\"T\"}]}",
         {"G"},
         {},
         2},
        {"history not a list", R"({"history":{"id":"L1"},"tags":[{"name":"work"}]})", {}, {"work"}, 1},
        {"tags not a list", "{\"history\":[" + good + "],\"tags\":\"work\"}", {"G"}, {}, 1},
        {"lists absent or null", R"({"history":null})", {}, {}, 0},
        {"another member", "{\"history\":[" + good + "],\"tags\":[],\"version\":2}", {"G"}, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is shared by all cases, and the report is made while the cache is
        // constructed, so it must be cleared before makeCache().
        recorder->events.clear();
        recorder->eventData.clear();
        recorder->errors = 0;
        store.setData("abc-history", c.bytes);
        auto cache = makeCache();
        EXPECT_EQ(cachedIds(cache->history()), c.shownLinks);
        EXPECT_EQ(names(cache->tags()), c.shownTags);
        EXPECT_EQ(store.data("abc-history"), c.bytes) << "nothing written at construction";
        // Entries that do not decode are reported as an event. An error is kept for a value that
        // is no object at all, as the next test checks.
        EXPECT_EQ(recorder->errors, 0);
        if (c.keptEntries == 0) {
            EXPECT_TRUE(recorder->events.isEmpty());
            continue;
        }
        // One event per value, not per entry: the case with two bad entries still gives a single
        // "service-cache". The assertion stops the test before the lookups into the event data.
        ASSERT_EQ(recorder->events, QStringList{"service-cache"});
        EXPECT_EQ(recorder->eventData.first().value("key"), QVariant("abc-history"));
        EXPECT_EQ(recorder->eventData.first().value("count").toInt(), c.keptEntries);
        // Nothing of the entries' contents goes into the report.
        for (const QVariant &value : recorder->eventData.first())
            EXPECT_FALSE(value.toString().contains("example.com"));
    }
}

TEST_F(UbiquitousCacheTest, ValueThatIsNotAnObjectReadsAsEmptyIsReportedAndIsKept) {
    // Three ways to miss being an object: text that is not JSON, valid JSON with an array at the
    // root, and an object that breaks off inside its history list.
    for (const QByteArray &bytes : {QByteArray("{garbage"), QByteArray("[]"), QByteArray(R"({"history":[}")")}) {
        SCOPED_TRACE(bytes.toStdString());
        recorder->errors = 0;
        store.setData("abc-history", bytes);
        auto cache = makeCache();
        EXPECT_TRUE(cache->history().isEmpty());
        EXPECT_TRUE(cache->tags().isEmpty());
        EXPECT_EQ(recorder->errors, 1);
        EXPECT_EQ(store.data("abc-history"), bytes) << "nothing written at construction";
    }
}

TEST_F(UbiquitousCacheTest, WriteKeepsEntriesThatDoNotDecodeByteForByte) {
    // As an older or other client writes them: its own spacing and key order.
    const QByteArray a = QJsonDocument(cachedLink("A", 1).toJson().toObject()).toJson(QJsonDocument::Compact);
    const QByteArray c = QJsonDocument(cachedLink("C", 3).toJson().toObject()).toJson(QJsonDocument::Compact);
    // Valid JSON that is not a valid link, since its tags are plain strings and fields are
    // missing. The odd spacing and the number form 1.0E8 would change if the entry were parsed and
    // written again, so a byte comparison reveals any re-encoding.
    const QByteArray odd = R"({ "id" : "B", "tags" : [ "work" ], "date" : 1.0E8 })";
    const QByteArray extra = R"({"colour":"teal","id":"X","date":7.5e8})";  // missing fields too
    const QByteArray oddTag = R"("plain tag")";
    // Stored order is X, C, B, A, where X and B do not decode. X follows no entry and B follows C;
    // these positions decide where the two go in the writes below.
    const QByteArray stored = "{\"history\":[" + extra + "," + c + "," + odd + "," + a + "],\"tags\":[" + oddTag +
                              R"(,{"name":"work"}],"version" : 2})";
    store.setData("abc-history", stored);
    auto cache = makeCache();
    ASSERT_EQ(cachedIds(cache->history()), QStringList({"C", "A"}));
    // Reported once, at construction. The later checks of the same list show that writes over
    // these entries do not repeat it.
    EXPECT_EQ(recorder->events, QStringList{"service-cache"});

    // A new link: stored and kept in memory; every entry that does not decode
    // goes back as written, after the entry it followed.
    const ShortLink fresh = cachedLink("N", 4);
    cache->setHistory(QList<ShortLink>{fresh} + cache->history());
    const QByteArray freshText = QJsonDocument(fresh.toJson().toObject()).toJson(QJsonDocument::Compact);
    // N is newer than C and goes before it, but X stays at the very front because it followed
    // nothing. B remains right after C, and the "version" member keeps its own spacing.
    EXPECT_EQ(*store.data("abc-history"), "{\"history\":[" + extra + "," + freshText + "," + c + "," + odd + "," + a +
                                              "],\"tags\":[" + oddTag + R"(,{"name":"work"}],"version" : 2})");
    EXPECT_EQ(cachedIds(cache->history()), QStringList({"N", "C", "A"}));

    // Tags merge around the odd tag too; the entries are reported only once.
    cache->setTags({Tag(std::nullopt, "home")});
    // The stored "work" tag is kept although the assigned list holds just "home": assigning tags
    // merges by name, with the assigned ones first.
    EXPECT_EQ(*store.data("abc-history"), "{\"history\":[" + extra + "," + freshText + "," + c + "," + odd + "," + a +
                                              "],\"tags\":[" + oddTag +
                                              R"(,{"name":"home"},{"name":"work"}],"version" : 2})");
    EXPECT_EQ(recorder->events, QStringList{"service-cache"});

    // Removing the link an entry followed moves it to the end, still whole.
    cache->removeLinks({cachedLink("C", 3).shortURLText()});
    EXPECT_EQ(*store.data("abc-history"), "{\"history\":[" + extra + "," + freshText + "," + a + "," + odd +
                                              "],\"tags\":[" + oddTag +
                                              R"(,{"name":"home"},{"name":"work"}],"version" : 2})");
    EXPECT_EQ(cachedIds(cache->history()), QStringList({"N", "A"}));
    EXPECT_EQ(recorder->errors, 0);
}

// Changes written down by a process that ended, made again on the stored
// value: a link they did not change goes back as it was written (spacing
// and fields unknown here included), an entry that does not decode after
// the entry it followed (at the end once that is gone), a link stored twice
// once when links are merged in, and an edited link as it is now.
TEST_F(UbiquitousCacheTest, AReplayWritesBackWhatItDidNotChangeAsItWasWritten) {
    const auto compact = [](const ShortLink &l) {
        return QJsonDocument(l.toJson().toObject()).toJson(QJsonDocument::Compact);
    };
    QByteArray c = compact(cachedLink("C", 3));
    // Position 1 is just inside the opening brace, so this is still a valid link, but with a field
    // and spacing that encoding it anew would lose. Finding these bytes in the result proves that
    // the stored text was copied.
    c.insert(1, R"( "colour" : "teal", )");
    const QByteArray odd = R"({ "id" : "D", "date" : 1.0E8 })";
    // Two stored copies of one id with different titles, so the result shows which of them was
    // kept: the first.
    ShortLink b1 = cachedLink("B", 2), b2 = cachedLink("B", 2), titledA = cachedLink("A", 1);
    b1.setTitle(QString("first"));
    b2.setTitle(QString("second"));
    titledA.setTitle(QString("mine"));
    const QByteArray a = compact(cachedLink("A", 1));
    const QByteArray stored = "{\"history\":[" + c + "," + odd + "," + compact(b1) + "," + compact(b2) + "," + a +
                              R"(],"tags":[{"name":"work"}],"version" : 2})";
    // The shape of a written-down change: "links" alone adds a link, "links" with "was" gives an
    // edited link beside its state before the edit, and "removed" lists short URLs.
    const QJsonObject addN{{"links", QJsonArray{cachedLink("N", 4).toJson()}}};
    const QJsonObject editA{{"links", QJsonArray{titledA.toJson()}}, {"was", QJsonArray{cachedLink("A", 1).toJson()}}};
    const QJsonObject removeC{{"removed", QJsonArray{cachedLink("C", 3).shortURLText()}}};
    const QByteArray n = compact(cachedLink("N", 4));
    // Traced for the last case: removing C leaves its follower D without a place, so D goes to the
    // end; adding N then puts N first and drops the second B, giving N, B, A, D. Editing A alone
    // merges no new link in, so both copies of B stay.
    const struct {
        const char *name;
        QList<QJsonValue> changes;
        QList<QByteArray> history;
    } cases[] = {
        {"a link added", {addN}, {n, c, odd, compact(b1), a}},
        {"a stored link edited", {editA}, {c, odd, compact(b1), compact(b2), compact(titledA)}},
        {"added and edited", {addN, editA}, {n, c, odd, compact(b1), compact(titledA)}},
        {"the entry one followed removed", {removeC, addN}, {n, compact(b1), a, odd}},
    };
    for (const auto &c_ : cases) {
        SCOPED_TRACE(c_.name);
        // replay() works on the value passed in, so neither the fixture's store nor a cache takes
        // part. Its result can be empty, hence the assertion before it is dereferenced.
        const auto made = UbiquitousShortenerServiceCache::replay(CloudStore::Stored{stored, std::nullopt}, c_.changes);
        ASSERT_TRUE(made);
        // No change here touches the tags, so everything after the history list must come back
        // byte for byte.
        EXPECT_EQ(made->bytes,
                  "{\"history\":[" + c_.history.join(',') + R"(],"tags":[{"name":"work"}],"version" : 2})");
    }
}

TEST_F(UbiquitousCacheTest, WriteOverAValueThatIsNotAnObjectIsRefusedAndTheBytesStay) {
    // Well-formed JSON whose root is an array. The object with a history inside it must not be
    // picked out and used.
    const QByteArray unreadable = R"([{"history":[]}])";
    store.setData("abc-history", unreadable);
    auto cache = makeCache();
    // Drops whatever construction reported, so that the events counted below come from the refused
    // writes.
    recorder->events.clear();

    EXPECT_THROW(cache->setHistory({cachedLink("L1", 1)}), UnreadableCloudHistoryError);
    EXPECT_THROW(cache->setTags({Tag(std::nullopt, "work")}), UnreadableCloudHistoryError);
    // Written out instead of EXPECT_THROW because the exception's own fields are checked as well.
    try {
        cache->save();
        ADD_FAILURE() << "save() over an unreadable value must throw";
    } catch (const UnreadableCloudHistoryError &e) {
        EXPECT_EQ(e.key(), QStringLiteral("abc-history"));
        EXPECT_EQ(e.errorDescription(), QStringLiteral("service-cache.unreadable-history-error"));
        EXPECT_NE(e.localizedDescription(), e.errorDescription()) << "the key has a text";
    }
    EXPECT_EQ(store.data("abc-history"), unreadable);
    EXPECT_TRUE(cache->history().isEmpty()) << "a refused write changes nothing";
    // One event for each refused call: setHistory(), setTags() and save().
    EXPECT_EQ(recorder->events, QStringList({"service-cache", "service-cache", "service-cache"}));
    EXPECT_EQ(recorder->eventData.last().value("key"), QVariant("abc-history"));

    // Once the value is readable again (another machine rewrote it), writes
    // merge with it as usual.
    store.setData("abc-history", cacheRepresentation({cachedLink("R1", 1)}, {}));
    // No notice was sent, so this works only because a write reads the store afresh. The refused
    // L1 must not reappear: the result is L2 and the stored R1.
    cache->setHistory({cachedLink("L2", 2)});
    EXPECT_EQ(cachedIds(cache->history()), QStringList({"L2", "R1"}));
}

TEST_F(UbiquitousCacheTest, WriteMergesWithWhatIsStoredNow) {
    const Tag work(std::nullopt, "work");
    store.setData("abc-history", cacheRepresentation({cachedLink("B", 2)}, {work}));
    auto cache = makeCache();

    // Meanwhile another machine added links and a tag, and edited B; the
    // change notice has not arrived yet.
    const ShortLink theirB = cachedLink("B", 2, {Tag(std::nullopt, "theirs")});
    store.setData("abc-history",
                  cacheRepresentation({cachedLink("E", 5), cachedLink("C", 3), theirB, cachedLink("A", 1)},
                                      {Tag("W1", "work"), Tag(std::nullopt, "travel")}));

    // This machine adds D (day 4) and edits B.
    cache->setHistory({cachedLink("D", 4), cachedLink("B", 2, {work})});

    // Stored now are E, C, B, A from days 5, 3, 2, 1, and assigned are D and B from days 4 and 2.
    // Merged by date with B taken once, that gives E, D, C, B, A.
    const QStringList expected = {"E", "D", "C", "B", "A"};
    EXPECT_EQ(cachedIds(cache->history()), expected) << "interleaved newest first, nothing dropped";
    const QJsonObject stored = json::parse(*store.data("abc-history")).toObject();
    EXPECT_EQ(cachedIds(json::decode<QList<ShortLink>>(stored.value("history"))), expected);
    // Both tagged B: the tag added there stays beside ours.
    EXPECT_EQ(names(cache->history().at(3).tags()), QStringList({"theirs", "work"}));
    EXPECT_EQ(names(cache->tags()), QStringList({"work", "travel"})) << "tags merged by name";
    // No call here sets the tags. The "work" without an id is the one read at construction, and it
    // takes the place of the stored one with id "W1" rather than standing beside it.
    EXPECT_EQ(cache->tags().first(), work) << "the assigned tag wins for the same name";
    EXPECT_EQ(stored.value("tags").toArray().size(), 2);
}

// A link this cache read that another machine took out before the notice
// came: a write made meanwhile does not bring it back.
TEST_F(UbiquitousCacheTest, AWriteDoesNotBringBackALinkTakenOutElsewhereSinceItWasRead) {
    const struct {
        const char *name;
        std::function<void(UbiquitousShortenerServiceCache &)> write;
        QStringList stored;
    } cases[] = {
        {"a link added",
         [](UbiquitousShortenerServiceCache &cache) { cache.addLink(cachedLink("N", 4)); },
         {"N", "C", "A"}},
        {"the list assigned, with a link edited",
         [](UbiquitousShortenerServiceCache &cache) {
             // This copy still contains B, which the cache read and nobody here changed. Assigning
             // it back must not count as adding B, so the expected list is C, A.
             QList<ShortLink> history = cache.history();
             history.first().setTitle(QString("edited"));
             cache.setHistory(history);
         },
         {"C", "A"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store.setData("abc-history",
                      cacheRepresentation({cachedLink("C", 3), cachedLink("B", 2), cachedLink("A", 1)}, {}));
        auto cache = makeCache();
        // Another machine took B out; the change notice has not arrived yet.
        store.setData("abc-history", cacheRepresentation({cachedLink("C", 3), cachedLink("A", 1)}, {}));
        c.write(*cache);
        const QJsonObject stored = json::parse(*store.data("abc-history")).toObject();
        EXPECT_EQ(cachedIds(json::decode<QList<ShortLink>>(stored.value("history"))), c.stored);
        // Memory and store are both checked, since a B left in memory alone could be written back
        // by a later save.
        EXPECT_EQ(cachedIds(cache->history()), c.stored);
    }
}

// A link another machine edited since this cache read it keeps that edit
// when this one writes; an edit made here wins only in the fields it made.
TEST_F(UbiquitousCacheTest, AWriteKeepsTheFieldsAnotherMachineEditedSinceTheRead) {
    const Tag theirs(std::nullopt, "theirs");
    const struct {
        const char *name;
        std::function<void(UbiquitousShortenerServiceCache &)> write;
        std::optional<QString> title;
        // What the other machine set on C, expected wherever this side leaves the tags of C alone.
        // The case that tags C here overrides it and expects both tags.
        QStringList tags = {"theirs"};
    } cases[] = {
        {"a link added", [](UbiquitousShortenerServiceCache &cache) { cache.addLink(cachedLink("N", 4)); },
         std::nullopt},
        {"the list assigned, with the same link tagged here too",
         [](UbiquitousShortenerServiceCache &cache) {
             QList<ShortLink> history = cache.history();
             // The list assigned has no "theirs", but neither had the list that was read. The
             // missing tag is therefore no removal made here, and the result is "theirs", "ours".
             history.first().setTags({Tag(std::nullopt, "ours")});
             cache.setHistory(history);
         },
         std::nullopt,
         {"theirs", "ours"}},
        {"the list assigned, with the same link's title edited",
         [](UbiquitousShortenerServiceCache &cache) {
             QList<ShortLink> history = cache.history();
             // Edits the title alone, so the tag added elsewhere has to survive beside it: title
             // "ours", tags "theirs".
             history.first().setTitle(QString("ours"));
             cache.setHistory(history);
         },
         QString("ours")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store.setData("abc-history", cacheRepresentation({cachedLink("C", 3), cachedLink("A", 1)}, {}));
        // The cache must be built between the two setData() calls. What it reads here is the base
        // against which both sides' edits are told apart.
        auto cache = makeCache();
        // Another machine tagged C; the change notice has not arrived yet.
        store.setData("abc-history", cacheRepresentation({cachedLink("C", 3, {theirs}), cachedLink("A", 1)}, {}));
        c.write(*cache);
        const QJsonObject stored = json::parse(*store.data("abc-history")).toObject();
        // Runs the same checks on the bytes written and on the list in memory, as the two must
        // agree after a write.
        for (const QList<ShortLink> &history :
             {json::decode<QList<ShortLink>>(stored.value("history")), cache->history()}) {
            const auto found =
                std::find_if(history.cbegin(), history.cend(), [](const ShortLink &l) { return l.id() == "C"; });
            ASSERT_NE(found, history.cend());
            EXPECT_EQ(names(found->tags()), c.tags);
            EXPECT_EQ(found->title(), c.title);
        }
    }
}

TEST_F(UbiquitousCacheTest, MergeKeepsEachSidesOrderAndDropsStoredDuplicates) {
    // Stored side not sorted by date, with a repeated id: its order is kept,
    // the repeat dropped.
    store.setData("abc-history", cacheRepresentation({cachedLink("X", 1), cachedLink("Y", 9), cachedLink("X", 1)}, {}));
    auto cache = makeCache();
    // N is from day 5 and is compared with X, day 1, at the front of the stored list, so it goes
    // first; X and Y then follow in stored order. Sorting everything by date would have given Y,
    // N, X instead.
    cache->setHistory({cachedLink("N", 5)});
    EXPECT_EQ(cachedIds(cache->history()), QStringList({"N", "X", "Y"}));

    // Tag names are compared exactly.
    cache->setTags({Tag(std::nullopt, "Work")});
    // Replaces the stored "Work" with "work" without a notice, so the next assignment meets a
    // stored name that differs in case alone. Both must remain.
    store.setData("abc-history", cacheRepresentation(cache->history(), {Tag(std::nullopt, "work")}));
    cache->setTags({Tag(std::nullopt, "Work")});
    EXPECT_EQ(names(cache->tags()), QStringList({"Work", "work"}));
}

TEST_F(UbiquitousCacheTest, OutsideChangeOfTheKeyReloadsBothLists) {
    store.setData("abc-history", cacheRepresentation({cachedLink("L1", 1)}, {Tag(std::nullopt, "a")}));
    auto cache = makeCache();
    // Attached after construction, so the count below covers just the outside changes.
    QSignalSpy reloaded(cache.get(), &UbiquitousShortenerServiceCache::reloaded);

    // Each reason's number becomes the tag name, so every round brings a different list. With
    // equal lists, a notice that was ignored would go unnoticed.
    for (auto reason : {CloudStore::ChangeReason::ServerChange, CloudStore::ChangeReason::InitialSync,
                        CloudStore::ChangeReason::QuotaViolation, CloudStore::ChangeReason::AccountChange}) {
        // Only the tags changed elsewhere: both lists are replaced.
        const QList<Tag> tags = {Tag(std::nullopt, QString::number(int(reason)))};
        store.simulateExternalChange({{"abc-history", cacheRepresentation({cachedLink("L1", 1)}, tags)}}, reason);
        EXPECT_EQ(cache->tags(), tags);
    }
    EXPECT_EQ(reloaded.count(), 4);
    EXPECT_TRUE(store.keys() == QStringList({"abc-history"}));

    // A notice may name several keys; having the cache's own among them is enough for a reload.
    store.simulateExternalChange(
        {{"abc-history", cacheRepresentation({cachedLink("L9", 9)}, {})}, {"other", QByteArray("1")}});
    EXPECT_EQ(cachedIds(cache->history()), QStringList({"L9"}));
    EXPECT_TRUE(cache->tags().isEmpty());

    // The key no longer holds a value: both lists empty.
    store.simulateExternalChange({{"abc-history", std::nullopt}});
    EXPECT_TRUE(cache->history().isEmpty());
    EXPECT_TRUE(cache->tags().isEmpty());
    EXPECT_FALSE(store.data("abc-history").has_value()) << "a reload writes nothing";
}

TEST_F(UbiquitousCacheTest, OutsideChangeOfOtherKeysLeavesTheCacheAlone) {
    store.setData("abc-history", cacheRepresentation({cachedLink("L1", 1)}, {}));
    auto cache = makeCache();
    QSignalSpy reloaded(cache.get(), &UbiquitousShortenerServiceCache::reloaded);

    // Leaves an empty history in the store. If one of the notices below caused a reload by
    // mistake, L1 would vanish from memory and the test would fail.
    store.setData("abc-history", cacheRepresentation({}, {}));  // written here, no notice
    // Both keys are near misses, one letter off and the full key with something after it, so
    // comparing by prefix or loosely would fail here.
    store.simulateExternalChange({{"abd-history", QByteArray("{}")}, {"abc-history-old", QByteArray("{}")}});
    EXPECT_EQ(cachedIds(cache->history()), QStringList({"L1"}));
    EXPECT_EQ(reloaded.count(), 0);
}

TEST_F(UbiquitousCacheTest, OutsideChangeToAnUnreadableValueEmptiesAndReports) {
    store.setData("abc-history", cacheRepresentation({cachedLink("L1", 1)}, {}));
    auto cache = makeCache();
    store.simulateExternalChange({{"abc-history", QByteArray("[]")}});
    EXPECT_TRUE(cache->history().isEmpty());
    EXPECT_EQ(recorder->errors, 1);
    EXPECT_EQ(store.data("abc-history"), QByteArray("[]"));
    // Being emptied by a reload does not make the cache writable: the write looks at the stored
    // bytes again and refuses them.
    EXPECT_THROW(cache->setHistory({cachedLink("L2", 2)}), UnreadableCloudHistoryError);
}

TEST_F(UbiquitousCacheTest, TwoCachesOfOneIdBothFollowTheStoreAndAFreedOneIsNotCalled) {
    auto first = makeCache();
    auto second = makeCache();
    first->setHistory({cachedLink("L1", 1)});
    // The second cache was built before L1 was written and got no notice of it. It finds L1
    // because it merges with the store at the time of writing.
    second->setHistory({cachedLink("L2", 2)});
    EXPECT_EQ(cachedIds(second->history()), QStringList({"L2", "L1"})) << "the second write keeps the first one's link";

    // Has to come before the notice below, which would otherwise reach a living object and prove
    // nothing about a freed one.
    first.reset();
    store.simulateExternalChange({{"abc-history", cacheRepresentation({cachedLink("L3", 3)}, {})}});
    EXPECT_EQ(cachedIds(second->history()), QStringList({"L3"}));
}

TEST_F(UbiquitousCacheTest, RemovingLinksTakesThemOutOfWhatIsStoredNowAndKeepsTheRest) {
    const Tag work(std::nullopt, "work");
    store.setData("abc-history", cacheRepresentation({cachedLink("B", 2), cachedLink("A", 1)}, {work}));
    auto cache = makeCache();
    // Another machine added C meanwhile; its notice has not arrived.
    store.setData("abc-history",
                  cacheRepresentation({cachedLink("C", 3), cachedLink("B", 2), cachedLink("A", 1)}, {work}));

    // The second URL matches no stored link and is passed over without an error. The removal
    // applies to the list stored now, so C, which this cache has not yet seen, is kept.
    cache->removeLinks({cachedLink("B", 2).shortURLText(), "https://short.test/unknown"});

    EXPECT_EQ(cachedIds(cache->history()), QStringList({"C", "A"}));
    const QJsonObject stored = json::parse(*store.data("abc-history")).toObject();
    EXPECT_EQ(cachedIds(json::decode<QList<ShortLink>>(stored.value("history"))), QStringList({"C", "A"}));
    EXPECT_EQ(names(cache->tags()), QStringList{"work"});

    // Over an unreadable value nothing is removed and the bytes stay.
    const QByteArray unreadable = R"("from a newer version")";
    store.setData("abc-history", unreadable);
    EXPECT_THROW(cache->removeLinks({cachedLink("A", 1).shortURLText()}), UnreadableCloudHistoryError);
    EXPECT_EQ(store.data("abc-history"), unreadable);
}

TEST_F(UbiquitousCacheTest, LargeValueIsReadOnAWorkerThreadWhenAskedTo) {
    QList<ShortLink> many;
    // The days run from 1 to 28 and start over, so dates are valid but not sorted. Comparing with
    // this list later also shows that reading does not reorder links.
    for (int i = 0; i < 400; ++i) many << cachedLink(QStringLiteral("L%1").arg(i), 1 + i % 28);
    store.setData("abc-history", cacheRepresentation(many, {Tag(std::nullopt, "work")}));
    // The value must be large enough for reading on a worker thread; if the links ever encode
    // smaller, this stops the test here instead of letting the checks below fail for an unclear
    // reason.
    ASSERT_GE(store.data("abc-history")->size(), 64 * 1024);
    using Reading = UbiquitousShortenerServiceCache::Reading;
    auto inBackground = [this] {
        return std::make_unique<UbiquitousShortenerServiceCache>("abc", store, nullptr, Reading::large);
    };

    EXPECT_EQ(makeCache()->history().size(), 400) << "read in the constructor unless asked otherwise";

    auto cache = inBackground();
    EXPECT_TRUE(cache->isReading());
    // Attaching the spy after construction misses nothing, because the lists are announced from
    // the event loop, which first runs in wait() below.
    QSignalSpy reloaded(cache.get(), &UbiquitousShortenerServiceCache::reloaded);
    ASSERT_TRUE(reloaded.wait(tessa::test::scaledWait(5000)));
    EXPECT_FALSE(cache->isReading());
    EXPECT_EQ(cache->history(), many);
    EXPECT_EQ(names(cache->tags()), QStringList{"work"});

    // A reader that comes first waits for the worker; the lists are still
    // announced, from the event loop.
    auto early = inBackground();
    QSignalSpy earlyReloaded(early.get(), &UbiquitousShortenerServiceCache::reloaded);
    EXPECT_EQ(early->history().size(), 400);
    // history() waited for the worker without running the event loop, so the signal is still to
    // come. Code that connects after its first read still hears of it.
    EXPECT_EQ(earlyReloaded.count(), 0);
    EXPECT_TRUE(earlyReloaded.wait(tessa::test::scaledWait(5000)));

    // A write that comes first merges with all that is stored.
    auto writer = inBackground();
    // The assigned list holds one link while the 400 stored ones may still be in reading. 401
    // shows that the write neither replaced them nor merged with an empty list.
    writer->setHistory({cachedLink("N", 30)});
    EXPECT_EQ(writer->history().size(), 401);

    // A cache gone before its worker is done is never called.
    inBackground().reset();
    // First lets the worker finish, then delivers whatever it queued. Without both steps the test
    // could end before a late call to the destroyed cache had a chance to happen.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder->errors, 0);
}

TEST_F(UbiquitousCacheTest, AStoreStillLoadingIsReadOnceItHasAndAWriteMeanwhileKeepsWhatItHolds) {
    using Reading = UbiquitousShortenerServiceCache::Reading;
    for (const int count : {3, 400}) {  // a small value and one read on a worker thread
        SCOPED_TRACE(count);
        QList<ShortLink> stored;
        for (int i = 0; i < count; ++i) stored << cachedLink(QStringLiteral("L%1").arg(i), 1 + i % 28);
        store.setData("abc-history", cacheRepresentation(stored, {Tag(std::nullopt, "work")}));

        // Comes after setData(), so the value is in place but the store counts as not loaded until
        // finishLoading() or until something needs it.
        store.beginLoading();
        UbiquitousShortenerServiceCache cache("abc", store, nullptr, Reading::large);
        EXPECT_FALSE(store.isLoaded()) << "nothing read while the app starts";
        EXPECT_TRUE(cache.isReading());
        QSignalSpy reloaded(&cache, &UbiquitousShortenerServiceCache::reloaded);
        store.finishLoading();
        // The signal may already have come inside finishLoading(), and waiting for a second one
        // would time out. The count is therefore looked at first, and the event loop runs just
        // when the signal is still due.
        ASSERT_TRUE(reloaded.size() == 1 || reloaded.wait(tessa::test::scaledWait(5000)));
        EXPECT_FALSE(cache.isReading());
        EXPECT_EQ(cache.history(), stored);
        EXPECT_EQ(names(cache.tags()), QStringList{"work"});

        // A write before the store has loaded waits for it and merges.
        store.beginLoading();
        UbiquitousShortenerServiceCache writer("abc", store, nullptr, Reading::large);
        // finishLoading() is not called this time; the write itself has to get the stored links,
        // or it would replace them with N alone.
        writer.setHistory({cachedLink("N", 30)});
        EXPECT_EQ(writer.history().size(), count + 1);
        // A new cache with the default reading takes its list from the store in its constructor,
        // so this checks what was written and not what the writer holds in memory.
        UbiquitousShortenerServiceCache reread("abc", store);
        EXPECT_EQ(reread.history().size(), count + 1);
        EXPECT_EQ(reread.history().first().id(), "N");
        // Clears work left over from this round, so that nothing from the small value's caches
        // runs during the round with 400 links and late errors are counted below.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(recorder->errors, 0);
}
