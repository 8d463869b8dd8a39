// The store's records of what was taken out and changed, by hand (a plain
// program; figures are printed):
//   records_measure edit [RECORDS]      an edit's and a deletion's time on
//                                       the application's thread with RECORDS
//                                       removals and changed links recorded
//                                       (default 20,000), 100 links shown
//   records_measure outside [RECORDS]   the peak memory (VmHWM) of a store at
//                                       10,000 links taking in a file from
//                                       outside with RECORDS removals
//                                       (default 1,000,000; 0: a plain one),
//                                       and the application thread's longest
//                                       gap meanwhile
// Each run is a process of its own, so that one's peak is not another's;
// the files are made by another (`prepare`).

#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"
#include "platform/cloud/file_cloud_store.h"
#include "process_memory.h"
#include "tinyurl_links.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <stdio.h>

namespace {

using namespace tessa;
using bench::statusKiB;

const QString key = bench::tinyurlID + QStringLiteral("-history");

// Runs the event loop until `done`, at most `ms`.
bool until(const std::function<bool()> &done, int ms = 120000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

QList<ShortLink> links(int count, int from = 0) {
    QList<ShortLink> out;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int i = from; i < from + count; ++i)
        out.append(bench::tinyurlLink(QStringLiteral("l%1").arg(i), start.addSecs(i)));
    return out;
}

// A store file at `path` holding `count` links, written by a store of its own.
void seed(const QString &path, int count) {
    platform::FileCloudStore store(path);
    UbiquitousShortenerServiceCache cache(bench::tinyurlID, store);
    cache.setHistory(links(count));
    store.synchronize();
}

// `path`'s file with `records` removals and (when `edits`) as many changed
// links recorded, of names no link has, put in place by a rename.
void addRecords(const QString &path, int records, bool edits) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return;
    QByteArray file = in.readAll();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QByteArray text = "{\"tessaline.removed\":{\"$json\":{\"" + key.toUtf8() + "\":{";
    for (int i = 0; i < records; ++i)
        text += (i ? ",\"gone" : "\"gone") + QByteArray::number(i) + "\":" + QByteArray::number(now - 1000 - i);
    text += "}}}";
    if (edits) {
        text += ",\"tessaline.edited\":{\"$json\":{\"" + key.toUtf8() + "\":{";
        for (int i = 0; i < records; ++i)
            text += (i ? ",\"changed" : "\"changed") + QByteArray::number(i) +
                    "\":{\"title\":{\"at\":" + QByteArray::number(now - 1000 - i) +
                    ",\"by\":\"w\",\"n\":" + QByteArray::number(i + 1) + "}}";
        text += "}}}";
    }
    file = text + "," + file.mid(1);
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly) && out.write(file) == file.size()) out.commit();
}

int edit(const QString &folder, int records) {
    const QString path = folder + QStringLiteral("/cloud-store.json");
    seed(path, 100);
    addRecords(path, records, true);
    platform::FileCloudStore store(path);
    UbiquitousShortenerServiceCache cache(bench::tinyurlID, store);
    if (!until([&] { return cache.history().size() == 100; })) return 1;
    // The records are read once by the first write, as they are after any
    // file from outside.
    cache.setTags({Tag(std::nullopt, QStringLiteral("warm"))});
    until([&] { return !store.isWriting(); });
    QList<qint64> edits, deletions;
    for (int round = 0; round < 5; ++round) {
        QList<ShortLink> history = cache.history();
        history[round].setTitle(QStringLiteral("title %1").arg(round));
        QElapsedTimer timer;
        timer.start();
        cache.setHistory(history);
        edits << timer.nsecsElapsed() / 1000;
        until([&] { return !store.isWriting(); });
        timer.restart();
        cache.removeLinks({history.at(50 + round).shortURLText()});
        deletions << timer.nsecsElapsed() / 1000;
        until([&] { return !store.isWriting(); });
    }
    std::sort(edits.begin(), edits.end());
    std::sort(deletions.begin(), deletions.end());
    std::printf("edit at %d records: median %.2f ms, max %.2f ms; deletion: median %.2f ms, max %.2f ms\n", records,
                edits.at(2) / 1000.0, edits.last() / 1000.0, deletions.at(2) / 1000.0, deletions.last() / 1000.0);
    return 0;
}

int prepare(const QString &folder, int records) {
    const QString path = folder + QStringLiteral("/cloud-store.json");
    const QString other = folder + QStringLiteral("/other/cloud-store.json");
    QDir().mkpath(folder + QStringLiteral("/other"));
    seed(path, 10000);
    QFile::copy(path, other);
    {
        // Another machine's file: one more link, and the records.
        platform::FileCloudStore store(other);
        UbiquitousShortenerServiceCache cache(bench::tinyurlID, store);
        cache.addLink(links(1, 10000).first());
        store.synchronize();
    }
    addRecords(other, records, false);
    return 0;
}

int outside(const QString &folder, int records) {
    QProcess maker;
    maker.start(QCoreApplication::applicationFilePath(), {QStringLiteral("prepare"), folder, QString::number(records)});
    if (!maker.waitForFinished(600000) || maker.exitCode() != 0) return 1;
    const QString path = folder + QStringLiteral("/cloud-store.json");
    const QString other = folder + QStringLiteral("/other/cloud-store.json");
    // Renamed in as a sync tool does: its bytes are never in this process.
    const qint64 size = QFileInfo(other).size();
    QThreadPool::globalInstance()->waitForDone();
    platform::FileCloudStore store(path, nullptr, platform::FileCloudStore::Loading::background);
    UbiquitousShortenerServiceCache cache(bench::tinyurlID, store);
    if (!until([&] { return store.isLoaded() && cache.history().size() == 10000; })) return 1;
    until([&] { return !store.isWriting(); });
    const qint64 before = statusKiB("VmHWM:");
    qint64 longest = 0;
    QElapsedTimer gap;
    gap.start();
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
    beat.start(5);
    QElapsedTimer took;
    took.start();
    if (::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) != 0) return 1;
    if (!until([&] { return cache.history().size() == 10001 && !store.isWriting(); })) return 1;
    until([] { return false; }, 1000);
    std::printf(
        "outside file of %.1f MB with %d removals: in after %lld ms; VmHWM %.1f MiB (%.1f before it came); "
        "longest gap of the application's thread %lld ms\n",
        size / 1e6, records, took.elapsed(), statusKiB("VmHWM:") / 1024.0, before / 1024.0, longest);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir home;
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath(QStringLiteral("state"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    const QString mode = args.value(1, QStringLiteral("edit"));
    if (mode == QLatin1String("edit")) return edit(home.path(), args.value(2, QStringLiteral("20000")).toInt());
    if (mode == QLatin1String("prepare")) return prepare(args.value(2), args.value(3).toInt());
    if (mode == QLatin1String("outside")) return outside(home.path(), args.value(2, QStringLiteral("1000000")).toInt());
    std::fprintf(stderr, "usage: records_measure edit|outside [RECORDS]\n");
    return 2;
}
