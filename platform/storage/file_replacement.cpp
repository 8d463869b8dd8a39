#include "platform/storage/file_replacement.h"
#include "platform/text/printable.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>

namespace tessa::platform {
namespace {

// Copies are ".tessaline-write-<pid>-XXXXXX" beside the file they replace:
// a name of the app's own, that fits beside a file of any name.
constexpr char kCopyPrefix[] = ".tessaline-write-";

}  // namespace

FileReplacement::Written FileReplacement::write(const QString &path, const QByteArray &bytes) {
    return write(path, bytes, Replacing());
}

FileReplacement::Written FileReplacement::write(const QString &path, const QByteArray &bytes,
                                                const Replacing &replacing) {
    Written result;
    if (!WatchedJsonFile::ensureFolderOf(path)) {
        result.problem = QStringLiteral("its folder cannot be created");
        return result;
    }
    const std::optional<QString> real = WatchedJsonFile::resolveLinks(path, &result.problem);
    if (!real) return result;
    const std::optional<QByteArray> copy = writeCopy(*real, bytes, result);
    if (!copy) return result;
    const QByteArray target = QFile::encodeName(*real);
    if (!isExpected(target, replacing)) {
        removeCopy(*copy);
        result.outcome = Written::Outcome::abandoned;
        return result;
    }
    if (replacing.beforeReplacing) replacing.beforeReplacing();
    exchange(*copy, target, replacing, result);
    // The replacement outlives a power cut too once its folder is synced:
    // where no journal holds a change, the file is all there is.
    if (result.outcome == Written::Outcome::written) {
        const QByteArray folder = QFile::encodeName(QFileInfo(*real).absolutePath());
        if (const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    return result;
}

std::optional<QByteArray> FileReplacement::writeCopy(const QString &real, const QByteArray &bytes, Written &result) {
    QByteArray copy = QFile::encodeName(QFileInfo(real).absolutePath()) + '/' + kCopyPrefix +
                      QByteArray::number(::getpid()) + "-XXXXXX";
    const int fd = ::mkostemp(copy.data(), O_CLOEXEC);
    if (fd < 0) {
        result.problem = qt_error_string(errno);
        return std::nullopt;
    }
    // Every write's result is checked: a full disk must never leave a
    // truncated copy to be renamed into place.
    struct stat info {};
    int error = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
    for (qsizetype done = 0; error == 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno != EINTR) error = errno;
        if (n > 0) done += n;
    }
    // On disk before the file is looked at: nothing is left to do between
    // the last look and the replacement but the replacement itself.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // The stamp of the copy itself: a rename keeps it, and a change made
    // right after ours is not taken for our own.
    if (error == 0 && ::fstat(fd, &info) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        result.problem = qt_error_string(error);
        removeCopy(copy);
        return std::nullopt;
    }
    result.stamp = WatchedJsonFile::stampFrom(info);
    result.digest = WatchedJsonFile::digestOf(bytes);
    return copy;
}

bool FileReplacement::isExpected(const QByteArray &name, const Replacing &replacing) {
    return !replacing.expected || WatchedJsonFile::stampOf(QFile::decodeName(name)) == *replacing.expected;
}

void FileReplacement::exchange(const QByteArray &copy, const QByteArray &target, const Replacing &replacing,
                               Written &result) {
    int swapped = -1;
    if (replacing.refuseExchange)
        errno = EINVAL;
    else
        swapped = ::renameat2(AT_FDCWD, copy.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE);
    if (swapped == 0) {
        // `copy` names the file that was replaced.
        if (!isExpected(copy, replacing)) {
            if (replacing.beforePuttingBack) replacing.beforePuttingBack();
            return putBack(copy, target, result);
        }
        removeCopy(copy);
        result.outcome = Written::Outcome::written;
        return;
    }
    if (errno == ENOENT) {
        // Nothing in its place: the copy goes there unless a file appears.
        if (::renameat2(AT_FDCWD, copy.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
            result.outcome = Written::Outcome::written;
            return;
        }
        if (errno == EEXIST) {
            removeCopy(copy);
            result.outcome = Written::Outcome::abandoned;
            return;
        }
    }
    if (errno != EINVAL && errno != ENOSYS) {
        result.problem = qt_error_string(errno);
        removeCopy(copy);
        return;
    }
    renameOver(copy, target, replacing, result);
}

void FileReplacement::renameOver(const QByteArray &copy, const QByteArray &target, const Replacing &replacing,
                                 Written &result) {
    // A file system that cannot exchange: looked at once more, right before
    // the rename.
    if (!isExpected(target, replacing)) {
        removeCopy(copy);
        result.outcome = Written::Outcome::abandoned;
        return;
    }
    if (std::rename(copy.constData(), target.constData()) != 0) {
        result.problem = qt_error_string(errno);
        removeCopy(copy);
        return;
    }
    result.outcome = Written::Outcome::written;
}

void FileReplacement::putBack(const QByteArray &copy, const QByteArray &target, Written &result) {
    // Renamed in after the last look: it goes back where its writer put
    // it, to be merged, and our copy (now at `copy` again) goes.
    if (::renameat2(AT_FDCWD, copy.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0 &&
        WatchedJsonFile::stampOf(QFile::decodeName(copy)) == result.stamp) {
        removeCopy(copy);
        result.outcome = Written::Outcome::abandoned;
        return;
    }
    // Never removed: what is at `copy` now is not ours.
    result.keptAside = QFile::decodeName(target) + QStringLiteral(".unmerged-") + QString::fromLatin1(copy.right(6));
    if (std::rename(copy.constData(), QFile::encodeName(result.keptAside).constData()) != 0)
        result.keptAside = QFile::decodeName(copy);
    result.problem = QStringLiteral("another program changed it while it was written");
}

void FileReplacement::removeCopy(const QByteArray &copy) { ::unlink(copy.constData()); }

namespace {

bool isRunning(qlonglong pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

void FileReplacement::removeStrayCopies(const QString &path) {
    // A copy of a process that is gone was left by a killed one. This
    // process's own may be being written, and so may one of another process
    // alive here (a second user's app on a shared data folder).
    // Copies are made beside the file a link leads to: looked for there too.
    static const QRegularExpression copyName(
        QStringLiteral("^%1([0-9]+)-[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(QLatin1String(kCopyPrefix))));
    QStringList folders{QFileInfo(path).absolutePath()};
    if (const std::optional<QString> real = WatchedJsonFile::resolveLinks(path, nullptr)) {
        const QString folder = QFileInfo(*real).absolutePath();
        if (!folders.contains(folder)) folders << folder;
    }
    const QString pattern = QLatin1String(kCopyPrefix) + QLatin1Char('*');
    for (const QString &folderPath : std::as_const(folders)) {
        const QDir folder(folderPath);
        for (const QFileInfo &entry : folder.entryInfoList({pattern}, QDir::Files | QDir::Hidden)) {
            const QRegularExpressionMatch match = copyName.match(entry.fileName());
            if (!match.hasMatch()) continue;
            const qlonglong pid = match.captured(1).toLongLong();
            if (pid == ::getpid() || isRunning(pid)) continue;
            if (QFile::remove(entry.absoluteFilePath()))
                qInfo().noquote() << "Removed" << printable(entry.absoluteFilePath()) << "left by an interrupted save";
        }
    }
}

}  // namespace tessa::platform
