// How a file from outside meets the values shown and the changes kept here:
// the merge on its own, values in and values out.
#include "platform/cloud/store_merge.h"
#include "platform/storage/journal_keys.h"
#include "platform/storage/watched_json_file.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <utility>

using namespace tessa::platform;
using namespace tessa::platform::store_merge;

namespace {

QByteArray mergeList(const QStringList &items) {
    return QJsonDocument(QJsonArray::fromStringList(items)).toJson(QJsonDocument::Compact);
}

QStringList mergeItems(const QByteArray &bytes) {
    QStringList out;
    for (const QJsonValue &item : QJsonDocument::fromJson(bytes).array()) out << item.toString();
    return out;
}

// Adds the items of its changes in front, as a new link is added; one the
// value holds changes nothing.
const bool mergeAddingRegistered = [] {
    CloudStore::registerReplay("merge-test-adding",
                               [](const std::optional<CloudStore::Stored> &stored,
                                  const QList<QJsonValue> &added) -> std::optional<CloudStore::Stored> {
                                   QStringList now = stored ? mergeItems(stored->bytes) : QStringList();
                                   bool made = false;
                                   for (const QJsonValue &item : added) {
                                       if (now.contains(item.toString())) continue;
                                       now.prepend(item.toString());
                                       made = true;
                                   }
                                   if (!made) return std::nullopt;
                                   return CloudStore::Stored{mergeList(now), true};
                               });
    return true;
}();

// Adds ("+x") or takes out ("-x") items, as links are. As the history's
// replay does, a value that shows what a later change of the run added
// holds the changes before it.
const bool listingRegistered = [] {
    CloudStore::registerReplay("merge-test-listing",
                               [](const std::optional<CloudStore::Stored> &stored,
                                  const QList<QJsonValue> &changes) -> std::optional<CloudStore::Stored> {
                                   QStringList now = stored ? mergeItems(stored->bytes) : QStringList();
                                   qsizetype from = 0;
                                   for (qsizetype i = changes.size() - 1; i >= 0 && from == 0; --i) {
                                       const QString change = changes.at(i).toString();
                                       if (change.startsWith('+') && now.contains(change.mid(1))) from = i + 1;
                                   }
                                   bool made = false;
                                   for (qsizetype i = from; i < changes.size(); ++i) {
                                       const QString change = changes.at(i).toString(), item = change.mid(1);
                                       if (change.startsWith('+') && !now.contains(item)) {
                                           now.prepend(item);
                                           made = true;
                                       } else if (change.startsWith('-') && now.removeAll(item) > 0) {
                                           made = true;
                                       }
                                   }
                                   if (!made) return std::nullopt;
                                   return CloudStore::Stored{mergeList(now), true};
                               });
    return true;
}();

// A change of ours kept here: `item` added by writer `by` as its change `n`.
QJsonObject added(const QString &item, const QString &by, qint64 n) {
    return {{journal_keys::kind, "merge-test-adding"},
            {journal_keys::change, item},
            {journal_keys::writer, by},
            {journal_keys::sequence, n}};
}

// Values as the store holds them: each key's list, and its writes record.
QHash<QString, Value> shownWith(const QHash<QString, QStringList> &lists, const QJsonObject &writes = {}) {
    QHash<QString, Value> values;
    for (auto it = lists.constBegin(); it != lists.constEnd(); ++it) values.insert(it.key(), Value::of(mergeList(*it)));
    if (!writes.isEmpty()) values.insert(writesKey, Value::of(QJsonDocument(writes).toJson(QJsonDocument::Compact)));
    return values;
}

// A file from outside as it is read.
QJsonObject mergeFileWith(const QHash<QString, QStringList> &lists, const QJsonObject &writes = {}) {
    QJsonObject contents;
    for (auto it = lists.constBegin(); it != lists.constEnd(); ++it)
        contents.insert(it.key(), encodeStoredData(mergeList(*it)));
    if (!writes.isEmpty())
        contents.insert(writesKey, encodeStoredData(QJsonDocument(writes).toJson(QJsonDocument::Compact)));
    return contents;
}

QJsonObject holding(const QString &writer, qint64 n) { return {{writer, QJsonObject{{"n", n}, {"at", 1}}}}; }

QSet<QString> embeddedOf(const QHash<QString, Value> &values) {
    QSet<QString> keys;
    for (auto it = values.keyBegin(); it != values.keyEnd(); ++it) keys.insert(*it);
    return keys;
}

}  // namespace

TEST(StoreMerge, AFileFromOutsideIsMergedWithWhatIsShownAndTheChangesKeptHere) {
    const struct {
        const char *name;
        QHash<QString, QStringList> shown;
        QJsonObject shownWrites;
        QHash<QString, QStringList> file;
        QJsonObject fileWrites;
        QSet<QString> setHere;
        QHash<QString, QList<QJsonObject>> kept;
        bool seenBefore = false;
        // What comes of it.
        QHash<QString, QStringList> merged;
        QStringList changed;    // told as changed from what was shown
        QStringList madeAgain;  // written back
        QSet<QString> held;
    } cases[] = {
        // clang-format off
        {.name = "another machine's link is taken",
         .shown = {{"h", {"a"}}}, .file = {{"h", {"b", "a"}}},
         .merged = {{"h", {"b", "a"}}}, .changed = {"h"}},
        {.name = "a value set here and not written wins",
         .shown = {{"h", {"mine"}}}, .file = {{"h", {"theirs"}}}, .setHere = {"h"},
         .merged = {{"h", {"mine"}}}},
        {.name = "a copy from before our link gets it made again",
         .shown = {{"h", {"n", "a"}}}, .shownWrites = holding("us", 1),
         .file = {{"h", {"a"}}},
         .kept = {{"h", {added("n", "us", 1)}}},
         .merged = {{"h", {"n", "a"}}}, .madeAgain = {"h"}},
        {.name = "a newer file without our link gets it made again on its own",
         .shown = {{"h", {"n", "a"}}}, .shownWrites = holding("us", 1),
         .file = {{"h", {"b", "a"}}}, .fileWrites = holding("them", 4),
         .kept = {{"h", {added("n", "us", 1)}}},
         .merged = {{"h", {"n", "b", "a"}}}, .changed = {"h"}, .madeAgain = {"h"}},
        {.name = "a file that holds our link and lacks it had it deleted elsewhere",
         .shown = {{"h", {"n", "a"}}}, .shownWrites = holding("us", 1),
         .file = {{"h", {"a"}}}, .fileWrites = holding("us", 1),
         .kept = {{"h", {added("n", "us", 1)}}},
         .merged = {{"h", {"a"}}}, .changed = {"h"}, .held = {"h"}},
        {.name = "a file that holds our link and has it settles it",
         .shown = {{"h", {"n", "a"}}}, .shownWrites = holding("us", 1),
         .file = {{"h", {"n", "b", "a"}}}, .fileWrites = holding("us", 1),
         .kept = {{"h", {added("n", "us", 1)}}},
         .merged = {{"h", {"n", "b", "a"}}}, .changed = {"h"}, .held = {"h"}},
        {.name = "a key removed elsewhere goes",
         .shown = {{"h", {"a"}}, {"t", {"x"}}}, .file = {{"h", {"a"}}},
         .merged = {{"h", {"a"}}}, .changed = {"t"}},
        {.name = "an older copy seen before changes nothing and is written over",
         .shown = {{"h", {"n", "b", "a"}}}, .shownWrites = holding("them", 4),
         .file = {{"h", {"a"}}}, .fileWrites = holding("them", 3), .seenBefore = true,
         .merged = {{"h", {"n", "b", "a"}}}, .madeAgain = {"h"}},
        {.name = "a file apart from what is shown keeps a key only this side holds",
         .shown = {{"h", {"a"}}, {"t", {"x"}}}, .shownWrites = holding("us", 2),
         .file = {{"h", {"b", "a"}}}, .fileWrites = holding("them", 1),
         .merged = {{"h", {"b", "a"}}, {"t", {"x"}}}, .changed = {"h"}, .madeAgain = {"t"}},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QHash<QString, Value> shown = shownWith(c.shown, c.shownWrites);
        const QJsonObject contents = mergeFileWith(c.file, c.fileWrites);
        QList<KeptChanges::Record> records;
        quint64 number = 0;
        for (auto it = c.kept.constBegin(); it != c.kept.constEnd(); ++it)
            for (const QJsonObject &entry : *it) records.append({++number, it.key(), entry, 1, true});
        const Merged merged = mergeOutside(shown, embeddedOf(shown), contents, c.setHere, c.kept, true,
                                           seenBy(contents, c.seenBefore, shown, records), 1);
        QHash<QString, QStringList> values;
        for (auto it = merged.values.constBegin(); it != merged.values.constEnd(); ++it)
            if (it.key() != writesKey) values.insert(it.key(), mergeItems(it->unpack()));
        EXPECT_EQ(values, c.merged);
        QStringList changed = merged.changed, madeAgain = merged.madeAgain;
        changed.removeAll(writesKey);
        madeAgain.removeAll(writesKey);
        changed.sort();
        madeAgain.sort();
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(madeAgain, c.madeAgain);
        EXPECT_EQ(merged.held, c.held);
    }
}

// Each writer's place in the writes record only moves on, and a writer not
// heard of for months goes.
TEST(StoreMerge, TheWritesRecordKeepsEachWritersFurthestPlace) {
    QHash<QString, Value> values = shownWith({}, holding("them", 4));
    QSet<QString> embedded;
    constexpr qint64 now = qint64(200) * 24 * 3600 * 1000;
    noteWrites(values, embedded, {{"us", 2}, {"them", 3}}, now);
    QHash<QString, qint64> held = heldIn(values);
    EXPECT_EQ(held.value("us"), 2);
    EXPECT_EQ(held.value("them"), 0) << "written 200 days ago: forgotten once the record changes";
    noteWrites(values, embedded, {{"us", 1}, {"them", 5}}, now + 1);
    held = heldIn(values);
    EXPECT_EQ(held.value("us"), 2);
    EXPECT_EQ(held.value("them"), 5);
    EXPECT_TRUE(embedded.contains(writesKey));
}

// Past its bound the writes record lets go the writers heard of longest
// ago, one dated ahead before any real one, never those this write holds;
// one dated ahead that stays keeps its date. A file whose only news is a
// writer this side may have let go is joined, not taken as the newer.
TEST(StoreMerge, TheWritesRecordIsBoundedAndAWriterLetGoMakesNoFileLookNewer) {
    constexpr qint64 kDay = qint64(24) * 3600 * 1000;
    constexpr qint64 now = 1000 * kDay;
    const auto writer = [](qint64 n, qint64 at) { return QJsonObject{{"n", n}, {"at", at}}; };
    QJsonObject writes{{"us", writer(1, now - 80 * kDay)}, {"ahead", writer(1, now + 365 * kDay)}};
    for (int i = 0; i < 1500; ++i) writes.insert(QString("w%1").arg(i, 4, 10, QChar('0')), writer(1, now - 2000 + i));
    QHash<QString, Value> values = shownWith({{"h", {"a"}}}, writes);
    QSet<QString> embedded;
    noteWrites(values, embedded, {{"us", 2}}, now);
    const QHash<QString, qint64> held = heldIn(values);
    EXPECT_EQ(held.size(), 1000);
    EXPECT_EQ(held.value("us"), 2);
    EXPECT_FALSE(held.contains("ahead")) << "dated ahead, it outranks no real writer";
    EXPECT_TRUE(held.contains("w0501"));
    EXPECT_FALSE(held.contains("w0500"));

    const auto seen = [&](const QString &news, qint64 at) {
        QJsonObject theirs = QJsonDocument::fromJson(values.value(writesKey).unpack()).object();
        theirs.insert(news, writer(1, at));
        return seenBy(mergeFileWith({{"h", {"b", "a"}}}, theirs), false, values, {});
    };
    EXPECT_EQ(seen("w0000", now - 2000), Seen::apart) << "a writer let go here";
    EXPECT_EQ(seen("new", now + 1), Seen::more) << "a writer first heard of after any let go";

    QHash<QString, Value> few = shownWith({}, {{"us", writer(1, now)}, {"soon", writer(3, now + 365 * kDay)}});
    noteWrites(few, embedded, {{"us", 2}}, now + 1);
    const QJsonObject kept = QJsonDocument::fromJson(few.value(writesKey).unpack()).object();
    EXPECT_EQ(kept.value("soon").toObject().value("n").toInteger(), 3);
    EXPECT_EQ(kept.value("soon").toObject().value("at").toInteger(), now + 365 * kDay)
        << "no side moves a date: one behind would write the record apart from the others";
}

// After a write's updates ran: a change whose update made nothing, as a
// newer one would hold it, is made again where that newer one did not run
// in the write, so that the write holds every change it says it holds.
TEST(StoreMerge, AWriteMakesAgainTheChangesItsUpdatesLeftToANewerOneThatDidNotRun) {
    struct Kept {
        QString change;    // "+x" adds x, "-x" takes it out
        qsizetype update;  // its place among the write's updates
        bool waiting = false;
    };
    const struct {
        const char *name;
        QStringList value;  // after the updates ran
        qint64 fileHolds = 0;
        QList<Kept> kept;
        qsizetype lastMade;  // the last update that made something
        QStringList made;
        QSet<quint64> held;
    } cases[] = {
        // clang-format off
        {.name = "a link left to a newer one, when only a removal ran after it",
         .value = {"a"}, .kept = {{"+n", 0}, {"-x", 1}}, .lastMade = 1,
         .made = {"n", "a"}, .held = {1, 2}},
        {.name = "a newer link shown does not stand for an older one",
         .value = {"m", "a"}, .kept = {{"+n", 0}, {"+m", 1}}, .lastMade = 1,
         .made = {"n", "m", "a"}, .held = {1, 2}},
        {.name = "a link taken out again after it stays out",
         .value = {"a"}, .kept = {{"+n", 0}, {"-n", 1}}, .lastMade = 1,
         .made = {"a"}, .held = {1, 2}},
        {.name = "one waiting since an earlier write",
         .value = {"a"}, .kept = {{"+n", 0, true}, {"-x", 0}}, .lastMade = 0,
         .made = {"n", "a"}, .held = {1, 2}},
        {.name = "one the file says it holds is not made again",
         .value = {"a"}, .fileHolds = 1, .kept = {{"+n", 0}, {"-x", 1}}, .lastMade = 1,
         .made = {"a"}, .held = {1, 2}},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QHash<QString, Value> values =
            shownWith({{"h", c.value}}, c.fileHolds ? holding("us", c.fileHolds) : QJsonObject());
        QSet<QString> embedded = embeddedOf(values);
        QList<KeptChanges::Record> records;
        for (const Kept &kept : c.kept) {
            const quint64 n = quint64(records.size() + 1);
            KeptChanges::Record record{n,
                                       "h",
                                       {{journal_keys::kind, "merge-test-listing"},
                                        {journal_keys::change, kept.change},
                                        {journal_keys::writer, "us"},
                                        {journal_keys::sequence, qint64(n)}},
                                       1,
                                       false};
            record.update = kept.update;
            record.waiting = kept.waiting;
            records.append(record);
        }
        QStringList madeAgain;
        const QSet<quint64> held =
            makeUpdatedAgain(values, embedded, records, records.size(), {{"h", c.lastMade}}, heldIn(values), madeAgain);
        EXPECT_EQ(mergeItems(values.value("h").unpack()), c.made);
        EXPECT_EQ(madeAgain, c.made == c.value ? QStringList() : QStringList{"h"});
        EXPECT_EQ(held, c.held);
    }
}

namespace {

constexpr qint64 kDay = qint64(24) * 3600 * 1000;
const QString joinedKey = "merge-test-joined";

// Values of `joinedKey` joined as lists: ours, then what only theirs holds;
// taken out by item.
const bool joinRegistered = [] {
    CloudStore::registerJoin(
        "merge-test-joined",
        {.holds = [](const QString &key) { return key == joinedKey; },
         .join = [](const std::optional<CloudStore::Stored> &ours, const std::optional<CloudStore::Stored> &theirs,
                    const CloudStore::Newer &) -> std::optional<CloudStore::Stored> {
             if (!ours && !theirs) return std::nullopt;
             QStringList joined = ours ? mergeItems(ours->bytes) : QStringList();
             for (const QString &item : theirs ? mergeItems(theirs->bytes) : QStringList())
                 if (!joined.contains(item)) joined << item;
             return CloudStore::Stored{mergeList(joined), true};
         },
         .takeOut = [](const CloudStore::Stored &value,
                       const QSet<QString> &names) -> std::optional<CloudStore::Stored> {
             QStringList now = mergeItems(value.bytes);
             if (now.removeIf([&](const QString &item) { return names.contains(item); }) == 0) return std::nullopt;
             return CloudStore::Stored{mergeList(now), true};
         },
         .removals = {},
         .edits = {}});
    return true;
}();

QByteArray compactObject(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QJsonObject recordIn(const Merged &merged, const QString &key) {
    return QJsonDocument::fromJson(merged.values.value(key).unpack()).object();
}

}  // namespace

// Two machines apart each took out entries of a joined key; whatever either
// recorded goes from the join, by name alone, and the records of both stay.
TEST(StoreMerge, EveryRemovalEitherSideRecordedTakesItsEntryOutOfTheJoin) {
    constexpr qint64 now = 400 * kDay;
    QHash<QString, Value> shown = shownWith({{joinedKey, {"a", "mine", "gone-there"}}}, holding("us", 2));
    shown.insert(removedKey, Value::of(compactObject({{joinedKey, QJsonObject{{"gone-here", now - kDay}}}})));
    QJsonObject file = mergeFileWith({{joinedKey, {"a", "gone-here", "theirs"}}}, holding("them", 3));
    // Taken out there by a clock ahead of ours: no date makes it stay.
    file.insert(removedKey, encodeStoredData(compactObject({{joinedKey, QJsonObject{{"gone-there", now + kDay}}}})));
    const Merged merged =
        mergeOutside(shown, embeddedOf(shown), file, {}, {}, true, seenBy(file, false, shown, {}), now);
    EXPECT_EQ(mergeItems(merged.values.value(joinedKey).unpack()), QStringList({"a", "mine", "theirs"}));
    EXPECT_EQ(recordIn(merged, removedKey).value(joinedKey).toObject().keys(),
              QStringList({"gone-here", "gone-there"}));
    EXPECT_TRUE(merged.madeAgain.contains(joinedKey)) << "the join is written back";
}

// The records of what was taken out and changed are written in one pass,
// as the compact JSON they read as; kept only for the keys joined, each
// entry a year from its date, which no merge moves (one ahead of the clock
// counts as now until it comes); a removal or change noted here is dated
// no earlier than the newest write the values record.
TEST(StoreMerge, TheRecordsAreKeptForTheKeysJoinedAYearFromTheirDatesAndReadAsWritten) {
    constexpr qint64 now = 400 * kDay;
    QByteArray many = "{\"" + joinedKey.toUtf8() + "\":{";
    for (qsizetype i = 0; i < 1000; ++i)
        many += (i ? ",\"n" : "\"n") + QByteArray::number(i) + "\":" + QByteArray::number(now - i * 1000);
    many += "},\"other\":{\"x\":" + QByteArray::number(now) + "}}";
    QHash<QString, Value> shown = shownWith({}, holding("us", 1));
    shown.insert(removedKey,
                 Value::of(compactObject({{joinedKey, QJsonObject{{"oldest", now - 10 * kDay},
                                                                  {"quote\"d", now - 1000},
                                                                  {QString::fromUtf8("caf\u00e9"), now - 1000},
                                                                  {"expired", now - 366 * kDay},
                                                                  {"ahead", now + 30 * kDay}}},
                                          {"other", QJsonObject{{"y", now}}}})));
    const QJsonObject title = {{"title", QJsonObject{{"by", "us"}, {"n", 1}, {"at", now + kDay}}}};
    shown.insert(editedKey, Value::of(compactObject({{joinedKey, QJsonObject{{"n1", title}, {"e", title}}},
                                                     {"other", QJsonObject{{"e", title}}}})));
    QJsonObject file = mergeFileWith({}, holding("them", 1));
    file.insert(removedKey, encodeStoredData(many));
    const Merged merged = mergeOutside(shown, embeddedOf(shown), file, {}, {}, true, Seen::apart, now);

    for (const QString &key : {removedKey, editedKey}) {
        SCOPED_TRACE(key.toStdString());
        const QByteArray text = merged.values.value(key).unpack();
        EXPECT_EQ(text, QJsonDocument::fromJson(text).toJson(QJsonDocument::Compact));
        EXPECT_TRUE(merged.embedded.contains(key));
        EXPECT_EQ(recordIn(merged, key).keys(), QStringList{joinedKey}) << "a key no join reads is not kept";
    }
    const QJsonObject ofKey = recordIn(merged, removedKey).value(joinedKey).toObject();
    EXPECT_EQ(ofKey.size(), 1000 + 4);
    EXPECT_TRUE(ofKey.contains("n0") && ofKey.contains("quote\"d") && ofKey.contains(QString::fromUtf8("caf\u00e9")) &&
                ofKey.contains("oldest"));
    EXPECT_FALSE(ofKey.contains("expired"));
    EXPECT_EQ(ofKey.value("ahead").toInteger(), now + 30 * kDay);
    // A stamp of an entry taken out goes, whatever its time; one ahead of
    // the clock keeps its date.
    const QJsonObject edited = recordIn(merged, editedKey).value(joinedKey).toObject();
    EXPECT_EQ(edited.keys(), QStringList{"e"});
    EXPECT_EQ(edited.value("e").toObject().value("title").toObject().value("at").toInteger(), now + kDay);

    // A year on from what was ahead, all is gone.
    const Merged later = mergeOutside(merged.values, merged.embedded, mergeFileWith({}, holding("them", 2)), {}, {},
                                      true, Seen::apart, now + 400 * kDay);
    EXPECT_FALSE(later.values.contains(removedKey)) << qPrintable(later.values.value(removedKey).unpack());
    EXPECT_FALSE(later.values.contains(editedKey)) << qPrintable(later.values.value(editedKey).unpack());

    // Noted here: no later than the clock, no earlier than the newest write
    // recorded (by a machine whose clock is right, where this one's is
    // behind).
    const auto notedAt = [&](const QJsonObject &writes, qint64 at) {
        QHash<QString, Value> values = shownWith({}, writes);
        QSet<QString> embedded;
        noteRemoved(values, embedded, joinedKey, {"x"}, at, now);
        noteEdited(values, embedded, joinedKey, {{"y", {"title"}}}, "us", 2, at, now);
        const qint64 removedAt = QJsonDocument::fromJson(values.value(removedKey).unpack())
                                     .object()
                                     .value(joinedKey)
                                     .toObject()
                                     .value("x")
                                     .toInteger();
        const qint64 editedAt = QJsonDocument::fromJson(values.value(editedKey).unpack())
                                    .object()
                                    .value(joinedKey)
                                    .toObject()
                                    .value("y")
                                    .toObject()
                                    .value("title")
                                    .toObject()
                                    .value("at")
                                    .toInteger();
        EXPECT_EQ(removedAt, editedAt);
        return removedAt;
    };
    EXPECT_EQ(notedAt(holding("us", 1), now + kDay), now);
    EXPECT_EQ(notedAt({{"us", QJsonObject{{"n", 1}, {"at", now - kDay}}},
                       {"right", QJsonObject{{"n", 3}, {"at", now + 400 * kDay}}}},
                      now),
              now + 400 * kDay);
}

// Of each key the record keeps whole changes, the latest first, within its
// bound: a change that would pass it goes whole, never cut by name; dates
// ahead of the clock rank after every one that came, so that they push out
// none of them. Only one change larger than the bound alone is cut.
TEST(StoreMerge, ARecordsBoundKeepsWholeChangesAndRanksDatesAheadLast) {
    constexpr qint64 now = 400 * kDay;
    struct Change {
        const char *prefix;
        qsizetype entries;
        qint64 at;
        qsizetype kept;
    };
    const struct {
        const char *name;
        QList<Change> changes;
    } cases[] = {
        {"a claim of 50,000 in chunks of 1,000, beside a year of removals by hand",
         {{"claim", 50000, -1, 50000}, {"byhand", 20000, now - 200 * kDay, 20000}}},
        {"a change that would pass the bound goes whole",
         {{"new", removalsKeptPerKey - 1, now - kDay, removalsKeptPerKey - 1}, {"older", 2, now - 2 * kDay, 0}}},
        {"dates ahead rank after those that came",
         {{"ahead", removalsKeptPerKey, now + 365 * kDay, 0}, {"real", 100, now - 30 * kDay, 100}}},
        {"one change larger than the bound alone", {{"huge", removalsKeptPerKey + 5, now - kDay, removalsKeptPerKey}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Written as text: built member by member it would take seconds.
        QByteArray text = "{\"" + joinedKey.toUtf8() + "\":{";
        bool first = true;
        for (const Change &change : c.changes)
            for (qsizetype i = 0; i < change.entries; ++i) {
                // A claim's chunks are changes of their own, a second apart.
                const qint64 at = change.at >= 0 ? change.at : now - kDay + (i / 1000) * 1000;
                text += (std::exchange(first, false) ? "\"" : ",\"") + QByteArray(change.prefix) +
                        QByteArray::number(i) + "\":" + QByteArray::number(at);
            }
        text += "}}";
        QJsonObject file = mergeFileWith({}, holding("them", 1));
        file.insert(removedKey, encodeStoredData(text));
        // The file as parsed whole, and as read member by member from its
        // text (a file from outside): the record is read from each alike.
        QHash<QString, Value> read;
        QSet<QString> readEmbedded;
        for (auto it = file.constBegin(); it != file.constEnd(); ++it) {
            read.insert(it.key(), Value{*decodeStoredData(it.value()), false});
            if (isEmbeddedData(it.value())) readEmbedded.insert(it.key());
        }
        const QHash<QString, Value> shown = shownWith({}, holding("us", 1));
        for (const bool members : {false, true}) {
            SCOPED_TRACE(members ? "read member by member" : "parsed whole");
            const Merged merged =
                members ? mergeOutside(shown, embeddedOf(shown), read, readEmbedded, {}, {}, {}, true, Seen::apart, now)
                        : mergeOutside(shown, embeddedOf(shown), file, {}, {}, true, Seen::apart, now);
            const QJsonObject ofKey = recordIn(merged, removedKey).value(joinedKey).toObject();
            for (const Change &change : c.changes) {
                qsizetype kept = 0;
                for (auto it = ofKey.constBegin(); it != ofKey.constEnd(); ++it)
                    kept += it.key().startsWith(change.prefix);
                EXPECT_EQ(kept, change.kept) << change.prefix;
            }
        }
    }
}

namespace {

QJsonObject stamp(const QString &by, qint64 n, qint64 at) { return {{"by", by}, {"n", n}, {"at", at}}; }

// Keys of many histories, each joined as joinedKey is.
const QString manyKeys = "merge-test-many-";
const bool manyRegistered = [] {
    CloudStore::Join join = *CloudStore::joinForKind("merge-test-joined");
    join.holds = [](const QString &key) { return key.startsWith(manyKeys); };
    CloudStore::registerJoin("merge-test-many", join);
    return true;
}();

// The bound of the records in all, lowered while it lives.
struct InAllLowered {
    InAllLowered(qsizetype entries, qsizetype bytes) : was(recordsInAll()) { recordsInAll() = {entries, bytes}; }
    ~InAllLowered() { recordsInAll() = was; }
    RecordsInAll was;
};

}  // namespace

// A file may name any number of joined keys: of all of them together the
// records keep the latest whole changes within their bound in all, as of
// one key; dates ahead rank last, and a change at one time in several keys
// goes whole.
TEST(StoreMerge, TheRecordsOfManyKeysAreBoundInAll) {
    constexpr qint64 now = 400 * kDay;
    struct Change {
        const char *key;
        qsizetype entries;
        qint64 at;
        qsizetype kept;
        qsizetype nameSize = 4;
    };
    const struct {
        const char *name;
        qsizetype entries, bytes;  // the bound in all
        QList<Change> changes;
    } cases[] = {
        {"keys each within their own bound",
         10,
         1 << 20,
         {{"a", 4, now - kDay, 4},
          {"b", 4, now - 2 * kDay, 4},
          {"c", 4, now - 3 * kDay, 0},
          {"d", 1, now - 4 * kDay, 0}}},
        {"dates ahead rank after those that came",
         10,
         1 << 20,
         {{"ahead", 8, now + 300 * kDay, 0}, {"real", 4, now - 30 * kDay, 4}}},
        {"one change in several keys goes whole",
         10,
         1 << 20,
         {{"a", 4, now - kDay, 4}, {"b", 4, now - 2 * kDay, 0}, {"c", 4, now - 2 * kDay, 0}}},
        {"by bytes", 1000, 3000, {{"long", 2, now - kDay, 2, 1000}, {"longer", 2, now - 2 * kDay, 0, 1000}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const InAllLowered lowered(c.entries, c.bytes);
        QJsonObject removed, edited;
        for (const Change &change : c.changes)
            for (qsizetype i = 0; i < change.entries; ++i) {
                const QString key = manyKeys + change.key;
                const QString name = QString::number(i).leftJustified(change.nameSize, u'.');
                QJsonObject ofKey = removed.value(key).toObject();
                ofKey.insert(name, change.at);
                removed.insert(key, ofKey);
                QJsonObject editsOfKey = edited.value(key).toObject();
                editsOfKey.insert("e" + name, QJsonObject{{"title", stamp("w", 3, change.at)}});
                edited.insert(key, editsOfKey);
            }
        QJsonObject file = mergeFileWith({}, holding("them", 1));
        file.insert(removedKey, encodeStoredData(compactObject(removed)));
        file.insert(editedKey, encodeStoredData(compactObject(edited)));
        const QHash<QString, Value> shown = shownWith({}, holding("us", 1));
        const Merged merged = mergeOutside(shown, embeddedOf(shown), file, {}, {}, true, Seen::apart, now);
        for (const QString &record : {removedKey, editedKey}) {
            const QJsonObject kept = recordIn(merged, record);
            for (const Change &change : c.changes)
                EXPECT_EQ(kept.value(manyKeys + change.key).toObject().size(), change.kept)
                    << record.toStdString() << " " << change.key;
        }
    }
}

namespace {

// What a merge leaves, as the file it writes is read on another side.
QJsonObject fileOf(const Merged &merged) {
    QJsonObject contents;
    for (auto it = merged.values.constBegin(); it != merged.values.constEnd(); ++it)
        contents.insert(it.key(), encodeStoredData(it->unpack()));
    return contents;
}

}  // namespace

// Two sides whose clocks are an hour apart hold records of the same
// removal or change, each dated by a clock or taken for now where it was
// ahead: once each has the other's file, both write the same record, and
// nothing is written again and again.
TEST(StoreMerge, TheRecordsOfTwoSidesWhoseClocksDifferComeToTheSameBytes) {
    constexpr qint64 ahead = 400 * kDay, behind = ahead - 3600 * 1000;
    const struct {
        const char *name;
        QString key;
        QJsonObject ahead, behind;  // the record on each side
    } cases[] = {
        {"a removal, taken for now behind", removedKey, {{joinedKey, QJsonObject{{"gone", ahead}}}}, {}},
        {"a removal both recorded",
         removedKey,
         {{joinedKey, QJsonObject{{"gone", ahead - 1000}}}},
         {{joinedKey, QJsonObject{{"gone", behind - 5000}}}}},
        {"a change, taken for now behind",
         editedKey,
         {{joinedKey, QJsonObject{{"e", QJsonObject{{"title", stamp("w", 3, ahead)}}}}}},
         {{joinedKey, QJsonObject{{"e", QJsonObject{{"title", stamp("w", 3, behind - 7000)}}}}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto side = [&](const QJsonObject &record, const QString &writer) {
            QHash<QString, Value> values = shownWith({{joinedKey, {"e"}}}, holding(writer, 1));
            if (!record.isEmpty()) values.insert(c.key, Value::of(compactObject(record)));
            return values;
        };
        const QHash<QString, Value> aheadSide = side(c.ahead, "ahead"), behindSide = side(c.behind, "behind");
        QJsonObject aheadFile = mergeFileWith({{joinedKey, {"e"}}}, holding("ahead", 1));
        if (!c.ahead.isEmpty()) aheadFile.insert(c.key, encodeStoredData(compactObject(c.ahead)));
        // The file of the side ahead lands behind; what that writes lands ahead.
        const Merged there = mergeOutside(behindSide, embeddedOf(behindSide), aheadFile, {}, {}, true,
                                          seenBy(aheadFile, false, behindSide, {}), behind);
        const QJsonObject back = fileOf(there);
        const Merged here = mergeOutside(aheadSide, embeddedOf(aheadSide), back, {}, {}, true,
                                         seenBy(back, false, aheadSide, {}), ahead);
        EXPECT_EQ(here.values.value(c.key).unpack().toStdString(), there.values.value(c.key).unpack().toStdString());
        EXPECT_FALSE(here.changed.contains(c.key) && here.madeAgain.contains(c.key));
    }
}

// A side joins a file whose records hold what its own clock has let go: a
// removal and a change past their year here, a writer not heard of for
// months here. It keeps them as the file has them, and lets go only what
// it alone holds; with nothing to add, it writes nothing back: a clock far
// on from another machine's does not write back every file of that one's.
TEST(StoreMerge, AJoinLetsGoForItsTimeNothingTheFileHolds) {
    constexpr qint64 now = 800 * kDay, old = now - 400 * kDay;
    const auto writer = [](qint64 n, qint64 at) { return QJsonObject{{"n", n}, {"at", at}}; };
    // Written an hour ago, by a machine that last heard of "them" long ago.
    const QJsonObject theirWrites{
        {"us", writer(1, old)}, {"them", writer(3, old)}, {"late", writer(1, now - 3600 * 1000)}};
    const QJsonObject theirRemovals{{joinedKey, QJsonObject{{"gone", old}}}};
    const QJsonObject theirEdits{{joinedKey, QJsonObject{{"e", QJsonObject{{"title", stamp("them", 3, old)}}}}}};
    QJsonObject file = mergeFileWith({{joinedKey, {"e"}}}, theirWrites);
    file.insert(removedKey, encodeStoredData(compactObject(theirRemovals)));
    file.insert(editedKey, encodeStoredData(compactObject(theirEdits)));

    QHash<QString, Value> shown =
        shownWith({{joinedKey, {"e", "mine"}}}, {{"us", writer(2, now)}, {"gone", writer(1, old)}});
    shown.insert(removedKey, Value::of(compactObject({{joinedKey, QJsonObject{{"only-here", old}}}})));
    const Merged merged = mergeOutside(shown, embeddedOf(shown), file, {}, {}, true, Seen::apart, now);
    EXPECT_EQ(recordIn(merged, removedKey), theirRemovals);
    EXPECT_EQ(recordIn(merged, editedKey), theirEdits);
    const QJsonObject writes = recordIn(merged, writesKey);
    EXPECT_EQ(writes.value("them").toObject(), writer(3, old));
    EXPECT_EQ(writes.value("us").toObject(), writer(2, now));
    EXPECT_FALSE(writes.contains("gone")) << "a writer only this side names";
    EXPECT_TRUE(merged.madeAgain.contains(joinedKey)) << "what this side adds is written back";

    QHash<QString, Value> same = shownWith({{joinedKey, {"e"}}}, theirWrites);
    same.insert(removedKey, Value::of(compactObject(theirRemovals)));
    same.insert(editedKey, Value::of(compactObject(theirEdits)));
    const Merged joined = mergeOutside(same, embeddedOf(same), file, {}, {}, true, Seen::apart, now);
    EXPECT_EQ(joined.madeAgain, QStringList()) << "written back for what its clock let go";
    for (const QString &key : {writesKey, removedKey, editedKey})
        EXPECT_EQ(joined.values.value(key).unpack().toStdString(), same.value(key).unpack().toStdString());
}

// A file whose newest write is more than a day behind the clock, and behind
// what this side knows of, was written by a clock behind (or came late): its
// records count from its arrival by as much as they came before that write,
// so that a removal a machine years behind dated by its own clock lives its
// year here too. One that came while this side was off moves nothing, nor
// does a date after the file's newest write.
TEST(StoreMerge, TheRecordsOfAFileWrittenByAClockBehindCountFromItsArrival) {
    constexpr qint64 now = 800 * kDay;
    const auto writer = [](qint64 at) { return QJsonObject{{"n", 1}, {"at", at}}; };
    const struct {
        const char *name;
        qint64 known;   // the newest write this side knows of (0: none)
        qint64 newest;  // the file's
        qint64 removed, edited;
        qint64 removedThen, editedThen;  // as the merge keeps them
    } cases[] = {
        {"a clock 400 days behind, this side knowing now", now - 3600 * 1000, now - 400 * kDay, now - 410 * kDay,
         now - 400 * kDay, now - 10 * kDay, now},
        {"a clock 400 days behind, this side knowing nothing", 0, now - 400 * kDay, now - 410 * kDay, now - 400 * kDay,
         now - 10 * kDay, now},
        {"a file that came while this side was off", now - 5 * kDay, now - 2 * kDay, now - 3 * kDay, now - 2 * kDay,
         now - 3 * kDay, now - 2 * kDay},
        {"a file an hour behind", now - 60 * 1000, now - 3600 * 1000, now - 2 * kDay, now - 3600 * 1000, now - 2 * kDay,
         now - 3600 * 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject file = mergeFileWith({{joinedKey, {"e"}}}, {{"them", writer(c.newest)}});
        file.insert(removedKey, encodeStoredData(compactObject({{joinedKey, QJsonObject{{"gone", c.removed}}}})));
        file.insert(editedKey,
                    encodeStoredData(compactObject(
                        {{joinedKey, QJsonObject{{"e", QJsonObject{{"title", stamp("them", 1, c.edited)}}}}}})));
        const QHash<QString, Value> shown =
            shownWith({{joinedKey, {"e"}}}, c.known ? QJsonObject{{"us", writer(c.known)}} : QJsonObject());
        for (const Seen seen : {Seen::more, Seen::apart}) {
            const Merged merged = mergeOutside(shown, embeddedOf(shown), file, {}, {}, true, seen, now);
            EXPECT_EQ(recordIn(merged, removedKey).value(joinedKey).toObject().value("gone").toInteger(),
                      c.removedThen);
            EXPECT_EQ(recordIn(merged, editedKey)
                          .value(joinedKey)
                          .toObject()
                          .value("e")
                          .toObject()
                          .value("title")
                          .toObject()
                          .value("at")
                          .toInteger(),
                      c.editedThen);
        }
    }
}

// Two sides changed one field, neither seeing the other's change: the same
// one stands on both, whichever is dated later.
TEST(StoreMerge, OfTwoChangesNeitherSideSawTheSameStandsOnBothWhateverTheirDates) {
    constexpr qint64 now = 400 * kDay;
    const auto record = [](const QString &by, qint64 n, qint64 at) {
        return compactObject({{joinedKey, QJsonObject{{"e", QJsonObject{{"title", stamp(by, n, at)}}}}}});
    };
    QStringList stood;
    for (const qint64 apart : {qint64(600) * 1000, qint64(-3600) * 1000})
        for (const bool mergedOnOne : {true, false}) {
            const QString here = mergedOnOne ? "one" : "two", there = mergedOnOne ? "two" : "one";
            const auto recordOf = [&](const QString &side) {
                return side == "one" ? record("one", 4, now + apart) : record("two", 2, now);
            };
            QHash<QString, Value> shown = shownWith({{joinedKey, {"e"}}}, holding(here, 4));
            shown.insert(editedKey, Value::of(recordOf(here)));
            QJsonObject file = mergeFileWith({{joinedKey, {"e"}}}, holding(there, 4));
            file.insert(editedKey, encodeStoredData(recordOf(there)));
            const Merged merged = mergeOutside(shown, embeddedOf(shown), file, {}, {}, true, Seen::apart, now);
            stood << recordIn(merged, editedKey)
                         .value(joinedKey)
                         .toObject()
                         .value("e")
                         .toObject()
                         .value("title")
                         .toObject()
                         .value("by")
                         .toString();
        }
    EXPECT_EQ(stood.count(stood.first()), stood.size()) << qPrintable(stood.join(','));
}

namespace {

// Members of a made-up set field, named by "id".
QJsonArray members(const QStringList &ids) {
    QJsonArray out;
    for (const QString &id : ids) out.append(QJsonObject{{"id", id}, {"seen", id + "!"}});
    return out;
}

QStringList idsOf(const QJsonValue &set) {
    QStringList out;
    for (const QJsonValue &member : set.toArray()) out << member.toObject().value("id").toString();
    return out;
}

}  // namespace

// A declared set joins member by member: what either side added stays, one
// taken out on a side whose change of it stands stays out, and where no
// member's change is recorded the whole set's change decides.
TEST(StoreMerge, ADeclaredSetFieldJoinsMemberByMember) {
    using Side = CloudStore::Side;
    const QList<CloudStore::SetField> sets = {{"labels", "id"}};
    struct Case {
        const char *name;
        QStringList ours, theirs;
        QHash<QString, Side> sides;  // by field; others unknown
        QStringList joined;
    } cases[] = {
        {"held by both", {"a", "b"}, {"b", "a"}, {}, {"b", "a"}},
        {"added on ours", {"a", "n"}, {"a"}, {{"labels/n", Side::ours}}, {"a", "n"}},
        {"taken out on ours", {"a"}, {"a", "x"}, {{"labels/x", Side::ours}}, {"a"}},
        {"taken out on theirs", {"a", "x"}, {"a"}, {{"labels/x", Side::theirs}}, {"a"}},
        {"taken out where the other changed it later", {"a"}, {"a", "x"}, {{"labels/x", Side::theirs}}, {"a", "x"}},
        {"changed on both unseen", {"a"}, {"a", "x"}, {{"labels/x", Side::bothOurs}}, {"a", "x"}},
        {"the same change on both", {"a"}, {"a", "x"}, {{"labels/x", Side::same}}, {"a", "x"}},
        {"nothing recorded", {"a", "o"}, {"t", "a"}, {}, {"t", "a", "o"}},
        {"the whole set's change, ours", {"a", "o"}, {"t", "a"}, {{"labels", Side::ours}}, {"a", "o"}},
        {"the whole set's change, theirs", {"a", "o"}, {"t", "a"}, {{"labels", Side::theirs}}, {"t", "a"}},
        {"a member's change outranks the whole set's",
         {"a", "o"},
         {"t", "a"},
         {{"labels", Side::ours}, {"labels/t", Side::theirs}},
         {"a", "o", "t"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject ours{{"id", "e"}, {"labels", members(c.ours)}};
        const QJsonObject theirs{{"id", "e"}, {"labels", members(c.theirs)}, {"title", "kept"}};
        QJsonObject fields = theirs;
        CloudStore::joinSets(sets, "e", fields, ours, theirs, [&](const QString &entry, const QString &field) {
            EXPECT_EQ(entry, "e");
            return c.sides.value(field, Side::unknown);
        });
        EXPECT_EQ(idsOf(fields.value("labels")), c.joined);
        EXPECT_EQ(fields.value("title"), "kept");
        for (const QJsonValue &member : fields.value("labels").toArray())
            EXPECT_EQ(member.toObject().value("seen").toString(), member.toObject().value("id").toString() + "!");
    }
}

// An edit of a declared set is recorded member by member, so that a later
// join can decide each; one that leaves the set as it was records none.
TEST(StoreMerge, AnEditOfADeclaredSetNamesEachMemberItAddedOrTookOut) {
    const QList<CloudStore::SetField> sets = {{"labels", "id"}};
    const QJsonObject was{{"labels", members({"a", "b", "c"})}, {"title", "x"}};
    EXPECT_EQ(CloudStore::setEdits(sets, was, {{"labels", members({"c", "d", "a"})}, {"title", "y"}}),
              QStringList({"labels/b", "labels/d"}));
    EXPECT_EQ(CloudStore::setEdits(sets, was, {{"labels", members({"a", "b", "c"})}, {"title", "y"}}), QStringList());
    // Reordered only: the field changed, no member did.
    EXPECT_EQ(CloudStore::setEdits(sets, was, {{"labels", members({"c", "b", "a"})}}), QStringList());
}
