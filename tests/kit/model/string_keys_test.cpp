// Every key the code or a screen looks up must be in the English string
// table: a missing one would show as the key itself.
#include "kit/support/string_key_scanner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace tessa::test;

namespace {

const QString sourceDir = QStringLiteral(TESSALINE_SOURCE_DIR);
const QString tablePath = QStringLiteral("TessalineKit/resources/strings/en.json");

// Scanned texts that are not keys. Each entry: a file and the function (or
// field, variable) the scanner found the texts through.
const QList<std::pair<QString, QString>> notKeys = {
    // The link validator's errors describe themselves in fixed English.
    {QStringLiteral("TessalineKit/model/link_validator.cpp"), QStringLiteral("errorDescription")},
};

QString readFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

QStringList keysOf(const QList<KeyUse> &uses) {
    QStringList keys;
    for (const KeyUse &use : uses) keys.append(use.key);
    return keys;
}

std::string describe(const QList<KeyUse> &uses) {
    QString text;
    for (const KeyUse &use : uses)
        text += QStringLiteral("\n  %1:%2: \"%3\" (through %4)").arg(use.path).arg(use.line).arg(use.key, use.via);
    return text.toStdString();
}

}  // namespace

TEST(StringKeyScanner, FindsKeysWhereTheCodeLooksThemUp) {
    const struct {
        const char *name;
        const char *path;
        const char *source;
        QStringList keys;
    } cases[] = {
        {"lookups",
         "a.cpp",
         R"src(QString a() { return localized(QStringLiteral("one.key")); }
            QString b() { return tessa::localized(QLatin1String("two")) + localizedFormat("three", {x}); }
            QString c() { return localized(u"four"_s); })src",
         {"one.key", "two", "three", "four"}},
        {"both branches of a choice",
         "a.cpp",
         R"src(auto t = localized(on ? QStringLiteral("toggle.on")
                                  : (legacy ? QStringLiteral("toggle.legacy") : QStringLiteral("toggle.off")));)src",
         {"toggle.on", "toggle.legacy", "toggle.off"}},
        {"not a whole key",
         "a.cpp",
         R"src(localized(QStringLiteral("prefix.") + name); localized(key(QStringLiteral("raw")));
            localized(QStringLiteral("%1").arg(x)); localizedFormat(QStringLiteral("real"), {QStringLiteral("arg")});)src",
         {"real"}},
        {"comments and other literals",
         "a.cpp",
         R"src(// localized(QStringLiteral("commented"))
            /* localized("block") */ const char *s = "localized(\"quoted\")"; tr("English text");
            localized(R"x(raw.key)x");)src",
         {"raw.key"}},
        {"errors",
         "e.cpp",
         R"src(QString E::errorDescription() const { return flag ? QStringLiteral("e.a") : QStringLiteral("e.b"); }
            std::optional<QString> recoverySuggestion() const override { return QStringLiteral("e.fix"); }
            QString T::errorDescription() const { return QStringLiteral("%1 failed").arg(x); }
            QString errorDescription() const override;
            void f() { errorDescription(); throw LocalizedErrorWithKey(QStringLiteral("k.desc"), QStringLiteral("k.fix")); })src",
         {"e.a", "e.b", "e.fix", "k.desc", "k.fix"}},
        {"a table read through a field",
         "t.cpp",
         R"src(struct Row { Kind value; const char *rawValue; const char *displayKey; int n; };
            constexpr Row rows[] = {{Kind::a, "a", "row.a", 1}, {Kind::b, "b", "row.b", 2}};
            QList<Row> more = {{Kind::c, "c", "row.c", 3}};
            struct Named { const char *title; const char *displayKey; };
            const Named named[] = {{.title = "Title", .displayKey = "named.key"}};
            QString name(Kind k) { return localized(QString::fromLatin1(rowOf(k).displayKey)); })src",
         {"row.a", "row.b", "row.c", "named.key"}},
        {"a variable",
         "v.cpp",
         R"src(static const QHash<Kind, QString> titles = {{Kind::a, QStringLiteral("title.a")}};
            QString f(Kind k) { const QString key = QStringLiteral("plain.key"); return localized(key) + localized(titles.value(k)); })src",
         {"plain.key", "title.a"}},
        {"QML",
         "Page.qml",
         R"src(Text { text: Strings.localized("qml.key") } // Strings.localized("commented")
            Button { text: Strings.localized('single.quoted'); objectName: "not.a.key" })src",
         {"qml.key", "single.quoted"}},
    };
    for (const auto &c : cases) {
        const QList<KeyUse> uses = findStringKeys({QString::fromLatin1(c.path), QString::fromUtf8(c.source)});
        EXPECT_EQ(keysOf(uses), c.keys) << c.name << describe(uses);
    }
}

TEST(StringKeyScanner, ReportsAMissingKeyWithItsPlaceAndNotAPresentOne) {
    const SourceFile file{QStringLiteral("TessalineKit/x.cpp"),
                          QStringLiteral("QString a() {\n"
                                         "    return localized(QStringLiteral(\"present.key\"));\n"
                                         "}\n"
                                         "QString b() {\n"
                                         "    return localized(QStringLiteral(\"mispelled.key\"));\n"
                                         "}\n")};
    const QList<KeyUse> missing = missingKeys(findStringKeys(file), {QStringLiteral("present.key")});
    ASSERT_EQ(missing.size(), 1) << describe(missing);
    EXPECT_EQ(missing.first().key, "mispelled.key");
    EXPECT_EQ(missing.first().path, "TessalineKit/x.cpp");
    EXPECT_EQ(missing.first().line, 5);
    EXPECT_EQ(missing.first().via, "localized");
}

TEST(StringKeys, EveryKeyTheSourcesUseIsInTheEnglishTable) {
    const QJsonObject table = QJsonDocument::fromJson(readFile(sourceDir + u'/' + tablePath).toUtf8()).object();
    ASSERT_FALSE(table.isEmpty()) << "cannot read " << tablePath.toStdString();
    QSet<QString> keys;
    for (auto it = table.begin(); it != table.end(); ++it) keys.insert(it.key());

    QList<KeyUse> uses;
    const QDir root(sourceDir);
    for (const char *folder : {"Tessa_Line", "TessalineKit", "TessalineUIKit", "platform", "api"}) {
        QDirIterator it(root.filePath(QString::fromLatin1(folder)), {"*.h", "*.cpp", "*.qml", "*.js"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            uses += findStringKeys({root.relativeFilePath(path), readFile(path)});
        }
    }
    // A scan that finds nothing is broken, not clean.
    ASSERT_GT(uses.size(), 20);

    QList<KeyUse> missing;
    for (const KeyUse &use : missingKeys(uses, keys)) {
        if (!notKeys.contains(std::pair(use.path, use.via))) missing.append(use);
    }
    EXPECT_TRUE(missing.isEmpty()) << "keys missing from " << tablePath.toStdString() << describe(missing);
}

TEST(StringKeys, EnglishTableIsSortedWithoutDuplicates) {
    const QString text = readFile(sourceDir + u'/' + tablePath);
    ASSERT_FALSE(text.isEmpty());
    // The table is flat: one "key": "text" entry per line.
    static const QRegularExpression entry(QStringLiteral(R"re(^\s*"((?:[^"\\]|\\.)*)"\s*:)re"),
                                          QRegularExpression::MultilineOption);
    QStringList keys;
    for (auto it = entry.globalMatch(text); it.hasNext();) keys.append(it.next().captured(1));
    ASSERT_FALSE(keys.isEmpty());
    for (int i = 1; i < keys.size(); ++i)
        EXPECT_LT(keys[i - 1].toStdString(), keys[i].toStdString()) << "out of order or repeated";
}
