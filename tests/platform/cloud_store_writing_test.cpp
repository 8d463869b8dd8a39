// How the shared store writes in the background: when, how often, and what
// it does when the file changes or the disk is full meanwhile.
#include "platform/clock/clock.h"
#include "platform/cloud/file_cloud_store.h"
#include "platform/store_files.h"
#include "support/message_trap.h"
#include "support/sync_wait.h"
#include "support/test_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

class BackgroundWritingTest : public testing::Test {
protected:
    std::unique_ptr<FileCloudStore> open() {
        auto store = std::make_unique<FileCloudStore>(path, nullptr, FileCloudStore::Loading::now,
                                                      FileCloudStore::Writing::background, clock);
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
    // Lets the write started by the clock come in.
    void finishWrites(FileCloudStore &store) {
        ASSERT_TRUE(waitUntil([&] { return !store.hasPendingUpdates("h"); }));
        waitUntil([] { return false; }, 50ms);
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

TEST_F(BackgroundWritingTest, WritesInTheBackgroundInOrderFoldingABurstIntoOneWrite) {
    const struct {
        const char *name;
        std::function<void(FileCloudStore &, FakeClock &)> changes;
        int writes;
        QStringList stored;
    } cases[] = {
        {"one update, written once the clock moves",
         [](FileCloudStore &store, FakeClock &clock) {
             store.update("h", adding("a"));
             clock.advance(100ms);
         },
         1,
         {"a"}},
        {"a burst of ten in the window: one write, in order",
         [](FileCloudStore &store, FakeClock &clock) {
             for (int i = 0; i < 10; ++i) {
                 store.update("h", adding(QString::number(i)));
                 clock.advance(5ms);
             }
             clock.advance(100ms);
         },
         1,
         {"9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}},
        {"set, update and remove of other keys go in the same write",
         [](FileCloudStore &store, FakeClock &clock) {
             store.setData("other", "1");
             store.update("h", adding("a"));
             store.remove("other");
             store.setData("kept", "2");
             clock.advance(100ms);
         },
         1,
         {"a"}},
        {"two bursts apart: two writes, the second on top of the first",
         [this](FileCloudStore &store, FakeClock &clock) {
             store.update("h", adding("a"));
             clock.advance(100ms);
             finishWrites(store);
             store.update("h", adding("b"));
             clock.advance(100ms);
         },
         2,
         {"b", "a"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        writes = 0;
        auto store = open();
        c.changes(*store, clock);
        finishWrites(*store);
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(items(store->data("h")), c.stored);
        EXPECT_EQ(storedIn(path, "h"), c.stored);
        EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
        EXPECT_TRUE(changes.isEmpty());
    }
}

TEST_F(BackgroundWritingTest, NothingIsWrittenBeforeTheClockMovesAndTheCallerNeverWaits) {
    writeFile(path, fileWith("h", {"old"}));
    auto store = open();
    store->update("h", adding("new"));
    store->setData("k", "1");
    EXPECT_EQ(store->data("k"), "1") << "in memory at once";
    EXPECT_TRUE(store->hasPendingUpdates("h"));
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(storedIn(path, "h"), QStringList{"old"});
    clock.advance(100ms);
    finishWrites(*store);
    EXPECT_EQ(storedIn(path, "h"), QStringList({"new", "old"}));
    EXPECT_EQ(FileCloudStore(path).data("k"), "1");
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
        waitUntil([] { return false; }, 100ms);
    }
    EXPECT_EQ(errors.size(), 1) << "told once, not at every retry";
    EXPECT_TRUE(errors.first().contains(path)) << qPrintable(errors.first());
    EXPECT_EQ(storedIn(path, "h"), QStringList{"old"});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"cloud-store.json"});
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

// The window between the last look at the file and the rename.
TEST_F(BackgroundWritingTest, AnOutsideChangeDuringTheWriteIsMergedAgainBeforeTheRename) {
    writeFile(path, fileWith("h", {"old"}));
    auto store = open();
    duringWrite = [this] { writeFile(path, fileWith("h", {"theirs", "old"})); };
    store->update("h", adding("mine"));
    clock.advance(100ms);
    finishWrites(*store);
    EXPECT_EQ(writes, 2) << "the first copy was abandoned";
    EXPECT_EQ(storedIn(path, "h"), QStringList({"mine", "theirs", "old"}));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first(), QStringList{"h"});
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

TEST_F(BackgroundWritingTest, AStrayTemporaryCopyOfAKilledWriteIsRemovedAtTheStart) {
    writeFile(path, fileWith("h", {"old"}));
    const QStringList strays = {"cloud-store.json.aB3xYz", "cloud-store.json.000000"};
    const QStringList others = {"cloud-store.json.corrupt-20250101T000000Z", "cloud-store.json.bak",
                                "other.json.aB3xYz", "cloud-store.json.aB3xYzz"};
    for (const QString &name : strays + others) writeFile(dir.filePath(name), fileWith("h", {"half"}));
    for (const auto loading : {FileCloudStore::Loading::now, FileCloudStore::Loading::background}) {
        FileCloudStore store(path, nullptr, loading);
        EXPECT_EQ(items(store.data("h")), QStringList{"old"});
        QStringList left = QDir(dir.path()).entryList(QDir::Files);
        left.removeAll("cloud-store.json");
        QStringList expected = others;
        expected.sort();
        EXPECT_EQ(left, expected);
    }
}

}  // namespace
