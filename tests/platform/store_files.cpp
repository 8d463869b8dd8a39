/*
 * Helpers for tests of files on disk: they write, read and inspect files, and two scope guards
 * make writes or file access fail on demand. Each guard changes state of the process or thread in
 * its constructor and puts it back in its destructor, so its scope should cover just the calls
 * under test.
 */
#include "platform/store_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessa::test {

const char *toString(OutsideWrite how) { return how == OutsideWrite::AtomicRename ? "atomic rename" : "in place"; }

void writeFile(const QString &path, const QByteArray &bytes, OutsideWrite how) {
    if (how == OutsideWrite::AtomicRename) {
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(file.errorString());
        // A failed write is remembered by QSaveFile and makes commit() fail, so it needs no check
        // here.
        file.write(bytes);
        ASSERT_TRUE(file.commit()) << qPrintable(file.errorString());
    } else {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(file.errorString());
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    // A file that cannot be opened reads the same as an empty one.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

unsigned modeOf(const QString &path) {
    struct stat info {};
    // 0 also stands for a failed stat; otherwise 0100600 gives 0600.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

QStringList movedAsideCopies(const QString &path) {
    const QFileInfo info(path);
    QStringList found;
    for (const QString &name : QDir(info.absolutePath()).entryList({info.fileName() + ".corrupt-*"}, QDir::Files))
        found << info.absolutePath() + "/" + name;
    return found;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    // Past the limit write() fails with EFBIG instead of the default kill.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    // Only the soft limit drops: the hard one stays, so the destructor may raise it again without
    // privilege.
    limited.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
}

FileSizeLimit::~FileSizeLimit() {
    // The limit goes back before the handler, so no write meets the limit with the default action
    // restored.
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
}

namespace {

struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
};

}  // namespace

PermissionBitsHold::PermissionBitsHold() {
    Capabilities caps;
    if (::syscall(SYS_capget, &caps.header, caps.data) != 0) return;
    effective_ = caps.data[0].effective;
    // Per thread: the other threads keep theirs.
    caps.data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    dropped_ = ::syscall(SYS_capset, &caps.header, caps.data) == 0;
    EXPECT_TRUE(dropped_);
}

PermissionBitsHold::~PermissionBitsHold() {
    if (!dropped_) return;
    Capabilities caps;
    ::syscall(SYS_capget, &caps.header, caps.data);
    caps.data[0].effective = effective_;
    ::syscall(SYS_capset, &caps.header, caps.data);
}

}  // namespace tessa::test
