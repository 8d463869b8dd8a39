// What still reads of a store file that does not read whole.
#include "platform/storage/salvage.h"
#include "platform/storage/stored_data_text.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tessa::platform;

namespace {

QByteArray textOf(const QList<QJsonObject> &parts) {
    QByteArray out;
    for (const QJsonObject &part : parts) out += QJsonDocument(part).toJson(QJsonDocument::Compact) + '\n';
    return out;
}

// What a case's text salvaged to, against the parts (as compact text, one a
// line) and the counts it expects.
template <typename Case> void expectSalvaged(const Salvaged &salvaged, const Case &c) {
    EXPECT_EQ(textOf(salvaged.parts).toStdString(), c.parts.toStdString());
    EXPECT_EQ(salvaged.values, c.values);
    EXPECT_EQ(salvaged.cut, c.cut);
    EXPECT_EQ(salvaged.twice, c.twice);
}

// Of each case, the parts as compact text, one a line: the first value of
// every key, then the second of each written twice.
TEST(Salvage, ReadsEachWholeValueEveryValueOfAKeyTwiceAndAJoinedValueUpToItsCut) {
    const QByteArray history =
        R"({"$json": {"history": [{"id": "A"}, {"id": "B", "tags": ["t"]}], "tags": [{"name": "t"}]}})";
    const QByteArray cutLink = R"({"$json": {"history": [{"id": "A"}, {"id": "B", "ta)";
    const struct {
        const char *name;
        QByteArray text;
        QByteArray parts;
        int values, cut, twice;
    } cases[] = {
        {"a key twice: both values",
         R"({"h-history": {"$json": {"history": [{"id": "A"}, {"id": "B"}]}}, "s": {"$json": 1},
             "h-history": {"$json": {"history": [{"id": "B"}, {"id": "C"}]}}})",
         "{\"h-history\":{\"$json\":{\"history\":[{\"id\":\"A\"},{\"id\":\"B\"}]}},\"s\":{\"$json\":1}}\n"
         "{\"h-history\":{\"$json\":{\"history\":[{\"id\":\"B\"},{\"id\":\"C\"}]}}}\n",
         3, 0, 1},
        {"cut inside a link: the links before it", "{\"s\": {\"$json\": 1}, \"h-history\": " + cutLink,
         "{\"h-history\":{\"$json\":{\"history\":[{\"id\":\"A\"}]}},\"s\":{\"$json\":1}}\n", 1, 1, 0},
        {"cut after a whole link", R"({"h-history": {"$json": {"history": [{"id": "A"}, {"id": "B", "tags": ["t"]}, )",
         "{\"h-history\":{\"$json\":{\"history\":[{\"id\":\"A\"},{\"id\":\"B\",\"tags\":[\"t\"]}]}}}\n", 0, 1, 0},
        {"cut inside the tags: the links and the whole tags", "{\"h-history\": " + history.left(history.size() - 4),
         "{\"h-history\":{\"$json\":{\"history\":[{\"id\":\"A\"},{\"id\":\"B\",\"tags\":[\"t\"]}],\"tags\":[]}}}\n", 0,
         1, 0},
        {"cut inside a value that is not joined: left out", R"({"s": {"$json": 1}, "other": {"$json": [1, 2)",
         "{\"s\":{\"$json\":1}}\n", 1, 0, 0},
        {"cut inside a number: left out", R"({"s": {"$json": 1}, "n": {"$json": 12)", "{\"s\":{\"$json\":1}}\n", 1, 0,
         0},
        {"cut inside the key: left out", R"({"s": {"$json": 1}, "h-hist)", "{\"s\":{\"$json\":1}}\n", 1, 0, 0},
        {"a joined value in base64, cut: the whole links before the cut",
         "{\"h-history\": {\"$base64\": \"" +
             QByteArray(R"({"history": [{"id": "A"}, {"id": "B"}, {"id": "C"}]})").toBase64().left(40),
         "{\"h-history\":{\"$base64\":\"" + QByteArray(R"({"history": [{"id": "A"}]})").toBase64() + "\"}}\n", 0, 1, 0},
        {"the writes record: not read", R"({"tessaline.writes": {"$json": {"w": {"n": 3}}}, "s": {"$json": 1}})",
         "{\"s\":{\"$json\":1}}\n", 1, 0, 0},
        {"a member that is no stored data: the others", R"({"raw": "text", "s": {"$json": 1}, "b": {"$json": nope}})",
         "{\"s\":{\"$json\":1}}\n", 1, 0, 0},
        {"a text that is no object", "[1, 2]", "", 0, 0, 0},
        {"after text that is no member: nothing more", R"({"s": {"$json": 1}, ]]], "t": {"$json": 2}})",
         "{\"s\":{\"$json\":1}}\n", 1, 0, 0},
    };
    const Salvaging rules{.keepsCut = [](const QString &key) { return key.endsWith("-history"); },
                          .skipped = {"tessaline.writes"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Salvaged salvaged = salvageStoredData(c.text, rules);
        expectSalvaged(salvaged, c);
        for (const QJsonObject &part : salvaged.parts)
            for (const QJsonValue &value : part) EXPECT_TRUE(isStoredData(value));
    }
}

// A text merge gone wrong again and again writes a key thousands of times:
// of its values only the first and the last few are read (one of each text),
// and of a joined value only the members it is known to have, whole or cut,
// however deep what else it holds.
TEST(Salvage, KeepsAFewValuesOfAKeyAndOnlyTheMembersAValueIsKnownToHave) {
    const auto historyOf = [](const QByteArray &id) {
        return "{\"$json\": {\"history\": [{\"id\": \"" + id + "\"}], \"tags\": []}}";
    };
    QByteArray manyTimes = "{";
    for (int i = 0; i < 10000; ++i) manyTimes += "\"h-history\": " + historyOf(QByteArray::number(i)) + ",\n";
    manyTimes += "\"s\": {\"$json\": 1}}";
    QByteArray sameAgain = "{";
    for (int i = 0; i < 1000; ++i) sameAgain += "\"s\": {\"$json\": 1}, \"s\": {\"$json\": 2}, ";
    sameAgain += "\"t\": {\"$json\": 3}}";
    // Junk nested deep inside a member no value of the key has, cut there.
    QByteArray deepJunk = "{\"h-history\": {\"$json\": {\"history\": [{\"id\": \"A\"}], \"junk\": ";
    for (int i = 0; i < 60; ++i) deepJunk += "{\"j\": [1, 2, 3], \"k\": ";
    deepJunk += "[4, 5";
    const QByteArray wholeJunk =
        R"({"h-history": {"$json": {"history": [{"id": "A"}], "tags": [], "junk": {"a": [1, 2, 3]}}}})";
    const struct {
        const char *name;
        QByteArray text;
        QByteArray parts;
        int values, cut, twice, leftOut;
    } cases[] = {
        {"a key 10,000 times: its first and last two values", manyTimes,
         "{\"h-history\":{\"$json\":{\"history\":[{\"id\":\"0\"}],\"tags\":[]}},\"s\":{\"$json\":1}}\n"
         "{\"h-history\":{\"$json\":{\"history\":[{\"id\":\"9998\"}],\"tags\":[]}}}\n"
         "{\"h-history\":{\"$json\":{\"history\":[{\"id\":\"9999\"}],\"tags\":[]}}}\n",
         4, 0, 1, 9997},
        {"two values written again and again: each once", sameAgain,
         "{\"s\":{\"$json\":1},\"t\":{\"$json\":3}}\n{\"s\":{\"$json\":2}}\n", 3, 0, 1, 1998},
        {"cut deep inside a member no history has: the links", deepJunk,
         "{\"h-history\":{\"$json\":{\"history\":[{\"id\":\"A\"}]}}}\n", 0, 1, 0, 0},
        {"a whole member no history has: left out", wholeJunk,
         "{\"h-history\":{\"$json\":{\"history\":[{\"id\":\"A\"}],\"tags\":[]}}}\n", 1, 0, 0, 0},
    };
    const Salvaging rules{.keepsCut = [](const QString &key) { return key.endsWith("-history"); },
                          .members =
                              [](const QString &key) {
                                  return key.endsWith("-history") ? QStringList{"history", "tags"} : QStringList();
                              }};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Salvaged salvaged = salvageStoredData(c.text, rules);
        expectSalvaged(salvaged, c);
        EXPECT_EQ(salvaged.leftOut, c.leftOut);
    }
}

}  // namespace
