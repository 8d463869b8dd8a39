// What counts as a readable object, for every file the app keeps.
#include "platform/storage/stored_data_text.h"
#include "platform/storage/watched_json_file.h"
#include "support/synced_files.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tessa::platform;

namespace {

// A key the top level holds twice makes the object unreadable, however it
// is spelled; what only looks like one (in a text, deeper down) does not.
TEST(WatchedJsonFile, AnObjectWithAKeyTwiceAtItsTopLevelDoesNotRead) {
    const struct {
        const char *name;
        QByteArray text;
        bool readable;
    } cases[] = {
        {"each key once", R"({"a": 1, "b": [1, {"a": 2}], "c": {"a": {"a": 3}}})", true},
        {"a key twice", R"({"a": 1, "b": 2, "a": 3})", false},
        {"a key twice, the values alike", R"({"a": 1, "a": 1})", false},
        {"once with escapes", R"({"ab": 1, "\u0061\u0062": 2})", false},
        {"a non-ASCII key, once with escapes", "{\"caf\xc3\xa9\": 1, \"caf\\u00e9\": 2}", false},
        {"an escaped slash", R"({"a/b": 1, "a\/b": 2})", false},
        {"after a nested object", "{\n  \"a\": {\"x\": [1, {\"y\": \"}\"}]},\n  \"a\": null\n}", false},
        {"twice deeper down", R"({"a": {"b": 1, "b": 2}, "c": [{"d": 1, "d": 2}]})", true},
        {"a key's text as a value", R"({"a": "a", "b": ["a", "a"]})", true},
        {"quotes, commas and brackets in texts", R"({"a": "\",\"a\":{[", "b\"": 1, "b": "\\"})", true},
        {"keys that differ in an escaped quote", R"({"a\"": 1, "a": 2, "a\\": 3})", true},
        {"empty", "{}", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(QJsonDocument::fromJson(c.text).isNull()) << "a case that parses";
        EXPECT_EQ(WatchedJsonFile::parse(c.text, {}).has_value(), c.readable);
    }
}

// A text cut short is given long to settle, as its writer may only be
// pausing; a whole text that is wrong is not waited for.
TEST(WatchedJsonFile, ATextCutShortIsToldFromAWholeOneThatIsWrong) {
    const struct {
        const char *name;
        QByteArray text;
        bool cutShort;
    } cases[] = {
        {"truncated, nothing written yet", "", true},
        {"only spaces", " \n\t", true},
        {"cut after a key", R"({"a": 1, "b")", true},
        {"cut inside a text with brackets in it", R"({"a": "}]})", true},
        {"cut after an escaped quote", R"({"a": "x\"})", true},
        {"cut inside a nested array", R"({"a": [{"b": [1, 2]}, )", true},
        {"whole, a key twice", R"({"a": 1, "a": 2})", false},
        {"whole, a bad value", R"({"a": nope})", false},
        {"whole, text after it", R"({"a": 1} {"b")", false},
        {"more closed than opened", R"({"a": 1}})", false},
        {"no object", "garbage", false},
        {"an array", "[1, ", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(endsBeforeItsObject(c.text), c.cutShort);
    }
}

// A file of stored data renamed in is handed over member by member, each
// member's data as a parse of the whole file would give it (a large value
// written with spaces, as its compact text), but for a large one the owner
// reads in any order, whose keys are out of order: its text as it stands.
// Another file comes as its tree.
TEST(WatchedJsonFile, AFileOfStoredDataFromOutsideIsHandedOverMemberByMember) {
    tessa::test::MachineFolders folders;
    ASSERT_TRUE(folders.made());
    const QString path = folders.filePath("one/file.json");
    ASSERT_TRUE(tessa::test::renameOver(path, "{}"));
    WatchedJsonFile file(path, [](const QJsonObject &) { return true; });
    file.setLooksOffThread(true);
    file.setReadsMembers(true, [](const QString &key) { return key == "records"; });
    file.load();
    QList<QList<StoredDataMember>> members;
    QList<QJsonObject> trees;
    QObject::connect(&file, &WatchedJsonFile::changedOutsideMembers,
                     [&](const QList<StoredDataMember> &read) { members << read; });
    QObject::connect(&file, &WatchedJsonFile::changedOutside, [&](const QJsonObject &tree) { trees << tree; });

    QJsonArray links;
    for (int i = 0; i < 3000; ++i) links.append(QJsonObject{{"slug", QString("s%1").arg(i)}, {"n", i}});
    QByteArray records = "{\"key\": {";
    for (int i = 9000; i >= 0; --i)
        records += (i < 9000 ? ", \"n" : "\"n") + QByteArray::number(i) + "\": " + QByteArray::number(i);
    records += "}}";
    ASSERT_GT(records.size(), 64 * 1024);
    const QByteArray stored =
        "{\n  \"history\": {\"$json\": {\"links\": " + QJsonDocument(links).toJson(QJsonDocument::Indented) +
        ", \"tags\": [ ]}},\n  \"small\": {\"$json\": {\"b\": 1, \"a\": [1, 2]}},\n"
        "  \"bytes\": {\"$base64\": \"AAEC\"},\n  \"records\": {\"$json\": " +
        records + "}\n}\n";
    ASSERT_GT(stored.size(), 64 * 1024) << "a value large enough to be read a piece at a time";
    const QJsonObject whole = QJsonDocument::fromJson(stored).object();
    ASSERT_TRUE(tessa::test::renameOver(path, stored));
    ASSERT_TRUE(tessa::test::waitUntil([&] { return !members.isEmpty(); }));
    EXPECT_TRUE(trees.isEmpty());
    ASSERT_EQ(members.first().size(), whole.size());
    for (const StoredDataMember &member : members.first()) {
        SCOPED_TRACE(member.key.toStdString());
        EXPECT_EQ(member.bytes, member.key == "records" ? records : decodeStoredData(whole.value(member.key)));
        EXPECT_EQ(member.embedded, isEmbeddedData(whole.value(member.key)));
    }

    ASSERT_TRUE(tessa::test::renameOver(path, R"({"plain": 1, "list": [2]})"));
    ASSERT_TRUE(tessa::test::waitUntil([&] { return !trees.isEmpty(); }));
    EXPECT_EQ(trees.first(), (QJsonObject{{"plain", 1}, {"list", QJsonArray{2}}}));
    EXPECT_EQ(members.size(), 1);
}

}  // namespace
