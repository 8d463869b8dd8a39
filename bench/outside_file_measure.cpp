// A store file from outside taken in while the app runs (a plain program;
// figures are printed): the longest gap of a 10 ms timer on the
// application's thread from the rename of the file into place until it is
// taken in, and how long that took. The files:
//   - repeated: the history's key written 10,000 times (27 MB, each time
//     with other links) beside 10,000 links held: set aside, what still
//     reads of it taken in;
//   - huge: 100 MB, one key written 6.5 million times, beside the same;
//   - newer: a valid file at 100,000 links that another process wrote on
//     top of ours with one link more (the newest of a sync tool).
//   outside_file_measure [repeated|huge|newer ...]   (default: all three)
// And the memory of taking such a file in, each in a process of its own:
// the peak (VmHWM) of a store with the history's cache, as the app has it,
// at LINKS links (default 100,000) once started, and once the file is taken
// in, taken as newer or (`apart`: a link made here first) joined; the
// highest resident size and heap in use sampled meanwhile.
//   outside_file_measure memory [LINKS]

#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"
#include "platform/cloud/file_cloud_store.h"
#include "process_memory.h"
#include "store_side.h"
#include "tinyurl_links.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <stdio.h>
#include <time.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using namespace tessa;

const QString &serviceID = bench::tinyurlID;
const QString key = serviceID + QStringLiteral("-history");

ShortLink link(const QString &slug, const QDateTime &date) { return bench::tinyurlLink(slug, date); }

bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds bound = std::chrono::minutes(15)) {
    return bench::waitFor(done, bound);
}

using bench::heapInUseKiB;
using bench::runSide;
using bench::side;
using bench::statusKiB;

// Links of each value of the key written again and again.
constexpr int kEach = 7;

// The history's key `times` times, each with kEach links of its own.
QByteArray repeatedKey(int times) {
    QList<ShortLink> some;
    for (int j = 0; j < kEach; ++j)
        some << link(QStringLiteral("v#####-%1").arg(j), QDateTime::currentDateTimeUtc().addDays(-2));
    QJsonArray links;
    for (const ShortLink &l : some) links.append(l.toJson());
    const QByteArray value =
        QJsonDocument(QJsonObject{{QStringLiteral("history"), links}, {QStringLiteral("tags"), QJsonArray()}})
            .toJson(QJsonDocument::Compact);
    QByteArray file = "{\n";
    file.reserve(qsizetype(times) * (value.size() + 40));
    for (int i = 0; i < times; ++i) {
        const QByteArray n = QByteArray::number(i).rightJustified(5, '0');
        file += "    \"" + key.toUtf8() + "\": {\"$json\": " + QByteArray(value).replace("#####", n) +
                (i + 1 < times ? "},\n" : "}\n");
    }
    return file + "}\n";
}

// One short key `times` times.
QByteArray oneKeyAgain(qint64 times) {
    const QByteArray each = "\"k\":{\"$json\":1},";
    QByteArray file = "{";
    file.reserve(times * each.size() + 32);
    for (qint64 i = 0; i < times; ++i) file += each;
    return file + "\"k\":{\"$json\":1}}";
}

bool place(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

int setAside(const QString &path) {
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".corrupt-*")}, QDir::Files).size();
}

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

// The gaps between the ticks of a 10 ms timer on the application's thread:
// the longest, and the most CPU time that thread spent between two ticks
// (on a busy machine a gap may be the scheduler's, not the thread's work).
struct Gaps {
    Gaps() {
        ticks.setInterval(10);
        ticks.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticks, &QTimer::timeout, [this] {
            longest = std::max(longest, since.nsecsElapsed());
            since.restart();
            const double cpu = threadCpuMs();
            longestCpu = std::max(longestCpu, cpu - cpuAtTick);
            cpuAtTick = cpu;
        });
        ticks.start();
        since.start();
        cpuAtTick = threadCpuMs();
    }
    qint64 longestMs() const { return std::max(longest, since.nsecsElapsed()) / 1000000; }
    QTimer ticks;
    QElapsedTimer since;
    qint64 longest = 0;
    double cpuAtTick = 0, longestCpu = 0;
};

// `arrival` renamed over the store at `path` (seeded from `seeded`) while
// it runs; taken in once `done` says so.
int measure(const char *name, const QString &seeded, const QString &path, const QString &arrival,
            const std::function<bool(UbiquitousShortenerServiceCache &)> &done) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!QFile::copy(seeded, path)) return 1;
    auto store =
        std::make_unique<platform::FileCloudStore>(path, nullptr, platform::FileCloudStore::Loading::background);
    auto cache = std::make_unique<UbiquitousShortenerServiceCache>(serviceID, *store, nullptr,
                                                                   UbiquitousShortenerServiceCache::Reading::large);
    if (!waitFor([&] { return store->isLoaded() && !cache->isReading() && !store->isWriting(); })) return 1;
    // Let the start's own writes and looks settle.
    QElapsedTimer quiet;
    quiet.start();
    waitFor([&] { return quiet.elapsed() > 1500; });
    Gaps gaps;
    QElapsedTimer took;
    took.start();
    if (::rename(QFile::encodeName(arrival).constData(), QFile::encodeName(path).constData()) != 0) return 1;
    const bool taken = waitFor([&] { return !cache->isReading() && !store->isWriting() && done(*cache); });
    const qint64 takenMs = took.elapsed();
    std::printf(
        "%-9s taken in %s after %7lld ms | the application's thread's longest gap %6lld ms (10 ms timer), most "
        "CPU between two ticks %6.1f ms | %lld links shown\n",
        name, taken ? "" : "NEVER", takenMs, gaps.longestMs(), gaps.longestCpu, qint64(cache->history().size()));
    cache.reset();
    store->synchronize();
    store.reset();
    QThreadPool::globalInstance()->waitForDone();
    return taken ? 0 : 1;
}

// The highest resident size and heap in use, sampled on a thread of its
// own while it lives: the workers peak while the application's thread waits.
struct Sampled {
    Sampled()
        : sampler([this] {
              while (!done.load()) {
                  rss = std::max(rss.load(), statusKiB("VmRSS:"));
                  heap = std::max(heap.load(), heapInUseKiB());
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~Sampled() {
        done = true;
        sampler.join();
    }
    std::atomic<bool> done = false;
    std::atomic<qint64> rss = 0, heap = 0;
    std::thread sampler;
};

// One start of the store at `path` with the history's cache, in this
// process; then, with `arrival`, that file renamed over it (`apart`: after a
// link made here) until the history shows it.
int measureMemory(const QString &path, const QString &arrival, bool apart) {
    auto store =
        std::make_unique<platform::FileCloudStore>(path, nullptr, platform::FileCloudStore::Loading::background);
    auto cache = std::make_unique<UbiquitousShortenerServiceCache>(serviceID, *store, nullptr,
                                                                   UbiquitousShortenerServiceCache::Reading::large);
    if (!waitFor([&] { return store->isLoaded() && !cache->isReading() && !store->isWriting(); })) return 1;
    const qsizetype links = cache->history().size();
    if (arrival.isEmpty()) {
        std::printf("  plain start, %lld links: VmHWM %.1f MiB, then RSS %.1f MiB, heap in use %.1f MiB\n",
                    qint64(links), statusKiB("VmHWM:") / 1024.0, statusKiB("VmRSS:") / 1024.0, heapInUseKiB() / 1024.0);
        return 0;
    }
    if (apart) {
        cache->addLink(link(QStringLiteral("ours"), QDateTime::currentDateTimeUtc()));
        if (!waitFor([&] { return !store->isWriting(); })) return 1;
    }
    QElapsedTimer quiet;
    quiet.start();
    waitFor([&] { return quiet.elapsed() > 1500; });
    const qint64 before = statusKiB("VmHWM:");
    std::optional<Sampled> sampled(std::in_place);
    Gaps gaps;
    QElapsedTimer took;
    took.start();
    if (::rename(QFile::encodeName(arrival).constData(), QFile::encodeName(path).constData()) != 0) return 1;
    const qsizetype expected = links + (apart ? 2 : 1);
    const bool taken = waitFor([&] {
        return !cache->isReading() && !store->isWriting() && cache->history().size() == expected &&
               cache->history().first().slug() != QLatin1String("x0");
    });
    const qint64 takenMs = took.elapsed();
    // What a late free or write adds counts too.
    quiet.restart();
    waitFor([&] { return quiet.elapsed() > 1000; });
    const qint64 rss = sampled->rss, heap = sampled->heap;
    sampled.reset();
    std::printf(
        "  %s file taken in %s after %lld ms: VmHWM %.1f MiB (%.1f MiB before it came), highest RSS %.1f MiB, "
        "heap in use %.1f MiB; the application's thread's longest gap %lld ms (10 ms timer), most CPU between two "
        "ticks %.1f ms\n",
        apart ? "joined" : "newer", taken ? "" : "NEVER", takenMs, statusKiB("VmHWM:") / 1024.0, before / 1024.0,
        rss / 1024.0, heap / 1024.0, gaps.longestMs(), gaps.longestCpu);
    cache.reset();
    store.reset();
    QThreadPool::globalInstance()->waitForDone();
    return taken ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() > 4 && args.at(1) == QLatin1String("--side")) return side(args.at(2), args.at(3), 0, args.at(4));
    if (args.size() > 3 && args.at(1) == QLatin1String("--seed")) return side(args.at(2), {}, args.at(3).toInt(), {});
    if (args.size() > 2 && args.at(1).startsWith(QLatin1String("--memory")))
        return measureMemory(args.at(2), args.value(3), args.at(1) == QLatin1String("--memory-apart"));
    args.removeFirst();
    if (args.isEmpty()) args = {QStringLiteral("repeated"), QStringLiteral("huge"), QStringLiteral("newer")};

    QTemporaryDir home;
    // The stores' journals go with the run; the other processes inherit it.
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath(QStringLiteral("state"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    // A folder of its own for each file: its journals and the copy of what
    // was last written are the store's own too.
    const auto pathFor = [&](const char *name) {
        return home.filePath(QStringLiteral("%1/cloud-store.json").arg(name));
    };
    const QString arrival = home.filePath(QStringLiteral("arrival.json"));
    int failed = 0;
    if (args.first() == QLatin1String("memory")) {
        const int links = args.value(1, QStringLiteral("100000")).toInt();
        const QString seeded = home.filePath(QStringLiteral("seeded.json"));
        if (!runSide({QStringLiteral("--seed"), seeded, QString::number(links)})) return 1;
        const QString theirs = home.filePath(QStringLiteral("theirs.json"));
        if (!runSide({QStringLiteral("--side"), theirs, seeded, QStringLiteral("theirs")})) return 1;
        std::printf("%d links stored; another machine's file %.1f MB, one link more\n", links,
                    QFileInfo(theirs).size() / 1e6);
        const QList<std::pair<const char *, QString>> runs = {
            {"--memory", {}}, {"--memory", arrival}, {"--memory-apart", arrival}};
        int run = 0;
        for (const auto &[mode, renamed] : runs) {
            // A folder of its own each time: the store's journals and last
            // written copy are its own.
            const QString path = home.filePath(QStringLiteral("memory-%1/cloud-store.json").arg(run++));
            QDir().mkpath(QFileInfo(path).absolutePath());
            if (!QFile::copy(seeded, path)) return 1;
            QFile::remove(arrival);
            if (!renamed.isEmpty() && !QFile::copy(theirs, arrival)) return 1;
            QStringList runArgs{QString::fromLatin1(mode), path};
            if (!renamed.isEmpty()) runArgs << renamed;
            if (!runSide(runArgs)) return 1;
        }
        return 0;
    }
    if (args.contains(QLatin1String("repeated")) || args.contains(QLatin1String("huge"))) {
        const QString seeded = home.filePath(QStringLiteral("seeded-10000.json"));
        if (!runSide({QStringLiteral("--seed"), seeded, QStringLiteral("10000")})) return 1;
        if (args.contains(QLatin1String("repeated"))) {
            const QByteArray file = repeatedKey(10000);
            std::printf("repeated: %.1f MB, the key 10,000 times, 10,000 links held\n", file.size() / 1e6);
            if (!place(arrival, file)) return 1;
            const QString path = pathFor("repeated");
            failed |= measure("repeated", seeded, path, arrival, [&](UbiquitousShortenerServiceCache &cache) {
                return setAside(path) > 0 && cache.history().size() >= 10000 + 3 * kEach;
            });
        }
        if (args.contains(QLatin1String("huge"))) {
            const QByteArray file = oneKeyAgain(6500000);
            std::printf("huge: %.1f MB, one key 6.5 million times, 10,000 links held\n", file.size() / 1e6);
            if (!place(arrival, file)) return 1;
            // Taken in once set aside and what still reads of it is written back.
            const QString path = pathFor("huge");
            failed |= measure("huge", seeded, path, arrival, [&](UbiquitousShortenerServiceCache &cache) {
                return setAside(path) > 0 && QFileInfo::exists(path) && cache.history().size() >= 10000;
            });
        }
    }
    if (args.contains(QLatin1String("newer"))) {
        const QString seeded = home.filePath(QStringLiteral("seeded-100000.json"));
        if (!runSide({QStringLiteral("--seed"), seeded, QStringLiteral("100000")})) return 1;
        if (!runSide({QStringLiteral("--side"), arrival, seeded, QStringLiteral("theirs")})) return 1;
        std::printf("newer: %.1f MB, 100,000 links and one more\n", QFileInfo(arrival).size() / 1e6);
        failed |= measure("newer", seeded, pathFor("newer"), arrival, [](UbiquitousShortenerServiceCache &cache) {
            const QList<ShortLink> &history = cache.history();
            return !history.isEmpty() && history.first().slug() == QLatin1String("theirs");
        });
    }
    return failed;
}
