#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// This process's memory, as the memory benches read it.
namespace tessa::bench {

// A KiB field ("VmHWM:", "Pss:", ...) of one of this process's /proc files;
// -1 when it is not there.
inline qint64 procKiB(const QString &path, const char *field) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}
inline qint64 statusKiB(const char *field) { return procKiB(QStringLiteral("/proc/self/status"), field); }
inline qint64 rollupKiB(const char *field) { return procKiB(QStringLiteral("/proc/self/smaps_rollup"), field); }

// What the allocator has handed out and not had back, KiB.
inline qint64 heapInUseKiB() {
#ifdef __GLIBC__
    const struct mallinfo2 info = mallinfo2();
    return qint64((info.uordblks + info.hblkhd) / 1024);
#else
    return -1;
#endif
}

}  // namespace tessa::bench
