// A service's history in the shared file, while another machine's sync tool
// rewrites that file: no link of either side is lost.
#include "kit/services/fake_shortener_service.h"

#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"
#include "platform/clock/clock.h"
#include "platform/cloud/file_cloud_store.h"
#include "platform/storage/change_journal.h"
#include "support/forget_kept.h"
#include "support/message_trap.h"
#include "support/sync_wait.h"
#include "support/test_environment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

using namespace tessa;
using tessa::platform::CloudStore;
using tessa::platform::FileCloudStore;
using namespace tessa::test;
using namespace std::chrono_literals;

namespace {

const Domain writtenDomain("custom", "short.test", DomainFeatures(3), "abc", std::nullopt, std::nullopt);

ShortLink writtenLink(const QString &id, int dayOfMonth) {
    return FakeShortenerService::makeLink(id, writtenDomain, id.toLower(), "https://example.com/" + id,
                                          QDateTime(QDate(2024, 5, dayOfMonth), QTime(12, 0), QTimeZone::utc()));
}

QStringList ids(const QList<ShortLink> &links) {
    QStringList out;
    for (const ShortLink &l : links) out << l.id();
    return out;
}

// The shared file with the history `links`, as another machine writes it.
QByteArray fileWith(const QList<ShortLink> &links) {
    const QByteArray value = QJsonDocument(json::Writer().set("history", links).set("tags", QList<Tag>()).object())
                                 .toJson(QJsonDocument::Compact);
    return "{\"abc-history\": {\"$json\": " + value + "}}";
}

void replaceFile(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    ASSERT_TRUE(file.commit());
}

void rewriteInPlace(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList storedIDs(const QString &path) {
    FileCloudStore reread(path);
    return ids(UbiquitousShortenerServiceCache("abc", reread).history());
}

QStringList movedAside(const QString &folder) {
    return QDir(folder).entryList({"cloud-store.json.corrupt-*"}, QDir::Files);
}

class CloudHistoryWritingTest : public testing::Test {
public:
    void open() {
        cache.reset();
        store = std::make_unique<FileCloudStore>(path, nullptr, FileCloudStore::Loading::now, clock);
        QObject::connect(store.get(), &CloudStore::storageError, store.get(),
                         [this](const QString &message) { errors << message; });
        cache = std::make_unique<UbiquitousShortenerServiceCache>("abc", *store);
    }
    // A new link in front, assigned with the list or added (as a
    // shortening adds it).
    void addLink(const ShortLink &made) {
        if (adding)
            cache->addLink(made);
        else
            cache->setHistory(QList<ShortLink>{made} + cache->history());
    }
    // What the start made again goes with the write the clock starts, and
    // the write is over when this returns.
    void writeNow() {
        ASSERT_TRUE(waitUntil([&] { return store->isLoaded(); }));
        clock.advance(100ms);
        ASSERT_TRUE(waitUntil([&] { return !store->hasPendingUpdates("abc-history") && !store->isWriting(); }));
    }

    QTemporaryDir dir{testHome() + "/history-XXXXXX"};
    QString path = dir.filePath("cloud-store.json");
    FakeClock clock;
    std::unique_ptr<FileCloudStore> store;
    std::unique_ptr<UbiquitousShortenerServiceCache> cache;
    QStringList errors;
    bool adding = false;
};

// The disk takes neither a journal nor the store's file (full): the link is
// in the history all the same, the caller is told that it is not saved, and
// it is written once the disk takes it.
TEST_F(CloudHistoryWritingTest, ALinkTheDiskTakesNowhereIsToldAsNotSavedAndWrittenOnceItCan) {
    replaceFile(path, fileWith({writtenLink("A", 1)}));
    open();
    {
        // No file of this process grows beyond 8 bytes; write() fails then
        // instead of the default kill.
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit full = previous;
        full.rlim_cur = 8;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        const auto lift = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, handler);
        });
        MessageTrap trap;
        cache->addLink(writtenLink("N", 2));
        EXPECT_THROW(syncWait(cache->whenStored()), UnsavedLinkError);
        EXPECT_EQ(ids(cache->history()), QStringList({"N", "A"}));
        EXPECT_EQ(errors.size(), 1) << qPrintable(errors.join('\n'));
        trap.take();
    }
    clock.advance(1s);  // the write is tried again
    ASSERT_TRUE(waitUntil([&] { return !store->hasPendingUpdates("abc-history"); }));
    EXPECT_EQ(storedIDs(path), QStringList({"N", "A"}));
}

// The write's own look at the file finds the other machine's list: the new
// link is merged with it, neither is written over.
TEST_F(CloudHistoryWritingTest, AnOutsideRenameJustBeforeAWriteIsMergedWithIt) {
    {
        replaceFile(path, fileWith({writtenLink("A", 1)}));
        open();
        replaceFile(path, fileWith({writtenLink("B", 2), writtenLink("A", 1)}));
        // No event in between: the watcher has not seen it.
        addLink(writtenLink("N", 3));
        EXPECT_TRUE(store->synchronize());
        EXPECT_EQ(storedIDs(path), QStringList({"N", "B", "A"}));
        ASSERT_TRUE(waitUntil([&] {
            return ids(cache->history()) == QStringList({"N", "B", "A"});
        })) << qPrintable(ids(cache->history()).join(','));
    }
}

TEST_F(CloudHistoryWritingTest, AnOutsideRenameDuringTheWriteIsMergedAgain) {
    replaceFile(path, fileWith({writtenLink("A", 1)}));
    open();
    bool once = true;
    store->setBeforeReplacing([&] {
        if (std::exchange(once, false)) replaceFile(path, fileWith({writtenLink("C", 2), writtenLink("A", 1)}));
    });
    addLink(writtenLink("N", 3));
    writeNow();
    EXPECT_EQ(storedIDs(path), QStringList({"N", "C", "A"}));
    ASSERT_TRUE(waitUntil([&] { return ids(cache->history()) == QStringList({"N", "C", "A"}); }));
}

// Another machine renames in a value this edition cannot read just before a
// write here: the write is refused where it runs, after the link was taken.
// That is told, the value stays, and the link stays in the list.
TEST_F(CloudHistoryWritingTest, AWriteRefusedInTheBackgroundIsToldAndKeepsTheList) {
    replaceFile(path, fileWith({writtenLink("A", 1)}));
    open();
    const QByteArray unreadable = R"({"abc-history": {"$json": ["from a newer version"]}})";
    replaceFile(path, unreadable);
    // The write reads the file only once the link is taken: a worker that
    // runs first would refuse it to the caller, at once.
    // Shared with the hook, which the store keeps past this test's body
    // (its last write at the fixture's end).
    const auto taken = std::make_shared<std::atomic<bool>>(false);
    store->setAfterReading([taken] {
        while (!*taken) std::this_thread::yield();
    });
    addLink(writtenLink("N", 3));
    *taken = true;
    writeNow();
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); })) << "the refusal is told";
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), UnreadableCloudHistoryError("abc-history").localizedDescription());
    pauseFor(300ms);  // the watcher's reload, if it comes
    EXPECT_EQ(ids(cache->history()), QStringList({"N", "A"}));
    EXPECT_EQ(FileCloudStore(path).data("abc-history"), QByteArray(R"(["from a newer version"])"));
    // The next write over it is refused at once.
    EXPECT_THROW(addLink(writtenLink("M", 4)), UnreadableCloudHistoryError);
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(CloudHistoryWritingTest, AFileRewrittenInPlaceIsWaitedForAndOnlyMovedAsideIfItStaysBroken) {
    const QByteArray theirs = fileWith({writtenLink("T", 2), writtenLink("A", 1)});
    const struct {
        const char *name;
        bool finished;  // whether the other writer completes its file
        QStringList stored;
    } cases[] = {
        {"a writer that pauses, then finishes", true, {"N", "T", "A"}},
        {"a writer that never finishes", false, {"N", "A"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &copy : movedAside(dir.path())) QFile::remove(dir.filePath(copy));
        // Each case on a machine that never wrote the file.
        cache.reset();
        store.reset();
        forgetWhatThisMachineKept(path);
        errors.clear();
        replaceFile(path, fileWith({writtenLink("A", 1)}));
        open();
        MessageTrap trap;
        rewriteInPlace(path, theirs.left(theirs.size() / 2));
        addLink(writtenLink("N", 3));
        clock.advance(100ms);
        // The pause: longer than the watcher's debounce and a write's wait.
        pauseFor(600ms);
        EXPECT_TRUE(movedAside(dir.path()).isEmpty()) << "moved aside while being written";
        if (c.finished) rewriteInPlace(path, theirs);
        // One moved aside is told once what still reads of it is taken in.
        ASSERT_TRUE(waitUntil(
            [&] {
                clock.advance(100ms);
                return !store->hasPendingUpdates("abc-history") && (c.finished || !errors.isEmpty());
            },
            10s));
        EXPECT_EQ(storedIDs(path), c.stored);
        EXPECT_EQ(movedAside(dir.path()).size(), c.finished ? 0 : 1);
        // Moving it aside is told, with where it went.
        EXPECT_EQ(errors.size(), c.finished ? 0 : 1);
        if (!c.finished) {
            EXPECT_TRUE(errors.first().contains(movedAside(dir.path()).first())) << qPrintable(errors.first());
            EXPECT_EQ(trap.take().size(), 1);
        }
    }
}

}  // namespace

// The file keeps a value readable as JSON exactly when it is the compact
// text of one, whoever wrote it and however it is written here.
TEST_F(CloudHistoryWritingTest, AWrittenHistoryKeepsTheFileFormOfItsText) {
    const QByteArray odd = R"({ "id" : "B", "date" : 1.0E8 })";  // another client's spacing
    const QByteArray compact = QJsonDocument(writtenLink("A", 1).toJson().toObject()).toJson(QJsonDocument::Compact);
    const struct {
        const char *name;
        QByteArray stored;  // the value's text before the write
        bool embedded;      // after it
    } cases[] = {
        {"nothing stored", {}, true},
        {"compact", R"({"history":[)" + compact + R"(],"tags":[]})", true},
        {"an entry with its own spacing", R"({"history":[)" + compact + "," + odd + R"(],"tags":[]})", false},
        {"a member before the lists", R"({"a":1,"history":[)" + compact + R"(],"tags":[]})", false},
        {"a member after them", R"({"history":[)" + compact + R"(],"tags":[],"zz":1})", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile::remove(path);
            if (!c.stored.isEmpty()) {
                FileCloudStore seeding(path);
                seeding.setData("abc-history", c.stored);
            }
            open();
            addLink(writtenLink("N", 3));
            EXPECT_TRUE(store->synchronize());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QJsonObject form = QJsonDocument::fromJson(file.readAll()).object().value("abc-history").toObject();
            EXPECT_EQ(form.contains("$json"), c.embedded);
            EXPECT_EQ(form.contains("$base64"), !c.embedded);
            if (!c.stored.isEmpty() && !c.embedded) {
                const QByteArray text = QByteArray::fromBase64(form.value("$base64").toString().toLatin1());
                EXPECT_TRUE(text.contains(c.stored.mid(c.stored.indexOf(compact), compact.size())));
            }
            EXPECT_EQ(storedIDs(path).first(), "N");
        }
    }
}

// A file that does not read (a text merge that wrote the history's key
// twice, a copy cut short) goes aside whole, as it came; what still reads
// in it is taken in beside what is held, as a file from another machine
// that saw nothing of ours: each value of the key written twice, and every
// whole link before the cut. Nothing held is lost, and the file in its
// place holds it all after the next write.
TEST_F(CloudHistoryWritingTest, WhatStillReadsOfAFileSetAsideIsTakenInBesideWhatIsHeld) {
    const auto linkAt = [](const QString &id, int minute) {
        return FakeShortenerService::makeLink(
            id, writtenDomain, id.toLower(), "https://example.com/" + id,
            QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc()).addSecs(60 * minute));
    };
    const auto valueOf = [](const QList<ShortLink> &links) {
        return QJsonDocument(json::Writer().set("history", links).set("tags", QList<Tag>()).object())
            .toJson(QJsonDocument::Compact);
    };
    QList<ShortLink> many;
    for (int i = 0; i < 40; ++i) many.prepend(linkAt(QString("L%1").arg(i, 2, 10, QChar('0')), i));
    const QByteArray whole = fileWith(many);
    const QByteArray cut = whole.left(whole.size() * 6 / 10);
    // The links whose whole text is before the cut.
    QStringList beforeCut;
    for (const QJsonValue &item : QJsonDocument::fromJson(valueOf(many)).object().value("history").toArray())
        if (cut.contains(QJsonDocument(item.toObject()).toJson(QJsonDocument::Compact)))
            beforeCut << item.toObject().value("id").toString();
    ASSERT_FALSE(beforeCut.isEmpty());
    ASSERT_LT(beforeCut.size(), many.size()) << "cut inside the history";
    const struct {
        const char *name;
        QByteArray broken;
        QStringList read;
    } files[] = {
        {"the history's key twice, with A,B and with B,C",
         "{\"abc-history\": {\"$json\": " + valueOf({linkAt("B", 101), linkAt("A", 100)}) +
             "},\n\"abc-history\": {\"$json\": " + valueOf({linkAt("C", 102), linkAt("B", 101)}) + "}}",
         {"A", "B", "C"}},
        {"the file cut at 60 %", cut, beforeCut},
    };
    for (const auto &f : files) {
        for (const bool running : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (running ? ", from outside while running" : ", at a start"));
            cache.reset();
            store.reset();
            errors.clear();
            for (const QString &copy : movedAside(dir.path())) QFile::remove(dir.filePath(copy));
            forgetWhatThisMachineKept(path);
            MessageTrap trap;
            QStringList expected = f.read;
            if (running) {
                replaceFile(path, fileWith({linkAt("O", 200)}));
                open();
                replaceFile(path, f.broken);
                expected << "O";
            } else {
                replaceFile(path, f.broken);
                open();
            }
            // A text cut short is waited for first, as its writer may only pause.
            ASSERT_TRUE(waitUntil(
                [&] {
                    clock.advance(1s);
                    return !movedAside(dir.path()).isEmpty();
                },
                20s));
            const auto shown = [&] {
                QStringList out = ids(cache->history());
                out.sort();
                return out;
            };
            expected.sort();
            EXPECT_TRUE(waitUntil([&] { return shown() == expected; })) << qPrintable(shown().join(','));
            // Ours after it.
            addLink(linkAt("N", 300));
            expected << "N";
            expected.sort();
            writeNow();
            QStringList stored = storedIDs(path);
            stored.sort();
            EXPECT_EQ(stored, expected);
            EXPECT_EQ(shown(), expected);
            const QStringList aside = movedAside(dir.path());
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(readBytes(dir.filePath(aside.first())), f.broken) << "the copy is kept as it came";
            ASSERT_EQ(errors.size(), 1) << qPrintable(errors.join('\n'));
            EXPECT_TRUE(errors.first().contains(aside.first()) && errors.first().contains("taken in"))
                << qPrintable(errors.first());
            trap.take();
        }
    }
}

// The first link is written at once; those made while that write runs go
// in one write behind it.
TEST_F(CloudHistoryWritingTest, ABurstOfLinksIsTwoWritesHoldingEveryLink) {
    replaceFile(path, fileWith({writtenLink("A", 1)}));
    open();
    std::atomic<int> writes = 0;
    store->setBeforeReplacing([&] { ++writes; });
    QStringList expected{"A"};
    for (int i = 0; i < 10; ++i) {
        addLink(writtenLink(QStringLiteral("N%1").arg(i), 2 + i));
        expected.prepend(QStringLiteral("N%1").arg(i));
        // A tag made with a link is one more write of the same value.
        if (i == 5) cache->setTags({Tag(std::nullopt, "work")});
    }
    writeNow();
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(storedIDs(path), expected);
    FileCloudStore reread(path);
    EXPECT_EQ(UbiquitousShortenerServiceCache("abc", reread).tags().size(), 1);
    EXPECT_EQ(ids(cache->history()), expected);
}

// A link taken out while a write runs that read another machine's file
// still holding it: that write's news brings the other machine's link and
// not the one taken out, whose removal is written next.
TEST_F(CloudHistoryWritingTest, ALinkTakenOutWhileAWriteRunsIsNotBroughtBackByWhatThatWriteReadFromOutside) {
    const ShortLink taken = writtenLink("X", 2);
    replaceFile(path, fileWith({taken, writtenLink("A", 1)}));
    open();
    adding = true;
    std::promise<void> goOn;
    const std::shared_future<void> wentOn = goOn.get_future().share();
    std::atomic<int> reads = 0;
    store->setAfterReading([&] {
        if (++reads == 1) wentOn.wait_for(10s);
    });
    // The other machine's file came in right before our write read it.
    replaceFile(path, fileWith({writtenLink("B", 3), taken, writtenLink("A", 1)}));
    addLink(writtenLink("N", 4));
    ASSERT_TRUE(waitUntil([&] { return reads == 1; }));
    cache->removeLinks({taken.shortURLText()});
    goOn.set_value();
    writeNow();
    EXPECT_EQ(ids(cache->history()), QStringList({"N", "B", "A"}));
    EXPECT_EQ(storedIDs(path), QStringList({"N", "B", "A"}));
}

// An added link is put in front of the list only when the list is read
// next: whatever comes in between, the list and the file end as with the
// link assigned in front at once.
TEST_F(CloudHistoryWritingTest, AnAddedLinkEndsAsOneAssignedInFront) {
    const QString addedAddress = writtenLink("N", 3).shortURLText();
    const struct {
        const char *name;
        std::function<void(CloudHistoryWritingTest &)> between;
        QStringList expected;
    } cases[] = {
        {"nothing", [](CloudHistoryWritingTest &) {}, {"N", "A"}},
        {"another link", [](CloudHistoryWritingTest &t) { t.addLink(writtenLink("M", 4)); }, {"M", "N", "A"}},
        {"the store's write",
         [](CloudHistoryWritingTest &t) {
             t.writeNow();
             t.addLink(writtenLink("M", 4));
         },
         {"M", "N", "A"}},
        {"another machine's link taken in",
         [](CloudHistoryWritingTest &t) {
             t.writeNow();
             replaceFile(t.path, fileWith({writtenLink("N", 3), writtenLink("B", 2), writtenLink("A", 1)}));
             t.addLink(writtenLink("M", 4));
             // The watcher's reload comes before the next read.
             pauseFor(400ms);
         },
         {"M", "N", "B", "A"}},
        {"tags", [](CloudHistoryWritingTest &t) { t.cache->setTags({Tag(std::nullopt, "work")}); }, {"N", "A"}},
        {"the link taken out",
         [addedAddress](CloudHistoryWritingTest &t) {
             t.addLink(writtenLink("M", 4));
             t.cache->removeLinks({addedAddress});
         },
         {"M", "A"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList read[2], stored[2];
        for (const bool added : {false, true}) {
            adding = added;
            cache.reset();
            store.reset();
            QFile::remove(path);
            forgetWhatThisMachineKept(path);
            replaceFile(path, fileWith({writtenLink("A", 1)}));
            open();
            addLink(writtenLink("N", 3));
            c.between(*this);
            read[added] = ids(cache->history());
            writeNow();
            stored[added] = storedIDs(path);
            EXPECT_EQ(ids(cache->history()), read[added]) << "after the write";
        }
        EXPECT_EQ(read[true], c.expected);
        EXPECT_EQ(read[false], c.expected);
        EXPECT_EQ(stored[true], c.expected);
        EXPECT_EQ(stored[false], c.expected);
    }
}

namespace {

QString tagsOf(const QList<ShortLink> &links, const QString &id) {
    for (const ShortLink &l : links)
        if (l.id() == id) {
            QStringList names;
            for (const Tag &tag : l.tags()) names << tag.name();
            return names.join(',');
        }
    return "(none)";
}

QString titleOf(const QList<ShortLink> &links, const QString &id) {
    for (const ShortLink &l : links)
        if (l.id() == id) return l.title().value_or("");
    return "(none)";
}

// What another machine did to a link after our store held it stays so at
// the next start, however soon it comes; a change the store never held is
// made again as the change it was, on the link as it is now.
TEST_F(CloudHistoryWritingTest, WhatAnotherMachineDidAfterOurStoreHeldALinkStaysAtTheNextStart) {
    ShortLink taggedY = writtenLink("Y", 3);
    taggedY.setTags({Tag(std::nullopt, "t")});
    ShortLink titledY = writtenLink("Y", 3);
    titledY.setTitle(QString("ours"));
    const struct {
        const char *name;
        bool editNeverHeld;  // else: X and Y added and written before the quit
        QList<ShortLink> theirs;
        QStringList history;
        QString tagsOfY, titleOfY;
        bool sawOurs = true;  // their file's writes record holds our write
    } cases[] = {
        {"X deleted and Y tagged there after our write", false, {taggedY, writtenLink("A", 1)}, {"Y", "A"}, "t", ""},
        {"Y tagged there, our edit of its title never written",
         true,
         {taggedY, writtenLink("A", 1)},
         {"Y", "A"},
         "t",
         "ours"},
        {"a copy without X that records no writes cannot say it took X out",
         false,
         {taggedY, writtenLink("A", 1)},
         {"Y", "X", "A"},
         "t",
         "",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cache.reset();
        store.reset();
        QFile::remove(path);
        forgetWhatThisMachineKept(path);
        replaceFile(path, fileWith({writtenLink("A", 1)}));
        adding = true;
        if (c.editNeverHeld) {
            // As a process killed right after the edit was written down.
            const QJsonObject change{{"links", QJsonArray{titledY.toJson()}},
                                     {"was", QJsonArray{writtenLink("Y", 3).toJson()}}};
            const QJsonObject entry{
                {"kind", "service-history"}, {"change", change}, {"at", QDateTime::currentMSecsSinceEpoch()}};
            QFile journal(FileCloudStore::pendingPath(path));
            ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
            journal.write(QJsonDocument(QJsonObject{{"abc-history", entry}}).toJson(QJsonDocument::Compact) + "\n");
        } else {
            open();
            addLink(writtenLink("X", 2));
            addLink(writtenLink("Y", 3));
            writeNow();
            ASSERT_EQ(storedIDs(path), QStringList({"Y", "X", "A"}));
            cache.reset();
            store.reset();
        }
        QJsonObject theirs = QJsonDocument::fromJson(fileWith(c.theirs)).object();
        if (c.sawOurs && !c.editNeverHeld)
            theirs.insert("tessaline.writes",
                          QJsonDocument::fromJson(readBytes(path)).object().value("tessaline.writes"));
        replaceFile(path, QJsonDocument(theirs).toJson());
        open();
        EXPECT_EQ(ids(cache->history()), c.history);
        EXPECT_EQ(tagsOf(cache->history(), "Y"), c.tagsOfY);
        EXPECT_EQ(titleOf(cache->history(), "Y"), c.titleOfY);
        writeNow();
        EXPECT_EQ(storedIDs(path), c.history);
        EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
    }
}

}  // namespace

namespace {

// The journal `ownJournal` names, as a process that ended under `owner` left it.
QString endedJournal(const QString &ownJournal, const QString &owner) {
    const QFileInfo info(ownJournal);
    const QString name = info.fileName();
    const qsizetype end = name.lastIndexOf(".tessaline-pending");
    const qsizetype start = name.lastIndexOf('.', end - 1);
    return info.dir().filePath(name.left(start + 1) + owner + name.mid(end));
}

void writeJournal(const QString &journal, const QList<ShortLink> &added) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(journal).path()));
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const ShortLink &made : added) {
        const QJsonObject entry{{"kind", "service-history"},
                                {"change", QJsonObject{{"links", QJsonArray{made.toJson()}}}},
                                {"at", QDateTime::currentMSecsSinceEpoch()}};
        file.write(QJsonDocument(QJsonObject{{"abc-history", entry}}).toJson(QJsonDocument::Compact) + "\n");
    }
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// Owners no boot of this machine had: processes that ended.
const QString firstEnded = "000000000000-1-1-1", secondEnded = "000000000000-2-2-1";

}  // namespace

// Two processes that ended, one killed before it wrote its link, the other
// after: its link in the file says nothing of the first one's, whichever
// journal is read first.
TEST_F(CloudHistoryWritingTest, TheUnwrittenLinkOfAnEndedProcessIsMadeAgainWhicheverJournalIsReadFirst) {
    const struct {
        const char *name;
        QString unwritten, written;
    } cases[] = {{"the unwritten one's journal read first", firstEnded, secondEnded},
                 {"the unwritten one's journal read last", secondEnded, firstEnded}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cache.reset();
        store.reset();
        forgetWhatThisMachineKept(path);
        replaceFile(path, fileWith({writtenLink("Y", 3), writtenLink("A", 1)}));
        open();
        const QString own = store->journalPath();
        cache.reset();
        store.reset();
        writeJournal(endedJournal(own, c.unwritten), {writtenLink("X", 2)});
        writeJournal(endedJournal(own, c.written), {writtenLink("Y", 3)});

        open();
        EXPECT_EQ(sorted(ids(cache->history())), QStringList({"A", "X", "Y"}));
        writeNow();
        EXPECT_EQ(sorted(storedIDs(path)), QStringList({"A", "X", "Y"}));
        EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
    }
}

// A start makes again a link of ours that the file from another machine
// lacks, and is killed before its write: the next start makes it again
// too, though the file is the very one the killed start read.
TEST_F(CloudHistoryWritingTest, ALinkMadeAgainByAStartKilledBeforeItsWriteIsMadeAgainByTheNext) {
    replaceFile(path, fileWith({writtenLink("A", 1)}));
    adding = true;
    open();
    addLink(writtenLink("L", 2));
    writeNow();
    ASSERT_EQ(storedIDs(path), QStringList({"L", "A"}));
    cache.reset();
    store.reset();
    replaceFile(path, fileWith({writtenLink("A", 1)}));
    // The file as the killed start found it, put back as it was.
    const QString kept = dir.filePath("as-found");
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()), 0);

    QString killedJournal, journal;
    {
        FileCloudStore starting(path, nullptr, FileCloudStore::Loading::background, clock);
        journal = starting.journalPath();
        std::atomic<bool> replacing = false;
        // Its journal as a kill right before the write replaced the file
        // leaves it.
        starting.setBeforeReplacing([&] {
            QFile file(journal);
            if (!replacing && file.open(QIODevice::ReadOnly)) killedJournal = QString::fromUtf8(file.readAll());
            replacing = true;
        });
        ASSERT_TRUE(waitUntil([&] { return replacing.load(); }));
    }
    for (const QString &left : platform::ChangeJournal::journalsOf(path)) QFile::remove(left);
    ASSERT_FALSE(killedJournal.isEmpty());
    QFile ended(endedJournal(journal, firstEnded));
    ASSERT_TRUE(ended.open(QIODevice::WriteOnly));
    ended.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ended.write(killedJournal.toUtf8());
    ended.close();
    ASSERT_EQ(std::rename(QFile::encodeName(kept).constData(), QFile::encodeName(path).constData()), 0);

    open();
    EXPECT_EQ(ids(cache->history()), QStringList({"L", "A"}));
    writeNow();
    EXPECT_EQ(storedIDs(path), QStringList({"L", "A"}));
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
}

namespace {

// A journal of a process that ended, one line a change of the history.
void writeChanges(const QString &journal, const QList<QJsonObject> &changes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(journal).path()));
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const QJsonObject &change : changes) {
        const QJsonObject entry{
            {"kind", "service-history"}, {"change", change}, {"at", QDateTime::currentMSecsSinceEpoch()}};
        file.write(QJsonDocument(QJsonObject{{"abc-history", entry}}).toJson(QJsonDocument::Compact) + "\n");
    }
}

QJsonObject added(const ShortLink &made) { return {{"links", QJsonArray{made.toJson()}}}; }
QJsonObject edited(const ShortLink &was, const ShortLink &now) {
    return {{"links", QJsonArray{now.toJson()}}, {"was", QJsonArray{was.toJson()}}};
}
QJsonObject removed(const QString &id) { return {{"removed", QJsonArray{"https://short.test/" + id.toLower()}}}; }

// How often the history's changes are made, writer by writer or all at once.
std::atomic<int> writerPasses = 0, onePasses = 0;

}  // namespace

// The journals of several processes that ended are made again in one pass
// over the history, and give what each would have given made after the
// one before: each writer's links in its order, a later writer's first on
// an equal date; a link one added and another removed stays out; an edit
// keeps the fields another machine changed since; a writer whose later
// link the file shows already has its earlier changes not made again, so a
// link deleted elsewhere since stays deleted.
TEST_F(CloudHistoryWritingTest, TheJournalsOfSeveralEndedProcessesAreMadeInOnePassAsOneAfterTheOther) {
    CloudStore::registerReplay(
        "service-history",
        [](const std::optional<CloudStore::Stored> &stored, const QList<QJsonValue> &changes) {
            ++writerPasses;
            return UbiquitousShortenerServiceCache::replay(stored, changes);
        },
        [](const std::optional<CloudStore::Stored> &stored, QList<CloudStore::Run> &runs,
           const std::function<bool()> &stopped) {
            // The start's take-in runs here; a write on its worker that read
            // the (small) file again makes what is kept again on it, which
            // is no take-in.
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++onePasses;
            return UbiquitousShortenerServiceCache::replayRuns(stored, runs, stopped);
        });
    const auto restore = qScopeGuard([] {
        CloudStore::registerReplay("service-history", &UbiquitousShortenerServiceCache::replay,
                                   &UbiquitousShortenerServiceCache::replayRuns);
    });
    ShortLink titledC = writtenLink("C", 3);
    titledC.setTitle(QString("theirs"));
    ShortLink taggedC = writtenLink("C", 3);
    taggedC.setTags({Tag(std::nullopt, "t")});
    replaceFile(path, fileWith({writtenLink("E", 8), titledC, writtenLink("B", 2), writtenLink("A", 1)}));
    open();
    const QString own = store->journalPath();
    cache.reset();
    store.reset();
    const QList<QJsonObject> writers[] = {
        {added(writtenLink("X", 4)), added(writtenLink("Y", 5)),
         QJsonObject{{"tags", QJsonArray{Tag(std::nullopt, "w1").toJson()}}}},
        {removed("B"), edited(writtenLink("C", 3), taggedC), added(writtenLink("Z", 4))},
        {removed("X"), added(writtenLink("W", 4))},
        // F was in the file with E, and deleted elsewhere since.
        {added(writtenLink("F", 1)), added(writtenLink("E", 8))},
    };
    for (int i = 0; i < 4; ++i) writeChanges(endedJournal(own, QString("000000000000-%1-%1-1").arg(i + 1)), writers[i]);
    writerPasses = onePasses = 0;

    open();
    const QStringList expected{"E", "Y", "W", "Z", "C", "A"};
    EXPECT_EQ(ids(cache->history()), expected);
    EXPECT_EQ(titleOf(cache->history(), "C"), "theirs");
    EXPECT_EQ(tagsOf(cache->history(), "C"), "t");
    QStringList tags;
    for (const Tag &tag : cache->tags()) tags << tag.name();
    EXPECT_EQ(tags, QStringList{"w1"});
    EXPECT_EQ(onePasses, 1);
    EXPECT_EQ(writerPasses, 0);
    // What the take-in made waits for no update: written here, not waited for.
    ASSERT_TRUE(store->synchronize());
    EXPECT_EQ(storedIDs(path), expected);
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
}

// The app's start over a heavy user's history: the store read in the
// background, the links an ended process kept made again on it there, and
// the history's cache reading it on a worker once the store is loaded. The
// cache shows every link in its order, and the next write holds them, with
// a link made right after.
TEST_F(CloudHistoryWritingTest, AtTheAppsStartALargeHistoryShowsWithTheLinksAnEndedProcessKept) {
    const QDateTime newest(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());
    const auto linkAt = [&](const QString &id, int minutesOld) {
        return FakeShortenerService::makeLink(id, writtenDomain, id.toLower(), "https://example.com/articles/" + id,
                                              newest.addSecs(-60 * minutesOld));
    };
    QList<ShortLink> history;
    QStringList expected{"K1", "K0"};
    for (int i = 0; i < 600; ++i) {
        history << linkAt(QString("H%1").arg(i), 10 + i);
        expected << history.last().id();
    }
    open();
    const QString own = store->journalPath();
    cache.reset();
    store.reset();

    for (const bool linkAfter : {false, true}) {
        SCOPED_TRACE(linkAfter ? "a link made right after" : "as made");
        replaceFile(path, fileWith(history));
        ASSERT_GT(QFileInfo(path).size(), 100 * 1024);
        forgetWhatThisMachineKept(path);
        writeChanges(endedJournal(own, firstEnded), {added(linkAt("K0", 2)), added(linkAt("K1", 1))});
        FileCloudStore starting(path, nullptr, FileCloudStore::Loading::background, clock);
        QObject::connect(&starting, &CloudStore::storageError, &starting,
                         [this](const QString &message) { errors << message; });
        UbiquitousShortenerServiceCache reading("abc", starting, nullptr,
                                                UbiquitousShortenerServiceCache::Reading::large);
        ASSERT_TRUE(waitUntil([&] { return starting.isLoaded() && !reading.isReading(); }));
        EXPECT_EQ(ids(reading.history()), expected);
        QStringList now = expected;
        if (linkAfter) {
            reading.setHistory(QList<ShortLink>{linkAt("N", 0)} + reading.history());
            now = QStringList{"N"} + expected;
            EXPECT_EQ(ids(reading.history()), now);
        }
        ASSERT_TRUE(starting.synchronize());
        EXPECT_EQ(storedIDs(path), now);
    }
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
}

namespace {

// A text merge of two copies of the file (a sync or version tool's, or a
// hand edit) can leave a history's key in it twice, the second time with
// an empty history. A parse keeps one of the two values, and a write of
// what it kept would lose every link of the other: wherever the file is
// read, it goes aside whole, as a file that does not read, and nothing is
// written over it. Both values are taken in: the links stay shown.
class KeyTwiceTest : public testing::Test {
public:
    static constexpr int kLinks = 10000;
    enum class Arrival { startInBackground, startNow, whileRunning, beforeAWrite, beforeTheQuit };

    void SetUp() override {
        const QDateTime newest(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());
        QList<ShortLink> links;
        for (int i = 0; i < kLinks; ++i) {
            const QString id = QStringLiteral("L%1").arg(i);
            links << FakeShortenerService::makeLink(id, writtenDomain, id.toLower(),
                                                    "https://example.com/articles/" + id, newest.addSecs(-60 * i));
            held << id;
        }
        history = QJsonDocument(json::Writer().set("history", links).set("tags", QList<Tag>()).object())
                      .toJson(QJsonDocument::Compact);
    }

    // The file as this app writes it, with the links.
    QByteArray once() const { return "{\n    \"is.gd-history\": {\"$json\": " + history + "}\n}\n"; }
    // The same with a line a merge added: the key again, spelled `key`,
    // with an empty history.
    QByteArray twice(const QByteArray &key) const {
        return "{\n    \"is.gd-history\": {\"$json\": " + history + "},\n    \"" + key +
               R"(": {"$json": {"history":[],"tags":[]}})" + "\n}\n";
    }

    void open(FileCloudStore::Loading loading) {
        store = std::make_unique<FileCloudStore>(path, nullptr, loading, clock);
        QObject::connect(store.get(), &CloudStore::storageError, store.get(),
                         [this](const QString &message) { errors << message; });
        cache = std::make_unique<UbiquitousShortenerServiceCache>("is.gd", *store, nullptr,
                                                                  UbiquitousShortenerServiceCache::Reading::large);
        ASSERT_TRUE(waitUntil([&] { return store->isLoaded() && !cache->isReading(); }));
    }
    void close() {
        cache.reset();
        store.reset();
    }
    void writeAll() {
        ASSERT_TRUE(waitUntil(
            [&] {
                clock.advance(100ms);
                return !store->hasPendingUpdates("is.gd-history") && !store->isWriting();
            },
            20s));
        ASSERT_TRUE(store->synchronize());
    }
    QStringList stored() const {
        FileCloudStore reread(path);
        return ids(UbiquitousShortenerServiceCache("is.gd", reread).history());
    }
    QStringList copies() const {
        QStringList out;
        for (const QString &name : movedAside(dir.path())) out << dir.filePath(name);
        return out;
    }

    QTemporaryDir dir{testHome() + "/history-XXXXXX"};
    QString path = dir.filePath("cloud-store.json");
    FakeClock clock;
    std::unique_ptr<FileCloudStore> store;
    std::unique_ptr<UbiquitousShortenerServiceCache> cache;
    QStringList errors;
    QByteArray history;
    QStringList held;  // the links' ids, newest first
};

// Each arrival, with the key spelled plainly and escaped, is a case of its
// own: ten reads of 10,000 links are long for one test on a loaded machine.
struct KeyTwiceArrivalCase {
    const char *name;
    KeyTwiceTest::Arrival arrival;
};
const KeyTwiceArrivalCase keyTwiceArrivals[] = {
    {"at a start that reads in the background", KeyTwiceTest::Arrival::startInBackground},
    {"at a start that reads at once", KeyTwiceTest::Arrival::startNow},
    {"from outside while the app runs", KeyTwiceTest::Arrival::whileRunning},
    {"from outside just before a write reads it", KeyTwiceTest::Arrival::beforeAWrite},
    {"from outside just before the quit writes", KeyTwiceTest::Arrival::beforeTheQuit},
};
void PrintTo(const KeyTwiceArrivalCase &arrival, std::ostream *out) { *out << arrival.name; }
const std::string keyTwiceSpellings[] = {"is.gd-history", R"(is.gd-\u0068istory)"};
class KeyTwiceArrival : public KeyTwiceTest,
                        public testing::WithParamInterface<std::tuple<KeyTwiceArrivalCase, std::string>> {};

TEST_P(KeyTwiceArrival, AFileWithAHistoryKeyTwiceGoesAsideWholeWhereverItIsReadAndIsNeverWrittenOver) {
    const auto &[a, spelled] = GetParam();
    const QByteArray spelling = QByteArray::fromStdString(spelled);
    SCOPED_TRACE(std::string(a.name) + ", spelled " + spelling.toStdString());
    const ShortLink made = FakeShortenerService::makeLink("N", writtenDomain, "n", "https://example.com/N",
                                                          QDateTime(QDate(2024, 6, 1), QTime(12, 0), QTimeZone::utc()));
    forgetWhatThisMachineKept(path);
    const QByteArray merged = twice(spelling);
    MessageTrap trap;
    // What the app holds once the file went aside, before the link.
    QStringList expected = held;
    // The app runs on the file as it writes it; then the merged one lands.
    const auto openThenMerged = [&] {
        replaceFile(path, once());
        open(FileCloudStore::Loading::now);
        replaceFile(path, merged);
    };
    switch (a.arrival) {
    case Arrival::startInBackground:
    case Arrival::startNow:
        replaceFile(path, merged);
        open(a.arrival == Arrival::startNow ? FileCloudStore::Loading::now : FileCloudStore::Loading::background);
        cache->addLink(made);
        break;
    case Arrival::whileRunning:
        openThenMerged();
        EXPECT_TRUE(waitUntil([&] { return !copies().isEmpty(); }));
        EXPECT_EQ(ids(cache->history()), held) << "the links are still shown";
        cache->addLink(made);
        break;
    case Arrival::beforeAWrite:
        // No event in between: the watcher has not seen it.
        openThenMerged();
        cache->addLink(made);
        break;
    case Arrival::beforeTheQuit:
        openThenMerged();
        cache->addLink(made);
        close();
        EXPECT_EQ(readBytes(path), merged) << "the quit wrote over it";
        EXPECT_TRUE(copies().isEmpty());
        // The next start finds it, and makes the link the quit kept.
        open(FileCloudStore::Loading::now);
        break;
    }
    expected.prepend("N");
    writeAll();
    const QStringList aside = copies();
    EXPECT_EQ(aside.size(), 1);
    if (aside.size() != 1) return;
    EXPECT_EQ(readBytes(aside.first()), merged) << "all the links are still on disk";
    // Told in the words of a file that does not read.
    const QString told =
        QString("%1 could not be read (not a readable JSON object); it was moved aside to %2").arg(path, aside.first());
    EXPECT_TRUE(std::any_of(errors.cbegin(), errors.cend(), [&](const QString &error) {
        return error.startsWith(told);
    })) << qPrintable(errors.join('\n'));
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(ids(cache->history()), expected);
    trap.take();
}

INSTANTIATE_TEST_SUITE_P(Arrivals, KeyTwiceArrival,
                         testing::Combine(testing::ValuesIn(keyTwiceArrivals), testing::ValuesIn(keyTwiceSpellings)));

// A text merge gone wrong again and again left the history's key 10,000
// times in the file (27 MB), each time with other links, beside the 10,000
// links held: it is read and found unreadable off the application's thread
// (a call posted to that thread while the read is held runs), goes aside,
// and what still reads of it is taken in on the write's worker while the
// application's thread goes on answering (a call posted to it runs while
// the worker holds what it merged). How long it is held is measured in
// bench/outside_file_measure. Of the key only the first and the last two
// values are read; the others are left out, and the report says so.
TEST_F(KeyTwiceTest, AFileWithTheKeyWrittenTenThousandTimesIsTakenInWhileTheAppAnswers) {
    constexpr int kTimes = 10000, kEach = 11;
    replaceFile(path, once());
    open(FileCloudStore::Loading::background);
    ASSERT_EQ(ids(cache->history()), held);
    // One value's text, its number left to fill in.
    QList<ShortLink> some;
    for (int j = 0; j < kEach; ++j) {
        const QString id = QStringLiteral("V#####-%1").arg(j);
        some << FakeShortenerService::makeLink(id, writtenDomain, id.toLower(), "https://example.com/articles/" + id,
                                               QDateTime(QDate(2024, 6, 1), QTime(12, j), QTimeZone::utc()));
    }
    const QByteArray value = QJsonDocument(json::Writer().set("history", some).set("tags", QList<Tag>()).object())
                                 .toJson(QJsonDocument::Compact);
    QByteArray file = "{\n";
    file.reserve(kTimes * (value.size() + 40));
    for (int i = 0; i < kTimes; ++i) {
        const QByteArray n = QByteArray::number(i).rightJustified(5, '0');
        file += "    \"is.gd-history\": {\"$json\": " + QByteArray(value).replace("#####", n) +
                (i + 1 < kTimes ? "},\n" : "}\n");
    }
    file += "}\n";
    ASSERT_GT(file.size(), 25 * 1024 * 1024);
    QStringList expected = held;
    for (const char *n : {"00000", "09998", "09999"})
        for (int j = 0; j < kEach; ++j) expected << QStringLiteral("V%1-%2").arg(n).arg(j);
    expected.sort();
    const auto shown = [&] {
        QStringList out = ids(cache->history());
        out.sort();
        return out;
    };

    MessageTrap trap;
    // Each read of the file from outside, and each write of what was taken
    // in, is held until the application's thread has run a call posted to
    // it, or for a while if it cannot.
    struct Answers {
        std::atomic<int> asked = 0, answered = 0;
        void ask() {
            ++asked;
            auto ran = std::make_shared<std::atomic<bool>>(false);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [ran] { *ran = true; }, Qt::QueuedConnection);
            for (QDeadlineTimer bound(scaledWait(3000)); !*ran && !bound.hasExpired();) QThread::msleep(1);
            if (*ran) ++answered;
        }
    };
    auto reads = std::make_shared<Answers>(), writes = std::make_shared<Answers>();
    store->setBeforeLooking([reads] { reads->ask(); });
    store->setBeforeReplacing([writes] { writes->ask(); });
    replaceFile(path, file);
    file.clear();
    EXPECT_TRUE(waitUntil([&] { return !cache->isReading() && shown() == expected; },
                          std::chrono::milliseconds(scaledWait(60000))))
        << shown().size() << " links shown";
    EXPECT_GT(reads->asked, 0);
    EXPECT_EQ(reads->answered, reads->asked) << "the application's thread did not answer while the file was read";
    EXPECT_GT(writes->asked, 0);
    EXPECT_EQ(writes->answered, writes->asked) << "the application's thread did not answer while the merge was written";
    writeAll();
    QStringList inFile = stored();
    inFile.sort();
    EXPECT_EQ(inFile, expected);
    EXPECT_EQ(copies().size(), 1);
    EXPECT_TRUE(std::any_of(errors.cbegin(), errors.cend(), [](const QString &error) {
        return error.contains("9997 others are left out");
    })) << qPrintable(errors.join('\n'));
    trap.take();
}

}  // namespace
