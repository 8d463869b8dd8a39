// How the shared store writes in the background: when, how often, and what
// it does when the file changes or the disk is full meanwhile.
#include "platform/clock/clock.h"
#include "platform/cloud/file_cloud_store.h"
#include "platform/storage/journal.h"
#include "platform/storage/stored_file.h"
#include "platform/store_files.h"
#include "support/forget_kept.h"
#include "support/message_trap.h"
#include "support/sync_wait.h"
#include "support/test_environment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace tessa;
using namespace tessa::platform;
using namespace tessa::test;
using namespace std::chrono_literals;

namespace {

// A value as the caches keep one: a list that writes merge into.
QByteArray list(const QStringList &items) {
    return QJsonDocument(QJsonArray::fromStringList(items)).toJson(QJsonDocument::Compact);
}

QStringList items(const std::optional<QByteArray> &value) {
    QStringList out;
    if (!value) return out;
    for (const QJsonValue &item : QJsonDocument::fromJson(*value).array()) out << item.toString();
    return out;
}

// Adds `item` in front of what is stored, as a new link is added.
CloudStore::Update adding(const QString &item) {
    return [item](const std::optional<CloudStore::Stored> &stored) -> std::optional<CloudStore::Stored> {
        QStringList merged = items(stored ? std::optional(stored->bytes) : std::nullopt);
        merged.removeAll(item);
        merged.prepend(item);
        return CloudStore::Stored{list(merged), std::nullopt};
    };
}

QByteArray fileWith(const QString &key, const QStringList &values) {
    return "{\"" + key.toUtf8() + "\": {\"$json\": " + list(values) + "}}";
}

QStringList storedIn(const QString &path, const QString &key) { return items(FileCloudStore(path).data(key)); }

// The file as it is, read without a store (which would merge the journal).
QJsonObject inFile(const QString &path) { return QJsonDocument::fromJson(readFile(path)).object(); }
QStringList itemsInFile(const QString &path, const QString &key) {
    QStringList out;
    for (const QJsonValue &item : inFile(path).value(key).toObject().value("$json").toArray()) out << item.toString();
    return out;
}

// Adds an item as a change a replay can make again, as a new link is.
// Made again on a value that has it, it changes nothing.
std::atomic<int> replays = 0;
std::atomic<qsizetype> fewestReplayed = 0;  // the fewest changes one replay was given
const bool addingRegistered = [] {
    CloudStore::registerReplay(
        "test-adding",
        [](const std::optional<CloudStore::Stored> &stored,
           const QList<QJsonValue> &added) -> std::optional<CloudStore::Stored> {
            if (replays++ == 0 || added.size() < fewestReplayed) fewestReplayed = added.size();
            std::optional<CloudStore::Stored> value = stored;
            bool made = false;
            for (const QJsonValue &item : added) {
                if (items(value ? std::optional(value->bytes) : std::nullopt).contains(item.toString())) continue;
                value = adding(item.toString())(value);
                made = true;
            }
            if (!made) return std::nullopt;
            return value;
        });
    return true;
}();
void add(FileCloudStore &store, const QString &item) { store.update("h", adding(item), {"test-adding", item}); }

// Adds as "test-adding" does, once let go: the start's take-in is held
// there while the test acts. Bounded, so that a take-in on the test's own
// thread fails instead of hanging.
std::shared_future<void> heldReplayGoes;
std::atomic<bool> heldReplayRuns = false, heldReplayOnAppThread = false, heldReplayReturned = false;
const bool heldRegistered = [] {
    CloudStore::registerReplay("test-held",
                               [](const std::optional<CloudStore::Stored> &stored,
                                  const QList<QJsonValue> &added) -> std::optional<CloudStore::Stored> {
                                   heldReplayOnAppThread = QThread::currentThread() ==
                                                           QCoreApplication::instance()->thread();
                                   heldReplayRuns = true;
                                   if (heldReplayGoes.valid()) heldReplayGoes.wait_for(10s);
                                   heldReplayReturned = true;
                                   return CloudStore::replayFor("test-adding")(stored, added);
                               });
    return true;
}();

class BackgroundWritingTest : public testing::Test {
protected:
    std::unique_ptr<FileCloudStore> open(FileCloudStore::Loading loading = FileCloudStore::Loading::now) {
        auto store = std::make_unique<FileCloudStore>(path, nullptr, loading, clock);
        store->setBeforeReplacing([this] {
            ++writes;
            if (auto hook = std::exchange(duringWrite, {})) hook();
        });
        QObject::connect(store.get(), &CloudStore::storageError, store.get(),
                         [this](const QString &message) { errors << message; });
        QObject::connect(store.get(), &CloudStore::externallyChanged, store.get(),
                         [this](CloudStore::ChangeReason, const QStringList &keys) { changes << keys; });
        return store;
    }
    // Lets the writes under way come in, and what they take in from
    // outside. A write of values (a start's take-in) has no updates to wait
    // for: it is waited for itself, however long a loaded machine takes.
    void finishWrites(FileCloudStore &store) {
        ASSERT_TRUE(waitUntil([&] { return !store.hasPendingUpdates("h"); }));
        store.synchronize();
        pauseFor(50ms);
    }

    // An empty folder and no journal of the store: each case of a table
    // starts as a first start would.
    // A journal of this store as a process of another boot (000000000000,
    // process 1) names it, holding `record`; gives its path.
    QString plantJournalOfAnotherBoot(const QByteArray &record) {
        const QString own = open()->journalPath();
        const QString name = QFileInfo(own).fileName();
        const qsizetype end = name.lastIndexOf(".tessaline-pending");
        const QString planted = QFileInfo(own).dir().filePath(name.left(name.lastIndexOf('.', end - 1) + 1) +
                                                              "000000000000-1-1-1" + name.mid(end));
        EXPECT_TRUE(QDir().mkpath(ChangeJournal::journalFolder()));
        writeFile(planted, record + "\n");
        EXPECT_EQ(::chmod(QFile::encodeName(planted).constData(), 0600), 0);
        return planted;
    }

    void startAfresh() {
        forgetWhatThisMachineKept(path);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    QTemporaryDir dir{testHome() + "/store-XXXXXX"};
    QString path = dir.filePath("cloud-store.json");
    FakeClock clock;
    std::atomic<int> writes = 0;
    // Runs once, on the writing thread, right before the next copy replaces the file.
    std::function<void()> duringWrite;
    QStringList errors;
    QList<QStringList> changes;
};

// The clock never moves here: a write does not wait for it.
TEST_F(BackgroundWritingTest, WritesAtOnceInOrderFoldingWhatComesDuringAWriteIntoTheNext) {
    const struct {
        const char *name;
        std::function<void(FileCloudStore &)> changes;
        int writes;
        QStringList stored;
    } cases[] = {
        {"one update", [](FileCloudStore &store) { store.update("h", adding("a")); }, 1, {"a"}},
        {"a burst of ten: the first at once, the other nine in one write behind it, in order",
         [](FileCloudStore &store) {
             for (int i = 0; i < 10; ++i) store.update("h", adding(QString::number(i)));
         },
         2,
         {"9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}},
        {"set, update and remove of other keys behind the first",
         [](FileCloudStore &store) {
             store.setData("other", "1");
             store.update("h", adding("a"));
             store.remove("other");
             store.setData("kept", "2");
         },
         2,
         {"a"}},
        {"two apart: two writes, the second on top of the first",
         [this](FileCloudStore &store) {
             store.update("h", adding("a"));
             finishWrites(store);
             store.update("h", adding("b"));
         },
         2,
         {"b", "a"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        writes = 0;
        auto store = open();
        c.changes(*store);
        finishWrites(*store);
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(items(store->data("h")), c.stored);
        EXPECT_EQ(storedIn(path, "h"), c.stored);
        EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
        EXPECT_TRUE(changes.isEmpty());
        EXPECT_EQ(clock.pendingCount(), 0) << "nothing waits for the clock";
    }
}

// A link must not wait in memory for a crash to lose it.
TEST_F(BackgroundWritingTest, AChangeStartsAWriteAtOnceAndOneMadeDuringItIsWrittenNext) {
    writeFile(path, fileWith("h", {"old"}));
    std::atomic<bool> writing = false;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto store = open();
    // Released on any way out, so that a failure does not hang the write.
    const auto releasing = qScopeGuard([&] {
        if (released.wait_for(0s) != std::future_status::ready) release.set_value();
    });
    duringWrite = [&, released] {
        writing = true;
        released.wait();
    };
    store->update("h", adding("first"));
    ASSERT_TRUE(waitUntil([&] { return writing.load(); })) << "the write starts without the clock moving";
    // The caller goes on while the write runs.
    store->update("h", adding("second"));
    store->setData("k", "1");
    EXPECT_EQ(store->data("k"), "1");
    EXPECT_TRUE(store->hasPendingUpdates("h"));
    EXPECT_EQ(writes, 1) << "the second waits behind the first";
    release.set_value();
    finishWrites(*store);
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(storedIn(path, "h"), QStringList({"second", "first", "old"}));
    EXPECT_EQ(FileCloudStore(path).data("k"), "1");
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
}

TEST_F(BackgroundWritingTest, AFailedWriteIsToldOnceRetriedLaterAndLosesNothing) {
    writeFile(path, fileWith("h", {"old"}));
    auto store = open();
    MessageTrap trap;
    {
        FileSizeLimit fullDisk(8);
        store->update("h", adding("a"));
        clock.advance(100ms);
        ASSERT_TRUE(waitUntil([&] { return errors.size() == 1; }));
        // A link made while the disk is full joins the retry.
        store->update("h", adding("b"));
        clock.advance(1s);
        ASSERT_TRUE(waitUntil([&] { return writes == 0 && clock.pendingCount() == 1; }));
        pauseFor(100ms);
    }
    EXPECT_EQ(errors.size(), 1) << "told once, not at every retry";
    EXPECT_TRUE(errors.first().contains(path)) << qPrintable(errors.first());
    EXPECT_EQ(storedIn(path, "h"), QStringList{"old"});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"cloud-store.json"});
    EXPECT_TRUE(store->hasPendingUpdates("h"));

    // Space again: the next retry (2 s after the last) writes both.
    clock.advance(2s);
    finishWrites(*store);
    EXPECT_EQ(storedIn(path, "h"), QStringList({"b", "a", "old"}));
    EXPECT_EQ(errors.size(), 1);
    trap.take();
}

TEST_F(BackgroundWritingTest, AnOutsideChangeBetweenTwoWritesIsMergedNotWrittenOver) {
    const struct {
        const char *name;
        OutsideWrite how;
        bool eventsBetween;  // whether the watcher had the time to see it
    } cases[] = {
        {"renamed in, seen", OutsideWrite::AtomicRename, true},
        {"renamed in, not seen yet", OutsideWrite::AtomicRename, false},
        {"rewritten in place, not seen yet", OutsideWrite::InPlace, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, fileWith("h", {"old"}));
        changes.clear();
        auto store = open();
        store->update("h", adding("a"));
        clock.advance(100ms);
        finishWrites(*store);
        // Another machine adds "theirs" and a key of its own.
        writeFile(path, "{\"h\": {\"$json\": " + list({"theirs", "a", "old"}) + "}, \"their key\": {\"$json\": 7}}",
                  c.how);
        if (c.eventsBetween) {
            ASSERT_TRUE(waitUntil([&] { return !changes.isEmpty(); }));
        }
        store->update("h", adding("b"));
        clock.advance(100ms);
        finishWrites(*store);
        EXPECT_EQ(storedIn(path, "h"), QStringList({"b", "theirs", "a", "old"}));
        EXPECT_EQ(FileCloudStore(path).data("their key"), "7");
        EXPECT_EQ(items(store->data("h")), QStringList({"b", "theirs", "a", "old"}));
        ASSERT_FALSE(changes.isEmpty()) << "what came from outside is announced";
        EXPECT_TRUE(changes.first().contains("h"));
    }
}

// Another machine's file renamed in after the write's last look at the
// file, right before its copy replaces it: the replacement hands that file
// back, or, where the file system cannot exchange two files, one more look
// right before the rename sees it.
TEST_F(BackgroundWritingTest, AnOutsideRenameAtTheMomentOfTheReplacementIsMergedAgain) {
    const struct {
        const char *name;
        bool exchangeRefused;
        QStringList before;  // none: no file yet
        QStringList theirs, stored;
    } cases[] = {
        {"over the file", false, {"old"}, {"theirs", "old"}, {"mine", "theirs", "old"}},
        {"over the file, without exchange", true, {"old"}, {"theirs", "old"}, {"mine", "theirs", "old"}},
        {"where there was none", false, {}, {"theirs"}, {"mine", "theirs"}},
        {"where there was none, without exchange", true, {}, {"theirs"}, {"mine", "theirs"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        if (!c.before.isEmpty()) writeFile(path, fileWith("h", c.before));
        writes = 0;
        changes.clear();
        auto store = open();
        store->setExchangeRefused(c.exchangeRefused);
        duringWrite = [this, theirs = c.theirs] { writeFile(path, fileWith("h", theirs)); };
        store->update("h", adding("mine"));
        finishWrites(*store);
        EXPECT_EQ(writes, 2) << "the first copy was abandoned";
        EXPECT_EQ(storedIn(path, "h"), c.stored);
        EXPECT_EQ(items(store->data("h")), c.stored);
        EXPECT_EQ(changes, QList<QStringList>{{"h"}});
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"cloud-store.json"})
            << "no copy left";
        EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
    }
}

TEST_F(BackgroundWritingTest, WhatIsPendingIsWrittenBeforeQuitAndWithTheStore) {
    const struct {
        const char *name;
        std::function<void(std::unique_ptr<FileCloudStore> &)> end;
    } cases[] = {
        {"the application quits", [](auto &) { QMetaObject::invokeMethod(qApp, "aboutToQuit"); }},
        {"synchronize()", [](auto &store) { EXPECT_TRUE(store->synchronize()); }},
        {"the store is destroyed", [](auto &store) { store.reset(); }},
        {"quit while a write runs",
         [this](auto &store) {
             duringWrite = [] { std::this_thread::sleep_for(50ms); };
             clock.advance(100ms);
             store->update("h", adding("later"));
             QMetaObject::invokeMethod(qApp, "aboutToQuit");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        auto store = open();
        store->update("h", adding("pending"));
        store->setData("k", "1");
        c.end(store);
        const QStringList stored = storedIn(path, "h");
        EXPECT_TRUE(stored.contains("pending")) << qPrintable(stored.join(','));
        EXPECT_EQ(stored.contains("later"), QString(c.name).startsWith("quit while"));
        EXPECT_EQ(FileCloudStore(path).data("k"), "1");
    }
}

// Only the copies the app names as no one else would are its own; the
// user's copies beside the file, whatever their names, stay.
TEST_F(BackgroundWritingTest, AStrayTemporaryCopyOfAKilledWriteIsRemovedAtTheStart) {
    writeFile(path, fileWith("h", {"old"}));
    // Of a process that is gone: no process id is that large.
    const QStringList strays = {".tessaline-write-999999999-aB3xYz", ".tessaline-write-1234567890-000000"};
    const QStringList others = {"cloud-store.json.backup", "cloud-store.json.bak001", "cloud-store.json.before",
                                "cloud-store.json.2024v1", "cloud-store.json.aB3xYz", "cloud-store.json.000000",
                                "cloud-store.json.corrupt-20250101T000000Z", "cloud-store.json.bak",
                                "cloud-store.json.aB3xYzz", ".tessaline-write-999999999-aB3xYzz",
                                "cloud-store.json.tessaline-write-999999999-aB3xYz", "standard.json.backup",
                                // Of a process running here (a second user's
                                // app on a shared folder): it may be writing.
                                QStringLiteral(".tessaline-write-%1-aB3xYz").arg(::getppid())};
    for (const QString &name : strays + others) writeFile(dir.filePath(name), fileWith("h", {"half"}));
    for (const auto loading : {FileCloudStore::Loading::now, FileCloudStore::Loading::background}) {
        FileCloudStore store(path, nullptr, loading);
        EXPECT_EQ(items(store.data("h")), QStringList{"old"});
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        left.removeAll("cloud-store.json");
        QStringList expected = others;
        expected.sort();
        EXPECT_EQ(left, expected);
    }
    // The settings files are kept alike.
    const QString settingsFolder = dir.filePath("settings");
    QDir().mkpath(settingsFolder);
    for (const char *name : {".tessaline-write-999999999-Zz09aB", "standard.json.backup", "standard.json.aB3xYz"})
        writeFile(settingsFolder + "/" + name, "{}");
    ChangeJournal journal(
        settingsFolder + "/standard.json", false, [] { return WatchedJsonFile::Stamp(); }, clock);
    StoredFile settings(settingsFolder + "/standard.json", {}, journal, {});
    settings.load();
    EXPECT_EQ(QDir(settingsFolder).entryList(QDir::Files | QDir::Hidden),
              QStringList({"standard.json.aB3xYz", "standard.json.backup"}));
}

// Another program rewrites the file in place while the application quits.
TEST_F(BackgroundWritingTest, AtQuitAFileBeingRewrittenIsWaitedForAndWhatIsPendingIsKeptForTheNextStart) {
    const QByteArray theirs = fileWith("h", {"theirs", "old"});
    enum class Finished { duringTheQuit, afterTheQuit, never };
    using enum Finished;
    const struct {
        const char *name;
        Finished finished;
        QStringList stored;  // after the next start
        bool keptAtQuit;
    } cases[] = {
        {"finished while the quit waits", duringTheQuit, {"mine", "theirs", "old"}, false},
        {"finished after the quit: merged at the next start", afterTheQuit, {"mine", "theirs", "old"}, true},
        {"never finished: moved aside, and ours taken at the next start", never, {"mine", "old"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        writeFile(path, fileWith("h", {"old"}));
        errors.clear();
        auto store = open();
        writeFile(path, theirs.left(12), OutsideWrite::InPlace);
        store->update("h", adding("mine"));
        store->setData("k", "1");
        std::thread otherProgram;
        if (c.finished == duringTheQuit)
            otherProgram = std::thread([&] {
                std::this_thread::sleep_for(300ms);  // well within the time a file is given to settle
                writeFile(path, theirs, OutsideWrite::InPlace);
            });
        MessageTrap trap;
        QMetaObject::invokeMethod(qApp, "aboutToQuit");
        if (otherProgram.joinable()) {
            otherProgram.join();
            EXPECT_EQ(storedIn(path, "h"), c.stored) << "written by the quit";
        }
        const QString pending = store->journalPath();
        store.reset();
        ASSERT_EQ(errors.size(), c.keptAtQuit ? 1 : 0) << qPrintable(errors.join('\n'));
        if (c.keptAtQuit) {
            EXPECT_TRUE(errors.first().contains(pending)) << qPrintable(errors.first());
        }
        trap.take();

        if (c.finished == afterTheQuit) writeFile(path, theirs, OutsideWrite::InPlace);
        EXPECT_EQ(storedIn(path, "h"), c.stored);
        EXPECT_EQ(FileCloudStore(path).data("k"), "1");
        EXPECT_EQ(movedAsideCopies(path).size(), c.finished == never ? 1 : 0);
        trap.take();
    }
}

// The rewrite ends right after the quit's write found the file half
// written: the change it then takes in starts a write of its own. The quit
// is over only once that write is, and nothing is handed to a worker from
// then on (the application shuts its pool down after the quit).
TEST_F(BackgroundWritingTest, TheQuitIsOverOnlyOnceEveryWriteItStartedIs) {
    const QByteArray theirs = fileWith("h", {"theirs", "old"});
    writeFile(path, fileWith("h", {"old"}));
    auto store = open();
    writeFile(path, theirs.left(12), OutsideWrite::InPlace);
    store->update("h", adding("mine"));
    // The write started at once finds the file half written and waits.
    pauseFor(100ms);
    ASSERT_TRUE(store->hasPendingUpdates("h"));
    std::atomic<bool> finished = false;
    store->setAfterReading([&] {
        if (!finished.exchange(true)) writeFile(path, theirs, OutsideWrite::InPlace);
    });
    MessageTrap trap;
    QMetaObject::invokeMethod(qApp, "aboutToQuit");
    EXPECT_TRUE(finished);
    EXPECT_FALSE(store->hasPendingUpdates("h")) << "a write still runs after the quit";
    EXPECT_EQ(storedIn(path, "h"), QStringList({"mine", "theirs", "old"}));
    store.reset();
    EXPECT_EQ(storedIn(path, "h"), QStringList({"mine", "theirs", "old"}));
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
    trap.take();
}

// Another program copies the file, we add a link and write it, and the
// program renames its copy over the file: our changes come back, written
// again, and only what the copy changed itself is announced.
TEST_F(BackgroundWritingTest, AStaleCopyRenamedInAfterOurWriteGetsOurChangesBack) {
    const struct {
        const char *name;
        bool duringNextWrite;  // else while nothing is written
        QStringList stored;
    } cases[] = {
        {"renamed in while nothing is written", false, {"a", "old"}},
        {"renamed in right before the next write replaces the file", true, {"b", "a", "old"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        writeFile(path, R"({"h": {"$json": ["old"]}, "gone": {"$json": 1}})");
        changes.clear();
        auto store = open();
        QJsonObject copy = inFile(path);
        add(*store, "a");
        store->setData("k", "2");
        store->remove("gone");
        finishWrites(*store);
        ASSERT_EQ(itemsInFile(path, "h"), QStringList({"a", "old"}));
        copy.insert("their key", QJsonObject{{"$json", 7}});
        const QByteArray stale = QJsonDocument(copy).toJson();
        if (c.duringNextWrite) {
            duringWrite = [&] { writeFile(path, stale); };
            add(*store, "b");
            finishWrites(*store);
        } else {
            writeFile(path, stale);
            waitUntil([&] { return itemsInFile(path, "h") == c.stored; });
            pauseFor(100ms);
        }
        EXPECT_EQ(items(store->data("h")), c.stored);
        EXPECT_EQ(store->data("k"), "2");
        EXPECT_FALSE(store->data("gone"));
        EXPECT_EQ(store->data("their key"), "7");
        EXPECT_EQ(changes, QList<QStringList>{{"their key"}});
        const QJsonObject file = inFile(path);
        EXPECT_EQ(itemsInFile(path, "h"), c.stored);
        EXPECT_EQ(file.value("k").toObject().value("$json"), QJsonValue(2));
        EXPECT_FALSE(file.contains("gone"));
        EXPECT_EQ(file.value("their key").toObject().value("$json"), QJsonValue(7));
        EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
    }
}

// A sync tool brings an older copy of the file, then the newer one: the older
// one with another machine's changes. Ours, made again on the older copy, are
// made again on the newer file too, which is never written over.
TEST_F(BackgroundWritingTest, ANewerFileAfterAStaleCopyIsMergedWithOurChangesMadeAgain) {
    const struct {
        const char *name;
        bool exchangeRefused;
    } cases[] = {{"renamed in as the write replaces the file", false},
                 {"renamed in as the write replaces the file, without exchange", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        writeFile(path, fileWith("h", {"old"}));
        changes.clear();
        auto store = open();
        store->setExchangeRefused(c.exchangeRefused);
        add(*store, "a");
        finishWrites(*store);
        ASSERT_EQ(itemsInFile(path, "h"), QStringList({"a", "old"}));
        QJsonObject newer = QJsonDocument::fromJson(fileWith("h", {"theirs", "old"})).object();
        newer.insert("their key", QJsonObject{{"$json", 7}});
        duringWrite = [&] { writeFile(path, QJsonDocument(newer).toJson()); };
        writeFile(path, fileWith("h", {"old"}));
        const QStringList both{"a", "theirs", "old"};
        waitUntil([&] { return itemsInFile(path, "h") == both && items(store->data("h")) == both; });
        finishWrites(*store);
        EXPECT_EQ(itemsInFile(path, "h"), both);
        EXPECT_EQ(items(store->data("h")), both);
        EXPECT_EQ(inFile(path).value("their key").toObject().value("$json"), QJsonValue(7));
        EXPECT_EQ(store->data("their key"), "7");
        EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
    }
}

// A sync tool brings the newer file (another machine's change on top of one
// we wrote), then an older copy of ours: what the newer one brought stays,
// and the older copy is written over, whether the other machine records its
// writes in the file or is an older build that only carries ours along.
TEST_F(BackgroundWritingTest, AnOlderCopyAfterTheNewerFileLosesNothingTheNewerOneBrought) {
    const struct {
        const char *name;
        bool theirWriteRecorded;
        bool olderDuringOurWrite;  // as ours, made again on the newer file, are written; else once they are
    } cases[] = {{"the other machine records its writes", true, false},
                 {"the other machine is an older build", false, false},
                 {"the other machine is an older build, the older copy as ours are written again", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        writeFile(path, fileWith("h", {"old"}));
        changes.clear();
        auto store = open();
        add(*store, "a");
        finishWrites(*store);
        // The sync tool's copy: the file's bytes as we wrote them.
        const QByteArray older = readFile(path);
        add(*store, "b");
        finishWrites(*store);
        ASSERT_EQ(itemsInFile(path, "h"), QStringList({"b", "a", "old"}));
        // Their change, made on the older copy.
        QJsonObject newer = QJsonDocument::fromJson(older).object();
        newer.insert("h", QJsonObject{{"$json", QJsonArray{"theirs", "a", "old"}}});
        newer.insert("their key", QJsonObject{{"$json", 7}});
        if (c.theirWriteRecorded) {
            QJsonObject writes = newer.value("tessaline.writes").toObject().value("$json").toObject();
            writes.insert("their-machine", QJsonObject{{"n", 1}, {"at", QDateTime::currentMSecsSinceEpoch()}});
            newer.insert("tessaline.writes", QJsonObject{{"$json", writes}});
        }
        if (c.olderDuringOurWrite) duringWrite = [&] { writeFile(path, older); };
        writeFile(path, QJsonDocument(newer).toJson());
        const QStringList all{"b", "theirs", "a", "old"};
        if (!c.olderDuringOurWrite) {
            ASSERT_TRUE(waitUntil([&] { return items(store->data("h")) == all && itemsInFile(path, "h") == all; }));
            finishWrites(*store);
            changes.clear();
            writeFile(path, older);
        }
        waitUntil([&] { return itemsInFile(path, "h") == all && inFile(path).contains("their key"); });
        finishWrites(*store);
        EXPECT_EQ(items(store->data("h")), all);
        EXPECT_EQ(store->data("their key"), "7");
        EXPECT_EQ(itemsInFile(path, "h"), all);
        EXPECT_EQ(inFile(path).value("their key").toObject().value("$json"), QJsonValue(7));
        // Only what the newer file brought is news here.
        const QList<QStringList> told = c.olderDuringOurWrite ? QList<QStringList>{{"h", "their key"}}
                                                              : QList<QStringList>{};
        EXPECT_EQ(changes, told);
        EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
    }
}

// Our changes win over files from outside only until one holds them, or
// until they are old enough that a file lacking them is a deliberate
// deletion elsewhere, or while the file says it came from one that held
// them (another machine took ours out of the file we wrote).
TEST_F(BackgroundWritingTest, AFileFromOutsideWinsOverOurChangesOnceOneHeldThemOrTheyAreOld) {
    const struct {
        const char *name;
        QStringList first;  // a file from outside before, if any
        std::chrono::milliseconds later;
        QStringList stored;
        bool fromOurs = false;  // the last file is the one we wrote, changed elsewhere
    } cases[] = {
        {"a minute later, nothing between: ours", {}, 1min, {"a", "old"}},
        {"a file that held ours came between: theirs", {"theirs", "a", "old"}, 0ms, {"old"}},
        {"past the time ours are kept: theirs", {}, FileCloudStore::ownChangesKeptFor + 1s, {"old"}},
        {"ours taken out of the file we wrote, at once: theirs", {}, 0ms, {"old"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        writeFile(path, fileWith("h", {"old"}));
        changes.clear();
        auto store = open();
        add(*store, "a");
        finishWrites(*store);
        if (!c.first.isEmpty()) {
            writeFile(path, fileWith("h", c.first));
            ASSERT_TRUE(waitUntil([&] { return changes.size() == 1; }));
        }
        clock.advance(c.later);
        QJsonObject last = c.fromOurs ? inFile(path) : QJsonObject();
        last.insert("h", QJsonObject{{"$json", QJsonArray{"old"}}});
        writeFile(path, QJsonDocument(last).toJson());
        waitUntil([&] { return items(store->data("h")) == c.stored && itemsInFile(path, "h") == c.stored; });
        pauseFor(100ms);
        EXPECT_EQ(items(store->data("h")), c.stored);
        EXPECT_EQ(itemsInFile(path, "h"), c.stored);
        EXPECT_EQ(changes.size(), (c.first.isEmpty() ? 0 : 1) + (c.stored == QStringList{"old"} ? 1 : 0));
    }
}

// The next start takes our recent changes again over a copy renamed in
// after the write; a change the file held that is older than that is
// settled, and an outside deletion of it since wins.
TEST_F(BackgroundWritingTest, TheNextStartMakesOurRecentChangesAgainOverAStaleCopy) {
    const qint64 hourAgo = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    const QByteArray made = R"({"h": {"kind": "test-adding", "change": "a"}})";
    const QByteArray madeHourAgo =
        R"({"h": {"kind": "test-adding", "change": "a", "at": )" + QByteArray::number(hourAgo) + "}}";
    const QByteArray mark = R"({"": {"value": null, "base": null, "file": "1:2:3", "records": 1}})";
    const struct {
        const char *name;
        QByteArray journal;  // empty: made by the store, which then ends
        bool copyRenamedIn;
        QStringList stored;
        std::optional<int> replays;  // -1: some, each given every kept change at once
        bool copyFromOurs = false;   // the file renamed in is the one we wrote, changed elsewhere
    } cases[] = {
        {"made just now, the file as written then: not made again", "", false, {"a", "old"}, 0},
        {"made just now, the app ended, then taken out of the file we wrote elsewhere: stays out",
         "",
         true,
         {"old"},
         0,
         true},
        {"made just now, the app ended (as by a kill: nothing pending) before the copy came",
         "",
         true,
         {"a", "old"},
         std::nullopt},
        {"made an hour ago and held by an earlier file; the copy records no writes, so cannot say it held it",
         madeHourAgo + "\n" + mark + "\n",
         true,
         {"a", "old"},
         std::nullopt},
        {"made an hour ago, never in the file", madeHourAgo + "\n", true, {"a", "old"}, std::nullopt},
        {"an older build's journal", made + "\n", true, {"a", "old"}, std::nullopt},
        {"three changes in a row: the value read and written once for them",
         made + "\n" + QByteArray(made).replace("\"a\"", "\"b\"") + "\n" + QByteArray(made).replace("\"a\"", "\"c\"") +
             "\n",
         true,
         {"c", "b", "a", "old"},
         -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        writeFile(path, fileWith("h", {"old"}));
        if (c.journal.isEmpty()) {
            auto store = open();
            add(*store, "a");
            finishWrites(*store);
            ASSERT_EQ(itemsInFile(path, "h"), QStringList({"a", "old"}));
            QJsonObject copy = c.copyFromOurs ? inFile(path) : QJsonObject();
            copy.insert("h", QJsonObject{{"$json", QJsonArray{"old"}}});
            if (c.copyRenamedIn) writeFile(path, QJsonDocument(copy).toJson());
        } else {
            writeFile(FileCloudStore::pendingPath(path), c.journal);
        }
        replays = 0;
        auto store = open();
        // A write that follows the take-in may read the file again and make
        // the same changes once more, all of them at once again.
        if (c.replays == -1) {
            EXPECT_GE(replays, 1);
            EXPECT_EQ(fewestReplayed, 3);
        } else if (c.replays) {
            EXPECT_EQ(replays, *c.replays);
        }
        EXPECT_EQ(items(store->data("h")), c.stored);
        finishWrites(*store);
        EXPECT_EQ(itemsInFile(path, "h"), c.stored);
        EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
    }
}

// A sync tool renames a file in right as our copy replaces the file, and
// another one right before the first is put back: that second file is
// neither kept aside unmerged nor told as a fault, but taken in as a file
// from outside, and the retry merges the first. Nothing of the three is lost.
TEST_F(BackgroundWritingTest, AFileRenamedInWhileAnotherIsPutBackIsTakenInNotKeptAside) {
    writeFile(path, fileWith("h", {"old"}));
    auto store = open();
    duringWrite = [&] { writeFile(path, R"({"h": {"$json": ["old"]}, "first": {"$json": 1}})"); };
    store->setBeforePuttingBack([&, once = std::make_shared<std::atomic<bool>>(false)] {
        if (!once->exchange(true)) writeFile(path, R"({"h": {"$json": ["old"]}, "second": {"$json": 2}})");
    });
    add(*store, "a");
    ASSERT_TRUE(waitUntil([&] { return store->data("second") == "2" && !store->isWriting(); }));
    clock.advance(SaveRetry::lastDelay);
    ASSERT_TRUE(waitUntil([&] { return inFile(path).contains("first") && inFile(path).contains("second"); }));
    finishWrites(*store);
    EXPECT_EQ(items(store->data("h")), QStringList({"a", "old"}));
    EXPECT_EQ(store->data("first"), "1");
    EXPECT_EQ(store->data("second"), "2");
    EXPECT_EQ(itemsInFile(path, "h"), QStringList({"a", "old"}));
    EXPECT_TRUE(QDir(dir.path()).entryList({"cloud-store.json.unmerged-*"}, QDir::Files).isEmpty());
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
}

// A sync tool that changes the file under every attempt of a write is no
// fault here: the write is tried again a second later, and the user hears
// of it only when that is outrun too.
TEST_F(BackgroundWritingTest, AWriteOutrunByAnotherWriterIsToldOnlyWhenItsRetryIsOutrunToo) {
    const struct {
        const char *name;
        int outrunWrites;  // writes of ours the other writer outruns, each at every attempt
        int told;
    } cases[] = {
        {"outrun once, then through", 1, 0},
        {"outrun on the retry too", 2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        errors.clear();
        writeFile(path, fileWith("h", {"old"}));
        auto store = open();
        std::atomic<int> attempts = 0, outside = 0;
        // On the writing thread, right before our copy replaces the file.
        store->setBeforeReplacing([&] {
            if (attempts++ >= c.outrunWrites * 4) return;
            writeFile(path, fileWith("h", {QString("outside-%1").arg(++outside), "old"}));
        });
        add(*store, "a");
        ASSERT_TRUE(waitUntil([&] { return attempts == 4 && !store->isWriting(); }));
        for (int retry = 1; retry <= c.outrunWrites; ++retry) {
            clock.advance(SaveRetry::lastDelay);
            ASSERT_TRUE(waitUntil([&] { return !store->isWriting() && attempts >= 4 * retry + 1; }));
        }
        finishWrites(*store);
        EXPECT_EQ(errors.size(), c.told) << qPrintable(errors.join('\n'));
        if (c.told) {
            EXPECT_TRUE(errors.first().endsWith("it kept changing while it was written"));
        }
        EXPECT_EQ(itemsInFile(path, "h").first(), "a");
    }
}

// Both machines ended right after their last writes, and the sync then
// renamed the other's copy, made without our last links, over ours: a
// start however late makes again what the copy's writes record says it
// never held, and leaves out what it held and lacks (taken out there). A
// copy with no writes record cannot say it held ours: they are made again,
// however old.
TEST_F(BackgroundWritingTest, ALateStartMakesAgainWhatACopyRenamedInAfterBothEndedNeverHeld) {
    const struct {
        const char *name;
        int heldOfOurs;  // of our two changes, how many the copy's writes record says it held; -1: no record
        QStringList stored;
    } cases[] = {
        {"the copy never held ours", 0, {"b", "a", "old"}},
        {"the copy held the first and took it out", 1, {"b", "old"}},
        {"the copy held both and took them out", 2, {"old"}},
        {"the copy has no writes record", -1, {"b", "a", "old"}},
    };
    const qint64 hourAgo = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        writeFile(path, fileWith("h", {"old"}));
        QString journal, writer;
        QList<qint64> places;
        {
            auto store = open();
            for (const QString &item : {"a", "b"}) {
                add(*store, item);
                finishWrites(*store);
                const QJsonObject writes = inFile(path).value("tessaline.writes").toObject().value("$json").toObject();
                ASSERT_EQ(writes.size(), 1);
                writer = writes.constBegin().key();
                places << qint64(writes.constBegin().value().toObject().value("n").toDouble());
            }
            journal = store->journalPath();
        }
        // Left by the quit, as our changes were recent; the start comes an hour later.
        QByteArray aged;
        Journal::read(journal, {}, [&](QJsonObject line) {
            for (auto it = line.begin(); it != line.end(); ++it) {
                if (it.key().isEmpty()) continue;
                QJsonObject entry = it.value().toObject();
                entry.insert("at", hourAgo);
                it.value() = entry;
            }
            aged += QJsonDocument(line).toJson(QJsonDocument::Compact) + "\n";
        });
        QFile rewritten(journal);
        ASSERT_TRUE(rewritten.open(QIODevice::WriteOnly | QIODevice::Truncate));
        rewritten.write(aged);
        rewritten.close();
        QJsonObject copy{{"h", QJsonObject{{"$json", QJsonArray{"old"}}}}};
        if (c.heldOfOurs >= 0) {
            QJsonObject writes{{"their-writer", QJsonObject{{"n", 7}, {"at", hourAgo}}}};
            if (c.heldOfOurs > 0)
                writes.insert(writer, QJsonObject{{"n", places.at(c.heldOfOurs - 1)}, {"at", hourAgo}});
            copy.insert("tessaline.writes", QJsonObject{{"$json", writes}});
        }
        writeFile(path, QJsonDocument(copy).toJson());
        auto store = open();
        EXPECT_EQ(items(store->data("h")), c.stored);
        finishWrites(*store);
        EXPECT_EQ(itemsInFile(path, "h"), c.stored);
        EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
    }
}

// The start makes the kept changes again on a worker: at 100,000 links
// that reads, merges and packs the history for seconds, and the tray, the
// hotkey and the panel go on meanwhile. What is done to the store then
// stays, on top of what the take-in makes.
TEST_F(BackgroundWritingTest, TheStartMakesKeptChangesAgainOffTheAppThreadKeepingWhatIsDoneMeanwhile) {
    const struct {
        const char *name;
        std::function<void(FileCloudStore &)> meanwhile;
        QStringList stored;
        bool told = true;  // that the value read meanwhile changed
    } cases[] = {
        {"a link made", [](FileCloudStore &store) { add(store, "new"); }, {"new", "kept", "old"}},
        {"the value set here", [](FileCloudStore &store) { store.setData("h", list({"mine"})); }, {"mine"}, false},
        {"another machine's file synced in",
         [this](FileCloudStore &store) {
             writeFile(path, fileWith("h", {"theirs"}));
             ASSERT_TRUE(waitUntil([&] { return items(store.data("h")) == QStringList({"theirs"}); }));
         },
         {"kept", "theirs"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        writeFile(path, fileWith("h", {"old"}));
        writeFile(FileCloudStore::pendingPath(path), R"({"h": {"kind": "test-held", "change": "kept"}})"
                                                     "\n");
        changes.clear();
        std::promise<void> release;
        heldReplayGoes = release.get_future().share();
        heldReplayRuns = false;
        auto store = open(FileCloudStore::Loading::background);
        bool loopRan = false;
        QTimer::singleShot(0, store.get(), [&] { loopRan = true; });
        const bool held = waitUntil([&] { return loopRan && heldReplayRuns; });
        EXPECT_FALSE(heldReplayOnAppThread);
        EXPECT_FALSE(store->isLoaded());
        // Read meanwhile, from the file: told again once the take-in is in.
        EXPECT_EQ(items(store->data("h")), QStringList({"old"}));
        if (held) c.meanwhile(*store);
        release.set_value();
        ASSERT_TRUE(held);
        ASSERT_TRUE(waitUntil([&] { return store->isLoaded(); }));
        finishWrites(*store);
        EXPECT_EQ(items(store->data("h")), c.stored);
        EXPECT_EQ(itemsInFile(path, "h"), c.stored);
        EXPECT_EQ(changes.contains(QStringList{"h"}), c.told);
        store.reset();
        EXPECT_EQ(items(open()->data("h")), c.stored);
        EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
    }
    heldReplayGoes = {};
}

// A quit while the start still makes the kept changes again does not wait
// for them (at 100,000 links and many ended processes that took minutes):
// they stay in the journal and the next start makes them. What was done
// meanwhile is written at the quit, and a value set here then still wins
// over them.
TEST_F(BackgroundWritingTest, AQuitDuringTheStartsTakeInDoesNotWaitForItAndTheNextStartMakesIt) {
    const struct {
        const char *name;
        std::function<void(FileCloudStore &)> meanwhile;
        QStringList writtenAtQuit;
        QStringList stored;  // by the next start
    } cases[] = {
        {"nothing done meanwhile", [](FileCloudStore &) {}, {"old"}, {"kept", "old"}},
        {"a link made", [](FileCloudStore &store) { add(store, "new"); }, {"new", "old"}, {"kept", "new", "old"}},
        {"the value set here", [](FileCloudStore &store) { store.setData("h", list({"mine"})); }, {"mine"}, {"mine"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        writeFile(path, fileWith("h", {"old"}));
        writeFile(FileCloudStore::pendingPath(path), R"({"h": {"kind": "test-held", "change": "kept"}})"
                                                     "\n");
        std::promise<void> release;
        heldReplayGoes = release.get_future().share();
        heldReplayRuns = heldReplayReturned = false;
        auto store = open(FileCloudStore::Loading::background);
        ASSERT_TRUE(waitUntil([&] { return heldReplayRuns.load(); }));
        c.meanwhile(*store);
        QMetaObject::invokeMethod(qApp, "aboutToQuit");
        store.reset();
        EXPECT_FALSE(heldReplayReturned) << "the quit waited for the take-in";
        release.set_value();
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(itemsInFile(path, "h"), c.writtenAtQuit);
        auto next = open();
        EXPECT_EQ(items(next->data("h")), c.stored);
        finishWrites(*next);
        EXPECT_EQ(itemsInFile(path, "h"), c.stored);
        EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
    }
    heldReplayGoes = {};
}

// A quit soon after the start, while the file is still read in the
// background (seconds at 100,000 links), waits neither for that read nor
// for the take-in after it: nothing was changed before the read was in,
// so nothing is written, and the journals of ended processes stay for the
// next start, which makes them. A call that needs the contents after the
// quit began still gets them.
TEST_F(BackgroundWritingTest, AQuitBeforeTheReadIsInDoesNotWaitForItAndTheNextStartTakesInTheJournals) {
    const struct {
        const char *name;
        bool readAfterQuit;
    } cases[] = {
        {"nothing asked after the quit", false},
        {"the contents asked for after the quit", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        writeFile(path, fileWith("h", {"old"}));
        const QString journal = FileCloudStore::pendingPath(path);
        writeFile(journal, R"({"h": {"kind": "test-adding", "change": "kept"}})"
                           "\n");
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> readRuns = false, readReturned = false;
        FileCloudStore::setBeforeBackgroundRead([&] {
            readRuns = true;
            released.wait_for(std::chrono::milliseconds(scaledWait(10000)));
            readReturned = true;
        });
        const auto unhook = qScopeGuard([&] { FileCloudStore::setBeforeBackgroundRead({}); });
        auto store = open(FileCloudStore::Loading::background);
        ASSERT_TRUE(waitUntil([&] { return readRuns.load(); }));
        QMetaObject::invokeMethod(qApp, "aboutToQuit");
        if (c.readAfterQuit) {
            EXPECT_EQ(items(store->data("h")), QStringList({"old"}));
        }
        store.reset();
        EXPECT_FALSE(readReturned) << "the quit waited for the read";
        release.set_value();
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(itemsInFile(path, "h"), QStringList({"old"}));
        EXPECT_TRUE(QFileInfo::exists(journal)) << "left to the next start";
        auto next = open();
        EXPECT_EQ(items(next->data("h")), QStringList({"kept", "old"}));
        finishWrites(*next);
        EXPECT_EQ(itemsInFile(path, "h"), QStringList({"kept", "old"}));
        EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
    }
}

// A journals folder another user can change may hold their file under the
// name of an ended process's journal: nothing is taken in from there.
TEST_F(BackgroundWritingTest, NoJournalIsTakenInFromAFolderAnotherUserCanChange) {
    const struct {
        const char *name;
        mode_t mode;
        bool otherOwner = false;
    } cases[] = {
        {"others can write in it", 0777},
        {"another user's", 0700, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && ::geteuid() != 0) continue;  // only root can give a folder away
        startAfresh();
        writeFile(path, fileWith("h", {"old"}));
        plantJournalOfAnotherBoot(R"({"planted": {"value": {"$json": true}}})");
        const QByteArray folder = QFile::encodeName(ChangeJournal::journalFolder());
        ASSERT_EQ(::chmod(folder.constData(), c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(folder.constData(), 65534, 65534), 0);
        }
        const auto restore = qScopeGuard([&] {
            ::chown(folder.constData(), ::geteuid(), ::getegid());
            ::chmod(folder.constData(), 0700);
        });
        MessageTrap trap;
        auto store = open();
        EXPECT_FALSE(store->data("planted"));
        store->setData("k", "1");
        ASSERT_TRUE(store->synchronize());
        EXPECT_FALSE(inFile(path).contains("planted"));
        trap.take();
    }
}

// A home shared by two machines: a journal of a process of the other one
// (another boot) is left to it while it runs, which its lock among the
// journals tells; once it ended, the next start takes the journal in.
TEST_F(BackgroundWritingTest, AJournalIsTakenOnlyFromAProcessThatIsGoneWhateverMachineItRanOn) {
    startAfresh();
    writeFile(path, fileWith("h", {"old"}));
    const QString theirs = plantJournalOfAnotherBoot(R"({"h": {"kind": "test-adding", "change": "theirs"}})");
    // The other machine's process holds its lock as long as it runs.
    QFile lock(ChangeJournal::journalFolder() + "/000000000000-1-1.lock");
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(lock.handle(), F_OFD_SETLK, &whole), 0);
    {
        auto store = open();
        EXPECT_EQ(items(store->data("h")), QStringList{"old"});
        add(*store, "ours");
        finishWrites(*store);
        EXPECT_EQ(itemsInFile(path, "h"), QStringList({"ours", "old"}));
        EXPECT_TRUE(QFileInfo::exists(theirs)) << "left to the process that runs";
    }
    lock.close();  // it ended
    // A lock another process left with no journal goes too.
    const QString left = ChangeJournal::journalFolder() + "/000000000000-2-2.lock";
    writeFile(left, "");
    auto store = open();
    EXPECT_FALSE(QFileInfo::exists(lock.fileName()));
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_EQ(items(store->data("h")), QStringList({"theirs", "ours", "old"}));
    finishWrites(*store);
    EXPECT_EQ(itemsInFile(path, "h"), QStringList({"theirs", "ours", "old"}));
    EXPECT_FALSE(QFileInfo::exists(theirs));
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
}

// A journal taken away from a running process all the same (by an older
// build's start): the process notices at its next change and writes what
// it keeps down again, so that a crash then loses nothing it showed.
TEST_F(BackgroundWritingTest, AProcessWhoseJournalWasTakenAwayWritesItsChangesDownAgain) {
    startAfresh();
    writeFile(path, fileWith("h", {"old"}));
    auto store = open();
    add(*store, "a");
    finishWrites(*store);
    const QString journal = store->journalPath();
    ASSERT_TRUE(QFile::rename(journal, journal + ".taken-by-another"));
    add(*store, "b");
    QStringList written;
    Journal::read(journal, {}, [&](const QJsonObject &line) {
        const QJsonObject entry = line.value("h").toObject();
        if (entry.contains("change")) written << entry.value("change").toString();
    });
    EXPECT_EQ(written, QStringList({"a", "b"}));
    finishWrites(*store);
    EXPECT_EQ(itemsInFile(path, "h"), QStringList({"b", "a", "old"}));
}

// The state folder cannot take the journal (left to root by a sudo run, or
// open to others): the changes are written down in the second place instead,
// with nothing to tell, and the next start takes them in from there.
TEST_F(BackgroundWritingTest, ChangesTheStateFolderCannotTakeAreWrittenDownInTheSecondPlace) {
    startAfresh();
    writeFile(path, fileWith("h", {"old"}));
    const QByteArray folder = QFile::encodeName(ChangeJournal::journalFolder());
    ASSERT_TRUE(QDir().mkpath(ChangeJournal::journalFolder()));
    ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
    const auto restore = qScopeGuard([&] { ::chmod(folder.constData(), 0700); });
    {
        auto store = open();
        add(*store, "a");
        finishWrites(*store);
        EXPECT_TRUE(store->journalPath().startsWith(ChangeJournal::secondJournalFolder() + "/"))
            << qPrintable(store->journalPath());
    }
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
    // A copy from before the link, renamed in once the app ended.
    writeFile(path, fileWith("h", {"old"}));
    auto store = open();
    EXPECT_EQ(items(store->data("h")), QStringList({"a", "old"}));
    finishWrites(*store);
    EXPECT_EQ(itemsInFile(path, "h"), QStringList({"a", "old"}));
}

// Neither the state folder nor the cache folder takes a journal (left to
// root by a sudo run, open to others, read-only): nothing would outlive a
// crash before the write, so each change's write starts at once, and a
// caller that must not go on before the file holds it waits for that write
// (a new link). The write runs off the application's thread, which a heavy
// user's history would hold for seconds: the event loop goes on meanwhile.
// The store says so until a folder is mended, and writes its changes down
// again from then on.
TEST_F(BackgroundWritingTest, WhereNoJournalCanBeWrittenEachChangeIsWrittenAtOnceOffTheAppThread) {
    const struct {
        const char *name;
        mode_t mode;
        bool otherOwner = false;
    } cases[] = {
        {"others can write in them", 0777},
        {"another user's", 0700, true},
        {"read-only", 0500},
    };
    const QStringList folders{ChangeJournal::journalFolder(), ChangeJournal::secondJournalFolder()};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && ::geteuid() != 0) continue;  // only root can give a folder away
        startAfresh();
        errors.clear();
        writeFile(path, fileWith("h", {"old"}));
        const auto spoil = [&](bool spoiled) {
            for (const QString &folder : folders) {
                const QByteArray name = QFile::encodeName(folder);
                ASSERT_EQ(::chmod(name.constData(), spoiled ? c.mode : 0700), 0);
                if (c.otherOwner) {
                    ASSERT_EQ(::chown(name.constData(), spoiled ? 65534 : ::geteuid(), spoiled ? 65534 : ::getegid()),
                              0);
                }
            }
        };
        for (const QString &folder : folders) ASSERT_TRUE(QDir().mkpath(folder));
        spoil(true);
        const auto restore = qScopeGuard([&] { spoil(false); });
        PermissionBitsHold asAUser;
        auto store = open();
        int told = 0;
        QObject::connect(store.get(), &CloudStore::writingDownChanged, store.get(), [&] { ++told; });
        // Each write waits on its worker until the test lets it go; one on
        // the application's thread would hang the test here.
        std::unique_ptr<std::promise<void>> release;
        std::shared_future<void> released;
        std::atomic<bool> onAppThread = false;
        const auto holdWrites = [&] {
            release = std::make_unique<std::promise<void>>();
            released = release->get_future().share();
        };
        holdWrites();
        const auto letGo = qScopeGuard([&] { release->set_value(); });
        store->setBeforeReplacing([&] {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                onAppThread = true;
            else
                released.wait_for(std::chrono::milliseconds(scaledWait(10000)));
        });
        const struct {
            const char *name;
            std::function<void()> change;
            std::function<void()> check;
        } changes[] = {
            {"a link", [&] { add(*store, "a"); },
             [&] {
                 EXPECT_EQ(itemsInFile(path, "h"), QStringList({"a", "old"}));
             }},
            {"a value set", [&] { store->setData("k", "1"); },
             [&] { EXPECT_EQ(inFile(path).value("k").toObject().value("$json").toInt(), 1); }},
            {"a value removed", [&] { store->remove("k"); }, [&] { EXPECT_FALSE(inFile(path).contains("k")); }},
        };
        for (const auto &made : changes) {
            SCOPED_TRACE(made.name);
            made.change();
            const quint64 change = store->lastChange();
            EXPECT_FALSE(store->writesDown());
            // The call returned while its write is held: the thread is free.
            EXPECT_TRUE(store->isSaving(change));
            EXPECT_FALSE(store->holds(change));
            bool loopRan = false;
            QTimer::singleShot(0, store.get(), [&] { loopRan = true; });
            EXPECT_TRUE(waitUntil([&] { return loopRan; }));
            release->set_value();
            ASSERT_TRUE(waitUntil([&] { return !store->isSaving(change); }));
            holdWrites();
            EXPECT_TRUE(store->holds(change));
            made.check();
        }
        EXPECT_FALSE(onAppThread);
        EXPECT_EQ(told, 1) << "said once";

        // Mended: found on the clock, with no change to tell.
        spoil(false);
        clock.advance(ChangeJournal::journalProbeInterval);
        EXPECT_TRUE(store->writesDown());
        EXPECT_EQ(told, 2);
        release->set_value();
        store->setBeforeReplacing({});
        holdWrites();
        add(*store, "b");
        EXPECT_TRUE(store->journalPath().startsWith(ChangeJournal::journalFolder() + "/"))
            << qPrintable(store->journalPath());
        QStringList writtenDown;
        Journal::read(store->journalPath(), {}, [&](const QJsonObject &line) {
            const QJsonObject entry = line.value("h").toObject();
            if (entry.contains("change")) writtenDown << entry.value("change").toString();
        });
        EXPECT_EQ(writtenDown, QStringList({"a", "b"}));
        finishWrites(*store);
        EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
    }
}

// The disk takes neither a journal nor the file: that is told, and the
// change stays pending until a write of it goes through.
TEST_F(BackgroundWritingTest, WhereNeitherAJournalNorTheFileCanBeWrittenTheChangeIsToldAndKept) {
    startAfresh();
    writeFile(path, fileWith("h", {"old"}));
    auto store = open();
    {
        FileSizeLimit full(8);
        add(*store, "a");
        EXPECT_FALSE(store->writesDown());
        EXPECT_TRUE(store->hasPendingUpdates("h"));
        EXPECT_EQ(itemsInFile(path, "h"), QStringList({"old"}));
        ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
        EXPECT_TRUE(errors.first().startsWith("Could not save " + path)) << qPrintable(errors.first());
    }
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return !store->hasPendingUpdates("h"); }));
    EXPECT_EQ(itemsInFile(path, "h"), QStringList({"a", "old"}));
    clock.advance(ChangeJournal::journalProbeInterval);
    EXPECT_TRUE(store->writesDown());
}

// The journal does not grow with every change made: once the older ones
// are settled it is written anew with what is still kept.
TEST_F(BackgroundWritingTest, TheJournalHoldsOnlyWhatIsStillKept) {
    auto store = open();
    const QString journal = store->journalPath();
    const auto lines = [&] { return readFile(journal).count('\n'); };
    for (int i = 0; i < 100; ++i) {
        store->setData("k", QByteArray::number(i));
        ASSERT_TRUE(store->synchronize());
    }
    EXPECT_GE(lines(), 100) << "kept for a while after the file holds them";
    clock.advance(FileCloudStore::ownChangesKeptFor + 1s);
    store->setData("k", "last");
    ASSERT_TRUE(store->synchronize());
    EXPECT_LE(lines(), 2) << qPrintable(readFile(journal));
    store.reset();
    EXPECT_EQ(open()->data("k"), "last");
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
}

// A record is marked in the journal once a written file holds it, even
// while later ones wait for the next write: at 100,000 links a write takes
// seconds, and a run of links never leaves a moment with nothing recorded
// since. Left unmarked, the next start would make it again however old it
// is, over a deletion made elsewhere since.
TEST_F(BackgroundWritingTest, ARecordIsMarkedOnceAWrittenFileHoldsItWhileLaterOnesAreRecorded) {
    writeFile(path, fileWith("h", {"old"}));
    auto store = open();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> seen = 0;
    store->setBeforeReplacing([&] {
        // The second write waits: "b" is recorded, not written.
        if (++seen == 2) released.wait();
    });
    add(*store, "a");
    add(*store, "b");  // while the write of "a" runs
    const QString journal = store->journalPath();
    const auto marked = [&] {
        qsizetype records = 0;
        Journal::read(journal, {}, [&](const QJsonObject &line) {
            const QJsonObject mark = line.value("").toObject();
            if (mark.contains("records")) records = qsizetype(mark.value("records").toDouble());
        });
        return records;
    };
    // The first write is in: its record is marked though "b" came since.
    const bool markedInTime = waitUntil([&] { return seen == 2 && marked() >= 1; });
    const QByteArray atTheKill = readFile(journal);
    release.set_value();
    finishWrites(*store);
    EXPECT_TRUE(markedInTime) << qPrintable(QString::fromUtf8(atTheKill));
    store.reset();
    // As killed then, and started again long after on a copy without
    // either: one that records no writes cannot say it held "a", so both
    // are made again.
    forgetWhatThisMachineKept(path);
    const qint64 hourAgo = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    QByteArray older;
    for (const QByteArray &line : atTheKill.split('\n')) {
        QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.isEmpty()) continue;
        if (record.contains("h")) {
            QJsonObject entry = record.value("h").toObject();
            entry.insert("at", hourAgo);
            record.insert("h", entry);
        }
        older += QJsonDocument(record).toJson(QJsonDocument::Compact) + "\n";
    }
    writeFile(FileCloudStore::pendingPath(path), older);
    writeFile(path, fileWith("h", {"old"}));
    EXPECT_EQ(items(open()->data("h")), QStringList({"b", "a", "old"}));
}

// A line of the journal that cannot be made is set aside alone, with why;
// the lines before and after it are made.
TEST_F(BackgroundWritingTest, AJournalLineThatCannotBeMadeIsSetAsideAloneAndTheOthersAreMade) {
    const QByteArray a = R"({"h": {"kind": "test-adding", "change": "a"}})";
    const QByteArray b = R"({"h": {"kind": "test-adding", "change": "b"}})";
    const struct {
        const char *name;
        QByteArray between;
        const char *told;  // in the message
    } cases[] = {
        {"a line cut in the middle", R"({"h": {"kind": "test-add)", "could not be read"},
        {"a change of a kind this build does not know", R"({"h": {"kind": "from-a-newer-build", "change": 1}})",
         "cannot make"},
        {"a record in a form this build does not know", R"({"h": {"value": {"$newer": "x"}}})", "could not be read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        errors.clear();
        writeFile(path, fileWith("h", {"old"}));
        writeFile(FileCloudStore::pendingPath(path), a + "\n" + c.between + "\n" + b + "\n");
        MessageTrap trap;
        auto store = open();
        EXPECT_EQ(items(store->data("h")), QStringList({"b", "a", "old"}));
        finishWrites(*store);
        ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
        ASSERT_EQ(errors.size(), 1) << qPrintable(errors.join('\n'));
        EXPECT_TRUE(errors.first().contains(c.told)) << qPrintable(errors.first());
        EXPECT_FALSE(errors.first().contains("changed since")) << qPrintable(errors.first());
        const QStringList aside = QDir(dir.path()).entryList({"cloud-store.json.unmerged-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(QJsonDocument::fromJson(readFile(dir.filePath(aside.first()))), QJsonDocument::fromJson(c.between));
        EXPECT_EQ(itemsInFile(path, "h"), QStringList({"b", "a", "old"}));
        trap.take();
    }
}

// A mark that finds the disk full is cut back as a record is: the next
// line is never glued to what it left.
TEST_F(BackgroundWritingTest, AMarkCutShortByAFullDiskIsTakenOffAgain) {
    auto store = open();
    const QString journal = store->journalPath();
    for (int i = 0; i < 20; ++i) {
        store->setData("k", QByteArray::number(i));
        ASSERT_TRUE(store->synchronize());
    }
    const qint64 before = QFileInfo(journal).size();
    store->setData("k", "20");
    const qint64 record = QFileInfo(journal).size() - before;
    ASSERT_TRUE(store->synchronize());
    const qint64 mark = QFileInfo(journal).size() - before - record;
    ASSERT_GT(mark, 10);
    ASSERT_LT(QFileInfo(path).size(), before);
    {
        // Room for the record, and for part of its mark.
        FileSizeLimit nearlyFull(rlim_t(QFileInfo(journal).size() + record + mark / 2));
        store->setData("k", "21");
        ASSERT_TRUE(store->synchronize());
    }
    store->setData("k", "22");
    ASSERT_TRUE(store->synchronize());
    const Journal::Contents contents = Journal::read(journal, {});
    EXPECT_TRUE(contents.badLines.isEmpty()) << qPrintable(QString::fromUtf8(contents.badLines.value(0)));
    EXPECT_TRUE(readFile(journal).endsWith("\n"));
}

// A quit during another program's rewrite keeps what is pending as the
// changes the journal holds already, not a heavy user's whole history (and
// the value it was made on) once more; the next start makes them again.
TEST_F(BackgroundWritingTest, AQuitDuringAnotherProgramsRewriteKeepsTheChangesNotTheWholeValue) {
    QStringList many;
    for (int i = 0; i < 20000; ++i) many << QString("item-%1").arg(i);
    writeFile(path, fileWith("h", many));
    auto store = open();
    add(*store, "first");
    finishWrites(*store);
    const QString journal = store->journalPath();
    const qint64 before = QFileInfo(journal).size();
    const QByteArray theirs = readFile(path);
    writeFile(path, theirs.left(12), OutsideWrite::InPlace);
    add(*store, "mine");
    MessageTrap trap;
    QMetaObject::invokeMethod(qApp, "aboutToQuit");
    const qint64 grown = QFileInfo(journal).size() - before;
    EXPECT_LT(grown, 1024) << "the value is " << theirs.size() << " bytes";
    store.reset();
    trap.take();
    writeFile(path, theirs, OutsideWrite::InPlace);
    const QStringList stored = items(open()->data("h"));
    EXPECT_EQ(stored.mid(0, 2), QStringList({"mine", "first"}));
    EXPECT_EQ(stored.size(), many.size() + 2);
}

// The store a process opens on a journal of 100 MB: run by the test below.
TEST(LargeJournalProcess, OpensTheStore) {
    const QString path = qEnvironmentVariable("TESSALINE_LARGE_JOURNAL_STORE");
    if (path.isEmpty()) GTEST_SKIP() << "started by ALargeJournalIsReadInBoundedMemory";
    FileCloudStore store(path);
    std::printf("%s\n", store.data("h").value_or("none").constData());
}

// A journal of 100 MB (value sets of one key, made long ago and held by an
// earlier file, a mark every thousand) is read as a stream at the start:
// each value set makes those before it needless, so only what is still
// needed stays in memory, and the last is made on a file that records no
// writes.
TEST(LargeJournal, IsReadInBoundedMemory) {
    QTemporaryDir dir(testHome() + "/large-XXXXXX");
    const QString path = dir.filePath("cloud-store.json");
    writeFile(path, fileWith("h", {"old"}));
    {
        QFile journal(FileCloudStore::pendingPath(path));
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        const qint64 hourAgo = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        const QByteArray padding(1000, 'x');
        qint64 records = 0;
        while (journal.size() < 100 * 1024 * 1024) {
            for (int i = 0; i < 1000; ++i)
                journal.write(R"({"k": {"value": {"$json": ")" + padding + R"("}, "at": )" +
                              QByteArray::number(hourAgo) + "}}\n");
            records += 1000;
            journal.write(R"({"": {"value": null, "base": null, "file": "1:2:3", "records": )" +
                          QByteArray::number(records) + "}}\n");
        }
        journal.write(R"({"h": {"kind": "test-adding", "change": "a", "at": )" + QByteArray::number(hourAgo) + "}}\n");
    }
    QProcess opener;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TESSALINE_LARGE_JOURNAL_STORE", path);
    opener.setProcessEnvironment(environment);
    opener.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=LargeJournalProcess.OpensTheStore"});
    ASSERT_TRUE(opener.waitForFinished(120000));
    EXPECT_EQ(opener.exitCode(), 0);
    EXPECT_TRUE(opener.readAllStandardOutput().contains(R"(["a","old"])")) << "the record never held is made";
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's shadow memory and quarantine make a peak meaningless.
    rusage usage{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "peak kB of the process that read the journal";
#endif
    FileCloudStore reopened(path);
    EXPECT_EQ(items(reopened.data("h")), QStringList({"a", "old"}));
    EXPECT_EQ(reopened.data("k"), "\"" + QByteArray(1000, 'x') + "\"");
    EXPECT_FALSE(QFileInfo::exists(FileCloudStore::pendingPath(path)));
}

// After the large journal's test: the file below leaves this process large
// for a while, and a process started from it counts that in its peak.
class ManyWritersTest : public BackgroundWritingTest {};

// Another machine's file whose writes record names 300,000 writers (13 MB),
// renamed in as a sync tool does: the application's thread keeps answering
// while it is taken in, the file written back names no more writers than the
// record keeps, and links made after it reach the file at once, one after
// the other.
TEST_F(ManyWritersTest, AFileNamingManyWritersIsTakenInWhileTheAppAnswersAndLaterLinksAreWrittenAtOnce) {
    auto store = open();
    add(*store, "ours");
    finishWrites(*store);
    // It holds every change of ours, and one of its own.
    QByteArray record = QJsonDocument(inFile(path).value("tessaline.writes").toObject().value("$json").toObject())
                            .toJson(QJsonDocument::Compact);
    ASSERT_GT(record.size(), 2);
    record.chop(1);
    const QByteArray at = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    constexpr int kWriters = 300000;
    record.reserve(record.size() + kWriters * 48);
    for (int i = 0; i < kWriters; ++i)
        record += ",\"0123456789ab-" + QByteArray::number(100000 + i) + "-1\":{\"at\":" + at + ",\"n\":3}";
    record += '}';
    const QByteArray file =
        "{\"h\": {\"$json\": " + list({"theirs", "ours"}) + "},\n\"tessaline.writes\": {\"$json\": " + record + "}}";
    ASSERT_GT(file.size(), 12 * 1024 * 1024);

    // The application's thread ticks; the longest it went without is kept.
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    // Written before the ticks start: the test's own 13 MB write is no
    // stretch of the store's. The store sees it only once the loop runs.
    writeFile(path, file);
    tick.start(10);
    sinceTick.start();
    ASSERT_TRUE(waitUntil([&] { return items(store->data("h")).contains("theirs"); }, 60s));
    pauseFor(200ms);
    tick.stop();
    RecordProperty("longestStretchMs", std::to_string(longest));
    EXPECT_LT(longest, scaledWait(1000)) << "the application's thread went " << longest << " ms without answering";

    // Each link is in the file long before a write that costs the square of
    // the writers named would let it be.
    for (const QString link : {QStringLiteral("after"), QStringLiteral("after again")}) {
        add(*store, link);
        QElapsedTimer took;
        took.start();
        EXPECT_TRUE(waitUntil([&] { return itemsInFile(path, "h").contains(link); }, 20s))
            << qPrintable(link) << " is not in the file after " << took.elapsed() << " ms";
    }
    finishWrites(*store);
    EXPECT_EQ(itemsInFile(path, "h"), QStringList({"after again", "after", "theirs", "ours"}));
    const QJsonObject written = inFile(path).value("tessaline.writes").toObject().value("$json").toObject();
    EXPECT_LE(written.size(), 1002) << "the writes record written back is not bounded";
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
}

}  // namespace

// Where no journal can be written, a change waits for its write. One that
// another writer outran at every attempt waits for the retry, as does one
// whose file is being rewritten elsewhere: it is put off, not refused, and
// the caller is not told it was lost.
TEST_F(BackgroundWritingTest, WhereNoJournalCanBeWrittenAWritePutOffIsNotTakenForRefused) {
    startAfresh();
    writeFile(path, fileWith("h", {"old"}));
    const QStringList folders{ChangeJournal::journalFolder(), ChangeJournal::secondJournalFolder()};
    const auto spoil = [&](bool spoiled) {
        for (const QString &folder : folders)
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), spoiled ? 0500 : 0700), 0);
    };
    for (const QString &folder : folders) ASSERT_TRUE(QDir().mkpath(folder));
    spoil(true);
    const auto restore = qScopeGuard([&] { spoil(false); });
    PermissionBitsHold asAUser;
    auto store = open();
    std::atomic<bool> outrunning = true;
    std::atomic<int> outran = 0;
    store->setBeforeReplacing([&] {
        if (!outrunning) return;
        ++outran;
        writeFile(path, fileWith("h", {QString("theirs-%1").arg(outran.load()), "old"}));
    });
    bool ended = false;
    QObject::connect(store.get(), &CloudStore::writeEnded, store.get(), [&] { ended = true; });
    add(*store, "a");
    ASSERT_FALSE(store->writesDown());
    const quint64 change = store->lastChange();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    ASSERT_GT(outran.load(), 0);
    EXPECT_FALSE(store->holds(change));
    EXPECT_TRUE(store->isSaving(change)) << "an outrun write is put off, and tried again";
    outrunning = false;
    clock.advance(SaveRetry::firstDelay);
    ASSERT_TRUE(waitUntil([&] { return store->holds(change); }));
    EXPECT_FALSE(store->isSaving(change));
    EXPECT_TRUE(itemsInFile(path, "h").contains("a"));
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
}
