#include "platform/cloud/file_cloud_store.h"
#include "platform/storage/change_journal.h"
#include "platform/storage/stored_file.h"
#include "platform/storage/watched_json_file.h"
#include "platform/store_files.h"
#include "support/fake_accounts.h"
#include "support/forget_kept.h"
#include "support/message_trap.h"
#include "support/sync_wait.h"
#include "support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <thread>

using namespace tessa::platform;
using namespace tessa::test;
using namespace std::chrono_literals;

namespace {

struct Recorder {
    explicit Recorder(CloudStore &store) {
        QObject::connect(&store, &CloudStore::externallyChanged, &context,
                         [this](CloudStore::ChangeReason reason, const QStringList &keys) {
                             reasons << reason;
                             changes << keys;
                         });
        QObject::connect(&store, &CloudStore::storageError, &context,
                         [this](const QString &message) { errors << message; });
    }
    QObject context;
    QList<CloudStore::ChangeReason> reasons;
    QList<QStringList> changes;
    QStringList errors;
};

void settle() { pauseFor(600ms); }

// Compact JSON text of about 200 KB, as a heavy user's history is stored.
// `mark` sits near the end: two marks give two values of one length.
QByteArray largeJson(char mark = 'a') {
    QByteArray out("[");
    for (int i = 0; i < 4000; ++i)
        out += R"({"id":)" + QByteArray::number(i) + R"(,"url":"https://example.org/articles/)" +
               QByteArray::number(i) + R"("},)";
    return out + '"' + mark + "\"]";
}

// About 200 KB that is no JSON text, so it is stored as base64.
QByteArray largeBinary() {
    QByteArray out(200 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); ++i) out[i] = char((i * 2654435761u) >> 13);
    return out;
}

// Stored forms of a value, and a store file's text from keys and forms.
QByteArray embedded(const QByteArray &json) { return R"({"$json": )" + json + '}'; }
QByteArray base64(const QByteArray &bytes) { return R"({"$base64": ")" + bytes.toBase64() + "\"}"; }
QByteArray storeFile(std::initializer_list<std::pair<const char *, QByteArray>> entries) {
    QByteArray out("{");
    for (const auto &[key, form] : entries) out += (out.size() > 1 ? ", \"" : "\"") + QByteArray(key) + "\": " + form;
    return out + '}';
}

class FileCloudStoreTest : public testing::Test {
protected:
    // An empty folder, and no journal of the file: a case starts afresh.
    void startAfresh() {
        forgetWhatThisMachineKept(path);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    // Another program writes the first half of `newer` over the file and
    // holds it open (`writer`) past the store's wait: the half is set aside,
    // and what the store holds takes its place.
    void halfSetAside(tessa::FakeClock &clock, QFile &writer, const QByteArray &newer) {
        ASSERT_TRUE(writer.open(QIODevice::WriteOnly | QIODevice::Truncate));
        writer.write(newer.left(newer.size() / 2));
        writer.flush();
        ASSERT_TRUE(waitUntil(
            [&] {
                clock.advance(1s);
                return !movedAsideCopies(path).isEmpty();
            },
            20s));
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(path); })) << "what the store holds takes its place";
    }

    // A link to `target` renamed into the file's place, as a sync tool
    // brings a file in.
    void linkInPlace(const QString &target) {
        const QString made = dir.filePath("link");
        ASSERT_TRUE(QFile::link(target, made));
        ASSERT_EQ(std::rename(QFile::encodeName(made).constData(), QFile::encodeName(path).constData()), 0);
    }

    // A store opened on `at`, a link it must not follow or one `meanwhile`
    // brings in, does not read `unread` through it, and its write of "k"
    // fails: the last thing it tells says the link was not followed (and
    // names `target`, where given).
    void expectNotFollowed(const QString &at, const char *unread, const QString &target = {},
                           const std::function<void(FileCloudStore &)> &meanwhile = {}) {
        MessageTrap trap;
        QStringList errors;
        std::optional<bool> synchronized;
        {
            FileCloudStore store(at);
            Recorder seen(store);
            if (meanwhile) meanwhile(store);
            if (HasFatalFailure()) return;
            EXPECT_FALSE(store.data(unread).has_value()) << "read through the link";
            store.setData("k", "1");
            synchronized = store.synchronize();
            waitUntil([&] { return !seen.errors.isEmpty(); }, 200ms);
            errors = seen.errors;
        }
        EXPECT_EQ(synchronized, false);
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_TRUE(errors.last().contains("not followed") && (target.isEmpty() || errors.last().contains(target)))
            << qPrintable(errors.join('\n'));
        trap.take();
    }

    QTemporaryDir dir{testHome() + "/store-XXXXXX"};
    QString path = dir.filePath("cloud-store.json");
};

TEST_F(FileCloudStoreTest, DataPersistsExactlyAndJsonStaysReadableInTheFile) {
    const QList<QPair<QString, QByteArray>> values = {
        {"affiliate-accounts", R"([{"id":"a1","token":"t"}])"},
        {"weibo-history", R"({"history":[],"tags":[]})"},
        {"quoted", R"("abc")"},
        {"not canonical", "[1, 2]"},
        {"binary", QByteArray("\x00\x01\xfe", 3)},
        {"empty", ""},
        {"large history", largeJson()},
        {"large binary", largeBinary()},
    };
    {
        FileCloudStore store(path);
        for (const auto &[key, value] : values) store.setData(key, value);
        store.setData("removed", "1");
        store.remove("removed");
        EXPECT_TRUE(store.synchronize());
    }
    for (const auto loading : {FileCloudStore::Loading::now, FileCloudStore::Loading::background}) {
        FileCloudStore reopened(path, nullptr, loading);
        EXPECT_EQ(reopened.keys().size(), values.size());
        for (const auto &[key, value] : values) EXPECT_EQ(reopened.data(key), value) << qPrintable(key);
        EXPECT_FALSE(reopened.data("removed"));
    }

    const QJsonObject file = QJsonDocument::fromJson(readFile(path)).object();
    EXPECT_EQ(file.value("quoted"), QJsonObject({{"$json", "abc"}}));
    EXPECT_EQ(file.value("affiliate-accounts").toObject().value("$json").toArray().first().toObject().value("id"),
              "a1");
    EXPECT_EQ(file.value("binary"), QJsonObject({{"$base64", "AAH+"}}));
    EXPECT_EQ(file.value("large history").toObject().value("$json").toArray().size(), 4001);
    EXPECT_EQ(file.value("large binary"), QJsonObject({{"$base64", QString::fromLatin1(largeBinary().toBase64())}}));
    EXPECT_EQ(modeOf(path), 0600u);
}

// Other machines share the file: how a value is kept here never shows in it.
TEST_F(FileCloudStoreTest, WritesTheSameTextWhateverSizeItsValuesAre) {
    const auto fileText = [](const QByteArray &small) {
        return "{\n    \"large binary\": {\"$base64\":\"" + largeBinary().toBase64() +
               "\"},\n    \"large history\": " + embedded(largeJson()) + ",\n    \"small\": " + embedded(small) +
               "\n}\n";
    };
    const auto expectText = [&](const QByteArray &expected) {
        // Less the store's own record of which writes the file holds.
        const QByteArray text = QString::fromUtf8(readFile(path))
                                    .remove(QRegularExpression(",\n    \"tessaline\\.writes\": [^\n]*"))
                                    .toUtf8();
        const auto differ = std::mismatch(text.begin(), text.end(), expected.begin(), expected.end());
        EXPECT_TRUE(text == expected) << "from byte " << (differ.first - text.begin()) << " of " << text.size();
    };
    {
        FileCloudStore store(path);
        store.setData("small", "[1]");
        store.setData("large history", largeJson());
        store.setData("large binary", largeBinary());
        ASSERT_TRUE(store.synchronize());
        expectText(fileText("[1]"));
        store.setData("small", "2");  // writes the large values again, as they are kept
        ASSERT_TRUE(store.synchronize());
        expectText(fileText("2"));
    }
    // Each changes the file, so it is written again from what was read.
    const std::pair<FileCloudStore::Loading, QByteArray> reloads[] = {{FileCloudStore::Loading::now, "[1]"},
                                                                      {FileCloudStore::Loading::background, "2"}};
    for (const auto &[loading, small] : reloads) {
        FileCloudStore reopened(path, nullptr, loading);
        reopened.setData("small", small);
        ASSERT_TRUE(reopened.synchronize());
        expectText(fileText(small));
    }
}

// A user who keeps the file elsewhere and links to it keeps the link.
TEST_F(FileCloudStoreTest, AFileThatIsALinkIsWrittenWhereItLeads) {
    QDir().mkpath(dir.filePath("synced"));
    const QString real = dir.filePath("synced/cloud-store.json");
    writeFile(real, storeFile({{"old", embedded("1")}}));
    ASSERT_TRUE(QFile::link(real, path));
    {
        FileCloudStore store(path);
        store.setData("new", "2");
        EXPECT_TRUE(store.synchronize());
    }
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    FileCloudStore reread(real);
    QStringList keys = reread.keys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({"new", "old"}));
}

// A write killed halfway leaves its copy beside the file the link leads to,
// where the copy was made: that is where the next start looks for it.
TEST_F(FileCloudStoreTest, AKilledWritesCopyBesideTheFileALinkLeadsToGoesAtTheNextStart) {
    QDir().mkpath(dir.filePath("synced"));
    const QString real = dir.filePath("synced/cloud-store.json");
    writeFile(real, storeFile({{"old", embedded("1")}}));
    ASSERT_TRUE(QFile::link(real, path));
    const QString stray = dir.filePath("synced/.tessaline-write-999999999-aB3xYz");
    const QString users = dir.filePath("synced/cloud-store.json.aB3xYz");
    for (const auto loading : {FileCloudStore::Loading::now, FileCloudStore::Loading::background}) {
        writeFile(stray, "{\"old\": ");
        writeFile(users, "{}");
        FileCloudStore store(path, nullptr, loading);
        EXPECT_EQ(store.data("old"), "1");
        EXPECT_FALSE(QFileInfo::exists(stray));
        EXPECT_TRUE(QFileInfo::exists(users));
    }
}

// The data folder lies where other users can write (or is theirs): a link
// there may be theirs, put to make the app write over a file of the user's
// or create one. It is never followed, in any way the store opens it.
TEST_F(FileCloudStoreTest, ALinkInAFolderOthersCanWriteIsNotFollowed) {
    enum class Folder { everyoneWrites, anotherUsersOwn };
    const struct {
        const char *name;
        Folder folder;
        bool dangling;
    } cases[] = {
        {"a link to the user's file, in a folder everyone can write", Folder::everyoneWrites, false},
        {"a link to nowhere, in a folder everyone can write", Folder::everyoneWrites, true},
        {"a link to the user's file, in another user's folder", Folder::anotherUsersOwn, false},
    };
    const QByteArray victimText = "{\"mine\": true}\n";
    for (const auto &c : cases) {
        {
            SCOPED_TRACE(c.name);
            startAfresh();
            QDir().mkpath(dir.filePath("shared"));
            const QString shared = dir.filePath("shared");
            if (c.folder == Folder::everyoneWrites) {
                ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
            } else {
                if (::geteuid() != 0) continue;  // only root can give a folder away
                ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 65534, 65534), 0);
                ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0755), 0);
            }
            // The user's data folder is a link into it.
            const QString dataFolder = dir.filePath("data");
            ASSERT_TRUE(QFile::link(shared, dataFolder));
            const QString victim = dir.filePath("victim.json");
            if (!c.dangling) writeFile(victim, victimText);
            ASSERT_TRUE(QFile::link(victim, shared + "/cloud-store.json"));

            ASSERT_NO_FATAL_FAILURE(expectNotFollowed(dataFolder + "/cloud-store.json", "mine"));
            if (c.dangling)
                EXPECT_FALSE(QFileInfo::exists(victim)) << "no file made where the link leads";
            else
                EXPECT_EQ(readFile(victim), victimText);
            EXPECT_TRUE(QFileInfo(shared + "/cloud-store.json").isSymLink());
        }
    }
}

// The data folder is the user's own, and the file in it a link to one in a
// folder other users can change (or to their file): they could put a file
// of theirs where it leads, to be merged, or read each new link written
// there. Not followed, whether the link is there at the start or comes in
// while the store runs.
TEST_F(FileCloudStoreTest, ALinkToAFolderOthersCanChangeIsNotFollowed) {
    enum class Where { everyoneWrites, sharedGroup, anotherUsersFile };
    const struct {
        const char *name;
        Where where;
        bool whileRunning;
    } cases[] = {
        {"to a folder everyone can write, at the start", Where::everyoneWrites, false},
        {"to a folder everyone can write, coming in while the store runs", Where::everyoneWrites, true},
        {"to a folder of a group another user is in, at the start", Where::sharedGroup, false},
        {"to another user's file in a folder with the sticky bit", Where::anotherUsersFile, false},
    };
    const QByteArray theirs = storeFile({{"theirs", embedded("1")}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.where == Where::anotherUsersFile && ::geteuid() != 0) continue;  // only root can give a file away
        startAfresh();
        const QString elsewhere = dir.filePath("elsewhere");
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        const mode_t modes[] = {0777, 0770, 01777};
        ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), modes[int(c.where)]), 0);
        std::optional<FakeAccounts> accounts;
        if (c.where == Where::sharedGroup)
            accounts.emplace(QMap<gid_t, GroupMembers>{
                {::getegid(), GroupMembers{"staff", {::geteuid(), 65534}, {"me", "nobody"}}}});
        const QString target = elsewhere + "/cloud-store.json";
        writeFile(target, theirs);
        if (c.where == Where::anotherUsersFile) {
            ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
        }
        if (!c.whileRunning) linkInPlace(target);

        ASSERT_NO_FATAL_FAILURE(expectNotFollowed(path, "theirs", target, [&](FileCloudStore &store) {
            store.setData("mine", "2");
            ASSERT_TRUE(store.synchronize() || !c.whileRunning);
            if (c.whileRunning) {
                linkInPlace(target);
                settle();
            }
        }));
        EXPECT_EQ(readFile(target), theirs);
        EXPECT_TRUE(QFileInfo(path).isSymLink());
    }
}

// The file is a link that leads out of the data folder, to a folder the
// user owns alone or to the temporary folder itself (a sync tool brought
// it, or another program put it there): it is not followed, neither read
// nor written, at the start or when it comes in while the store runs.
TEST_F(FileCloudStoreTest, ALinkOutOfTheDataFolderIsNotFollowed) {
    QTemporaryDir own(testHome() + "/elsewhere-XXXXXX");
    const struct {
        const char *name;
        QString target;
        bool whileRunning;
    } cases[] = {
        {"to the user's own folder beside it, at the start", own.filePath("cloud-store.json"), false},
        {"to the user's own folder beside it, coming in while the store runs", own.filePath("cloud-store.json"), true},
        {"to a file in the temporary folder itself, at the start",
         QDir::tempPath() + QString("/tessaline-link-%1.json").arg(::getpid()), false},
    };
    const QByteArray theirs = storeFile({{"theirs", embedded("1")}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        forgetWhatThisMachineKept(path);
        writeFile(c.target, theirs);
        const auto removeTarget = qScopeGuard([&] { QFile::remove(c.target); });
        if (!c.whileRunning) linkInPlace(c.target);
        ASSERT_NO_FATAL_FAILURE(expectNotFollowed(path, "theirs", c.target, [&](FileCloudStore &store) {
            if (!c.whileRunning) return;
            store.setData("mine", "2");
            ASSERT_TRUE(store.synchronize());
            linkInPlace(c.target);
            settle();
        }));
        EXPECT_EQ(readFile(c.target), theirs);
        EXPECT_TRUE(QFileInfo(path).isSymLink());
    }
}

// What could not be written at the last quit, against the file as the
// next start finds it.
TEST_F(FileCloudStoreTest, TheNextStartMergesWhatWasKeptAtQuit) {
    const struct {
        const char *name;
        QByteArray entry, inFile;  // forms; an empty one: no such key
        std::optional<QByteArray> merged;
        bool keptAside;
    } cases[] = {
        {"set here, changed in the file: ours", R"({"value": {"$json": 2}})", embedded("3"), "2", false},
        {"removed here", R"({"value": null})", embedded("3"), std::nullopt, false},
        {"updated here, the file as it was", R"({"value": {"$json": 2}, "base": {"$json": 1}})", embedded("1"), "2",
         false},
        {"updated here, gone from the file", R"({"value": {"$json": 2}, "base": {"$json": 1}})", "", "2", false},
        {"updated here and in the file: what both added",
         R"({"value": {"$json": {"h": ["m", "a"], "n": 1}}, "base": {"$json": {"h": ["a"], "n": 1}}})",
         embedded(R"({"h": ["t", "a"], "n": 2})"), R"({"h":["m","t","a"],"n":2})", false},
        {"updated here and in the file, no JSON: the file's, ours kept aside",
         R"({"value": {"$base64": "AAI="}, "base": {"$base64": "AAE="}})", base64(QByteArray("\x00\x03", 2)),
         QByteArray("\x00\x03", 2), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        writeFile(path, c.inFile.isEmpty() ? storeFile({{"other", embedded("0")}})
                                           : storeFile({{"other", embedded("0")}, {"k", c.inFile}}));
        writeFile(FileCloudStore::pendingPath(path), "{\"k\": " + c.entry + "}");
        {
            MessageTrap trap;
            FileCloudStore store(path);
            Recorder seen(store);
            EXPECT_EQ(store.data("k"), c.merged);
            EXPECT_EQ(store.data("other"), "0");
            waitUntil([&] { return !seen.errors.isEmpty(); }, 100ms);
            EXPECT_EQ(seen.errors.size(), c.keptAside ? 1 : 0);
            trap.take();
        }
        EXPECT_EQ(FileCloudStore(path).data("k"), c.merged);
        EXPECT_FALSE(QFileInfo::exists(FileCloudStore::pendingPath(path)));
        const QStringList aside = QDir(dir.path()).entryList({"cloud-store.json.unmerged-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), c.keptAside ? 1 : 0);
        if (c.keptAside) {
            EXPECT_EQ(QJsonDocument::fromJson(readFile(dir.filePath(aside.first()))),
                      QJsonDocument::fromJson("{\"k\": " + c.entry + "}"));
        }
    }
}

// A store writes "k", then "l", and quits; its journal lets the changes go,
// and a copy of the file from before "l" is renamed into its place. The
// start joins that with the copy of what was last written, which holds
// "l": a copy that cannot give it (gone, cut, its first line garbled, older
// than the last one kept) is told, saying what may be lost, not passed over:
// in one short sentence for the user, the files and why in the log.
TEST_F(FileCloudStoreTest, ACopyOfWhatWasLastWrittenThatCannotGiveWhatTheFileLacksIsTold) {
    const auto firstLineGarbled = [](const QString &copy, const QByteArray &) {
        QByteArray text = readFile(copy);
        text.replace(0, text.indexOf('\n'), "{\"garbled");
        writeFile(copy, text);
    };
    // Read only by a parse of the whole, as a copy another build kept may
    // be: "k" written twice, with nothing noted of its length.
    const auto keyTwice = [](const QString &copy, const QByteArray &) {
        QByteArray text = readFile(copy);
        const qsizetype k = text.indexOf("\"k\"");
        ASSERT_GE(k, 0);
        text.insert(k, text.mid(k, text.indexOf('\n', k) + 1 - k));
        writeFile(copy, text, OutsideWrite::InPlace);
        QFile::remove(copy + ".record");
    };
    const struct {
        const char *name;
        std::function<void(const QString &copy, const QByteArray &olderCopy)> damage;
        const char *told;  // what the message says of the copy; none: "l" is joined back
    } cases[] = {
        {"kept whole", [](const QString &, const QByteArray &) {}, nullptr},
        {"read only whole", keyTwice, nullptr},
        {"deleted", [](const QString &copy, const QByteArray &) { QFile::remove(copy); }, "is gone"},
        {"cut", [](const QString &copy, const QByteArray &) { QFile::resize(copy, QFileInfo(copy).size() / 2); },
         "is cut short"},
        {"first line garbled", firstLineGarbled, "does not read"},
        {"older than the file", [](const QString &copy, const QByteArray &older) { writeFile(copy, older); },
         "is older than the last one kept"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        const QString copy = ChangeJournal::lastWrittenPath(path);
        QByteArray olderFile, olderCopy;
        {
            FileCloudStore store(path);
            store.setData("k", "1");
            ASSERT_TRUE(store.synchronize());
            olderFile = readFile(path);
            olderCopy = readFile(copy);
            store.setData("l", "2");
            ASSERT_TRUE(store.synchronize());
        }
        ASSERT_TRUE(readFile(copy).contains("\"l\""));
        for (const QString &journal : ChangeJournal::journalsOf(path))
            if (journal.endsWith(".tessaline-pending")) QFile::remove(journal);
        c.damage(copy, olderCopy);
        writeFile(path, olderFile);

        MessageTrap trap;
        FileCloudStore store(path);
        Recorder seen(store);
        EXPECT_EQ(store.data("k"), "1");
        if (!c.told) {
            EXPECT_EQ(store.data("l"), "2");
            pauseFor(100ms);
            EXPECT_TRUE(seen.errors.isEmpty()) << qPrintable(seen.errors.join('\n'));
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !seen.errors.isEmpty(); }));
        ASSERT_EQ(seen.errors.size(), 1);
        const QString &told = seen.errors.first();
        EXPECT_EQ(told, "recent link changes made on this computer may be lost; check your links in the Links window");
        const QStringList logged = trap.take();
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged.first().contains(copy) && logged.first().contains(path) && logged.first().contains(c.told) &&
                    logged.first().contains("may be lost"))
            << qPrintable(logged.first());
    }
}

TEST(FileCloudStoreShared, LivesInTheDataFolderPrivately) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ASSERT_FALSE(QFileInfo::exists(folder)) << "the test home is fresh";
    FileCloudStore &store = FileCloudStore::shared();
    EXPECT_EQ(&store, &FileCloudStore::shared());
    store.setData("k", "1");
    EXPECT_TRUE(store.synchronize()) << "written in the background";
    EXPECT_EQ(store.filePath(), folder + "/cloud-store.json");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(store.filePath()), 0600u);
}

class CloudOutsideChangeTest : public FileCloudStoreTest, public testing::WithParamInterface<OutsideWrite> {};

TEST_P(CloudOutsideChangeTest, NamesExactlyTheAddedChangedAndRemovedKeys) {
    // Large values: one kept, one changed within its length, one resized.
    writeFile(path, storeFile({{"same", embedded("1")},
                               {"changed", embedded("[1]")},
                               {"gone", embedded(R"("x")")},
                               {"large same", embedded(largeJson('a'))},
                               {"large changed", embedded(largeJson('a'))},
                               {"large resized", base64(largeBinary())}}));
    FileCloudStore store(path);
    Recorder seen(store);
    writeFile(path,
              storeFile({{"same", embedded("1")},
                         {"changed", embedded("[2]")},
                         {"added", base64(QByteArray("\x00\x01", 2))},
                         {"large same", embedded(largeJson('a'))},
                         {"large changed", embedded(largeJson('b'))},
                         {"large resized", base64(largeBinary() + '!')}}),
              GetParam());
    ASSERT_TRUE(waitUntil([&] { return !seen.changes.isEmpty(); }));
    settle();
    ASSERT_EQ(seen.changes.size(), 1);
    EXPECT_EQ(seen.changes.first(), QStringList({"added", "changed", "gone", "large changed", "large resized"}));
    EXPECT_EQ(seen.reasons.first(), CloudStore::ChangeReason::ServerChange);
    EXPECT_EQ(store.data("changed"), "[2]");
    EXPECT_EQ(store.data("added"), QByteArray("\x00\x01", 2));
    EXPECT_FALSE(store.data("gone"));
    EXPECT_EQ(store.data("large same"), largeJson('a'));
    EXPECT_EQ(store.data("large changed"), largeJson('b'));
    EXPECT_EQ(store.data("large resized"), largeBinary() + '!');

    // Own writes never come back as outside changes.
    store.setData("mine", R"({"a":1})");
    store.setData("same", "2");
    store.remove("changed");
    store.setData("large changed", largeJson('c'));
    EXPECT_TRUE(store.synchronize());
    settle();
    EXPECT_EQ(seen.changes.size(), 1);
    EXPECT_TRUE(seen.errors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Writes, CloudOutsideChangeTest,
                         testing::Values(OutsideWrite::AtomicRename, OutsideWrite::InPlace),
                         [](const auto &info) { return info.param == OutsideWrite::InPlace ? "InPlace" : "Rename"; });

// A large value a file from outside changed is unpacked once, by the worker
// that took the file in, and every reader told of it reads that text; a
// value set by one of them meanwhile reads as set.
TEST_F(FileCloudStoreTest, ALargeValueFromOutsideIsUnpackedOnceForTheReadersToldOfIt) {
    writeFile(path, storeFile({{"large", embedded(largeJson('a'))}, {"set by a reader", embedded(largeJson('a'))}}));
    FileCloudStore store(path);
    QObject readers;
    std::optional<QByteArray> first, second, setByReader;
    QObject::connect(&store, &CloudStore::externallyChanged, &readers, [&] { first = store.data("large"); });
    QObject::connect(&store, &CloudStore::externallyChanged, &readers,
                     [&] { store.setData("set by a reader", largeJson('c')); });
    QObject::connect(&store, &CloudStore::externallyChanged, &readers, [&] {
        second = store.data("large");
        setByReader = store.data("set by a reader");
    });
    writeFile(path, storeFile({{"large", embedded(largeJson('b'))}, {"set by a reader", embedded(largeJson('b'))}}));
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    EXPECT_EQ(first, largeJson('b'));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->constData(), first->constData()) << "unpacked again for another reader";
    EXPECT_EQ(setByReader, largeJson('c'));
    // Read later, from its packed form.
    EXPECT_EQ(store.data("large"), largeJson('b'));
    EXPECT_NE(store.data("large")->constData(), first->constData());
    EXPECT_EQ(store.data("set by a reader"), largeJson('c'));
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(FileCloudStore(path).data("set by a reader"), largeJson('c'));
}

TEST_F(FileCloudStoreTest, ASecondStoreOnTheSameFileSeesTheFirstOnesWrites) {
    FileCloudStore first(path);
    FileCloudStore second(path);
    Recorder seenByFirst(first);
    Recorder seenBySecond(second);
    first.setData("affiliate-accounts", "[]");
    ASSERT_TRUE(waitUntil([&] { return !seenBySecond.changes.isEmpty(); }));
    EXPECT_EQ(seenBySecond.changes.first(), QStringList{"affiliate-accounts"});
    EXPECT_EQ(second.data("affiliate-accounts"), "[]");
    settle();
    EXPECT_TRUE(seenByFirst.changes.isEmpty());
}

TEST_F(FileCloudStoreTest, OnlyTheStoredDataFormsAreReadable) {
    const struct {
        const char *name;
        QByteArray value;
        bool readable;
    } cases[] = {
        {"embedded value", R"({"$json": {"history": [1, 2]}})", true},
        {"embedded null", R"({"$json": null})", true},
        {"base64", R"({"$base64": "AAE="})", true},
        {"base64 that does not decode", R"({"$base64": "!!"})", false},
        {"base64 that is no text", R"({"$base64": 1})", false},
        {"a marker and more", R"({"$json": 1, "other": 2})", false},
        {"no marker", R"({"other": 2})", false},
        {"raw text", R"("raw")", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto loading : {FileCloudStore::Loading::now, FileCloudStore::Loading::background}) {
            writeFile(path, "{\"k\": " + c.value + "}");
            MessageTrap trap;
            FileCloudStore store(path, nullptr, loading);
            EXPECT_EQ(store.data("k").has_value(), c.readable);
            const QStringList copies = movedAsideCopies(path);
            EXPECT_EQ(copies.size(), c.readable ? 0 : 1);
            // Told once what still reads of it is taken in.
            waitUntil([&] { return trap.messages().size() >= copies.size(); });
            EXPECT_EQ(trap.take().size(), copies.size());
            for (const QString &copy : copies) QFile::remove(copy);
        }
    }
}

// A heavy user's history, about 400 KB, with each link's text from `link`
// and a large object beside it whose keys come from `key`; `inserted` goes
// in the middle of the list.
QByteArray largeValueText(const std::function<QByteArray(const QByteArray &)> &link,
                          const std::function<QByteArray(int)> &key = {}, const QByteArray &inserted = {}) {
    QByteArray links, index;
    for (int i = 0; i < 1500; ++i) {
        links += (links.isEmpty() ? "" : ",") + link(QByteArray::number(i));
        if (i == 700 && !inserted.isEmpty()) links += "," + inserted;
    }
    for (int i = 0; i < 8000; ++i)
        index += (index.isEmpty() ? "\"" : ",\"") + (key ? key(i) : "k" + QByteArray::number(100000 + i)) +
                 "\":" + QByteArray::number(i);
    return R"({"history":[)" + links + R"(],"index":{)" + index + R"(},"tags":[{"id":"T1","name":"travail à faire"}]})";
}

// As this app writes a link: compact text, with what a title may hold.
QByteArray compactLink(const QByteArray &n) {
    return R"({"date":)" + n + R"(.25,"id":"ID-)" + n + R"(","tags":[],"title":"Café \"résumé\" \\ \n 😀 \u0001 )" + n +
           R"(","url":"https://example.org/a?b=)" + n + R"(&c=d"})";
}

// What the store reads from each member of a file: the compact text of the
// value it embeds, or the bytes its base64 holds.
QHash<QString, QByteArray> storedData(const QByteArray &file) {
    QHash<QString, QByteArray> data;
    const QJsonObject object = QJsonDocument::fromJson(file).object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) data.insert(it.key(), *decodeStoredData(*it));
    return data;
}

// A large value comes as it is written here, or as another program or an
// editor left it; whatever its form, each key reads as the compact text of
// its value, and a file with an error anywhere in it is moved aside whole.
TEST_F(FileCloudStoreTest, ALargeValueReadsAsItsCompactTextWhateverFormTheFileHasItIn) {
    const QByteArray compact = largeValueText(compactLink);
    const QByteArray asWrittenHere = "{\n    \"binary\": " + base64(largeBinary()) +
                                     ",\n    \"history\": " + embedded(compact) +
                                     ",\n    \"small\": " + embedded("[1]") + "\n}\n";
    // Escapes and number forms that compact text writes otherwise.
    const QByteArray escaped = largeValueText([](const QByteArray &n) {
        return R"({"date":)" + n + R"(.250e0,"id":"ID-)" + n +
               R"(","tags":[],"title":"Caf\u00E9 \/ \ud83d\ude00 \ud800 \q","url":"https:\/\/example.org\/a?b=)" + n +
               R"(","views":1.0E+2})";
    });
    const QByteArray spaced = largeValueText([](const QByteArray &n) {
        return "{\n    \"date\" : " + n + ".25,\n\t\"id\": \"ID-" + n + "\" , \"tags\": [ ],\r\n \"title\": \"t " + n +
               "\", \"url\": \"https://example.org/a?b=" + n + "\"\n}";
    });
    QByteArray deep = "1";
    for (int i = 0; i < 100; ++i) deep = "[" + deep + "]";
    QByteArray tooDeep = "1";
    for (int i = 0; i < 1100; ++i) tooDeep = "[" + tooDeep + "]";
    const auto withLink = [](const QByteArray &inserted) { return largeValueText(compactLink, {}, inserted); };
    const struct {
        const char *name;
        QByteArray file;
        bool readable;
        bool keyTwice = false;  // at the top level, which a parse hides
    } cases[] = {
        {"as written here", asWrittenHere, true},
        {"indented by an editor", QJsonDocument::fromJson(asWrittenHere).toJson(QJsonDocument::Indented), true},
        {"on one line", QJsonDocument::fromJson(asWrittenHere).toJson(QJsonDocument::Compact), true},
        {"other escapes and number forms", storeFile({{"history", embedded(escaped)}}), true},
        {"white space inside", storeFile({{"history", " {\"$json\" :\n" + spaced + "\n} "}}), true},
        {"two large values", storeFile({{"a", embedded(compact)}, {"b", embedded(spaced)}}), true},
        {"keys out of order in a large object",
         storeFile(
             {{"history", embedded(largeValueText(compactLink, [](int i) { return QByteArray::number(90000 - i); }))}}),
         true},
        {"a key twice in a large object",
         storeFile(
             {{"history", embedded(largeValueText(compactLink, [](int i) { return QByteArray::number(i / 2); }))}}),
         true},
        {"a key twice in the file", storeFile({{"history", embedded(compact)}, {"history", embedded(spaced)}}), false,
         true},
        {"a key twice, once with escapes",
         storeFile({{"history", embedded(compact)}, {"small", embedded("[1]")}, {R"(hi\u0073tory)", embedded("[]")}}),
         false, true},
        {"a small key twice",
         storeFile({{"small", embedded("[1]")}, {"history", embedded(compact)}, {"small", embedded("[]")}}), false,
         true},
        {"a key with escapes", storeFile({{R"(his\u0074ory \"1\")", embedded(compact)}}), true},
        {"nested deeper than a link", storeFile({{"history", embedded(withLink(deep))}}), true},
        {"a large text", storeFile({{"history", embedded("\"" + QByteArray(200000, 'x') + "\"")}}), true},
        {"a large list of numbers", storeFile({{"history", embedded("[" + QByteArray("1.5,").repeated(50000) + "2]")}}),
         true},
        {"a link that does not parse", storeFile({{"history", embedded(withLink(R"({"id": tru})"))}}), false},
        {"a missing comma", storeFile({{"history", embedded(withLink(R"({"id":1} {"id":2})"))}}), false},
        {"a comma too many",
         storeFile({{"history", embedded(QByteArray(compact).replace("}],\"index\"", "},],\"index\""))}}), false},
        {"a bracket that does not match", storeFile({{"history", embedded(withLink(R"({"id":[1}})"))}}), false},
        {"a text that does not end", storeFile({{"history", embedded(withLink(R"({"id":"abc)"))}}), false},
        {"nested deeper than JSON allows", storeFile({{"history", embedded(withLink(tooDeep))}}), false},
        {"a member that is no stored data", storeFile({{"history", embedded(compact)}, {"raw", compact}}), false},
        {"more than the marker", storeFile({{"history", "{\"$json\": " + compact + ", \"more\": 1}"}}), false},
        {"text after the object", asWrittenHere + "{}", false},
        {"cut short", asWrittenHere.left(asWrittenHere.size() / 2), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // What a parse of the whole file reads, as a check of the case itself.
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(c.file, &error);
        const bool parses = error.error == QJsonParseError::NoError && parsed.isObject();
        ASSERT_EQ(parses && std::all_of(parsed.object().begin(), parsed.object().end(),
                                        [](const QJsonValue &v) { return decodeStoredData(v).has_value(); }),
                  c.readable || c.keyTwice);
        const QHash<QString, QByteArray> expected = c.readable ? storedData(c.file) : QHash<QString, QByteArray>();
        for (const auto loading : {FileCloudStore::Loading::now, FileCloudStore::Loading::background}) {
            writeFile(path, c.file);
            MessageTrap trap;
            FileCloudStore store(path, nullptr, loading);
            QStringList keys = store.keys();
            keys.sort();
            QStringList expectedKeys = expected.keys();
            expectedKeys.sort();
            EXPECT_EQ(keys, expectedKeys);
            for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
                EXPECT_TRUE(store.data(it.key()) == *it) << qPrintable(it.key());
            const QStringList copies = movedAsideCopies(path);
            EXPECT_EQ(copies.size(), c.readable ? 0 : 1);
            waitUntil([&] { return trap.messages().size() >= copies.size(); });
            EXPECT_EQ(trap.take().size(), copies.size());
            for (const QString &copy : copies) {
                EXPECT_EQ(readFile(copy), c.file);
                QFile::remove(copy);
            }
        }
    }
}

class CorruptCloudFileTest : public FileCloudStoreTest, public testing::WithParamInterface<FileCloudStore::Loading> {};

// What still reads in it comes from the event loop, as a change from outside.
TEST_P(CorruptCloudFileTest, IsMovedAsideReportedNotOverwrittenAndWhatStillReadsIsTakenIn) {
    const QByteArray corrupt = R"({"a": {"$json": [1]}, "b": "raw text is not a stored value"})";
    writeFile(path, corrupt);
    MessageTrap trap;
    auto store = std::make_unique<FileCloudStore>(path, nullptr, GetParam());
    Recorder seen(*store);
    EXPECT_TRUE(store->keys().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !seen.errors.isEmpty(); }));
    EXPECT_EQ(trap.take().size(), 1);
    EXPECT_TRUE(seen.errors.first().endsWith("; the one value that still reads in it is taken in"))
        << qPrintable(seen.errors.first());
    ASSERT_TRUE(waitUntil([&] { return store->data("a") == "[1]"; }));
    EXPECT_EQ(seen.changes, QList<QStringList>{{"a"}});
    const QStringList copies = movedAsideCopies(path);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readFile(copies.first()), corrupt);
    store->setData("a", "1");
    ASSERT_TRUE(store->synchronize());
    EXPECT_EQ(readFile(copies.first()), corrupt);
    EXPECT_EQ(FileCloudStore(path).data("a"), "1");
}

// A file that does not read comes from outside while the store runs: it is
// moved aside as one found at the start is, and what the store holds takes
// its place at once, with no change made, so that a quit before the next
// change does not leave the next start with nothing.
TEST_F(FileCloudStoreTest, AnUnreadableFileFromOutsideIsMovedAsideAndWhatIsHeldTakesItsPlace) {
    FileCloudStore store(path);
    Recorder seen(store);
    store.setData("a", "1");
    ASSERT_TRUE(store.synchronize());
    MessageTrap trap;
    const QByteArray corrupt = R"({"c": {"$json": [1]}, "b": "raw text is not a stored value"})";
    writeFile(path, corrupt);
    ASSERT_TRUE(waitUntil([&] { return !movedAsideCopies(path).isEmpty(); }));
    EXPECT_EQ(readFile(movedAsideCopies(path).first()), corrupt);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(path); }));
    EXPECT_EQ(FileCloudStore(path).data("a"), "1");
    // What still read in it follows.
    EXPECT_TRUE(waitUntil([&] { return !store.isWriting() && FileCloudStore(path).data("c") == "[1]"; }));
    EXPECT_EQ(FileCloudStore(path).data("a"), "1");
    trap.take();
}

// The history value of a store file with the links `count` links long.
QByteArray historyOf(int count) {
    QJsonArray links;
    for (int i = count; i > 0; --i) links.append(QJsonObject{{"id", i}, {"url", QString("https://e.org/%1").arg(i)}});
    return QJsonDocument(links).toJson(QJsonDocument::Compact);
}

// The file as the store wrote it, with `key` set to `value`: a copy another
// machine made of it.
QByteArray newerCopy(const QString &path, const char *key, const QByteArray &value) {
    QJsonObject file = QJsonDocument::fromJson(readFile(path)).object();
    file.insert(key, encodeStoredData(value));
    return QJsonDocument(file).toJson();
}

// Another program rewrites the file in place with a newer copy holding 5
// more links, and pauses halfway for longer than a file is given to settle
// (keeping the file open, or closing it and opening it again by its name):
// the half is waited for, never moved aside, and the whole copy is merged,
// with a change made here during the pause.
TEST(FileCloudStorePausedWriter, AFileWrittenInPlaceWithAPauseIsWaitedForAndMergedWhole) {
    enum class Writer { keepsItOpen, opensItAgain };
    const struct {
        const char *name;
        std::chrono::seconds pause;
        Writer writer;
    } cases[] = {
        {"a pause of 8 s, the file kept open", 8s, Writer::keepsItOpen},
        {"a pause of 15 s, the file opened again by its name", 15s, Writer::opensItAgain},
    };
    // Side by side: each case is mostly its pause.
    struct Run {
        QTemporaryDir dir{testHome() + "/paused-XXXXXX"};
        QString path = dir.filePath("cloud-store.json");
        std::unique_ptr<FileCloudStore> store;
        std::unique_ptr<Recorder> seen;
        QByteArray newer;
        std::thread writer;
        std::atomic<bool> paused = false, finished = false;
    };
    std::list<Run> runs;
    const auto joined = qScopeGuard([&] {
        for (Run &run : runs)
            if (run.writer.joinable()) run.writer.join();
    });
    MessageTrap trap;
    for (const auto &c : cases) {
        Run &run = runs.emplace_back();
        run.store = std::make_unique<FileCloudStore>(run.path);
        run.seen = std::make_unique<Recorder>(*run.store);
        run.store->setData("h", historyOf(10));
        ASSERT_TRUE(run.store->synchronize());
        run.newer = newerCopy(run.path, "h", historyOf(15));
        run.writer = std::thread([&run, c] {
            const QByteArray half = run.newer.left(run.newer.size() / 2), rest = run.newer.mid(half.size());
            QFile file(run.path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
            file.write(half);
            file.flush();
            if (c.writer == Writer::opensItAgain) file.close();
            run.paused = true;
            std::this_thread::sleep_for(c.pause);
            if (c.writer == Writer::opensItAgain && !file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
            file.write(rest);
            file.close();
            run.finished = true;
        });
    }
    for (Run &run : runs) {
        ASSERT_TRUE(waitUntil([&] { return run.paused.load(); }));
        run.store->setData("mine", "1");
    }
    const bool merged = waitUntil(
        [&] {
            return std::all_of(runs.begin(), runs.end(), [](const Run &run) {
                return run.finished && run.store->data("h") == historyOf(15) && !run.store->isWriting() &&
                       FileCloudStore(run.path).data("mine") == "1";
            });
        },
        30s);
    qsizetype i = 0;
    for (Run &run : runs) {
        SCOPED_TRACE(cases[i++].name);
        EXPECT_TRUE(merged);
        EXPECT_EQ(run.store->data("h"), historyOf(15));
        FileCloudStore reread(run.path);
        EXPECT_EQ(reread.data("h"), historyOf(15));
        EXPECT_EQ(reread.data("mine"), "1");
        EXPECT_EQ(movedAsideCopies(run.path), QStringList());
        EXPECT_EQ(run.seen->errors, QStringList());
    }
    trap.take();
}

// A writer that holds the file open still writes when the file has not
// read for longer than the store waits: the half is moved aside, and when
// the writer finishes it there, the whole copy is taken in and the user
// told so.
TEST_F(FileCloudStoreTest, ACopyMovedAsideThatItsWriterFinishesThereIsTakenIn) {
    tessa::FakeClock clock;
    FileCloudStore store(path, nullptr, FileCloudStore::Loading::now, clock);
    Recorder seen(store);
    store.setData("h", historyOf(10));
    ASSERT_TRUE(store.synchronize());
    const QByteArray newer = newerCopy(path, "h", historyOf(15));
    MessageTrap trap;
    QFile writer(path);
    ASSERT_NO_FATAL_FAILURE(halfSetAside(clock, writer, newer));
    const QString copy = movedAsideCopies(path).first();
    writer.write(newer.mid(newer.size() / 2));
    writer.close();
    ASSERT_TRUE(waitUntil([&] { return store.data("h") == historyOf(15); }));
    // The file in its place has them from the next write on.
    store.setData("k", "1");
    ASSERT_TRUE(store.synchronize());
    EXPECT_EQ(FileCloudStore(path).data("h"), historyOf(15));
    // Moving it aside is told once what still read of it is taken in: before
    // or after the look that finds it finished. On a slow machine the half
    // is read before the writer ends it, and nothing of it reads then.
    waitUntil([&] { return seen.errors.size() >= 2; });
    ASSERT_EQ(seen.errors.size(), 2) << qPrintable(seen.errors.join('\n'));
    EXPECT_TRUE(seen.errors.first().contains(copy) && (seen.errors.first().contains("taken in") ||
                                                       seen.errors.first().contains("nothing in it could be read")))
        << qPrintable(seen.errors.first());
    EXPECT_TRUE(seen.errors.last().contains(copy) && seen.errors.last().contains("taken in"))
        << qPrintable(seen.errors.last());
    trap.take();
}

// As above, with a large file: the finished copy is read off the
// application's thread (the reads of the file in place, known by its stamp,
// are none meanwhile).
TEST_F(FileCloudStoreTest, ALargeCopyMovedAsideThatItsWriterFinishesIsReadOffTheAppsThread) {
    tessa::FakeClock clock;
    FileCloudStore store(path, nullptr, FileCloudStore::Loading::now, clock);
    store.setData("h", historyOf(20000));
    ASSERT_TRUE(store.synchronize());
    const QByteArray newer = newerCopy(path, "h", historyOf(20005));
    MessageTrap trap;
    QFile writer(path);
    ASSERT_NO_FATAL_FAILURE(halfSetAside(clock, writer, newer));
    ASSERT_TRUE(waitUntil([&] { return !store.isWriting(); }));
    auto reads = std::make_shared<std::atomic<int>>(0), readsHere = std::make_shared<std::atomic<int>>(0);
    store.setBeforeLooking([reads, readsHere, app = QThread::currentThread()] {
        ++*reads;
        if (QThread::currentThread() == app) ++*readsHere;
    });
    writer.write(newer.mid(newer.size() / 2));
    writer.close();
    ASSERT_TRUE(waitUntil([&] { return store.data("h") == historyOf(20005); }));
    EXPECT_GT(*reads, 0) << "the copy was read without a look";
    EXPECT_EQ(*readsHere, 0);
    trap.take();
}

// Bad files keep coming (a sync tool that carries a broken copy back and
// forth): of the copies moved aside only the newest few stay, and none twice
// with the same bytes; the user's own files beside them are never touched.
TEST_F(FileCloudStoreTest, FewCopiesAreKeptAsideNoneTwiceAndNoneOfTheUsers) {
    const QStringList users = {"cloud-store.json.backup", "cloud-store.json.bak001", "cloud-store.json.corrupt-old",
                               "cloud-store.json.corrupt-20250101T000000Z.bak", "cloud-store.json.corrupt-x-2"};
    for (const QString &name : users) writeFile(dir.filePath(name), "{\"mine\": 1");
    const auto bad = [](char which) { return QByteArray("{\"a\": 1, \"a\": ") + which + '}'; };
    const QByteArray arrivals = "ABACDEFG";
    MessageTrap trap;
    for (const char which : arrivals) {
        writeFile(path, bad(which));
        FileCloudStore store(path);
    }
    trap.take();
    QList<QByteArray> kept;
    for (const QString &copy : movedAsideCopies(path))
        if (!users.contains(QFileInfo(copy).fileName())) kept << readFile(copy);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, QList<QByteArray>({bad('C'), bad('D'), bad('E'), bad('F'), bad('G')}));
    for (const QString &name : users) EXPECT_EQ(readFile(dir.filePath(name)), "{\"mine\": 1") << qPrintable(name);
}

// A sync tool brings the same bad file back soon after it was set aside,
// while the copy is still looked at for a writer that may finish it: it is
// set aside again, and the copies hold that content once.
TEST_F(FileCloudStoreTest, TheSameBadFileComingBackSoonIsKeptAsideOnce) {
    FileCloudStore store(path);
    store.setData("a", "1");
    ASSERT_TRUE(store.synchronize());
    MessageTrap trap;
    const QByteArray bad = R"({"b": {"$json": 1}, "b": {"$json": 2}})";
    for (int arrival = 0; arrival < 3; ++arrival) {
        SCOPED_TRACE(arrival);
        writeFile(path, bad);
        // Set aside, and what the store holds in its place.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(path) && readFile(path) != bad && !store.isWriting(); }));
    }
    const QStringList copies = movedAsideCopies(path);
    ASSERT_EQ(copies.size(), 1) << qPrintable(copies.join('\n'));
    EXPECT_EQ(readFile(copies.first()), bad);
    EXPECT_EQ(store.data("a"), "1");
    trap.take();
}

INSTANTIATE_TEST_SUITE_P(Loadings, CorruptCloudFileTest,
                         testing::Values(FileCloudStore::Loading::now, FileCloudStore::Loading::background),
                         [](const auto &info) {
                             return info.param == FileCloudStore::Loading::now ? "Now" : "InTheBackground";
                         });

// The shared store reads its file on a worker thread while the app starts.
class BackgroundCloudStoreTest : public FileCloudStoreTest {
protected:
    void SetUp() override { writeFile(path, stored); }
    std::unique_ptr<FileCloudStore> open() {
        return std::make_unique<FileCloudStore>(path, nullptr, FileCloudStore::Loading::background);
    }
    const QByteArray stored = storeFile({{"kept", embedded("[1]")},
                                         {"large", embedded(largeJson())},
                                         {"overwritten", embedded(R"("old")")},
                                         {"removed", embedded("2")}});
};

TEST_F(BackgroundCloudStoreTest, ReadersSeeTheFileWhetherTheyComeBeforeTheReadIsInOrAfter) {
    auto early = open();
    QSignalSpy earlyLoaded(early.get(), &CloudStore::loaded);
    EXPECT_FALSE(early->isLoaded());
    EXPECT_EQ(early->data("kept"), "[1]") << "waits for the read";
    EXPECT_TRUE(early->isLoaded());
    EXPECT_EQ(early->data("large"), largeJson());
    EXPECT_EQ(earlyLoaded.count(), 0) << "not from inside the reader's call";
    ASSERT_TRUE(earlyLoaded.wait(tessa::test::scaledWait(5000)));
    EXPECT_EQ(early->data("large"), largeJson());

    auto late = open();
    QSignalSpy lateLoaded(late.get(), &CloudStore::loaded);
    std::optional<QByteArray> readOnLoad;
    QObject::connect(late.get(), &CloudStore::loaded, late.get(), [&] { readOnLoad = late->data("large"); });
    ASSERT_TRUE(lateLoaded.wait(tessa::test::scaledWait(5000)));
    EXPECT_TRUE(late->isLoaded());
    EXPECT_EQ(readOnLoad, largeJson());
    QStringList keys = late->keys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({"kept", "large", "overwritten", "removed"}));
    EXPECT_EQ(late->data("overwritten"), "\"old\"");
    EXPECT_EQ(late->data("large"), largeJson());

    settle();
    EXPECT_EQ(earlyLoaded.count(), 1);
    EXPECT_EQ(lateLoaded.count(), 1);
    EXPECT_EQ(readFile(path), stored) << "reading writes nothing";
}

TEST_F(BackgroundCloudStoreTest, WritesMadeBeforeTheReadIsInGoOnTopOfTheFileInTheirOrder) {
    auto store = open();
    Recorder seen(*store);
    store->setData("overwritten", "\"first\"");
    store->setData("added", "3");
    store->remove("removed");
    store->setData("overwritten", "\"new\"");
    ASSERT_TRUE(waitUntil([&] { return store->isLoaded(); }));
    // The background write has landed once the file holds the last change
    // on top of the others; an older file stays the same or shows another.
    const auto written = [&] {
        const QJsonObject file = QJsonDocument::fromJson(readFile(path)).object();
        return file.value("overwritten") == QJsonObject{{"$json", "new"}} &&
               file.value("added") == QJsonObject{{"$json", 3}} && !file.contains("removed");
    };
    ASSERT_TRUE(waitUntil(written, 60s)) << readFile(path).left(300).toStdString();
    const auto reopened = open();
    for (const FileCloudStore *reader : {store.get(), reopened.get()}) {
        QStringList keys = reader->keys();
        keys.sort();
        EXPECT_EQ(keys, QStringList({"added", "kept", "large", "overwritten"}));
        EXPECT_EQ(reader->data("kept"), "[1]");
        EXPECT_EQ(reader->data("overwritten"), "\"new\"");
        EXPECT_EQ(reader->data("added"), "3");
    }
    EXPECT_TRUE(seen.changes.isEmpty());
    EXPECT_TRUE(seen.errors.isEmpty());
}

// A reader that waited for the read has it before loaded() is delivered;
// what changes meanwhile counts from then on.
TEST_F(BackgroundCloudStoreTest, ALargeValueChangedBeforeTheLoadIsAnnouncedReadsAsChanged) {
    const struct {
        const char *name;
        std::function<void(FileCloudStore &)> change;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"set here", [](FileCloudStore &store) { store.setData("large", largeJson('b')); }, largeJson('b')},
        {"removed here", [](FileCloudStore &store) { store.remove("large"); }, std::nullopt},
        {"changed outside",
         [this](FileCloudStore &store) {
             writeFile(path, storeFile({{"large", embedded(largeJson('b'))}}));
             store.setData("other", "1");
             store.synchronize();  // its write takes the outside change in
         },
         largeJson('b')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The last case's journal would make its change again on this file.
        forgetWhatThisMachineKept(path);
        writeFile(path, stored);
        auto store = open();
        QSignalSpy loaded(store.get(), &CloudStore::loaded);
        ASSERT_EQ(store->data("large"), largeJson());
        c.change(*store);
        EXPECT_EQ(loaded.count(), 0);
        EXPECT_EQ(store->data("large"), c.expected);
        ASSERT_TRUE(loaded.wait(tessa::test::scaledWait(5000)));
        EXPECT_EQ(store->data("large"), c.expected);
        ASSERT_TRUE(store->synchronize());
        EXPECT_EQ(FileCloudStore(path).data("large"), c.expected);
    }
}

TEST_F(BackgroundCloudStoreTest, AnOutsideChangeWhileTheFileIsReadIsNotMissed) {
    auto store = open();
    Recorder seen(*store);
    writeFile(path, R"({"kept": {"$json": [2]}})");
    ASSERT_TRUE(waitUntil([&] { return store->isLoaded() && store->data("kept") == "[2]"; }));
    EXPECT_EQ(store->keys(), QStringList{"kept"});
    EXPECT_TRUE(seen.errors.isEmpty());
}

TEST_F(FileCloudStoreTest, FailedWriteIsReportedKeepsTheOldFileAndIsRetriedBySynchronize) {
    FileCloudStore store(path);
    store.setData("old", "1");
    ASSERT_TRUE(store.synchronize());
    const QByteArray before = readFile(path);
    Recorder seen(store);
    MessageTrap trap;
    {
        FileSizeLimit fullDisk(8);
        store.setData("affiliate-accounts", QByteArray(300, 'x'));
        EXPECT_FALSE(store.synchronize());
    }
    // Told: the write's failure, and the journal's as the store's state
    // (it lasts until mended); the retry's only logged.
    EXPECT_EQ(trap.take().size(), 3);
    ASSERT_EQ(seen.errors.size(), 1);
    EXPECT_FALSE(store.writesDown());
    EXPECT_TRUE(seen.errors.first().contains(path)) << qPrintable(seen.errors.first());
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"cloud-store.json"});
    EXPECT_EQ(store.data("affiliate-accounts"), QByteArray(300, 'x'));

    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(FileCloudStore(path).data("affiliate-accounts"), QByteArray(300, 'x'));
    settle();
    EXPECT_TRUE(seen.changes.isEmpty());
}

TEST(FileCloudStoreUnwritable, FolderThatCannotBeCreatedIsReported) {
    QTemporaryDir dir{testHome() + "/store-XXXXXX"};
    writeFile(dir.filePath("blocker"), "a regular file");
    MessageTrap trap;
    {
        FileCloudStore store(dir.filePath("blocker/cloud-store.json"));
        Recorder seen(store);
        ASSERT_TRUE(waitUntil([&] { return seen.errors.size() == 1; }));
        store.setData("k", "1");
        EXPECT_FALSE(store.synchronize());
        // The write's failure is told once; synchronize()'s retry only logged.
        EXPECT_EQ(seen.errors.size(), 2);
        EXPECT_EQ(store.data("k"), "1");
        EXPECT_EQ(trap.take().size(), 3);
    }
    // The quit keeps it in the journal, and says so.
    const QStringList atQuit = trap.take();
    ASSERT_FALSE(atQuit.isEmpty());
    EXPECT_TRUE(atQuit.last().contains("before quitting")) << qPrintable(atQuit.join('\n'));
}

}  // namespace
