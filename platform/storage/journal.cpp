#include "platform/storage/journal.h"

#include "platform/storage/private_folder.h"
#include "platform/text/printable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tessa::platform {
namespace {

// Syncs the folder's entry for a file just created in it.
void syncFolderOf(const QByteArray &path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Writes `bytes` to the end of `fd`; 0 or the error.
int writeAll(int fd, QByteArrayView bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno != EINTR) return errno;
        if (n > 0) done += n;
    }
    return 0;
}

// Opens `name` as ::open does, in a folder only this user can change; a
// missing folder is made first, private.
int openMaking(const QByteArray &name, int flags, QString *problem) {
    const QString folder = QFileInfo(QFile::decodeName(name)).absolutePath();
    if (!Journal::makePrivateFolder(folder)) {
        const int error = errno;
        // Made in the first folder there is: why it cannot take one.
        QString there = folder;
        while (!QFileInfo::exists(there) && QFileInfo(there).absolutePath() != there)
            there = QFileInfo(there).absolutePath();
        if (problem) *problem = folderProblem(folderFaults(there));
        if (problem && problem->isEmpty())
            *problem = QStringLiteral("%1: %2").arg(printable(folder), qt_error_string(error));
        errno = EACCES;
        return -1;
    }
    if (!Journal::isPrivateFolder(folder, problem)) {
        errno = EACCES;
        return -1;
    }
    return ::open(name.constData(), flags, S_IRUSR | S_IWUSR);
}

QByteArray lineOf(const QJsonObject &record) { return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n'; }

}  // namespace

bool Journal::append(const QJsonObject &record, QString *problem) const {
    const QByteArray name = QFile::encodeName(path_);
    struct stat before {};
    const bool existed = ::lstat(name.constData(), &before) == 0;
    QString folderProblem;
    const int fd = openMaking(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, &folderProblem);
    if (fd < 0) {
        if (problem) *problem = folderProblem.isEmpty() ? qt_error_string(errno) : folderProblem;
        return false;
    }
    // Another user's journal, or one others can write, is never written to:
    // they would read what is appended, or change it.
    if (!isPrivate(fd, problem)) {
        ::close(fd);
        return false;
    }
    struct stat at {};
    const bool measured = ::fstat(fd, &at) == 0;
    int error = measured ? writeAll(fd, lineOf(record)) : errno;
    // Appended to a journal that is there already, the record needs this
    // one sync; a new journal's name needs its folder's too.
    if (error == 0 && ::fdatasync(fd) != 0) error = errno;
    // A record cut short (a full disk) is taken off again: the next one
    // would be appended to it.
    if (error != 0 && measured) ::ftruncate(fd, at.st_size);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        if (!existed) ::unlink(name.constData());
        if (problem) *problem = qt_error_string(error);
        return false;
    }
    if (!existed) syncFolderOf(name);
    return true;
}

void Journal::appendUnsynced(const QJsonObject &record) const {
    const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    struct stat at {};
    // Cut back as a record is when it does not fit whole: the next line
    // would be glued to what it left.
    if (isPrivate(fd, nullptr) && ::fstat(fd, &at) == 0 && writeAll(fd, lineOf(record)) != 0)
        ::ftruncate(fd, at.st_size);
    ::close(fd);
}

bool Journal::rewrite(const QList<QJsonObject> &records, QString *problem) const {
    QByteArray text;
    for (const QJsonObject &record : records) text += lineOf(record);
    return rewriteText({text}, true, problem);
}

bool Journal::rewriteText(std::initializer_list<QByteArrayView> parts, bool synced, QString *problem) const {
    return rewriteWith(
        [&parts](int fd) {
            int error = 0;
            for (const QByteArrayView part : parts)
                if (error == 0) error = writeAll(fd, part);
            return error;
        },
        synced, problem);
}

bool Journal::rewriteCopying(QByteArrayView head, int source, qint64 size, bool synced, QString *problem) const {
    return rewriteWith(
        [&](int fd) {
            struct stat before {};
            if (::fstat(source, &before) != 0) return errno;
            if (const int error = writeAll(fd, head); error != 0) return error;
            // In the kernel where it can: a heavy user's file is never held
            // in memory for this.
            qint64 left = size;
            while (left > 0) {
                const ssize_t n = ::copy_file_range(source, nullptr, fd, nullptr, size_t(left), 0);
                if (n > 0) {
                    left -= n;
                    continue;
                }
                if (n == 0) return EIO;  // the file ended before its size
                if (errno == EINTR) continue;
                if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
                break;
            }
            char buffer[64 * 1024];
            while (left > 0) {
                const ssize_t n = ::read(source, buffer, size_t(std::min<qint64>(left, sizeof buffer)));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return errno;
                if (n == 0) return EIO;
                if (const int error = writeAll(fd, QByteArrayView(buffer, n)); error != 0) return error;
                left -= n;
            }
            // Rewritten in place meanwhile: what was copied may be part old, part new.
            struct stat after {};
            if (::fstat(source, &after) != 0) return errno;
            if (after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
                return ESTALE;
            return 0;
        },
        synced, problem);
}

bool Journal::rewriteWith(const std::function<int(int fd)> &write, bool synced, QString *problem) const {
    const QByteArray name = QFile::encodeName(path_);
    const QByteArray copy = name + ".new";
    ::unlink(copy.constData());
    QString folderProblem;
    const int fd = openMaking(copy, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, &folderProblem);
    if (fd < 0) {
        if (problem) *problem = folderProblem.isEmpty() ? qt_error_string(errno) : folderProblem;
        return false;
    }
    int error = write(fd);
    if (error == 0 && synced && ::fdatasync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(copy.constData(), name.constData()) != 0) error = errno;
    if (error != 0) {
        ::unlink(copy.constData());
        if (problem) *problem = qt_error_string(error);
        return false;
    }
    if (synced) syncFolderOf(name);
    return true;
}

std::optional<QByteArray> Journal::readText(const QString &path, bool firstLineOnly) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    // Checked as opened, as a journal is.
    if (!isPrivate(fd, nullptr)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    if (!firstLineOnly) return file.readAll();
    QByteArray line = file.readLine();
    if (line.endsWith('\n')) line.chop(1);
    return line;
}

Journal::Contents Journal::read(const QString &path, const std::function<bool(const QJsonObject &)> &isValid,
                                const std::function<void(QJsonObject)> &take) {
    Contents contents;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // No journal by that name can be there.
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return contents;
        if (errno == ELOOP) {
            contents.state = Contents::State::refused;
            contents.problem = QStringLiteral("it is a link");
            return contents;
        }
        contents.state = Contents::State::unreadable;
        contents.problem = qt_error_string(errno);
        return contents;
    }
    // Checked as opened: a file put in its place after a look by name is
    // not the one read.
    if (QString problem; !isPrivate(fd, &problem)) {
        ::close(fd);
        contents.state = Contents::State::refused;
        contents.problem = problem;
        return contents;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        contents.state = Contents::State::unreadable;
        contents.problem = file.errorString();
        return contents;
    }
    contents.state = Contents::State::readable;
    const auto valid = [&](const QJsonDocument &doc) { return doc.isObject() && (!isValid || isValid(doc.object())); };
    qsizetype taken = 0;
    QByteArray line;
    while (!file.atEnd()) {
        line = file.readLine();
        if (line.trimmed().isEmpty()) continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error == QJsonParseError::NoError && valid(doc)) {
            ++taken;
            if (take)
                take(doc.object());
            else
                contents.records.append(doc.object());
            continue;
        }
        // Cut short by a kill while appending: never synced, never shown.
        if (!line.endsWith('\n') && file.atEnd()) break;
        contents.badLines.append(line.endsWith('\n') ? line.chopped(1) : line);
    }
    // Written whole over several lines, as a small older journal was.
    constexpr qint64 kWholeAtMost = 16 * 1024 * 1024;
    if (taken == 0 && !contents.badLines.isEmpty() && file.size() <= kWholeAtMost && file.seek(0)) {
        QJsonParseError error;
        const QJsonDocument whole = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error == QJsonParseError::NoError && valid(whole)) {
            contents.badLines.clear();
            if (take)
                take(whole.object());
            else
                contents.records.append(whole.object());
        }
    }
    return contents;
}

bool Journal::isPrivate(int fd, QString *problem) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        if (problem) *problem = qt_error_string(errno);
        return false;
    }
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) || !S_ISREG(info.st_mode)) {
        if (problem) *problem = QStringLiteral("it belongs to another user or others can write it");
        return false;
    }
    return true;
}

bool Journal::makePrivateFolder(const QString &folder) {
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) return S_ISDIR(info.st_mode);
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !makePrivateFolder(parent)) return false;
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), S_IRWXU) != 0) return errno == EEXIST && QFileInfo(path).isDir();
    // mkdir takes the umask off (which may take the user's own bits too).
    return ::chmod(name.constData(), S_IRWXU) == 0;
}

bool Journal::isPrivateFolder(const QString &folder, QString *problem) {
    const QList<FolderFault> faults = folderFaults(folder);
    if (problem) *problem = folderProblem(faults);
    return faults.isEmpty();
}

void Journal::remove() const { ::unlink(QFile::encodeName(path_).constData()); }

bool Journal::exists() const {
    struct stat info {};
    return ::lstat(QFile::encodeName(path_).constData(), &info) == 0;
}

}  // namespace tessa::platform
