#include "platform/storage/journal.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
int writeAll(int fd, const QByteArray &bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno != EINTR) return errno;
        if (n > 0) done += n;
    }
    return 0;
}

QByteArray lineOf(const QJsonObject &record) { return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n'; }

}  // namespace

bool Journal::append(const QJsonObject &record, QString *problem) const {
    const QByteArray name = QFile::encodeName(path_);
    struct stat before {};
    const bool existed = ::lstat(name.constData(), &before) == 0;
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        if (problem) *problem = qt_error_string(errno);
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
    writeAll(fd, lineOf(record));
    ::close(fd);
}

bool Journal::rewrite(const QList<QJsonObject> &records, QString *problem) const {
    QByteArray text;
    for (const QJsonObject &record : records) text += lineOf(record);
    const QByteArray name = QFile::encodeName(path_);
    const QByteArray copy = name + ".new";
    ::unlink(copy.constData());
    const int fd = ::open(copy.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        if (problem) *problem = qt_error_string(errno);
        return false;
    }
    int error = writeAll(fd, text);
    if (error == 0 && ::fdatasync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(copy.constData(), name.constData()) != 0) error = errno;
    if (error != 0) {
        ::unlink(copy.constData());
        if (problem) *problem = qt_error_string(error);
        return false;
    }
    syncFolderOf(name);
    return true;
}

Journal::Contents Journal::read(const QString &path, const std::function<bool(const QJsonObject &)> &isValid) {
    Contents contents;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // No journal by that name can be there.
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return contents;
        contents.state = Contents::State::unreadable;
        contents.problem = qt_error_string(errno);
        return contents;
    }
    QFile file;
    QByteArray bytes;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        bytes = file.readAll();
    else
        ::close(fd);
    const auto valid = [&](const QJsonDocument &doc) { return doc.isObject() && (!isValid || isValid(doc.object())); };
    QJsonParseError error;
    const QJsonDocument whole = QJsonDocument::fromJson(bytes, &error);
    contents.state = Contents::State::readable;
    if (error.error == QJsonParseError::NoError && valid(whole)) {
        contents.records.append(whole.object());
        return contents;
    }
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty()) continue;
        const QJsonDocument doc = QJsonDocument::fromJson(lines[i], &error);
        if (error.error == QJsonParseError::NoError && valid(doc)) {
            contents.records.append(doc.object());
            continue;
        }
        // Cut short by a kill while appending: never synced, never shown.
        if (i == lines.size() - 1) break;
        contents.state = Contents::State::unreadable;
        contents.problem = QStringLiteral("line %1 is not a readable record").arg(i + 1);
        contents.records.clear();
        return contents;
    }
    return contents;
}

void Journal::remove() const { ::unlink(QFile::encodeName(path_).constData()); }

bool Journal::exists() const {
    struct stat info {};
    return ::lstat(QFile::encodeName(path_).constData(), &info) == 0;
}

}  // namespace tessa::platform
