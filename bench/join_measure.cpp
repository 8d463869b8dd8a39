// A store file from another machine that is apart from ours, at 100,000
// links (a plain program; figures are printed). Each round copies one
// seeded store twice: this process adds a link to its copy, another
// process adds a link of its own to the other copy, and the other copy is
// then renamed over ours, as a sync tool brings it. Timed from the rename:
//   - until the history's cache shows both new links (wall time);
//   - the application thread's CPU time meanwhile, and its longest stall
//     (the longest gap of a 1 ms timer): the merge of an outside file runs
//     there;
//   - until the file on disk holds both links again (the write back).
//   join_measure [LINKS] [ROUNDS]   (default 100000 links, 3 rounds)

#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"
#include "platform/cloud/file_cloud_store.h"
#include "store_side.h"
#include "tinyurl_links.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include <stdio.h>
#include <time.h>

namespace {

using namespace tessa;

const QString &serviceID = bench::tinyurlID;

ShortLink link(const QString &slug, const QDateTime &date) { return bench::tinyurlLink(slug, date); }

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds bound = std::chrono::minutes(2)) {
    return bench::waitFor(done, bound);
}

using bench::runSide;
using bench::side;

bool fileHolds(const QString &path, const QList<QByteArray> &slugs) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = file.readAll();
    return std::all_of(slugs.cbegin(), slugs.cend(), [&](const QByteArray &slug) { return text.contains(slug); });
}

int round(const QString &dir, const QString &seeded, int links, int r) {
    const QString ours = dir + QStringLiteral("/ours-%1.json").arg(r);
    const QString theirs = dir + QStringLiteral("/theirs-%1.json").arg(r);
    const QString ourSlug = QStringLiteral("ours-%1").arg(r), theirSlug = QStringLiteral("theirs-%1").arg(r);
    if (!QFile::copy(seeded, ours)) return 1;
    auto store =
        std::make_unique<platform::FileCloudStore>(ours, nullptr, platform::FileCloudStore::Loading::background);
    auto cache = std::make_unique<UbiquitousShortenerServiceCache>(serviceID, *store, nullptr,
                                                                   UbiquitousShortenerServiceCache::Reading::large);
    if (!waitFor([&] { return store->isLoaded() && !cache->isReading(); })) return 1;
    cache->addLink(link(ourSlug, QDateTime::currentDateTimeUtc()));
    store->synchronize();
    if (!waitFor([&] { return !cache->isReading(); })) return 1;
    if (!runSide({QStringLiteral("--side"), theirs, seeded, theirSlug})) return 1;
    QCoreApplication::processEvents();

    const auto showsBoth = [&] {
        if (cache->isReading()) return false;
        const QList<ShortLink> &history = cache->history();
        if (history.size() < links + 2) return false;
        bool mine = false, other = false;
        for (qsizetype i = 0; i < std::min<qsizetype>(history.size(), 4); ++i) {
            mine = mine || history.at(i).slug() == ourSlug;
            other = other || history.at(i).slug() == theirSlug;
        }
        return mine && other;
    };
    qint64 longestStall = 0;
    QElapsedTimer sinceTick;
    QTimer ticks;
    ticks.setInterval(1);
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    ticks.start();
    sinceTick.start();
    QElapsedTimer took;
    took.start();
    const double cpu0 = threadCpuMs();
    if (::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(ours).constData()) != 0) return 1;
    const bool shown = waitFor(showsBoth);
    const qint64 shownMs = took.elapsed();
    const double cpuMs = threadCpuMs() - cpu0;
    const qint64 stall = longestStall;
    ticks.stop();
    const QList<QByteArray> slugs{ourSlug.toUtf8() + '"', theirSlug.toUtf8() + '"'};
    const bool written = waitFor([&] { return fileHolds(ours, slugs); });
    const qint64 writtenMs = took.elapsed();
    std::printf(
        "round %d: both links shown %s after %6lld ms | app thread CPU %7.1f ms, longest stall %6.1f ms | "
        "file holds both %s after %6lld ms\n",
        r, shown ? "" : "NEVER", shownMs, cpuMs, stall / 1e6, written ? "" : "NEVER", writtenMs);
    cache.reset();
    store->synchronize();
    store.reset();
    QThreadPool::globalInstance()->waitForDone();
    return shown && written ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 4 && args.at(1) == QLatin1String("--side")) return side(args.at(2), args.at(3), 0, args.at(4));
    if (args.size() > 3 && args.at(1) == QLatin1String("--seed")) return side(args.at(2), {}, args.at(3).toInt(), {});

    QTemporaryDir home;
    // The stores' journals go with the run; the other processes inherit it.
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath(QStringLiteral("state"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    const int links = args.size() > 1 ? args.at(1).toInt() : 100000;
    const int rounds = args.size() > 2 ? args.at(2).toInt() : 3;
    const QString seeded = home.filePath(QStringLiteral("seeded.json"));
    if (!runSide({QStringLiteral("--seed"), seeded, QString::number(links)})) return 1;
    std::printf("%d links stored, each side adds one\n", links);
    int failed = 0;
    for (int r = 1; r <= rounds; ++r) failed |= round(home.path(), seeded, links, r);
    return failed;
}
