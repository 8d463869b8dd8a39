// The quit rule every stored file follows, seen from a small owner: what
// the quit cannot write goes to the journal once, and is told once.
#include "platform/storage/stored_file.h"
#include "platform/store_files.h"
#include "support/fake_accounts.h"
#include "support/message_trap.h"
#include "support/test_environment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace tessa::platform;
using namespace tessa::test;

namespace {

// Holds an object and writes it whole; a key set here is pending until a
// write holds it.
struct SmallOwner {
    explicit SmallOwner(const QString &path)
        : journal(
              QFileInfo(path).absoluteFilePath(), false, [this] { return file.knownStamp(); }, tessa::Clock::system()),
          file(path, {}, journal,
               {[this] { return writeNow(); },
                [this]() -> std::optional<QJsonObject> {
                    if (pending.isEmpty()) return std::nullopt;
                    QJsonObject record;
                    for (const QString &key : std::as_const(pending)) record.insert(key, contents.value(key));
                    return record;
                },
                [this] { writeNow(); }}) {
        QObject::connect(&file, &StoredFile::storageError, &file,
                         [this](const QString &message) { errors << message; });
        contents = file.load();
    }
    bool writeNow() {
        if (pending.isEmpty()) return true;
        if (file.refresh() && file.save(QJsonDocument(contents).toJson())) pending.clear();
        return pending.isEmpty();
    }
    void set(const QString &key, const QJsonValue &value) {
        contents.insert(key, value);
        pending << key;
        journal.changed();
        writeNow();
    }

    ChangeJournal journal;
    StoredFile file;
    QJsonObject contents;
    QStringList pending;
    QStringList errors;
};

QStringList journalLines(const QString &path) {
    QStringList lines = QString::fromUtf8(readFile(ChangeJournal::journalPathFor(path))).split('\n');
    lines.removeAll(QString());
    return lines;
}

TEST(StoredFile, WhatTheQuitCannotWriteIsKeptInTheJournalOnceAndToldOnce) {
    const QByteArray large = R"({"large": ")" + QByteArray(8000, 'l') + R"("})";
    const struct {
        const char *name;
        QByteArray file;        // before the start
        rlim_t room = 0;        // how large a file may grow from the change on; 0: as large as it likes
        bool unparsed = false;  // another program leaves the file half written
        int quits = 1;
        bool changedBetween = false;
        QByteArray fileAfter;  // empty: as before the start
        QStringList journal;
        QStringList toldOf;  // a text in each error
    } cases[] = {
        {"written", "{}", 0, false, 1, false, "{\n    \"k\": 1\n}\n", {}, {}},
        {"the write fails, the journal has room",
         large,
         4096,
         false,
         1,
         false,
         {},
         {R"({"k":1})"},
         {"Could not save", "kept in"}},
        {"neither has room", large, 4, false, 1, false, {}, {}, {"Could not save", "nor keep"}},
        {"the file never parses", "{}", 0, true, 1, false, R"({"k": )", {R"({"k":1})"}, {"kept in"}},
        {"quit twice", large, 4096, false, 2, false, {}, {R"({"k":1})"}, {"Could not save", "kept in"}},
        {"quit twice, a change between",
         large,
         4096,
         false,
         2,
         true,
         {},
         {R"({"k":1})", R"({"j":2,"k":1})"},
         {"Could not save", "kept in", "kept in"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir{testHome() + "/store-XXXXXX"};
        const QString path = dir.filePath("file.json");
        writeFile(path, c.file);
        MessageTrap trap;
        {
            SmallOwner owner(path);
            if (c.unparsed) writeFile(path, R"({"k": )", OutsideWrite::InPlace);
            std::optional<FileSizeLimit> full;
            if (c.room) full.emplace(c.room);
            owner.set("k", 1);
            for (int quit = 0; quit < c.quits; ++quit) {
                if (quit > 0 && c.changedBetween) owner.set("j", 2);
                owner.file.flushAtQuit();
            }
            full.reset();
            ASSERT_EQ(owner.errors.size(), c.toldOf.size()) << qPrintable(owner.errors.join('\n'));
            for (qsizetype i = 0; i < c.toldOf.size(); ++i)
                EXPECT_TRUE(owner.errors[i].contains(c.toldOf[i])) << qPrintable(owner.errors[i]);
        }
        trap.take();
        EXPECT_EQ(readFile(path), c.fileAfter.isEmpty() ? c.file : c.fileAfter);
        EXPECT_EQ(journalLines(path), c.journal);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), c.journal.isEmpty() ? 1 : 2)
            << "a copy was left";
    }
}

}  // namespace

namespace {

// A journal is private: made 0600, and never appended to when another user
// owns it or others can write it (they would read each new link, or change
// what is made again).
TEST(Journal, IsMadePrivateAndNeverAppendedToWhenOthersOwnOrCanWriteIt) {
    const struct {
        const char *name;
        std::optional<mode_t> mode;  // of a journal there before; none: no journal
        bool otherOwner = false;
        bool appended;
    } cases[] = {
        {"made by the append", std::nullopt, false, true},
        {"ours, private", 0600, false, true},
        {"others can write it", 0666, false, false},
        {"the group can write it", 0620, false, false},
        {"another user's", 0600, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && ::geteuid() != 0) continue;  // only root can give a file away
        QTemporaryDir dir(testHome() + "/journal-XXXXXX");
        const QString path = dir.filePath("j");
        const QByteArray before = "{\"k\": 1}\n";
        if (c.mode) {
            writeFile(path, before);
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), *c.mode), 0);
            if (c.otherOwner) {
                ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            }
        }
        QString problem;
        EXPECT_EQ(Journal(path).append(QJsonObject{{"k", 2}}, &problem), c.appended) << qPrintable(problem);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        if (!c.mode) {
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        }
        EXPECT_EQ(readFile(path), c.appended ? (c.mode ? before : QByteArray()) + "{\"k\":2}\n" : before);
    }
}

// The journals' folders are the user's alone whatever the umask, and one
// another user can change (theirs, or one others can write in, up to the
// home) is never written in: they could read each link, or put their own
// file in the journal's place.
TEST(Journal, FoldersAreMadePrivateWhateverTheUmaskAndOnesOthersCanChangeAreNotUsed) {
    QTemporaryDir dir(testHome() + "/state-XXXXXX");
    const QStringList made{dir.filePath("state"), dir.filePath("state/app"), dir.filePath("state/app/journals")};
    const Journal journal(made.last() + "/j");
    const mode_t umask = ::umask(0);
    QString problem;
    EXPECT_TRUE(journal.append(QJsonObject{{"k", 1}}, &problem)) << qPrintable(problem);
    ::umask(umask);
    for (const QString &folder : made) EXPECT_EQ(modeOf(folder), 0700u) << qPrintable(folder);
    // The folders' group holds another user (the user's own private group
    // would change nothing).
    const FakeAccounts accounts({{::getegid(), GroupMembers{"staff", {::geteuid(), 65534}, {"me", "nobody"}}}});
    const struct {
        const char *name;
        QString folder;
        mode_t mode;
        bool otherOwner = false;
    } cases[] = {
        {"others can write in the journals folder", made.last(), 0777},
        {"the group can write in a folder above it", made.first(), 0770},
        {"the journals folder is another user's", made.last(), 0700, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && ::geteuid() != 0) continue;  // only root can give a folder away
        const QByteArray folder = QFile::encodeName(c.folder);
        ASSERT_EQ(::chmod(folder.constData(), c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(folder.constData(), 65534, 65534), 0);
        }
        EXPECT_FALSE(journal.append(QJsonObject{{"k", 2}}, &problem));
        EXPECT_FALSE(Journal(made.last() + "/new").append(QJsonObject{{"k", 2}}, &problem));
        EXPECT_TRUE(problem.contains(c.folder)) << qPrintable(problem);
        ASSERT_EQ(::chown(folder.constData(), ::geteuid(), ::getegid()), 0);
        ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
    }
    EXPECT_EQ(readFile(journal.path()), "{\"k\":1}\n");
}

}  // namespace
