// Two machines keep the store's folder in step with a sync tool that does not
// merge: a while after one side's file changes, it replaces the other side's
// file with it, and the copy made last wins. Whatever either machine does to
// its links and tags reaches both, and a link deleted on one stays deleted.
#include "kit/services/fake_shortener_service.h"

#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"
#include "platform/cloud/file_cloud_store.h"
#include "platform/storage/stored_file.h"
#include "support/sync_wait.h"
#include "support/test_environment.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

const Domain domain("custom", "short.test", DomainFeatures(3), "abc", std::nullopt, std::nullopt);

QByteArray contentsOf(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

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

struct Machine {
    explicit Machine(const QString &folder) : path(folder + "/cloud-store.json") { open(); }
    void open() {
        cache.reset();
        store = std::make_unique<FileCloudStore>(path, nullptr, FileCloudStore::Loading::background);
        QObject::connect(store.get(), &CloudStore::storageError, store.get(),
                         [this](const QString &message) { errors << message; });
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

}  // namespace

TEST(TwoMachineSync, NoLinkOrTagOfEitherIsLostAndADeletionStaysDeleted) {
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(QString("seed %1").arg(seed).toStdString());
    QRandomGenerator random(seed);
    QTemporaryDir folders(testHome() + "/machines-XXXXXX");
    ASSERT_TRUE(QDir().mkpath(folders.filePath("one")) && QDir().mkpath(folders.filePath("two")));
    Machine machines[2] = {Machine(folders.filePath("one")), Machine(folders.filePath("two"))};
    SyncTool sync({machines[0].path, machines[1].path}, seed);

    QSet<QString> links, deleted;
    QStringList tags;
    std::map<QString, QString> titles;  // each link's title, as its maker last set it
    std::map<QString, int> madeOn;
    int made = 0;
    const auto makeLink = [&](int on) {
        const QString id = QString("m%1-%2").arg(on).arg(++made);
        const QDateTime date = QDateTime(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::utc()).addSecs(made * 60);
        machines[on].cache->addLink(
            FakeShortenerService::makeLink(id, domain, id.toLower(), "https://example.com/" + id, date));
        links.insert(id);
        madeOn[id] = on;
    };
    // What one machine does: a link made, often; a tag added; a title set
    // on a link it made; a link it shows deleted, made on either machine.
    const auto act = [&](int on) {
        Machine &machine = machines[on];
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
    };
    const auto expectedIds = [&] {
        QStringList out(links.cbegin(), links.cend());
        out.sort();
        return out;
    };
    const auto sortedTags = [&] {
        QStringList out = tags;
        out.sort();
        return out;
    };
    const auto agreed = [&] {
        for (const Machine &machine : machines)
            if (machine.store && (machine.ids() != expectedIds() || machine.tags() != sortedTags())) return false;
        return sync.settled();
    };
    const auto checkAgreed = [&](const char *when) {
        SCOPED_TRACE(when);
        const bool settled = waitUntil(agreed, 40s);
        for (const Machine &machine : machines) {
            EXPECT_EQ(difference(machine.ids(), expectedIds()), "") << qPrintable(machine.path);
            EXPECT_EQ(difference(machine.tags(), sortedTags()), "") << qPrintable(machine.path);
            for (const auto &[id, title] : titles) EXPECT_EQ(machine.titleOf(id), title) << qPrintable(id);
            EXPECT_TRUE(machine.errors.isEmpty()) << qPrintable(machine.errors.join('\n'));
        }
        EXPECT_TRUE(settled) << "the two files never agreed";
    };

    ASSERT_TRUE(waitUntil([&] { return machines[0].store->isLoaded() && machines[1].store->isLoaded(); }));
    const auto until = std::chrono::steady_clock::now() + 25s;
    while (std::chrono::steady_clock::now() < until) {
        act(random.bounded(2));
        pause(std::chrono::milliseconds(random.bounded(100, 700)));
    }
    checkAgreed("both running");
    EXPECT_GT(sync.copies(), 10);

    // One quits; the other deletes a link the first made just before.
    makeLink(0);
    ASSERT_TRUE(waitUntil(agreed, 40s));
    const QString last = QString("m0-%1").arg(made);
    machines[0].quit();
    machines[1].cache->removeLinks({"https://short.test/" + last.toLower()});
    links.remove(last);
    ASSERT_TRUE(
        waitUntil([&] { return sync.settled() && !contentsOf(machines[0].path).contains(last.toUtf8()); }, 30s));
    machines[0].open();
    ASSERT_TRUE(waitUntil([&] { return machines[0].store->isLoaded(); }));
    checkAgreed("after a start");
    EXPECT_FALSE(machines[0].ids().contains(last));
}
