#pragma once

#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"
#include "platform/cloud/file_cloud_store.h"
#include "tinyurl_links.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <functional>

// What the store benches share: waiting on the event loop, and another
// writer in a process of its own.
namespace tessa::bench {

inline bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds bound) {
    const QDeadlineTimer deadline(bound);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// In a process of its own, so that its store is another writer: the store
// at `path` seeded with `count` links, or (with `from`) a copy of `from`
// with the link `slug` added.
inline int side(const QString &path, const QString &from, int count, const QString &slug) {
    if (!from.isEmpty() && !QFile::copy(from, path)) return 1;
    platform::FileCloudStore store(path);
    UbiquitousShortenerServiceCache cache(tinyurlID, store);
    if (from.isEmpty()) {
        const QDateTime newest = QDateTime::currentDateTimeUtc().addDays(-1);
        QList<ShortLink> history;
        history.reserve(count);
        for (int i = 0; i < count; ++i)
            history.append(tinyurlLink(QStringLiteral("x%1").arg(i), newest.addSecs(-qint64(i) * 630)));
        cache.setHistory(std::move(history));
    } else {
        cache.addLink(tinyurlLink(slug, QDateTime::currentDateTimeUtc()));
    }
    store.synchronize();
    return 0;
}

// This program run again with `args` (see side()), to its end.
inline bool runSide(const QStringList &args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QCoreApplication::applicationFilePath(), args);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace tessa::bench
