// What still reads of a store file that does not read whole.
#include "platform/storage/salvage.h"
#include "platform/storage/watched_json_file.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tessa::platform;

namespace {

QByteArray textOf(const QList<QJsonObject> &parts) {
    QByteArray out;
    for (const QJsonObject &part : parts) out += QJsonDocument(part).toJson(QJsonDocument::Compact) + '\n';
    return out;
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
    const auto joined = [](const QString &key) { return key.endsWith("-history"); };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Salvaged salvaged = salvageStoredData(c.text, joined, {"tessaline.writes"});
        EXPECT_EQ(textOf(salvaged.parts).toStdString(), c.parts.toStdString());
        EXPECT_EQ(salvaged.values, c.values);
        EXPECT_EQ(salvaged.cut, c.cut);
        EXPECT_EQ(salvaged.twice, c.twice);
        for (const QJsonObject &part : salvaged.parts)
            for (const QJsonValue &value : part) EXPECT_TRUE(isStoredData(value));
    }
}

}  // namespace
