// Two machines keep the store's folder in step with a sync tool that does not
// merge: a while after one side's file changes, it replaces the other side's
// file with it, and the copy made last wins. Whatever either machine does to
// its links and tags reaches both, and a link deleted on one stays deleted.
#include "kit/services/fake_shortener_service.h"

#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"
#include "platform/clock/clock.h"
#include "platform/cloud/file_cloud_store.h"
#include "platform/storage/change_journal.h"
#include "platform/storage/stored_file.h"
#include "support/sync_wait.h"
#include "support/synced_files.h"
#include "support/test_environment.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace tessa;
using tessa::platform::CloudStore;
using tessa::platform::FileCloudStore;
using namespace tessa::test;
using namespace std::chrono_literals;

namespace {

const Domain syncDomain("custom", "short.test", DomainFeatures(3), "abc", std::nullopt, std::nullopt);

// Replaces one side's file with the other's at a random 0.1-4 s after the
// other changed, by a rename, as a sync tool that does not merge does.
class SyncTool {
public:
    SyncTool(QStringList paths, quint32 seed) : paths_(std::move(paths)), random_(seed) {
        thread_ = std::thread([this] { run(); });
    }
    ~SyncTool() {
        stop_ = true;
        thread_.join();
    }
    // Whether no copy waits and both sides hold the same file.
    bool settled() {
        std::lock_guard lock(mutex_);
        return !due_[0] && !due_[1] && !seen_[0].isEmpty() && seen_[0] == seen_[1] &&
               contentsOf(paths_[0]) == contentsOf(paths_[1]);
    }
    int copies() const { return copies_; }

private:
    using Clock = std::chrono::steady_clock;
    void run() {
        while (!stop_) {
            {
                std::lock_guard lock(mutex_);
                for (int side = 0; side < 2; ++side) {
                    const QByteArray now = contentsOf(paths_[side]);
                    if (!now.isEmpty() && now != seen_[side]) {
                        seen_[side] = now;
                        if (!due_[side])
                            due_[side] = Clock::now() + std::chrono::milliseconds(random_.bounded(100, 4000));
                    }
                }
                for (int side = 0; side < 2; ++side) {
                    if (!due_[side] || Clock::now() < *due_[side]) continue;
                    due_[side].reset();
                    const QByteArray copy = contentsOf(paths_[side]);
                    const int other = 1 - side;
                    if (copy.isEmpty() || copy == contentsOf(paths_[other])) continue;
                    QSaveFile file(paths_[other]);
                    if (!file.open(QIODevice::WriteOnly)) continue;
                    file.write(copy);
                    if (!file.commit()) continue;
                    seen_[other] = copy;
                    ++copies_;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    QStringList paths_;
    QRandomGenerator random_;
    std::mutex mutex_;
    QByteArray seen_[2];
    std::optional<Clock::time_point> due_[2];
    std::atomic<int> copies_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// Copies each change of one side's file at once and renames the copy over
// the other side's file a random 0.1-4 s later, as a sync tool that hands
// files over late does: the copy renamed in last wins, and a copy taken
// before another may land after it. Two copies that cross leave each side
// the other's file, and neither changes again: as a sync tool settles such
// a conflict, the file that changed last then goes to the other side too.
class LaggingSync {
public:
    LaggingSync(QStringList paths, quint32 seed) : paths_(std::move(paths)), random_(seed) {
        thread_ = std::thread([this] { run(); });
    }
    ~LaggingSync() {
        stop_ = true;
        thread_.join();
    }
    // Whether no copy waits and both sides hold the same file.
    bool settled() {
        std::lock_guard lock(mutex_);
        return pending_.empty() && !seen_[0].isEmpty() && contentsOf(paths_[0]) == contentsOf(paths_[1]);
    }
    int copies() const { return copies_; }
    int outOfOrder() const { return outOfOrder_; }
    int crossed() const { return crossed_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Copy {
        int from;
        QByteArray bytes;
        Clock::time_point due;
        quint64 order;
    };
    void run() {
        quint64 order = 0;
        quint64 landed[2] = {0, 0};
        Clock::time_point changedAt[2] = {Clock::now(), Clock::now()};
        while (!stop_) {
            {
                std::lock_guard lock(mutex_);
                for (int side = 0; side < 2; ++side) {
                    const QByteArray now = contentsOf(paths_[side]);
                    if (now.isEmpty() || now == seen_[side]) continue;
                    seen_[side] = now;
                    changedAt[side] = Clock::now();
                    pending_.push_back(
                        {side, now, Clock::now() + std::chrono::milliseconds(random_.bounded(100, 4000)), ++order});
                }
                for (auto it = pending_.begin(); it != pending_.end();) {
                    if (Clock::now() < it->due) {
                        ++it;
                        continue;
                    }
                    const int other = 1 - it->from;
                    if (it->bytes != contentsOf(paths_[other])) {
                        QSaveFile file(paths_[other]);
                        if (file.open(QIODevice::WriteOnly) && file.write(it->bytes) == it->bytes.size() &&
                            file.commit()) {
                            seen_[other] = it->bytes;
                            changedAt[other] = Clock::now();
                            ++copies_;
                            if (it->order < landed[other]) ++outOfOrder_;
                            landed[other] = std::max(landed[other], it->order);
                        }
                    }
                    it = pending_.erase(it);
                }
                const int last = changedAt[1] > changedAt[0] ? 1 : 0;
                if (pending_.empty() && Clock::now() - changedAt[last] > 2s && seen_[0] != seen_[1] &&
                    !seen_[0].isEmpty() && !seen_[1].isEmpty()) {
                    const QByteArray winner = contentsOf(paths_[last]);
                    QSaveFile file(paths_[1 - last]);
                    if (winner == seen_[last] && file.open(QIODevice::WriteOnly) &&
                        file.write(winner) == winner.size() && file.commit()) {
                        seen_[1 - last] = winner;
                        changedAt[1 - last] = Clock::now();
                        ++copies_;
                        ++crossed_;
                    }
                }
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    QStringList paths_;
    QRandomGenerator random_;
    std::mutex mutex_;
    QByteArray seen_[2];
    std::list<Copy> pending_;
    std::atomic<int> copies_ = 0;
    std::atomic<int> outOfOrder_ = 0;
    std::atomic<int> crossed_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// Holds the writing thread at each of its first `count` reads of the file,
// each until let go: the test acts while that write is under way.
class WriteGate {
public:
    explicit WriteGate(int count) : count_(count) {}
    void pass() {
        std::unique_lock lock(mutex_);
        const int at = ++reached_;
        if (at <= count_) letGo_.wait_for(lock, 10s, [&] { return let_ >= at; });
    }
    int reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    void letGo() {
        {
            std::lock_guard lock(mutex_);
            ++let_;
        }
        letGo_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable letGo_;
    const int count_;
    int reached_ = 0, let_ = 0;
};

struct SyncMachine {
    // `pace`: each write takes a while (a heavy user's history on a slow
    // disk), drawn from it.
    explicit SyncMachine(const QString &folder, std::optional<quint32> pace = std::nullopt, Clock *clock = nullptr)
        : path(folder + "/cloud-store.json"), clock_(clock) {
        if (pace) pace_ = std::make_shared<Pace>(*pace);
        open();
    }
    void open() {
        cache.reset();
        store = std::make_unique<FileCloudStore>(path, nullptr, FileCloudStore::Loading::background,
                                                 clock_ ? *clock_ : Clock::system());
        QObject::connect(store.get(), &CloudStore::storageError, store.get(), [this](const QString &message) {
            // A slow write the sync renamed the file under at every attempt
            // is told, and tried again: nothing is lost by it.
            if (pace_ && message.endsWith("it kept changing while it was written"))
                ++busy;
            else
                errors << message;
        });
        if (pace_) {
            // Merging what was read, and writing the copy out.
            store->setAfterReading([pace = pace_] { pace->wait(200, 1500); });
            store->setBeforeReplacing([pace = pace_] { pace->wait(0, 400); });
        }
        cache = std::make_unique<UbiquitousShortenerServiceCache>("abc", *store);
    }
    void quit() {
        cache.reset();
        store.reset();
    }
    QStringList ids() const {
        QStringList out;
        for (const ShortLink &link : cache->history()) out << link.id();
        out.sort();
        return out;
    }
    QStringList tags() const {
        QStringList out;
        for (const Tag &tag : cache->tags()) out << tag.name();
        out.sort();
        return out;
    }
    std::optional<QString> titleOf(const QString &id) const {
        for (const ShortLink &link : cache->history())
            if (link.id() == id) return link.title();
        return std::nullopt;
    }

    QString path;
    std::unique_ptr<FileCloudStore> store;
    std::unique_ptr<UbiquitousShortenerServiceCache> cache;
    QStringList errors;
    int busy = 0;  // writes told as kept changing

private:
    // Runs on the writing thread.
    struct Pace {
        explicit Pace(quint32 seed) : random(seed) {}
        void wait(int least, int most) {
            int ms = 0;
            {
                std::lock_guard lock(mutex);
                ms = int(random.bounded(least, most + 1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        std::mutex mutex;
        QRandomGenerator random;
    };
    std::shared_ptr<Pace> pace_;
    Clock *clock_ = nullptr;
};

// What `shown` lacks of `expected` and has beyond it.
std::string difference(const QStringList &shown, const QStringList &expected) {
    QStringList lacking, extra;
    for (const QString &item : expected)
        if (!shown.contains(item)) lacking << item;
    for (const QString &item : shown)
        if (!expected.contains(item)) extra << item;
    if (lacking.isEmpty() && extra.isEmpty()) return {};
    return QString("lacks %1; has too %2").arg(lacking.join(','), extra.join(',')).toStdString();
}

// Lets the event loop run for `time`: the pace of the user's actions.
void pause(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// What two machines' users do, and what both must show for it.
struct Users {
    Users(SyncMachine (&machines)[2], QRandomGenerator &random) : machines(machines), random(random) {}

    void makeLink(int on) {
        const QString id = QString("m%1-%2").arg(on).arg(++made);
        const QDateTime date = QDateTime(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::utc()).addSecs(made * 60);
        machines[on].cache->addLink(
            FakeShortenerService::makeLink(id, syncDomain, id.toLower(), "https://example.com/" + id, date));
        links.insert(id);
        madeOn[id] = on;
    }
    // What one machine does: a link made, often; a tag added; a title set
    // on a link it made; a link it shows deleted, made on either machine.
    void act(int on) {
        SyncMachine &machine = machines[on];
        const int what = random.bounded(10);
        QStringList shown = machine.ids();
        for (const QString &gone : deleted) shown.removeAll(gone);
        if (what < 5 || shown.size() < 3) return makeLink(on);
        if (what < 7) {
            const QString tag = QString("t%1-%2").arg(on).arg(tags.size() + 1);
            machine.cache->setTags(machine.cache->tags() + QList<Tag>{Tag(std::nullopt, tag)});
            tags << tag;
            return;
        }
        const QString id = shown.at(random.bounded(int(shown.size())));
        if (what < 9) {
            if (madeOn[id] != on) return makeLink(on);
            QList<ShortLink> history = machine.cache->history();
            for (ShortLink &link : history) {
                if (link.id() != id) continue;
                titles[id] = QString("title %1").arg(random.generate());
                link.setTitle(titles[id]);
            }
            machine.cache->setHistory(history);
            return;
        }
        machine.cache->removeLinks({"https://short.test/" + id.toLower()});
        links.remove(id);
        deleted.insert(id);
        titles.erase(id);
    }
    QStringList expectedIds() const {
        QStringList out(links.cbegin(), links.cend());
        out.sort();
        return out;
    }
    QStringList sortedTags() const {
        QStringList out = tags;
        out.sort();
        return out;
    }
    // Whether both machines show what was done.
    bool agreed() const {
        for (const SyncMachine &machine : machines) {
            if (!machine.store) continue;
            if (machine.ids() != expectedIds() || machine.tags() != sortedTags()) return false;
            for (const auto &[id, title] : titles)
                if (machine.titleOf(id) != title) return false;
        }
        return true;
    }
    // Waits for both to show it and the sync to settle, and checks them.
    void checkAgreed(const char *when, const std::function<bool()> &synced) const {
        SCOPED_TRACE(when);
        const bool settled = waitUntil([&] { return agreed() && synced(); }, 40s);
        for (const SyncMachine &machine : machines) {
            EXPECT_EQ(difference(machine.ids(), expectedIds()), "") << qPrintable(machine.path);
            EXPECT_EQ(difference(machine.tags(), sortedTags()), "") << qPrintable(machine.path);
            for (const auto &[id, title] : titles) EXPECT_EQ(machine.titleOf(id), title) << qPrintable(id);
            EXPECT_TRUE(machine.errors.isEmpty()) << qPrintable(machine.errors.join('\n'));
        }
        EXPECT_TRUE(settled) << "the two files never agreed";
    }

    SyncMachine (&machines)[2];
    QRandomGenerator &random;
    QSet<QString> links, deleted;
    QStringList tags;
    std::map<QString, QString> titles;  // each link's title, as its maker last set it
    std::map<QString, int> madeOn;
    int made = 0;
};

// Whether `machine`'s file comes to hold `id` with no write under way.
bool written(const SyncMachine &machine, const QString &id, std::chrono::milliseconds timeout = 10s) {
    return waitUntil([&] { return !machine.store->isWriting() && contentsOf(machine.path).contains(id.toUtf8()); },
                     timeout);
}

// Two machines in folders of their own, "one" and "two", each on the clock
// given for it (none: the system's).
struct TwoMachines {
    explicit TwoMachines(Clock *clockA = nullptr, Clock *clockB = nullptr)
        : machines{SyncMachine(folders.filePath("one"), std::nullopt, clockA),
                   SyncMachine(folders.filePath("two"), std::nullopt, clockB)} {}
    // Whether the folders were made and both stores have read their files.
    bool ready() { return folders.made() && bothLoaded(machines); }
    // Neither was told of a storage error.
    void expectNoErrors() const {
        for (const SyncMachine &machine : machines)
            EXPECT_TRUE(machine.errors.isEmpty()) << qPrintable(machine.errors.join('\n'));
    }
    // Each holds only the links "apart" and "kept", and its file names no
    // link whose id starts with `takenOut`.
    void expectOnlyApartAndKept(const char *takenOut) const {
        for (const SyncMachine &machine : machines) {
            SCOPED_TRACE(qPrintable(machine.path));
            const QStringList ids = machine.ids();
            EXPECT_EQ(ids.size(), 2) << "back: " << qPrintable(ids.mid(0, 5).join(','));
            EXPECT_TRUE(ids.contains("apart") && ids.contains("kept"));
            EXPECT_FALSE(contentsOf(machine.path).contains(QByteArray("\"id\":\"") + takenOut))
                << "a link taken out was written back";
        }
    }

    MachineFolders folders;
    SyncMachine machines[2];
    SyncMachine &a = machines[0], &b = machines[1];
};

}  // namespace

TEST(TwoMachineSync, NoLinkOrTagOfEitherIsLostAndADeletionStaysDeleted) {
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(QString("seed %1").arg(seed).toStdString());
    QRandomGenerator random(seed);
    TwoMachines two;
    auto &machines = two.machines;
    SyncTool sync({machines[0].path, machines[1].path}, seed);
    Users users(machines, random);
    const auto synced = [&] { return sync.settled(); };

    ASSERT_TRUE(two.ready());
    const auto until = std::chrono::steady_clock::now() + 25s;
    while (std::chrono::steady_clock::now() < until) {
        users.act(random.bounded(2));
        pause(std::chrono::milliseconds(random.bounded(100, 700)));
    }
    users.checkAgreed("both running", synced);
    EXPECT_GT(sync.copies(), 10);

    // One quits; the other deletes a link the first made just before.
    users.makeLink(0);
    ASSERT_TRUE(waitUntil([&] { return users.agreed() && synced(); }, 40s));
    const QString last = QString("m0-%1").arg(users.made);
    machines[0].quit();
    machines[1].cache->removeLinks({"https://short.test/" + last.toLower()});
    users.links.remove(last);
    ASSERT_TRUE(waitUntil(
        [&] { return sync.settled() && !contentsOf(machines[0].path).contains("\"id\":\"" + last.toUtf8()); }, 30s));
    machines[0].open();
    ASSERT_TRUE(waitUntil([&] { return machines[0].store->isLoaded(); }));
    users.checkAgreed("after a start", synced);
    EXPECT_FALSE(machines[0].ids().contains(last));
}

// Each write takes a second or so, as a heavy user's does, and the sync
// hands copies over late and out of order while the other side writes,
// often renaming a file under a write until it gives up and tries again:
// whatever lands, no link, tag or title of either side is lost, a deleted
// link stays deleted, and both sides end with the same file. The run's
// figures go to stderr; TESSA_SYNC_SEED repeats its choices, not its timing.
TEST(TwoMachineSync, SlowWritesAndLateCopiesLoseNothing) {
    quint32 seed = QRandomGenerator::global()->generate();
    if (const QByteArray given = qgetenv("TESSA_SYNC_SEED"); !given.isEmpty()) seed = given.toUInt();
    SCOPED_TRACE(QString("seed %1 (TESSA_SYNC_SEED)").arg(seed).toStdString());
    QRandomGenerator random(seed);
    MachineFolders folders;
    ASSERT_TRUE(folders.made());
    // A history large enough that a file whose stamp is unchanged is not read again.
    {
        SyncMachine first(folders.filePath("one"));
        ASSERT_TRUE(waitUntil([&] { return first.store->isLoaded(); }));
        QList<ShortLink> history;
        for (int i = 0; i < 1500; ++i) {
            const QString id = QString("old-%1").arg(i);
            history << FakeShortenerService::makeLink(id, syncDomain, id, "https://example.com/some/longer/path/" + id,
                                                      QDateTime(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::utc()));
        }
        first.cache->setHistory(history);
        first.quit();
        ASSERT_TRUE(QFile::copy(first.path, folders.filePath("two/cloud-store.json")));
    }
    SyncMachine machines[2] = {SyncMachine(folders.filePath("one"), seed + 1),
                               SyncMachine(folders.filePath("two"), seed + 2)};
    LaggingSync sync({machines[0].path, machines[1].path}, seed);
    Users users(machines, random);
    for (const QString &id : machines[0].ids()) users.links.insert(id);
    const auto synced = [&] { return sync.settled(); };

    ASSERT_TRUE(waitUntil([&] { return machines[0].store->isLoaded() && machines[1].store->isLoaded(); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return users.agreed(); }, 20s));
    const auto until = std::chrono::steady_clock::now() + 60s;
    int rounds = 0;
    while (std::chrono::steady_clock::now() < until) {
        users.act(random.bounded(2));
        ++rounds;
        pause(std::chrono::milliseconds(random.bounded(100, 900)));
    }
    users.checkAgreed("both running", synced);
    std::cerr << "rounds " << rounds << ", links made " << users.made << ", copies " << sync.copies()
              << ", out of order " << sync.outOfOrder() << ", crossed " << sync.crossed()
              << ", writes told as kept changing " << machines[0].busy + machines[1].busy << '\n';
    EXPECT_GT(sync.outOfOrder(), 0);
}

// The sync took a copy of the other side's file before that side had our
// link, and hands it over only after a newer file of that side, which held
// the link, came in: the late copy lacks the link and does not say it held
// it, so the link is made again on it.
TEST(TwoMachineSync, ALateCopyTakenBeforeOurLinkReachedTheOtherSideDoesNotLoseIt) {
    TwoMachines two;
    ASSERT_TRUE(two.ready());
    SyncMachine &ours = two.a, &theirs = two.b;
    const QDateTime date(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::utc());

    theirs.cache->addLink(
        FakeShortenerService::makeLink("theirs", syncDomain, "theirs", "https://example.com/t", date));
    ASSERT_TRUE(written(theirs, "theirs"));
    // The sync copies their file now, and hands the copy over late.
    const QByteArray late = contentsOf(theirs.path);

    ours.cache->addLink(
        FakeShortenerService::makeLink("ours", syncDomain, "ours", "https://example.com/o", date.addSecs(60)));
    ASSERT_TRUE(written(ours, "ours"));
    // Ours reaches them; they write it back with their link made again.
    ASSERT_TRUE(renameOver(theirs.path, contentsOf(ours.path)));
    ASSERT_TRUE(waitUntil([&] {
        const QByteArray now = contentsOf(theirs.path);
        return !theirs.store->isWriting() && now.contains("\"theirs\"") && now.contains("\"ours\"");
    }));
    // That newer file of theirs comes back first.
    ASSERT_TRUE(renameOver(ours.path, contentsOf(theirs.path)));
    ASSERT_TRUE(waitUntil([&] { return ours.ids().join(',') == "ours,theirs"; }));
    ASSERT_TRUE(waitUntil([&] { return !ours.store->isWriting(); }));

    ASSERT_TRUE(renameOver(ours.path, late));
    EXPECT_TRUE(waitUntil([&] { return contentsOf(ours.path) != late && !ours.store->isWriting(); }))
        << "the late copy was left as it came";
    EXPECT_TRUE(contentsOf(ours.path).contains("\"ours\""));
    EXPECT_EQ(ours.ids().join(',').toStdString(), "ours,theirs");
    EXPECT_TRUE(ours.errors.isEmpty()) << qPrintable(ours.errors.join('\n'));
}

// Links made one after another while a write runs: each waits for the
// newest to be written, as that one holds them all. A write that then ran
// only a link taken out, the newest one still waiting, lacks them: it must
// not say it holds them, or the other side's file made on it, which lacks
// them too, comes back as if they had been deleted there.
TEST(TwoMachineSync, AWriteThatRanOnlyARemovalDoesNotSayItHoldsTheLinksWaitingBeforeIt) {
    WriteGate gate(3);
    TwoMachines two;
    ASSERT_TRUE(two.ready());
    SyncMachine &ours = two.a, &theirs = two.b;
    const QDateTime date(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::utc());
    const auto make = [&](const QString &id, int minute) {
        return FakeShortenerService::makeLink(id, syncDomain, id, "https://example.com/" + id,
                                              date.addSecs(minute * 60));
    };

    ours.cache->addLink(make("gone", 0));
    ASSERT_TRUE(written(ours, "gone"));
    ours.store->setAfterReading([&gate] { gate.pass(); });
    ours.cache->addLink(make("first", 1));
    ASSERT_TRUE(waitUntil([&] { return gate.reached() == 1; }));
    // Behind that write: a link, and one taken out.
    ours.cache->addLink(make("second", 2));
    ours.cache->removeLinks({"https://short.test/gone"});
    gate.letGo();
    // The next write runs them; a newer link comes before it does.
    ASSERT_TRUE(waitUntil([&] { return gate.reached() == 2; }));
    ours.cache->addLink(make("third", 3));
    gate.letGo();
    // That write is in: the sync copies it, while the newest link's write runs.
    ASSERT_TRUE(waitUntil([&] { return gate.reached() == 3; }));
    const QByteArray copy = contentsOf(ours.path);
    gate.letGo();
    ASSERT_TRUE(written(ours, "third"));

    // The other side writes its link on that copy, and its file comes back.
    ASSERT_TRUE(renameOver(theirs.path, copy));
    theirs.cache->addLink(make("theirs", 4));
    ASSERT_TRUE(written(theirs, "theirs"));
    ASSERT_TRUE(renameOver(ours.path, contentsOf(theirs.path)));
    EXPECT_TRUE(waitUntil([&] {
        return !ours.store->isWriting() && ours.ids().join(',') == "first,second,theirs,third" &&
               contentsOf(ours.path).contains("\"first\"") && contentsOf(ours.path).contains("\"second\"");
    })) << qPrintable(ours.ids().join(','));
    EXPECT_EQ(ours.ids().join(',').toStdString(), "first,second,theirs,third");
    EXPECT_TRUE(ours.errors.isEmpty()) << qPrintable(ours.errors.join('\n'));
}

namespace {

ShortLink linkMade(const QString &id, int minute) {
    return FakeShortenerService::makeLink(
        id, syncDomain, id, "https://example.com/" + id,
        QDateTime(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::utc()).addSecs(minute * 60));
}

}  // namespace

// The sync is cut for minutes while each side makes a link, tags, and one
// deletes a link both had; then either side's file reaches the other
// first. What a file lacks of the other side's changes is not taken for
// deleted, however long ago those were made: both end with every link and
// tag, and without the deleted link.
TEST(TwoMachineSync, MachinesApartForMinutesKeepWhatEachDidAndWhatWasDeletedStaysDeleted) {
    for (const Apart &c : apartCases) {
        SCOPED_TRACE(c.name());
        FakeClock clock(true);
        TwoMachines two(&clock, &clock);
        ASSERT_TRUE(two.ready());
        SyncMachine &a = two.a, &b = two.b;
        a.cache->addLink(linkMade("both", 0));
        a.cache->addLink(linkMade("gone", 1));
        ASSERT_TRUE(written(a, "gone"));
        ASSERT_TRUE(carried(a, b, [&] { return b.ids().join(',') == "both,gone"; }));

        // Apart.
        a.cache->addLink(linkMade("x", 2));
        a.cache->setTags({Tag(std::nullopt, "tag-a")});
        b.cache->addLink(linkMade("y", 3));
        b.cache->removeLinks({"https://short.test/gone"});
        ASSERT_TRUE(written(a, "x") && written(b, "y"));
        clock.advance(std::chrono::minutes(c.minutes));
        b.cache->setTags({Tag(std::nullopt, "tag-b")});
        ASSERT_TRUE(waitUntil([&] { return !b.store->isWriting() && contentsOf(b.path).contains("tag-b"); }));

        SyncMachine &first = two.machines[c.reachesFirst], &second = two.machines[1 - c.reachesFirst];
        ASSERT_TRUE(carried(second, first, [&] { return first.ids().contains(c.reachesFirst ? "x" : "y"); }));
        ASSERT_TRUE(carried(first, second, [&] { return second.ids().contains(c.reachesFirst ? "y" : "x"); }));
        for (const SyncMachine &machine : two.machines) {
            SCOPED_TRACE(qPrintable(machine.path));
            EXPECT_EQ(machine.ids().join(',').toStdString(), "both,x,y");
            EXPECT_EQ(machine.tags().join(',').toStdString(), "tag-a,tag-b");
            EXPECT_TRUE(machine.errors.isEmpty()) << qPrintable(machine.errors.join('\n'));
        }
    }
}

// A link's fields changed on one side while the other was away stand on
// both, however long ago they were changed: a title set, a tag taken off a
// link. Where both changed the same field, one of the two changes stands,
// the same on both, whichever is dated later, but for the tags: each side's
// added tag stays.
TEST(TwoMachineSync, FieldsChangedWhileApartStandWhereTheOtherSideNeverSawThem) {
    const auto edited = [](SyncMachine &machine, const QString &id, const std::function<void(ShortLink &)> &edit) {
        QList<ShortLink> history = machine.cache->history();
        for (ShortLink &link : history)
            if (link.id() == id) edit(link);
        machine.cache->setHistory(history);
    };
    const auto tagsOf = [](const SyncMachine &machine, const QString &id) {
        QStringList names;
        for (const ShortLink &link : machine.cache->history())
            if (link.id() == id)
                for (const Tag &tag : link.tags()) names << tag.name();
        names.sort();
        return names.join(',').toStdString();
    };
    for (const int reachesFirst : {0, 1}) {
        SCOPED_TRACE(QString("machine %1's file first").arg(reachesFirst).toStdString());
        FakeClock clock(true);
        TwoMachines two(&clock, &clock);
        ASSERT_TRUE(two.ready());
        SyncMachine &a = two.a, &b = two.b;
        for (const auto &[id, minute] : {std::pair("mine", 0), std::pair("theirs", 1), std::pair("shared", 2)}) {
            ShortLink link = linkMade(id, minute);
            link.setTitle(QString("%1 before").arg(id));
            link.setTags({Tag(std::nullopt, "kept"), Tag(std::nullopt, "dropped")});
            a.cache->addLink(link);
        }
        ASSERT_TRUE(written(a, "shared"));
        ASSERT_TRUE(carried(a, b, [&] { return b.ids().size() == 3; }));

        // Apart: each changes a link of its own and the shared one, b later.
        edited(a, "mine", [](ShortLink &link) {
            link.setTitle(QString("set on one"));
            link.setTags({Tag(std::nullopt, "kept")});
        });
        edited(a, "shared", [](ShortLink &link) {
            link.setTitle(QString("one's"));
            link.setTags(link.tags() + QList<Tag>{Tag(std::nullopt, "from-one")});
        });
        clock.advance(std::chrono::minutes(1));
        edited(b, "theirs", [](ShortLink &link) {
            link.setTitle(QString("set on two"));
            link.setTags({Tag(std::nullopt, "kept"), Tag(std::nullopt, "dropped"), Tag(std::nullopt, "added")});
        });
        edited(b, "shared", [](ShortLink &link) {
            link.setTitle(QString("two's"));
            link.setTags(link.tags() + QList<Tag>{Tag(std::nullopt, "from-two")});
        });
        ASSERT_TRUE(waitUntil([&] { return !b.store->isWriting() && contentsOf(b.path).contains("two's"); }));
        ASSERT_TRUE(waitUntil([&] { return !a.store->isWriting() && contentsOf(a.path).contains("one's"); }));
        clock.advance(std::chrono::minutes(10));

        SyncMachine &first = two.machines[reachesFirst], &second = two.machines[1 - reachesFirst];
        const auto theOthers = [](int on) {
            return on == 0 ? std::pair("theirs", "set on two") : std::pair("mine", "set on one");
        };
        ASSERT_TRUE(carried(second, first, [&, other = theOthers(reachesFirst)] {
            return first.titleOf(other.first) == other.second;
        }));
        ASSERT_TRUE(carried(first, second, [&, other = theOthers(1 - reachesFirst)] {
            return second.titleOf(other.first) == other.second;
        }));
        for (const SyncMachine &machine : two.machines) {
            SCOPED_TRACE(qPrintable(machine.path));
            EXPECT_EQ(machine.titleOf("mine"), "set on one");
            EXPECT_EQ(tagsOf(machine, "mine"), "kept");
            EXPECT_EQ(machine.titleOf("theirs"), "set on two");
            EXPECT_EQ(tagsOf(machine, "theirs"), "added,dropped,kept");
            EXPECT_TRUE(machine.titleOf("shared") == "one's" || machine.titleOf("shared") == "two's");
            EXPECT_EQ(machine.titleOf("shared"), a.titleOf("shared"));
            EXPECT_EQ(tagsOf(machine, "shared"), "dropped,from-one,from-two,kept");
            EXPECT_TRUE(machine.errors.isEmpty()) << qPrintable(machine.errors.join('\n'));
        }
    }
}

// Three machines tag one link: the second without having seen the first's
// tag, the third after seeing it only. The second joins the first's file
// with its own; the third tags, then takes in that join. Each side's tag
// stays on every machine, whichever clock is ahead: a tag the join took in
// is not hidden behind the other side's change, whatever their dates.
TEST(TwoMachineSync, TagsAddedApartStayOnEveryMachineWhateverTheirClocks) {
    const auto tagged = [](SyncMachine &machine, const QString &tag) {
        QList<ShortLink> history = machine.cache->history();
        for (ShortLink &link : history)
            if (link.id() == "shared") link.setTags(link.tags() + QList<Tag>{Tag(std::nullopt, tag)});
        machine.cache->setHistory(history);
        return waitUntil(
            [&] { return !machine.store->isWriting() && contentsOf(machine.path).contains(tag.toUtf8()); });
    };
    const auto tagsOf = [](const SyncMachine &machine) {
        QStringList names;
        for (const ShortLink &link : machine.cache->history())
            if (link.id() == "shared")
                for (const Tag &tag : link.tags()) names << tag.name();
        names.sort();
        return names.join(',').toStdString();
    };
    const struct {
        const char *name;
        int minutesAhead[3];  // each machine's clock
    } cases[] = {{"the first machine's clock 10 minutes ahead, the third's an hour behind", {10, 0, -60}},
                 {"the second's an hour behind", {0, -60, 0}},
                 {"the second's 10 minutes ahead", {0, 10, 0}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int behind = *std::min_element(std::begin(c.minutesAhead), std::end(c.minutesAhead));
        FakeClock clocks[3] = {FakeClock(true), FakeClock(true), FakeClock(true)};
        MachineFolders folders;
        ASSERT_TRUE(folders.made() && QDir().mkpath(folders.filePath("three")));
        SyncMachine a(folders.filePath("one"), std::nullopt, &clocks[0]),
            b(folders.filePath("two"), std::nullopt, &clocks[1]),
            third(folders.filePath("three"), std::nullopt, &clocks[2]);
        ASSERT_TRUE(waitUntil([&] { return a.store->isLoaded() && b.store->isLoaded() && third.store->isLoaded(); }));
        // Each machine's wall clock is its clock's start plus the time since.
        for (int i = 0; i < 3; ++i) clocks[i].advance(std::chrono::minutes(c.minutesAhead[i] - behind));
        a.cache->addLink(linkMade("shared", 0));
        ASSERT_TRUE(written(a, "shared"));
        ASSERT_TRUE(carried(a, b, [&] { return b.ids().join(',') == "shared"; }));
        ASSERT_TRUE(carried(a, third, [&] { return third.ids().join(',') == "shared"; }));

        ASSERT_TRUE(tagged(a, "from-one"));
        ASSERT_TRUE(carried(a, third, [&] { return tagsOf(third) == "from-one"; }));
        ASSERT_TRUE(tagged(b, "from-two"));
        ASSERT_TRUE(carried(a, b, [&] { return tagsOf(b) == "from-one,from-two"; }));
        ASSERT_TRUE(waitUntil([&] {
            const QByteArray now = contentsOf(b.path);
            return !b.store->isWriting() && now.contains("from-one") && now.contains("from-two");
        })) << "the join was not written back";
        ASSERT_TRUE(tagged(third, "from-three"));
        const QByteArray joined = contentsOf(b.path);
        ASSERT_TRUE(renameOver(third.path, joined));
        // It holds a tag the join lacks: written back.
        ASSERT_TRUE(waitUntil([&] { return !third.store->isWriting() && contentsOf(third.path) != joined; }));
        ASSERT_TRUE(carried(third, a, [&] { return tagsOf(a).find("from-three") != std::string::npos; }));
        ASSERT_TRUE(carried(third, b, [&] { return tagsOf(b).find("from-three") != std::string::npos; }));
        for (const SyncMachine *machine : {&a, &b, &third}) {
            SCOPED_TRACE(qPrintable(machine->path));
            EXPECT_EQ(tagsOf(*machine), "from-one,from-three,from-two");
            EXPECT_TRUE(machine->errors.isEmpty()) << qPrintable(machine->errors.join('\n'));
        }
    }
}

// A machine that was off finds its file broken as a merge or a conflict
// leaves it, sets it aside, and starts with what still reads in it; its
// next link goes to the other machine, which runs with the whole history.
// That file says it has seen nothing of the other's links (what was read of
// the broken one claims nothing either), so none of them is taken for
// deleted, and the next copy brings them back to the first.
TEST(TwoMachineSync, AFileSetAsideAtAStartNeverEmptiesTheOtherMachine) {
    constexpr int kLinks = 300;
    const QByteArray historyKey = "\"abc-history\":";
    const struct {
        const char *name;
        std::function<QByteArray(const QByteArray &)> broken;
    } cases[] = {
        {"an empty history written twice",
         [&](const QByteArray &text) {
             return text.left(text.lastIndexOf('}')) + "," + historyKey + "{\"$json\":{\"history\":[],\"tags\":[]}}}";
         }},
        {"a history one link short written twice",
         [&](const QByteArray &text) {
             QJsonObject value =
                 QJsonDocument::fromJson(text).object().value("abc-history").toObject().value("$json").toObject();
             QJsonArray history = value.value("history").toArray();
             history.removeFirst();
             value.insert("history", history);
             return text.left(text.lastIndexOf('}')) + "," + historyKey +
                    "{\"$json\":" + QJsonDocument(value).toJson(QJsonDocument::Compact) + "}}";
         }},
        {"a file cut at 60 %", [](const QByteArray &text) { return text.left(text.size() * 6 / 10); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MachineFolders folders;
        ASSERT_TRUE(folders.made());
        QStringList all;
        {
            SyncMachine first(folders.filePath("one"));
            ASSERT_TRUE(waitUntil([&] { return first.store->isLoaded(); }));
            QList<ShortLink> history;
            for (int i = 0; i < kLinks; ++i) {
                const QString id = QString("old-%1").arg(i, 4, 10, QChar('0'));
                history.prepend(linkMade(id, i));
                all << id;
            }
            first.cache->setHistory(history);
            first.quit();
            ASSERT_TRUE(QFile::copy(first.path, folders.filePath("two/cloud-store.json")));
        }
        // Off for long: what its journal kept is settled, and gone.
        for (const QFileInfo &journal : QDir(platform::ChangeJournal::journalFolder()).entryInfoList(QDir::Files))
            ASSERT_TRUE(QFile::remove(journal.absoluteFilePath()));
        SyncMachine b(folders.filePath("two"));
        ASSERT_TRUE(waitUntil([&] { return b.store->isLoaded() && b.ids().size() == kLinks; }));
        const QString aPath = folders.filePath("one/cloud-store.json");
        const QByteArray whole = contentsOf(aPath);
        const QByteArray broken = c.broken(whole);
        ASSERT_TRUE(renameOver(aPath, broken));
        // The links whose whole text is still in it.
        QStringList stillThere;
        for (const QJsonValue &item : QJsonDocument::fromJson(whole)
                                          .object()
                                          .value("abc-history")
                                          .toObject()
                                          .value("$json")
                                          .toObject()
                                          .value("history")
                                          .toArray())
            if (broken.contains(QJsonDocument(item.toObject()).toJson(QJsonDocument::Compact)))
                stillThere << item.toObject().value("id").toString();
        stillThere.sort();
        ASSERT_FALSE(stillThere.isEmpty());

        SyncMachine a(folders.filePath("one"));
        ASSERT_TRUE(waitUntil([&] { return a.store->isLoaded(); }));
        EXPECT_TRUE(waitUntil([&] { return a.ids() == stillThere; }))
            << "what still reads in the file set aside is held: " << difference(a.ids(), stillThere);
        ASSERT_FALSE(QDir(folders.filePath("one")).entryList({"cloud-store.json.corrupt-*"}).isEmpty())
            << "the broken file was not set aside";
        a.cache->addLink(linkMade("new", kLinks + 1));
        ASSERT_TRUE(written(a, "new"));

        ASSERT_TRUE(carried(a, b, [&] { return b.ids().contains("new"); }));
        all << "new";
        all.sort();
        EXPECT_EQ(difference(b.ids(), all), "");
        ASSERT_TRUE(carried(b, a, [&] { return a.ids().size() == all.size(); }));
        EXPECT_EQ(difference(a.ids(), all), "");
        EXPECT_EQ(contentsOf(a.path), contentsOf(b.path)) << "written back to b, the file would not differ";
    }
}

namespace {

constexpr std::chrono::milliseconds kMonths = std::chrono::hours(24 * 100);

// The writers a file's writes record names.
QStringList writersIn(const QString &path) {
    QStringList out = QJsonDocument::fromJson(contentsOf(path))
                          .object()
                          .value("tessaline.writes")
                          .toObject()
                          .value("$json")
                          .toObject()
                          .keys();
    out.sort();
    return out;
}

// Whether a journal of `path` still holds a change naming `text`.
bool journalHolds(const QString &path, const QByteArray &text) {
    for (const QString &journal : platform::ChangeJournal::journalsOf(path))
        if (journal.endsWith(".tessaline-pending") && contentsOf(journal).contains(text)) return true;
    return false;
}

// A tag added on `machine`, and written.
void addTag(SyncMachine &machine, const QString &name) {
    machine.cache->setTags(machine.cache->tags() + QList<Tag>{Tag(std::nullopt, name)});
    ASSERT_TRUE(waitUntil(
        [&] { return !machine.store->isWriting() && contentsOf(machine.path).contains("\"" + name.toUtf8() + "\""); }));
}

// `machine`'s journal let its changes go, as it does once later writes
// settle them.
void letJournalGo(const SyncMachine &machine) {
    for (const QString &journal : platform::ChangeJournal::journalsOf(machine.path))
        if (journal.endsWith(".tessaline-pending")) QFile::remove(journal);
}

// `machine` started again, `asItOpens` run as it opens, and its start
// taken in.
void startAgain(SyncMachine &machine, const std::function<void()> &asItOpens = {}) {
    machine.open();
    if (asItOpens) asItOpens();
    ASSERT_TRUE(waitUntil([&] { return machine.store->isLoaded(); }));
    pause(300ms);
    ASSERT_TRUE(waitUntil([&] { return !machine.store->isWriting(); }));
}

// A started again on `clock`, 100 days on, and its start taken in.
void startMonthsOn(SyncMachine &machine, FakeClock &clock) {
    startAgain(machine, [&] { clock.advance(kMonths); });
}

// How the other machine's deletion reaches A, off for months.
struct DeletedWhileOff {
    const char *name;
    bool deletedFirst;   // deleted at once, and a later write forgets A's writer
    bool landsAtAWrite;  // B's next file lands while A's first write after its start runs
};

// A makes a link and goes off before its journal lets the change go; the
// other machine deletes the link and, 100 days on, forgets A's writer in
// its writes record. That file reaches A's folder while A is off: its start
// makes A's kept change again on a file that says it never held it, and the
// recorded deletion keeps the link out, on A and on the files it writes.
void checkDeletedWhileOff(const DeletedWhileOff &c) {
    SCOPED_TRACE(c.name);
    WriteGate gate(1);
    FakeClock clockA(true), clockB(true);
    TwoMachines two(&clockA, &clockB);
    ASSERT_TRUE(two.ready());
    SyncMachine &a = two.a, &b = two.b;
    a.cache->addLink(linkMade("kept", 0));
    a.cache->addLink(linkMade("x", 1));
    ASSERT_TRUE(written(a, "x"));
    ASSERT_TRUE(carried(a, b, [&] { return b.ids().join(',') == "kept,x"; }));
    const QStringList aWriters = writersIn(a.path);
    ASSERT_EQ(aWriters.size(), 1);
    a.quit();
    ASSERT_TRUE(journalHolds(a.path, "https://example.com/x")) << "A's journal let its change go at the quit";

    const auto deleteX = [&] {
        b.cache->removeLinks({"https://short.test/x"});
        return waitUntil([&] { return !b.store->isWriting() && !contentsOf(b.path).contains("\"id\":\"x\""); });
    };
    if (c.deletedFirst) {
        ASSERT_TRUE(deleteX());
        clockB.advance(kMonths);
        b.cache->setTags({Tag(std::nullopt, "later")});
        ASSERT_TRUE(waitUntil([&] { return !b.store->isWriting() && contentsOf(b.path).contains("later"); }));
    } else {
        clockB.advance(kMonths);
        ASSERT_TRUE(deleteX());
    }
    ASSERT_FALSE(writersIn(b.path).contains(aWriters.first())) << "B's record still holds A's writer";

    ASSERT_TRUE(renameOver(a.path, contentsOf(b.path)));
    if (c.landsAtAWrite) {
        addTag(b, "next");
        a.open();
        a.store->setAfterReading([&gate] { gate.pass(); });
        clockA.advance(kMonths);
        ASSERT_TRUE(waitUntil([&] { return gate.reached() == 1; })) << "A's start wrote nothing";
        ASSERT_TRUE(renameOver(a.path, contentsOf(b.path)));
        gate.letGo();
        ASSERT_TRUE(waitUntil([&] { return a.store->isLoaded() && a.tags().contains("next"); }));
        pause(300ms);
        ASSERT_TRUE(waitUntil([&] { return !a.store->isWriting(); }));
    } else {
        startMonthsOn(a, clockA);
    }
    EXPECT_EQ(a.ids().join(',').toStdString(), "kept");
    EXPECT_FALSE(contentsOf(a.path).contains("\"id\":\"x\"")) << "A wrote the deleted link back";
    addTag(a, "from-a");
    ASSERT_TRUE(carried(a, b, [&] { return b.tags().contains("from-a"); }));
    EXPECT_EQ(b.ids().join(',').toStdString(), "kept");
    // And B's next file back at A.
    addTag(b, "back");
    ASSERT_TRUE(carried(b, a, [&] { return a.tags().contains("back"); }));
    EXPECT_EQ(a.ids().join(',').toStdString(), "kept");
    addTag(a, "again");
    ASSERT_TRUE(carried(a, b, [&] { return b.tags().contains("again"); }));
    EXPECT_EQ(b.ids().join(',').toStdString(), "kept");
    two.expectNoErrors();
}

}  // namespace

TEST(TwoMachineSync, ALinkDeletedWhileItsMakerWasOffForMonthsStaysDeletedAtItsStart) {
    for (const DeletedWhileOff &c :
         {DeletedWhileOff{"deleted at once, the record written again 100 days on", true, false},
          DeletedWhileOff{"deleted 100 days on", false, false}})
        checkDeletedWhileOff(c);
}

// A's first write after its start merges the file that landed with the
// changes it took in, made again: the deletion's record still holds.
TEST(TwoMachineSync, ALinkDeletedWhileItsMakerWasOffStaysDeletedWhenAFileLandsAtItsStart) {
    checkDeletedWhileOff({"deleted 100 days on, B's next file landing during A's first write", false, true});
}

namespace {

// A link "old" A made, on both.
void inStepWithOld(SyncMachine &a, SyncMachine &b) {
    a.cache->addLink(linkMade("old", 0));
    ASSERT_TRUE(written(a, "old"));
    ASSERT_TRUE(carried(a, b, [&] { return b.ids().join(',') == "old"; }));
}

}  // namespace

// A makes a link while B is off; B starts with its clock 100 days on,
// takes in A's file and forgets A's writer at its next write. That file
// back at A, running and after a start, says it never held A's changes:
// the link stays on both.
TEST(TwoMachineSync, ALinkMadeWhileTheOtherWasOffStaysWhenThatOnesClockIsMonthsOn) {
    FakeClock clockA(true), clockB(true);
    TwoMachines two(&clockA, &clockB);
    ASSERT_TRUE(two.ready());
    SyncMachine &a = two.a, &b = two.b;
    ASSERT_NO_FATAL_FAILURE(inStepWithOld(a, b));
    b.quit();

    a.cache->addLink(linkMade("y", 1));
    ASSERT_TRUE(written(a, "y"));
    const QStringList aWriters = writersIn(a.path);
    ASSERT_EQ(aWriters.size(), 1);
    ASSERT_TRUE(renameOver(b.path, contentsOf(a.path)));
    startMonthsOn(b, clockB);
    ASSERT_EQ(b.ids().join(',').toStdString(), "old,y");
    b.cache->setTags({Tag(std::nullopt, "b-tag")});
    ASSERT_TRUE(waitUntil([&] { return !b.store->isWriting() && contentsOf(b.path).contains("b-tag"); }));
    ASSERT_FALSE(writersIn(b.path).contains(aWriters.first())) << "B's record still holds A's writer";

    ASSERT_TRUE(carried(b, a, [&] { return a.tags().contains("b-tag"); }));
    EXPECT_EQ(a.ids().join(',').toStdString(), "old,y") << "running";
    a.quit();
    startMonthsOn(a, clockA);
    EXPECT_EQ(a.ids().join(',').toStdString(), "old,y") << "after a start";
    addTag(a, "a-tag");
    ASSERT_TRUE(carried(a, b, [&] { return b.tags().contains("a-tag"); }));
    EXPECT_EQ(b.ids().join(',').toStdString(), "old,y");
    two.expectNoErrors();
}

// A makes a link, and its journal lets the change go (minutes later, as
// it does); B, apart, makes its own. A quits, and B's file, which never saw
// A's link, lands in A's place while A is off (a sync tool that takes the
// newer copy). A's start joins it with what A last wrote: both links stay,
// on A and, once A writes, on B.
TEST(TwoMachineSync, ALinkWrittenLongBeforeItsMakerQuitStaysWhenTheOthersFileLandsWhileItIsOff) {
    FakeClock clockA(true), clockB(true);
    TwoMachines two(&clockA, &clockB);
    ASSERT_TRUE(two.ready());
    SyncMachine &a = two.a, &b = two.b;
    ASSERT_NO_FATAL_FAILURE(inStepWithOld(a, b));

    a.cache->addLink(linkMade("mine", 1));
    ASSERT_TRUE(written(a, "mine"));
    b.cache->addLink(linkMade("theirs", 2));
    ASSERT_TRUE(written(b, "theirs"));
    a.quit();
    letJournalGo(a);

    ASSERT_TRUE(renameOver(a.path, contentsOf(b.path)));
    ASSERT_NO_FATAL_FAILURE(startAgain(a));
    EXPECT_EQ(a.ids().join(',').toStdString(), "mine,old,theirs");
    EXPECT_TRUE(contentsOf(a.path).contains("\"id\":\"mine\"")) << "A's start did not write its link back";
    ASSERT_TRUE(carried(a, b, [&] { return b.ids().join(',') == "mine,old,theirs"; }));
    two.expectNoErrors();
}

// A makes K, then L; B takes A's file and removes L. B's file lands on A,
// which takes it in with nothing to write back. A quits, and a sync tool
// renames an older copy of A's own file, with L, into its place. A's start
// joins that with what A last took in: L stays removed, on A and in the
// file it writes back, with A's journal kept or gone.
TEST(TwoMachineSync, ARemovalTakenInStaysRemovedWhenAnOlderCopyLandsWhileItsTakerIsOff) {
    for (const bool journalKept : {true, false}) {
        SCOPED_TRACE(journalKept ? "A's journal kept" : "A's journal gone");
        FakeClock clockA(true), clockB(true);
        TwoMachines two(&clockA, &clockB);
        ASSERT_TRUE(two.ready());
        SyncMachine &a = two.a, &b = two.b;
        a.cache->addLink(linkMade("k", 0));
        ASSERT_TRUE(written(a, "\"id\":\"k\""));
        a.cache->addLink(linkMade("l", 1));
        ASSERT_TRUE(written(a, "\"id\":\"l\""));
        const QByteArray older = contentsOf(a.path);
        ASSERT_TRUE(carried(a, b, [&] { return b.ids().join(',') == "k,l"; }));
        b.cache->removeLinks({"https://short.test/l"});
        ASSERT_TRUE(waitUntil([&] { return !b.store->isWriting() && !contentsOf(b.path).contains("\"id\":\"l\""); }));
        ASSERT_TRUE(carried(b, a, [&] { return a.ids().join(',') == "k"; }));
        pause(300ms);
        ASSERT_EQ(contentsOf(a.path), contentsOf(b.path)) << "A wrote the file it took in";
        a.quit();
        QThreadPool::globalInstance()->waitForDone();
        if (!journalKept) letJournalGo(a);

        ASSERT_TRUE(renameOver(a.path, older));
        ASSERT_NO_FATAL_FAILURE(startAgain(a));
        EXPECT_EQ(a.ids().join(',').toStdString(), "k");
        EXPECT_FALSE(contentsOf(a.path).contains("\"id\":\"l\"")) << "A's file holds L again";
        two.expectNoErrors();
    }
}

// B's clock runs 100 days ahead of A's. A makes a link, B takes it and
// deletes it at once, forgetting A's writer as B's clock says it was not
// heard of for months. B's file back at A, while A still keeps its change:
// the deletion stays, though the kept change is made again on that file.
TEST(TwoMachineSync, ADeletionOnAMachineWhoseClockIsMonthsAheadStaysDeleted) {
    FakeClock clockA(true), clockB(true);
    TwoMachines two(&clockA, &clockB);
    ASSERT_TRUE(two.ready());
    SyncMachine &a = two.a, &b = two.b;
    clockB.advance(kMonths);
    a.cache->addLink(linkMade("kept", 0));
    a.cache->addLink(linkMade("z", 1));
    ASSERT_TRUE(written(a, "z"));
    ASSERT_TRUE(carried(a, b, [&] { return b.ids().join(',') == "kept,z"; }));
    const QStringList aWriters = writersIn(a.path);
    b.cache->removeLinks({"https://short.test/z"});
    ASSERT_TRUE(waitUntil([&] { return !b.store->isWriting() && !contentsOf(b.path).contains("\"id\":\"z\""); }));
    ASSERT_FALSE(writersIn(b.path).contains(aWriters.first())) << "B's record still holds A's writer";

    addTag(b, "b-tag");
    ASSERT_TRUE(carried(b, a, [&] { return a.tags().contains("b-tag"); }));
    pause(500ms);
    ASSERT_TRUE(waitUntil([&] { return !a.store->isWriting(); }));
    EXPECT_EQ(a.ids().join(',').toStdString(), "kept");
    EXPECT_FALSE(contentsOf(a.path).contains("\"id\":\"z\"")) << "A wrote the deleted link back";
}

// Apart, B writes a few dozen links to its file; then a file of A's that
// never saw them lands on B and is joined there: they stay, and the joined
// file goes back to A. B makes one more link and quits before any later
// file of its reaches A, and a copy of A's file taken before the join
// lands in B's place meanwhile. The join held B's links only because B
// brought them: B's start still makes them again on that copy, and B's
// file never says it holds B's changes it lacks, so A does not take that
// file for newer than what it shows, and keeps them too.
TEST(TwoMachineSync, LinksAFileFromOutsideWasJoinedWithAreMadeAgainAtTheNextStart) {
    TwoMachines two;
    ASSERT_TRUE(two.ready());
    SyncMachine &a = two.a, &b = two.b;
    const auto holds = [](const SyncMachine &machine, const QString &id) {
        return !machine.store->isWriting() && contentsOf(machine.path).contains("\"id\":\"" + id.toUtf8() + "\"");
    };
    a.cache->addLink(linkMade("a0", 0));
    ASSERT_TRUE(written(a, "a0"));
    ASSERT_TRUE(carried(a, b, [&] { return b.ids().join(',') == "a0"; }));
    b.cache->addLink(linkMade("b0", 1));
    ASSERT_TRUE(written(b, "b0"));
    ASSERT_TRUE(carried(b, a, [&] { return a.ids().join(',') == "a0,b0"; }));

    // Apart: each of B's links written alone, as a user makes them.
    a.cache->addLink(linkMade("a1", 2));
    ASSERT_TRUE(written(a, "a1"));
    QStringList expected{"a0", "a1", "b0"};
    for (int i = 10; i < 50; ++i) {
        const QString id = QString("b%1").arg(i);
        b.cache->addLink(linkMade(id, i));
        ASSERT_TRUE(waitUntil([&] { return holds(b, id); }));
        expected << id;
    }
    const QByteArray late = contentsOf(a.path);
    ASSERT_TRUE(carried(a, b, [&] { return b.ids() == expected && holds(b, "b49"); }));
    ASSERT_TRUE(carried(b, a, [&] { return a.ids() == expected; }));

    b.cache->addLink(linkMade("b50", 50));
    ASSERT_TRUE(waitUntil([&] { return holds(b, "b50"); }));
    expected << "b50";
    b.quit();
    ASSERT_TRUE(renameOver(b.path, late));
    b.open();
    ASSERT_TRUE(waitUntil([&] { return b.store->isLoaded(); }));
    pause(300ms);
    ASSERT_TRUE(waitUntil([&] { return holds(b, "b50"); }));
    EXPECT_EQ(difference(b.ids(), expected), "") << "B after its start";

    ASSERT_TRUE(carried(b, a, [&] { return a.ids().contains("b50"); }));
    EXPECT_EQ(difference(a.ids(), expected), "") << "A with B's file after B's start";
    two.expectNoErrors();
}

// A link's date is its maker's clock, a removal's time the deleter's. The
// maker's clock runs ahead, so its link is dated after the other machine
// deleted it; meanwhile the maker, apart, makes another link, and the files
// cross: the link stays deleted on both, whichever file lands first (the
// maker joining the deleter's file with its own is where a date kept it).
TEST(TwoMachineSync, ALinkDatedAheadOfTheDeletersClockStaysDeletedWhenTheFilesCross) {
    const struct {
        const char *name;
        qint64 makerAheadSecs;
        bool deletersFileFirst;
    } cases[] = {
        {"maker 10 minutes ahead, the deleter's file landing first", 10 * 60, true},
        {"maker 10 minutes ahead, the maker's file landing first", 10 * 60, false},
        {"maker hours ahead (local time), the deleter's file landing first", 5 * 3600, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock(true);
        TwoMachines two(&clock, &clock);
        ASSERT_TRUE(two.ready());
        SyncMachine &maker = two.a, &deleter = two.b;
        const QDateTime makersNow = QDateTime::currentDateTimeUtc().addSecs(c.makerAheadSecs);
        const auto made = [&](const QString &id, int minute) {
            return FakeShortenerService::makeLink(id, syncDomain, id, "https://example.com/" + id,
                                                  makersNow.addSecs(minute * 60));
        };
        maker.cache->addLink(made("ahead", 0));
        ASSERT_TRUE(written(maker, "ahead"));
        ASSERT_TRUE(carried(maker, deleter, [&] { return deleter.ids().join(',') == "ahead"; }));

        // Apart.
        deleter.cache->removeLinks({"https://short.test/ahead"});
        maker.cache->addLink(made("next", 1));
        ASSERT_TRUE(written(maker, "next"));
        ASSERT_TRUE(waitUntil(
            [&] { return !deleter.store->isWriting() && !contentsOf(deleter.path).contains("\"id\":\"ahead\""); }));

        // Each side holds "next" once it took the other's file in (the
        // maker writes its join back).
        const auto takenIn = [](const SyncMachine &machine) {
            return machine.ids().contains("next") && contentsOf(machine.path).contains("\"id\":\"next\"");
        };
        SyncMachine &from = c.deletersFileFirst ? deleter : maker, &to = c.deletersFileFirst ? maker : deleter;
        ASSERT_TRUE(carried(from, to, [&] { return takenIn(to); }));
        ASSERT_TRUE(carried(to, from, [&] { return takenIn(from); }));
        EXPECT_TRUE(waitUntil([&] {
            return maker.ids().join(',') == "next" && deleter.ids().join(',') == "next" && !maker.store->isWriting() &&
                   !deleter.store->isWriting();
        }));
        for (const SyncMachine &machine : two.machines) {
            SCOPED_TRACE(qPrintable(machine.path));
            EXPECT_EQ(machine.ids().join(',').toStdString(), "next");
            EXPECT_FALSE(contentsOf(machine.path).contains("\"id\":\"ahead\"")) << "the deleted link was written back";
            EXPECT_TRUE(machine.errors.isEmpty()) << qPrintable(machine.errors.join('\n'));
        }
    }
}

// A takes out its link at a short address, and quits before writing that
// its journal keeps the change. B, meanwhile, made a link of its own at the
// same address, and B's file, which never saw A's removal, lands in A's
// place. A's start makes the removal again: it takes out the link it named,
// and B's link stays, on A and on B.
TEST(TwoMachineSync, ARemovalMadeAgainAtAStartTakesOutOnlyTheLinkItNamed) {
    FakeClock clock(true);
    TwoMachines two(&clock, &clock);
    ASSERT_TRUE(two.ready());
    SyncMachine &a = two.a, &b = two.b;
    const auto atSame = [](const QString &id, int minute) {
        return FakeShortenerService::makeLink(
            id, syncDomain, "same", "https://example.com/" + id,
            QDateTime(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::utc()).addSecs(minute * 60));
    };
    a.cache->addLink(linkMade("kept", 0));
    a.cache->addLink(atSame("mine", 1));
    ASSERT_TRUE(written(a, "mine"));
    ASSERT_TRUE(carried(a, b, [&] { return b.ids().join(',') == "kept,mine"; }));
    b.cache->addLink(atSame("theirs", 2));
    ASSERT_TRUE(written(b, "theirs"));

    a.cache->removeLinks({"https://short.test/same"});
    ASSERT_TRUE(waitUntil([&] { return !a.store->isWriting() && !contentsOf(a.path).contains("\"id\":\"mine\""); }));
    a.quit();
    ASSERT_TRUE(journalHolds(a.path, "\"mine\"")) << "A's journal let its removal go at the quit";

    ASSERT_TRUE(renameOver(a.path, contentsOf(b.path)));
    ASSERT_NO_FATAL_FAILURE(startAgain(a));
    EXPECT_EQ(a.ids().join(',').toStdString(), "kept,theirs");
    addTag(a, "from-a");
    ASSERT_TRUE(carried(a, b, [&] { return b.tags().contains("from-a"); }));
    EXPECT_EQ(b.ids().join(',').toStdString(), "kept,theirs");
    two.expectNoErrors();
}

namespace {

// `count` links "<prefix>0", "<prefix>1", ... made on `machine` at once.
void makeMany(SyncMachine &machine, const QString &prefix, int count) {
    QList<ShortLink> history = machine.cache->history();
    for (int i = 0; i < count; ++i) history.append(linkMade(prefix + QString::number(i), i));
    machine.cache->setHistory(history);
}

// The short addresses of links "<prefix>from" up to before "<prefix>to".
QSet<QString> addressesOf(const QString &prefix, int from, int to) {
    QSet<QString> out;
    for (int i = from; i < to; ++i) out.insert("https://short.test/" + prefix + QString::number(i));
    return out;
}

// The files renamed from one side to the other until both hold the same
// bytes and neither writes (the sync tool's last copies).
bool filesAgree(SyncMachine &a, SyncMachine &b) {
    for (int turn = 0; turn < 4; ++turn) {
        if (!waitUntil([&] { return !a.store->isWriting() && !b.store->isWriting(); })) return false;
        pause(200ms);
        if (contentsOf(a.path) == contentsOf(b.path) && !a.store->isWriting() && !b.store->isWriting()) return true;
        SyncMachine &from = turn % 2 ? b : a, &to = turn % 2 ? a : b;
        if (!renameOver(to.path, contentsOf(from.path))) return false;
    }
    return contentsOf(a.path) == contentsOf(b.path);
}

}  // namespace

// B takes out 25,000 links both held, in one change or as a claim of old
// links does, 1,000 a change; A, apart, makes a link meanwhile. The files
// cross: none of the links comes back, on either machine.
TEST(TwoMachineSync, TensOfThousandsOfLinksTakenOutStayOutWhenTheyMeetAMachineThatStillHoldsThem) {
    constexpr int links = 25000;
    // Each step writes or takes in 25,000 links: on a busy machine that is seconds.
    constexpr auto kHeavy = 60s;
    for (const int chunk : {links, 1000}) {
        SCOPED_TRACE(chunk == links ? "in one change" : "1,000 a change");
        FakeClock clock(true);
        TwoMachines two(&clock, &clock);
        ASSERT_TRUE(two.ready());
        SyncMachine &a = two.a, &b = two.b;
        a.cache->addLink(linkMade("kept", 0));
        makeMany(a, "old", links);
        ASSERT_TRUE(written(a, "old" + QString::number(links - 1), kHeavy));
        ASSERT_TRUE(carried(
            a, b, [&] { return b.ids().size() == links + 1; }, kHeavy));

        // Apart.
        for (int from = 0; from < links; from += chunk) b.cache->removeLinks(addressesOf("old", from, from + chunk));
        ASSERT_TRUE(
            waitUntil([&] { return !b.store->isWriting() && !contentsOf(b.path).contains("\"id\":\"old"); }, kHeavy));
        a.cache->addLink(linkMade("apart", 1));
        ASSERT_TRUE(written(a, "apart", kHeavy));

        ASSERT_TRUE(carried(
            b, a, [&] { return a.ids().contains("apart") && a.ids().size() < links; }, kHeavy));
        ASSERT_TRUE(carried(
            a, b, [&] { return b.ids().contains("apart"); }, kHeavy));
        ASSERT_TRUE(filesAgree(a, b)) << "the two files never agreed";
        two.expectOnlyApartAndKept("old");
        two.expectNoErrors();
    }
}

// B's clock runs 400 days behind A's. B takes out S while A, apart, makes
// a link; the files cross, and both come to the same bytes without S. Then
// a copy of B's file from before the removal, holding S beside a link B
// made that A never saw, lands on A (a sync tool's late copy): S stays out,
// as the removal lives its year on A too.
TEST(TwoMachineSync, ARemovalMadeOnAMachineWhoseClockIsYearsBehindLivesItsYearOnTheOther) {
    FakeClock clockA(true), clockB(true);
    TwoMachines two(&clockA, &clockB);
    ASSERT_TRUE(two.ready());
    clockA.advance(std::chrono::hours(24 * 400));
    SyncMachine &a = two.a, &b = two.b;
    a.cache->addLink(linkMade("kept", 0));
    a.cache->addLink(linkMade("s", 1));
    ASSERT_TRUE(written(a, "\"id\":\"s\""));
    ASSERT_TRUE(carried(a, b, [&] { return b.ids().join(',') == "kept,s"; }));

    // Apart.
    b.cache->addLink(linkMade("b-apart", 2));
    ASSERT_TRUE(written(b, "b-apart"));
    const QByteArray holdingS = contentsOf(b.path);
    b.cache->removeLinks({"https://short.test/s"});
    ASSERT_TRUE(waitUntil([&] { return !b.store->isWriting() && !contentsOf(b.path).contains("\"id\":\"s\""); }));
    a.cache->addLink(linkMade("a-apart", 3));
    ASSERT_TRUE(written(a, "a-apart"));

    ASSERT_TRUE(carried(b, a, [&] { return a.ids().contains("b-apart"); }));
    ASSERT_TRUE(carried(a, b, [&] { return b.ids().contains("a-apart"); }));
    ASSERT_TRUE(filesAgree(a, b)) << "the two files never agreed";
    for (const SyncMachine &machine : two.machines) {
        SCOPED_TRACE(qPrintable(machine.path));
        EXPECT_EQ(machine.ids().join(',').toStdString(), "a-apart,b-apart,kept");
        EXPECT_FALSE(contentsOf(machine.path).contains("\"id\":\"s\"")) << "S was written back";
    }

    ASSERT_TRUE(renameOver(a.path, holdingS));
    waitUntil([&] { return !a.store->isWriting() && !contentsOf(a.path).contains("\"id\":\"s\""); });
    pause(300ms);
    ASSERT_TRUE(waitUntil([&] { return !a.store->isWriting(); }));
    EXPECT_EQ(a.ids().join(',').toStdString(), "a-apart,b-apart,kept");
    EXPECT_FALSE(contentsOf(a.path).contains("\"id\":\"s\"")) << "A wrote S back";
    two.expectNoErrors();
}

namespace {

// `path`'s file with `entries` more removals of the history's key, each
// "<prefix><n>" dated `at`, as another build might have written them.
QByteArray withRemovals(const QString &path, const QString &prefix, int entries, qint64 at) {
    QJsonObject file = QJsonDocument::fromJson(contentsOf(path)).object();
    QJsonObject record = file.value("tessaline.removed").toObject().value("$json").toObject();
    QJsonObject ofKey = record.value("abc-history").toObject();
    for (int i = 0; i < entries; ++i) ofKey.insert(prefix + QString::number(i), at);
    record.insert("abc-history", ofKey);
    file.insert("tessaline.removed", QJsonObject{{"$json", record}});
    return QJsonDocument(file).toJson(QJsonDocument::Compact);
}

}  // namespace

// A takes out 100 links both held, and a file that holds, beside those
// removals, as many more as a record keeps, dated a year ahead (another
// build's, a clock gone wrong), lands in A's place. A's next file meets B,
// which still holds the 100 links and made one apart: none comes back.
TEST(TwoMachineSync, RemovalsDatedAYearAheadPushOutNoRemovalThatCame) {
    FakeClock clock(true);
    TwoMachines two(&clock, &clock);
    ASSERT_TRUE(two.ready());
    SyncMachine &a = two.a, &b = two.b;
    a.cache->addLink(linkMade("kept", 0));
    makeMany(a, "real", 100);
    ASSERT_TRUE(written(a, "real99"));
    ASSERT_TRUE(carried(a, b, [&] { return b.ids().size() == 101; }));

    // Apart.
    a.cache->removeLinks(addressesOf("real", 0, 100));
    ASSERT_TRUE(waitUntil([&] { return !a.store->isWriting() && !contentsOf(a.path).contains("\"id\":\"real"); }));
    b.cache->addLink(linkMade("apart", 1));
    ASSERT_TRUE(written(b, "apart"));

    const qint64 yearAhead = QDateTime::currentMSecsSinceEpoch() + qint64(365) * 24 * 3600 * 1000;
    ASSERT_TRUE(renameOver(a.path, withRemovals(a.path, "ahead", 100000, yearAhead)));
    pause(500ms);
    ASSERT_TRUE(waitUntil([&] { return !a.store->isWriting(); }));
    addTag(a, "after");
    ASSERT_TRUE(carried(a, b, [&] { return b.tags().contains("after") && b.ids().contains("apart"); }));
    ASSERT_TRUE(carried(b, a, [&] { return a.ids().contains("apart"); }));
    two.expectOnlyApartAndKept("real");
    two.expectNoErrors();
}

// A file from outside whose records have no bound lands in A's place:
// 50 keys no join reads, 20,000 removals each, and one link's changes in
// 200,000 fields. A takes it in and goes on: a link made after is stored,
// and the file A writes keeps only what the records keep, whatever its
// form (spaces, escapes).
TEST(TwoMachineSync, ARecordFromOutsideWithoutBoundIsTakenInAndKeptWithinItsBound) {
    FakeClock clock(true);
    TwoMachines two(&clock, &clock);
    ASSERT_TRUE(two.ready());
    SyncMachine &a = two.a;
    a.cache->addLink(linkMade("kept", 0));
    ASSERT_TRUE(written(a, "\"id\":\"kept\""));

    const QByteArray now = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    QByteArray removed = "{\"tessaline.removed\": {\"$json\": {";
    for (int key = 0; key < 50; ++key) {
        removed += (key ? ", \"other" : "\"other") + QByteArray::number(key) + "\": {";
        for (int i = 0; i < 20000; ++i) removed += (i ? ", \"e" : "\"e") + QByteArray::number(i) + "\" : " + now;
        removed += "}";
    }
    removed += "}}, \"tessaline.edited\": {\"$json\": {\"abc-history\": {\"kept\": {";
    for (int i = 0; i < 200000; ++i)
        removed += (i ? ", \"f\\u0041" : "\"f\\u0041") + QByteArray::number(i) +
                   "\": {\"by\": \"w\", \"n\": 1, \"at\": " +
                   QByteArray::number(QDateTime::currentMSecsSinceEpoch() - 3600 * 1000 - i) + "}";
    removed += "}}}},";
    QByteArray file = contentsOf(a.path);
    ASSERT_TRUE(file.startsWith('{'));
    ASSERT_TRUE(renameOver(a.path, removed + file.mid(1)));
    pause(500ms);
    ASSERT_TRUE(waitUntil([&] { return !a.store->isWriting(); }));

    // Written once the file from outside is in, however long that takes
    // on a busy machine.
    a.cache->addLink(linkMade("after", 1));
    ASSERT_TRUE(
        waitUntil([&] { return !a.store->isWriting() && contentsOf(a.path).contains("\"id\":\"after\""); }, 90s));
    EXPECT_EQ(a.ids().join(',').toStdString(), "after,kept");
    const QJsonObject written = QJsonDocument::fromJson(contentsOf(a.path)).object();
    EXPECT_EQ(written.value("tessaline.removed").toObject().value("$json").toObject().keys(), QStringList())
        << "kept removals of keys no join reads";
    const QJsonObject fields = written.value("tessaline.edited")
                                   .toObject()
                                   .value("$json")
                                   .toObject()
                                   .value("abc-history")
                                   .toObject()
                                   .value("kept")
                                   .toObject();
    EXPECT_GT(fields.size(), 0);
    EXPECT_LE(fields.size(), 256);
    EXPECT_TRUE(fields.contains("fA0")) << "the latest change of the link's fields is kept";
    EXPECT_LT(contentsOf(a.path).size(), 1024 * 1024);
    two.expectNoErrors();
}

namespace {

// How files crossing came out: whether the two sides came to the same bytes,
// and how many times a side wrote back a file it took in.
struct Crossings {
    bool settled = false;
    int rewrites = 0;
};

// `first`'s file renamed over the other's, then whichever side's file changed
// last, each taken in before the next goes, as a sync tool hands them over,
// until both hold the same bytes or `most` files went. `looks`: of each
// side, how many files from outside its store has begun to read.
Crossings crossUntilSettled(SyncMachine &a, SyncMachine &b, const std::shared_ptr<std::atomic<int>> (&looks)[2],
                            int first, int most) {
    SyncMachine *sides[2] = {&a, &b};
    Crossings out;
    const auto idle = [&] { return waitUntil([&] { return !a.store->isWriting() && !b.store->isWriting(); }); };
    int from = first;
    for (int crossing = 0; crossing < most; ++crossing) {
        if (!idle()) return out;
        const QByteArray sent = contentsOf(sides[from]->path);
        SyncMachine &to = *sides[1 - from];
        if (sent == contentsOf(to.path)) {
            out.settled = true;
            return out;
        }
        const int looked = *looks[1 - from];
        if (!renameOver(to.path, sent) || !waitUntil([&] { return *looks[1 - from] > looked; })) return out;
        pause(200ms);
        if (!idle()) return out;
        // Written back: that file goes the other way.
        if (contentsOf(to.path) != sent) {
            ++out.rewrites;
            from = 1 - from;
        }
    }
    if (!idle()) return out;
    out.settled = contentsOf(a.path) == contentsOf(b.path);
    return out;
}

}  // namespace

// Two machines whose clocks are a year apart disagree on whether a removal
// both hold has had its year, and on whether the other's writer is still
// heard of: one lets them go, the other keeps them. Apart, each makes a
// change; then the files cross, each side taking in the other's, as often
// as a sync tool hands them over. They come to the same bytes, and only the
// side that adds what the file lacks writes it back: neither writes back a
// file only because its clock let go of what that file holds. The link
// taken out stays out on both, and what each made apart stays.
TEST(TwoMachineSync, MachinesWhoseClocksDisagreeOnARecordsYearComeToTheSameFile) {
    constexpr auto kDay = std::chrono::hours(24);
    const struct {
        const char *name;
        std::chrono::hours bAhead;  // B's clock against A's, from the start
        std::chrono::hours aOn;     // then A's clock moves on this much
        std::chrono::hours bothOn;  // then both move on this much
    } cases[] = {
        {"A's clock a year and five days on past a removal both hold", kDay * 0, kDay * 370, kDay * 0},
        {"the remover's clock 30 days ahead, both a year and 15 days on", kDay * 30, kDay * 0, kDay * 380},
        {"the remover's clock 400 days behind, its removal dated by A's write, both a year and five days on",
         -kDay * 400, kDay * 0, kDay * 370},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clockA(true), clockB(true);
        TwoMachines two(&clockA, &clockB);
        ASSERT_TRUE(two.ready());
        clockB.advance(std::max(c.bAhead, std::chrono::hours(0)));
        clockA.advance(std::max(-c.bAhead, std::chrono::hours(0)));
        SyncMachine &a = two.a, &b = two.b;
        const std::shared_ptr<std::atomic<int>> looks[2] = {std::make_shared<std::atomic<int>>(0),
                                                            std::make_shared<std::atomic<int>>(0)};
        for (int side = 0; side < 2; ++side)
            two.machines[side].store->setBeforeLooking([looked = looks[side]] { ++*looked; });
        a.cache->addLink(linkMade("kept", 0));
        a.cache->addLink(linkMade("x", 1));
        ASSERT_TRUE(written(a, "\"id\":\"x\""));
        ASSERT_TRUE(carried(a, b, [&] { return b.ids().join(',') == "kept,x"; }));
        b.cache->removeLinks({"https://short.test/x"});
        ASSERT_TRUE(waitUntil([&] { return !b.store->isWriting() && !contentsOf(b.path).contains("\"id\":\"x\""); }));
        ASSERT_TRUE(carried(b, a, [&] { return a.ids().join(',') == "kept"; }));
        ASSERT_TRUE(contentsOf(a.path).contains("\"x\":")) << "the removal is not recorded";

        clockA.advance(c.aOn + c.bothOn);
        clockB.advance(c.bothOn);
        // Apart, each side makes a change, twice: the first time A's file
        // goes first, the second time B's.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round ? "B's file first" : "A's file first");
            if (round == 0) {
                a.cache->addLink(linkMade("a-apart", 2));
                ASSERT_TRUE(written(a, "a-apart"));
                b.cache->addLink(linkMade("b-apart", 3));
                ASSERT_TRUE(written(b, "b-apart"));
            } else {
                ASSERT_NO_FATAL_FAILURE(addTag(a, "a-tag"));
                ASSERT_NO_FATAL_FAILURE(addTag(b, "b-tag"));
            }
            const Crossings crossed = crossUntilSettled(a, b, looks, round, 12);
            std::cout << "[          ] " << c.name << ", " << (round ? "B's" : "A's")
                      << " file first: " << crossed.rewrites << " written back\n";
            EXPECT_TRUE(crossed.settled) << "still written back after 12 files crossed";
            EXPECT_LE(crossed.rewrites, 1);
            for (const SyncMachine &machine : two.machines) {
                SCOPED_TRACE(qPrintable(machine.path));
                EXPECT_EQ(machine.ids().join(',').toStdString(), "a-apart,b-apart,kept");
                EXPECT_FALSE(contentsOf(machine.path).contains("\"id\":\"x\""))
                    << "the link taken out was written back";
            }
            // And settled: neither writes again on its own.
            pause(500ms);
            ASSERT_TRUE(waitUntil([&] { return !a.store->isWriting() && !b.store->isWriting(); }));
            EXPECT_EQ(contentsOf(a.path), contentsOf(b.path));
        }
        EXPECT_EQ(a.tags().join(',').toStdString(), "a-tag,b-tag");
        EXPECT_EQ(b.tags().join(',').toStdString(), "a-tag,b-tag");
        two.expectNoErrors();
    }
}

// B's clock runs 400 days behind A's, and B has never seen a write of
// another machine: it makes S and takes it out, dating that by its own
// clock. B's file reaches A (which had nothing yet, or had made a link
// apart), and A writes a tag. Then a copy of B's file from before the
// removal, holding S beside a link A never saw (a third machine apart, a
// sync tool's late copy), lands on A: S stays out, as the removal lives
// its year on A too.
TEST(TwoMachineSync, ARemovalMadeOnAMachineYearsBehindThatSawNoOtherWriteLivesItsYearOnTheOther) {
    for (const bool aMadeOne : {false, true}) {
        SCOPED_TRACE(aMadeOne ? "A made a link apart" : "A had nothing");
        FakeClock clockA(true), clockB(true);
        TwoMachines two(&clockA, &clockB);
        ASSERT_TRUE(two.ready());
        clockA.advance(std::chrono::hours(24 * 400));
        SyncMachine &a = two.a, &b = two.b;
        QStringList expected{"b-old", "kept"};
        if (aMadeOne) {
            a.cache->addLink(linkMade("a-apart", 3));
            ASSERT_TRUE(written(a, "a-apart"));
            expected.prepend("a-apart");
        }
        b.cache->addLink(linkMade("kept", 0));
        b.cache->addLink(linkMade("s", 1));
        ASSERT_TRUE(written(b, "\"id\":\"s\""));
        b.cache->addLink(linkMade("b-old", 2));
        ASSERT_TRUE(written(b, "b-old"));
        const QByteArray holdingS = contentsOf(b.path);
        b.cache->removeLinks({"https://short.test/s"});
        ASSERT_TRUE(waitUntil([&] { return !b.store->isWriting() && !contentsOf(b.path).contains("\"id\":\"s\""); }));

        ASSERT_TRUE(carried(b, a, [&] { return a.ids() == expected; }));
        ASSERT_NO_FATAL_FAILURE(addTag(a, "a-tag"));
        ASSERT_TRUE(renameOver(a.path, holdingS));
        pause(300ms);
        ASSERT_TRUE(waitUntil([&] { return !a.store->isWriting(); }));
        EXPECT_EQ(a.ids().join(',').toStdString(), expected.join(',').toStdString());
        EXPECT_FALSE(contentsOf(a.path).contains("\"id\":\"s\"")) << "A wrote S back";

        ASSERT_TRUE(carried(a, b, [&] { return b.tags().contains("a-tag"); }));
        EXPECT_EQ(b.ids().join(',').toStdString(), expected.join(',').toStdString());
        ASSERT_TRUE(filesAgree(a, b)) << "the two files never agreed";
        two.expectNoErrors();
    }
}
