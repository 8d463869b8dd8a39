#include "platform/legacy/legacy_data.h"
#include "support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <functional>

using namespace tessa::platform;

namespace {

// A fresh legacy folder inside the test home.
class LegacyFolder {
public:
    explicit LegacyFolder(const QString &name) : path_(tessa::test::testHome() + QStringLiteral("/legacy-") + name) {
        QDir(path_).removeRecursively();
        QDir().mkpath(path_);
    }
    const QString &path() const { return path_; }
    void write(const QString &file, const QByteArray &content) const {
        QFile handle(path_ + u'/' + file);
        ASSERT_TRUE(handle.open(QIODevice::WriteOnly | QIODevice::Truncate));
        handle.write(content);
    }

private:
    QString path_;
};

QString allIssues(const LegacyDataSource &source) {
    QString text;
    for (const LegacyDataIssue &issue : source.issues()) text += issue.file + u' ' + issue.message + u'\n';
    return text;
}

TEST(LegacyDataFolder, EnvironmentOverridesTheDataHomeDefault) {
    qunsetenv("TESSALINE_LEGACY_DIR");
    EXPECT_EQ(legacyDataFolder(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                      QStringLiteral("/Tessa Line Legacy"));
    EXPECT_TRUE(legacyDataFolder().startsWith(tessa::test::testHome()));
    qputenv("TESSALINE_LEGACY_DIR", "/elsewhere/legacy");
    EXPECT_EQ(legacyDataFolder(), QStringLiteral("/elsewhere/legacy"));
    qunsetenv("TESSALINE_LEGACY_DIR");
}

TEST(FileLegacyDataSource, AbsentFolderIsEmptyWithoutIssues) {
    const FileLegacyDataSource source(tessa::test::testHome() + QStringLiteral("/no-such-folder"));
    EXPECT_TRUE(source.accounts().isEmpty());
    EXPECT_TRUE(source.customServices().isEmpty());
    EXPECT_TRUE(source.historyItems().isEmpty());
    EXPECT_TRUE(source.affiliateAccounts().isEmpty());
    EXPECT_FALSE(source.stringForKey(QStringLiteral("selectedService")));
    EXPECT_FALSE(source.dataForKey(QStringLiteral("affiliateAccounts")));
    EXPECT_FALSE(source.archivedShortcut(QStringLiteral("quickShortShortcut")));
    EXPECT_FALSE(source.boolForKey(QStringLiteral("launchTessalineHelper")));
    EXPECT_TRUE(source.issues().isEmpty());
}

TEST(FileLegacyDataSource, ReadsTheFolderWhenFirstAskedAndOnlyThen) {
    const LegacyFolder folder(QStringLiteral("lazy"));
    // Made before anything is written: a start that asks nothing reads nothing.
    const FileLegacyDataSource source(folder.path());
    folder.write(QStringLiteral("accounts.json"), R"([{"accountType": 0, "identifier": "b1"}])");
    folder.write(QStringLiteral("defaults.json"), R"({"selectedService": "Bitly"})");

    EXPECT_EQ(source.stringForKey(QStringLiteral("selectedService")), QStringLiteral("Bitly"));
    folder.write(QStringLiteral("defaults.json"), R"({"selectedService": "Other"})");
    folder.write(QStringLiteral("accounts.json"), R"([])");
    // Each file is read once, at the first question about it.
    EXPECT_EQ(source.stringForKey(QStringLiteral("selectedService")), QStringLiteral("Bitly"));
    EXPECT_TRUE(source.accounts().isEmpty());
}

// The names of the files in a folder opened while it watches.
class OpenedFiles {
public:
    explicit OpenedFiles(const QString &folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN), 0);
    }
    ~OpenedFiles() { ::close(fd_); }
    OpenedFiles(const OpenedFiles &) = delete;
    OpenedFiles &operator=(const OpenedFiles &) = delete;

    // Opened since the last call, each once, sorted.
    QStringList take() {
        QSet<QString> names;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t size; (size = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (const char *at = buffer; at < buffer + size;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if (event->len > 0) names.insert(QFile::decodeName(event->name));
                at += sizeof(inotify_event) + event->len;
            }
        }
        QStringList sorted(names.begin(), names.end());
        sorted.sort();
        return sorted;
    }

private:
    int fd_;
};

// The old folder holds tokens and may hold a large history: a start whose
// only open question is about the defaults reads nothing else.
TEST(FileLegacyDataSource, AQuestionOpensOnlyTheFileItIsAbout) {
    const LegacyFolder folder(QStringLiteral("per-file"));
    folder.write(QStringLiteral("accounts.json"), R"([{"accountType": 0, "identifier": "b1", "accessToken": "t"}])");
    folder.write(QStringLiteral("services.json"), R"([])");
    folder.write(QStringLiteral("history.json"), R"([{"shortURL": "https://is.gd/a", "longURL": "https://a.test/"}])");
    folder.write(QStringLiteral("defaults.json"), R"({"selectedService": "Gone"})");
    const struct {
        const char *name;
        std::function<void(const LegacyDataSource &)> ask;
        QString file;
    } cases[] = {
        {"selected service", [](auto &s) { s.stringForKey(QStringLiteral("selectedService")); }, "defaults.json"},
        {"login helper", [](auto &s) { s.boolForKey(QStringLiteral("launchTessalineHelper")); }, "defaults.json"},
        {"hotkey", [](auto &s) { s.archivedShortcut(QStringLiteral("quickShortShortcut")); }, "defaults.json"},
        {"defaults data", [](auto &s) { s.dataForKey(QStringLiteral("affiliateAccounts")); }, "defaults.json"},
        {"affiliate accounts", [](auto &s) { s.affiliateAccounts(); }, "defaults.json"},
        {"an account", [](auto &s) { s.accountWithIdentifier(QStringLiteral("b1")); }, "accounts.json"},
        {"a custom service", [](auto &s) { s.customServiceWithName(QStringLiteral("x")); }, "services.json"},
        {"the history", [](auto &s) { s.historyItems(); }, "history.json"},
        {"whether the history reads", [](auto &s) { s.isHistoryReadable(); }, "history.json"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OpenedFiles opened(folder.path());
        const FileLegacyDataSource source(folder.path());
        EXPECT_TRUE(opened.take().isEmpty());
        c.ask(source);
        EXPECT_EQ(opened.take(), QStringList{c.file});
        c.ask(source);
        EXPECT_TRUE(opened.take().isEmpty()) << "read once";
    }
}

TEST(FileLegacyDataSource, AHistoryThatCannotBeReadIsToldApartFromAnEmptyOne) {
    const struct {
        const char *name;
        std::optional<QByteArray> file;  // none: no history.json
        bool readable;
        qsizetype items;
    } cases[] = {
        {"no file", std::nullopt, true, 0},
        {"an empty list", "[]", true, 0},
        {"cut short", R"([{"shortURL": "https://is.gd/a", "longURL": "https://a.test/"}, {"shortURL": "htt)", false, 0},
        {"not a list", R"({"shortURL": "https://is.gd/a"})", false, 0},
        {"a bad entry among good ones",
         R"([{"shortURL": "https://is.gd/a", "longURL": "https://a.test/"}, {"shortURL": 3}])", true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const LegacyFolder folder(QStringLiteral("history-readable"));
        if (c.file) folder.write(QStringLiteral("history.json"), *c.file);
        const FileLegacyDataSource source(folder.path());
        EXPECT_EQ(source.isHistoryReadable(), c.readable);
        EXPECT_EQ(source.historyItems().size(), c.items);
    }
}

TEST(FileLegacyDataSource, ReadsACompleteFolder) {
    const LegacyFolder folder(QStringLiteral("complete"));
    folder.write(QStringLiteral("accounts.json"), R"([
        {"accountType": 0, "identifier": "b1", "username": "bob", "accessToken": "tok-b"},
        {"accountType": 3, "identifier": "r1", "username": "rae", "accessToken": "tok-r", "password": "refresh-r"},
        {"accountType": 5, "identifier": "t1", "username": "tia", "password": "key-t"},
        {"accountType": 2, "identifier": "x1", "username": null}
    ])");
    folder.write(QStringLiteral("services.json"), R"([
        {"name": "my.short", "httpMethod": 1, "contentType": 0, "url": "https://my.short/api",
         "headers": {"X-Key": "k", "N": 3}, "longURLKeyword": "url", "customSuffixKeyword": "alias"},
        {"name": "other", "httpMethod": 0, "contentType": 1, "url": "https://o.test/", "body": {"a": "b"},
         "longURLKeyword": "u"}
    ])");
    folder.write(QStringLiteral("history.json"), R"([
        {"shortURL": "https://bit.ly/a", "longURL": "https://example.com/a", "date": "2020-06-10T00:00:00Z",
         "accountIdentifier": "b1"},
        {"shortURL": "not an address", "longURL": "https://example.com/b", "date": "2020-06-09T12:00:00+02:00"},
        {"shortURL": "https://is.gd/c", "longURL": "https://example.com/c"}
    ])");
    folder.write(QStringLiteral("defaults.json"), R"({
        "selectedService": "Bitly",
        "affiliateAccounts": [{"merchant": 12, "isActive": true, "token": "aff-1", "campaign": "c"},
                              {"merchant": -1, "isActive": false, "name": "n", "token": "aff-2"}],
        "quickShortShortcut": {"carbonKeyCode": 9, "carbonFlags": 768},
        "launchTessalineHelper": true,
        "somethingElse": {"x": [1, 2]}
    })");

    const FileLegacyDataSource source(folder.path());
    EXPECT_TRUE(source.issues().isEmpty()) << allIssues(source).toStdString();

    ASSERT_EQ(source.accounts().size(), 4);
    const LegacyAccount rebrandly = source.rebrandlyAccounts().value(0);
    EXPECT_EQ(rebrandly.username, QStringLiteral("rae"));
    EXPECT_EQ(rebrandly.accessToken, QStringLiteral("tok-r"));
    EXPECT_EQ(rebrandly.password, QStringLiteral("refresh-r"));
    EXPECT_EQ(source.bitlyAccounts().value(0).identifier, QStringLiteral("b1"));
    EXPECT_FALSE(source.bitlyAccounts().value(0).password);
    EXPECT_EQ(source.tinyccAccounts().value(0).password, QStringLiteral("key-t"));
    const std::optional<LegacyAccount> unmapped = source.accountWithIdentifier(QStringLiteral("x1"));
    ASSERT_TRUE(unmapped);
    EXPECT_EQ(unmapped->accountType, 2);
    EXPECT_FALSE(unmapped->username);
    EXPECT_FALSE(source.accountWithIdentifier(QStringLiteral("none")));

    ASSERT_EQ(source.customServices().size(), 2);
    const std::optional<LegacyURLService> service = source.customServiceWithName(QStringLiteral("my.short"));
    ASSERT_TRUE(service);
    EXPECT_EQ(service->httpMethod, 1);
    EXPECT_EQ(service->url, QStringLiteral("https://my.short/api"));
    EXPECT_EQ(service->headers->value(QStringLiteral("N")).toInt(), 3);
    EXPECT_FALSE(service->body);
    EXPECT_EQ(service->customSuffixKeyword, QStringLiteral("alias"));
    EXPECT_FALSE(source.customServiceWithName(QStringLiteral("My.short")));
    EXPECT_FALSE(source.customServices().at(1).customSuffixKeyword);

    const QList<LegacyHistoryItem> history = source.historyItems();
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history.at(0).date, QDateTime(QDate(2020, 6, 10), QTime(0, 0), QTimeZone::utc()));
    EXPECT_EQ(history.at(0).accountIdentifier, QStringLiteral("b1"));
    // Addresses stay text: judging them is the caller's business.
    EXPECT_EQ(history.at(1).shortURL, QStringLiteral("not an address"));
    EXPECT_EQ(history.at(1).date, QDateTime(QDate(2020, 6, 9), QTime(10, 0), QTimeZone::utc()));
    EXPECT_FALSE(history.at(2).date);
    EXPECT_FALSE(history.at(2).accountIdentifier);

    EXPECT_EQ(source.stringForKey(QStringLiteral("selectedService")), QStringLiteral("Bitly"));
    EXPECT_FALSE(source.stringForKey(QStringLiteral("launchTessalineHelper")));
    EXPECT_EQ(source.boolForKey(QStringLiteral("launchTessalineHelper")), true);
    EXPECT_EQ(source.dataForKey(QStringLiteral("somethingElse")), QByteArray(R"({"x":[1,2]})"));
    EXPECT_EQ(source.dataForKey(QStringLiteral("selectedService")), QByteArray(R"("Bitly")"));
    const std::optional<LegacyShortcut> shortcut = source.archivedShortcut(QStringLiteral("quickShortShortcut"));
    ASSERT_TRUE(shortcut);
    EXPECT_EQ(shortcut->carbonKeyCode, 9);
    EXPECT_EQ(shortcut->carbonFlags, 768u);
    EXPECT_FALSE(source.archivedShortcut(QStringLiteral("openPopupShortcut")));

    const QList<LegacyAffiliateAccount> affiliates = source.affiliateAccounts();
    ASSERT_EQ(affiliates.size(), 2);
    EXPECT_EQ(affiliates.at(0).merchant, 12);
    EXPECT_TRUE(affiliates.at(0).isActive);
    EXPECT_FALSE(affiliates.at(0).name);
    EXPECT_EQ(affiliates.at(0).campaign, QStringLiteral("c"));
    EXPECT_EQ(affiliates.at(1).merchant, -1);
    EXPECT_EQ(affiliates.at(1).token, QStringLiteral("aff-2"));
}

TEST(FileLegacyDataSource, MalformedEntriesAreReportedAndSkippedWithoutTheirSecrets) {
    const LegacyFolder folder(QStringLiteral("malformed"));
    folder.write(QStringLiteral("accounts.json"), R"([
        {"accountType": 0, "username": "good", "accessToken": "secret-good"},
        {"accountType": "0", "username": "bad", "accessToken": "secret-type"},
        {"accountType": 3, "username": "bad2", "accessToken": 12345, "password": "secret-refresh"},
        "secret-not-an-object",
        {"accountType": 5, "username": "good2", "password": "secret-key"}
    ])");
    folder.write(QStringLiteral("services.json"), R"({"name": "not a list"})");
    folder.write(QStringLiteral("history.json"), R"([
        {"shortURL": "https://is.gd/a", "longURL": "https://example.com/a", "date": "2020-06-10T00:00:00"},
        {"shortURL": "https://is.gd/b"},
        {"shortURL": "https://is.gd/c", "longURL": "https://example.com/c", "date": "2020-06-10T00:00:00Z"}
    )");
    folder.write(QStringLiteral("defaults.json"), R"({
        "selectedService": 4,
        "launchTessalineHelper": "yes",
        "quickShortShortcut": {"carbonKeyCode": 9, "carbonFlags": -1},
        "openPopupShortcut": {"carbonKeyCode": 11, "carbonFlags": 256},
        "affiliateAccounts": [{"merchant": 1, "isActive": true, "token": "secret-aff"},
                              {"merchant": 2, "isActive": 1, "token": "secret-aff-bad"}]
    })");

    const FileLegacyDataSource source(folder.path());

    QStringList usernames;
    for (const LegacyAccount &account : source.accounts()) usernames << account.username.value_or(QString());
    EXPECT_EQ(usernames, QStringList({"good", "good2"}));
    EXPECT_TRUE(source.customServices().isEmpty());
    // The history file does not parse at all: nothing of it is trusted.
    EXPECT_TRUE(source.historyItems().isEmpty());
    EXPECT_FALSE(source.stringForKey(QStringLiteral("selectedService")));
    EXPECT_FALSE(source.dataForKey(QStringLiteral("selectedService")));
    EXPECT_FALSE(source.boolForKey(QStringLiteral("launchTessalineHelper")));
    EXPECT_FALSE(source.archivedShortcut(QStringLiteral("quickShortShortcut")));
    EXPECT_TRUE(source.archivedShortcut(QStringLiteral("openPopupShortcut")));
    ASSERT_EQ(source.affiliateAccounts().size(), 1);
    EXPECT_EQ(source.affiliateAccounts().at(0).token, QStringLiteral("secret-aff"));

    const QString issues = allIssues(source);
    for (const char *expected :
         {"accounts.json entry [1]: \"accountType\"", "accounts.json entry [2]: \"accessToken\"",
          "accounts.json entry [3] is not an object", "services.json does not hold a list", "history.json is not JSON",
          "defaults.json \"selectedService\"", "defaults.json \"launchTessalineHelper\"",
          "defaults.json \"quickShortShortcut\"", "defaults.json entry affiliateAccounts[1]: \"isActive\""})
        EXPECT_TRUE(issues.contains(QString::fromUtf8(expected))) << expected << "\n" << issues.toStdString();
    EXPECT_EQ(source.issues().size(), 9) << issues.toStdString();
    EXPECT_FALSE(issues.contains(QStringLiteral("secret"))) << issues.toStdString();

    // A fixed history file is read in full, a zone-less date refused per entry.
    folder.write(QStringLiteral("history.json"), R"([
        {"shortURL": "https://is.gd/a", "longURL": "https://example.com/a", "date": "2020-06-10T00:00:00"},
        {"shortURL": "https://is.gd/b"},
        {"shortURL": "https://is.gd/c", "longURL": "https://example.com/c", "date": "2020-06-10T00:00:00Z"}
    ])");
    const FileLegacyDataSource again(folder.path());
    ASSERT_EQ(again.historyItems().size(), 1);
    EXPECT_EQ(again.historyItems().at(0).shortURL, QStringLiteral("https://is.gd/c"));
    const QString historyIssues = allIssues(again);
    EXPECT_TRUE(historyIssues.contains(QStringLiteral("history.json entry [0]: \"date\"")))
        << historyIssues.toStdString();
    EXPECT_TRUE(historyIssues.contains(QStringLiteral("history.json entry [1]: \"longURL\"")))
        << historyIssues.toStdString();
}

TEST(MemoryLegacyDataSource, AnswersFromItsFields) {
    MemoryLegacyDataSource source;
    source.accountList = {{0, QStringLiteral("a"), QStringLiteral("u"), std::nullopt, std::nullopt},
                          {5, QStringLiteral("b"), QStringLiteral("v"), std::nullopt, QStringLiteral("key")}};
    source.defaults = QJsonObject{{"selectedService", "Bitly"},
                                  {"launchTessalineHelper", false},
                                  {"toggleAutoShortShortcut", QJsonObject{{"carbonKeyCode", 1}, {"carbonFlags", 2}}}};
    EXPECT_EQ(source.tinyccAccounts().size(), 1);
    EXPECT_EQ(source.accountWithIdentifier(QStringLiteral("b"))->username, QStringLiteral("v"));
    EXPECT_EQ(source.stringForKey(QStringLiteral("selectedService")), QStringLiteral("Bitly"));
    EXPECT_EQ(source.boolForKey(QStringLiteral("launchTessalineHelper")), false);
    EXPECT_EQ(source.archivedShortcut(QStringLiteral("toggleAutoShortShortcut"))->carbonFlags, 2u);
}

}  // namespace
