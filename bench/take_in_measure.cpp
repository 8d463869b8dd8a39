// The start's take-in of journals that ended processes left, at 100,000
// links in the shared store (a plain program; figures are printed):
//   - take-in: from the journals taken over (the file read) until the
//     store holds every kept change, with 1 and 40 ended journals; and the
//     whole start, from opening the store as the app does (read in the
//     background, the history read by its cache) until the cache holds them;
//   - quit: the quit asked for while the take-in runs, until the store is
//     gone and the application's thread pool idle (what the application
//     object waits for when it goes); then a new start, which must show
//     every kept link;
//   - memory: the peak (VmHWM) of a start with no journal and with 1,000
//     kept records, the highest resident size and heap in use (what the
//     allocator handed out and holds, freed pages left aside) sampled in
//     each step, and at its end the resident anonymous memory and PSS;
//     each start is a process of its own, so that one's peak is not
//     another's.
//   take_in_measure [LINKS] [--memory-only]   (default 100000 links)

#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"
#include "platform/cloud/file_cloud_store.h"
#include "platform/storage/change_journal.h"
#include "process_memory.h"
#include "tinyurl_links.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include <sys/resource.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using namespace tessa;
using bench::heapInUseKiB;
using bench::rollupKiB;
using bench::statusKiB;

const QString &serviceID = bench::tinyurlID;
const QString key = serviceID + QStringLiteral("-history");

ShortLink link(const QString &slug, const QDateTime &date) { return bench::tinyurlLink(slug, date); }

// The store at `path` with `count` links, newest first, as the app writes it.
void seed(const QString &path, int count) {
    platform::FileCloudStore store(path);
    UbiquitousShortenerServiceCache cache(serviceID, store);
    const QDateTime newest = QDateTime::currentDateTimeUtc().addDays(-1);
    QList<ShortLink> history;
    history.reserve(count);
    for (int i = 0; i < count; ++i)
        history.append(link(QStringLiteral("x%1").arg(i), newest.addSecs(-qint64(i) * 630)));
    cache.setHistory(std::move(history));
    store.synchronize();
}

// `journals` journals of processes that ended on another boot, each with
// `records` new links of its own, as their stores wrote them down.
void leaveJournals(const QString &path, int journals, int records) {
    const QString folder = platform::ChangeJournal::journalFolder();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString base =
        QFileInfo(path).fileName() + QLatin1Char('-') +
        QString::fromLatin1(
            QCryptographicHash::hash(QFile::encodeName(QFileInfo(path).absoluteFilePath()), QCryptographicHash::Sha256)
                .toHex()
                .left(16));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int j = 0; j < journals; ++j) {
        const QString writer = QStringLiteral("000000000000-%1-1-1").arg(j + 1);
        QByteArray text;
        for (int r = 0; r < records; ++r) {
            const QString slug = QStringLiteral("kept-%1-%2").arg(j).arg(r);
            const QJsonObject entry{{QStringLiteral("kind"), QStringLiteral("service-history")},
                                    {QStringLiteral("change"),
                                     QJsonObject{{QStringLiteral("links"),
                                                  QJsonArray{link(slug, QDateTime::currentDateTimeUtc()).toJson()}}}},
                                    {QStringLiteral("at"), now},
                                    {QStringLiteral("by"), writer},
                                    {QStringLiteral("n"), r + 1}};
            text += QJsonDocument(QJsonObject{{key, entry}}).toJson(QJsonDocument::Compact) + '\n';
        }
        QFile file(folder + QLatin1Char('/') + base + QLatin1Char('.') + writer + QStringLiteral(".tessaline-pending"));
        file.open(QIODevice::WriteOnly);
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(text);
    }
}

// CPU time of the whole process (every thread), ms.
qint64 cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds bound = std::chrono::minutes(10)) {
    const QDeadlineTimer deadline(bound);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

struct Start {
    explicit Start(const QString &path, bool withCache = true)
        : store(std::make_unique<platform::FileCloudStore>(path, nullptr,
                                                           platform::FileCloudStore::Loading::background)) {
        if (withCache)
            cache = std::make_unique<UbiquitousShortenerServiceCache>(serviceID, *store, nullptr,
                                                                      UbiquitousShortenerServiceCache::Reading::large);
    }
    bool settled() const { return store->isLoaded() && (!cache || !cache->isReading()); }
    std::unique_ptr<platform::FileCloudStore> store;
    std::unique_ptr<UbiquitousShortenerServiceCache> cache;
};

bool journalsLeft(const QString &path) {
    for (const QString &journal : platform::ChangeJournal::journalsOf(path))
        if (journal.contains(QLatin1String("000000000000-"))) return true;
    return false;
}

// One start in this process, for its memory: `path` as it is; the store
// alone, or with the history's cache as the app has it. The resident size
// is sampled every few ms: its highest in each step of the start.
int measureMemory(const QString &path, bool withCache) {
    QElapsedTimer took;
    took.start();
    const bool journals = journalsLeft(path);
    Start start(path, withCache);
    // Of each step (reading, take-in, cache), the highest resident size
    // and heap in use, sampled on a thread of its own: the steps' workers
    // peak while this one waits.
    qint64 rssOf[3] = {}, heapOf[3] = {};
    std::atomic<int> step = 0;
    std::atomic<bool> settled = false;
    std::thread sampler([&] {
        while (!settled.load()) {
            const int now = step.load();
            rssOf[now] = std::max(rssOf[now], statusKiB("VmRSS:"));
            heapOf[now] = std::max(heapOf[now], heapInUseKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const QDeadlineTimer deadline(std::chrono::minutes(10));
    while (!start.settled()) {
        if (deadline.hasExpired()) {
            settled = true;
            sampler.join();
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        step = !start.store->isLoaded() ? (!journals || journalsLeft(path) ? 0 : 1) : 2;
    }
    settled = true;
    sampler.join();
    const qint64 settledMs = took.elapsed();
    std::printf(
        "  %s: settled in %lld ms; peak VmHWM %.1f MiB (sampled RSS: reading %.1f, take-in %.1f, cache "
        "%.1f; heap in use: reading %.1f, take-in %.1f, cache %.1f); then RSS %.1f MiB, heap in use "
        "%.1f MiB, anonymous %.1f MiB, PSS %.1f MiB\n",
        withCache ? "store and cache" : "store alone", settledMs, statusKiB("VmHWM:") / 1024.0, rssOf[0] / 1024.0,
        rssOf[1] / 1024.0, rssOf[2] / 1024.0, heapOf[0] / 1024.0, heapOf[1] / 1024.0, heapOf[2] / 1024.0,
        statusKiB("VmRSS:") / 1024.0, heapInUseKiB() / 1024.0, rollupKiB("Anonymous:") / 1024.0,
        rollupKiB("Pss:") / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 2 && args.at(1).startsWith(QLatin1String("--memory")))
        return measureMemory(args.at(2), args.at(1) == QLatin1String("--memory"));

    QTemporaryDir home;
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath(QStringLiteral("state"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    const int links = args.size() > 1 && args.at(1).front().isDigit() ? args.at(1).toInt() : 100000;
    const QString seeded = home.filePath(QStringLiteral("seeded.json"));
    seed(seeded, links);
    const QString path = home.filePath(QStringLiteral("cloud-store.json"));
    const auto fresh = [&](int journals, int records) {
        for (const QString &journal : platform::ChangeJournal::journalsOf(path)) QFile::remove(journal);
        QFile::remove(path);
        QFile::copy(seeded, path);
        leaveJournals(path, journals, records);
    };
    const auto left = [&] {
        int count = 0;
        for (const QString &journal : platform::ChangeJournal::journalsOf(path))
            if (journal.contains(QLatin1String("000000000000-"))) ++count;
        return count;
    };

    std::printf("%d links stored\n", links);
    const bool memoryOnly = args.contains(QLatin1String("--memory-only"));
    const QList<std::pair<int, int>> scenarios = memoryOnly ? QList<std::pair<int, int>>()
                                                            : QList<std::pair<int, int>>{{1, 25}, {40, 25}, {1, 1000}};
    for (const auto &[journals, records] : scenarios) {
        fresh(journals, records);
        QElapsedTimer took;
        took.start();
        qint64 cpu = cpuMs();
        {
            Start start(path);
            // The take-in itself: from the journals taken over (the file's
            // read is in) to the store loaded.
            if (!waitFor([&] { return left() == 0; })) return 1;
            QElapsedTimer takingIn;
            takingIn.start();
            const qint64 cpuTakingIn = cpuMs();
            if (!waitFor([&] { return start.store->isLoaded(); })) return 1;
            const qint64 takeInMs = takingIn.elapsed(), takeInCpu = cpuMs() - cpuTakingIn;
            if (!waitFor([&] { return start.settled(); })) return 1;
            std::printf(
                "%2d ended journals of %4d records: the take-in %7lld ms (CPU %7lld ms); the whole start "
                "%7lld ms (CPU %7lld ms), %lld links shown\n",
                journals, records, takeInMs, takeInCpu, took.elapsed(), cpuMs() - cpu,
                qint64(start.cache->history().size()));
            start.store->synchronize();
        }
        QThreadPool::globalInstance()->waitForDone();

        // The quit while the take-in runs: once the journals are taken over
        // (the read is in) and the store is not loaded yet.
        fresh(journals, records);
        {
            Start start(path);
            waitFor([&] { return left() == 0; });
            const bool during = !start.store->isLoaded();
            took.restart();
            cpu = cpuMs();
            QMetaObject::invokeMethod(&app, "aboutToQuit");
            start.cache.reset();
            start.store.reset();
            QThreadPool::globalInstance()->waitForDone();
            std::printf("  quit %s the take-in waited %7lld ms (CPU %7lld ms)", during ? "during" : "after",
                        took.elapsed(), cpuMs() - cpu);
        }
        {
            Start again(path);
            if (!waitFor([&] { return again.settled(); })) return 1;
            const qsizetype shown = again.cache->history().size();
            std::printf("; the next start shows %lld of %d links\n", qint64(shown), links + journals * records);
            again.store->synchronize();
        }
        QThreadPool::globalInstance()->waitForDone();
    }

    for (const int records : {0, 1000}) {
        std::printf("a start with %d kept records:\n", records);
        for (const QString &mode : {QStringLiteral("--memory-store"), QStringLiteral("--memory")}) {
            fresh(records > 0 ? 1 : 0, records);
            QProcess start;
            start.setProcessChannelMode(QProcess::ForwardedChannels);
            start.start(app.applicationFilePath(), {mode, path});
            start.waitForFinished(-1);
        }
    }
    return 0;
}
