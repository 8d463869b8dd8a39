/*
 * Keeping writes two files in turn: the copy, whose first line is a writes record and whose
 * remainder is the store file's text, then a small record noting the same writes and the copy's
 * total length. Looking compares that record with the copy's first line and size, so a copy that
 * is gone, shorter or behind shows up without its text being read. One mutex covers both ways of
 * keeping, while the readers take no lock.
 */
#include "platform/cloud/last_written.h"

#include "platform/cloud/writes_record.h"
#include "platform/storage/change_journal.h"
#include "platform/storage/journal.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessa::platform::last_written {
namespace {

const QLatin1String kWrites("writes");
const QLatin1String kSize("size");

// A write's copy and a take-in's, from two threads, never cross.
QMutex &keeping() {
    static QMutex mutex;
    return mutex;
}

QString recordPath(const QString &filePath) { return copyPath(filePath) + QLatin1String(".record"); }

// Written as text: a QJsonObject built a writer at a time costs the square
// of their number.
QByteArray lineOf(const QHash<QString, qint64> &writes) { return writes_record::placesText(writes) + '\n'; }

std::optional<QHash<QString, qint64>> writesOf(const QByteArray &line) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    QHash<QString, qint64> places;
    const QJsonObject record = doc.object();
    // A place that is zero, negative or not a whole number is dropped: {"a":3,"b":0,"c":"x"}
    // yields only a at 3.
    for (auto it = record.constBegin(); it != record.constEnd(); ++it)
        if (const qint64 place = it.value().toInteger(); place > 0) places.insert(it.key(), place);
    return places;
}

// Notes what the copy just kept holds, and its length. Not synced, as the
// copy is not.
void noteKept(const QString &filePath, const QHash<QString, qint64> &writes, qint64 size) {
    // {"size": n, "writes": {...}}, in the order a QJsonObject writes it.
    const QByteArray record = "{\"" + QByteArray(kSize.data(), kSize.size()) + "\":" + QByteArray::number(size) +
                              ",\"" + QByteArray(kWrites.data(), kWrites.size()) +
                              "\":" + writes_record::placesText(writes) + '}';
    Journal(recordPath(filePath)).rewriteText({record}, false);
}

struct Record {
    QHash<QString, qint64> writes;
    qint64 size = 0;
};
std::optional<Record> recordOf(const QString &filePath) {
    const std::optional<QByteArray> text = Journal::readText(recordPath(filePath));
    if (!text) return std::nullopt;
    const QJsonObject record = QJsonDocument::fromJson(*text).object();
    if (!record.value(kWrites).isObject()) return std::nullopt;
    Record out;
    out.size = record.value(kSize).toInteger();
    if (const std::optional<QHash<QString, qint64>> writes =
            writesOf(QJsonDocument(record.value(kWrites).toObject()).toJson(QJsonDocument::Compact)))
        out.writes = *writes;
    return out;
}

// Tells whether `a` lacks something `b` has. A writer missing from `a` counts as 0, so {x:5} is
// behind {x:5, y:2}; writers only `a` has are not looked at.
bool behind(const QHash<QString, qint64> &a, const QHash<QString, qint64> &b) {
    for (auto it = b.constBegin(); it != b.constEnd(); ++it)
        if (a.value(it.key()) < it.value()) return true;
    return false;
}

}  // namespace

QString copyPath(const QString &filePath) { return ChangeJournal::lastWrittenPath(filePath); }

void keep(const QString &filePath, const QByteArray &text, const QHash<QString, qint64> &writes) {
    const QMutexLocker lock(&keeping());
    // Not synced: until the kernel writes it out, the journal still holds
    // the changes it has.
    const QByteArray line = lineOf(writes);
    // The record follows only a copy that was written. Stopped between the two, the copy is ahead
    // of its record, which look() accepts; in the other order look() would find the copy older
    // than its record. The length counts the first line and its newline too.
    if (Journal(copyPath(filePath)).rewriteText({line, text}, false))
        noteKept(filePath, writes, line.size() + text.size());
}

void keepFile(const QString &filePath, const WatchedJsonFile::Stamp &stamp, const QHash<QString, qint64> &writes) {
    // A file that records nothing gives a start nothing to join.
    if (writes.isEmpty() || !stamp.exists) return;
    const QMutexLocker lock(&keeping());
    // look() takes no lock, so it can be called with this one held. A copy with a problem is
    // written again even when the writes match.
    if (const Kept kept = look(filePath); kept.problem.isEmpty() && kept.writes == writes) return;
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    // Checked on the open descriptor, so the stamp is compared with the very file that is copied,
    // even if another is renamed onto the path meanwhile.
    if (::fstat(fd, &info) != 0 || !(WatchedJsonFile::stampFrom(info) == stamp)) {
        ::close(fd);
        return;
    }
    const QByteArray line = lineOf(writes);
    if (Journal(copyPath(filePath)).rewriteCopying(line, fd, info.st_size, false))
        noteKept(filePath, writes, line.size() + info.st_size);
    ::close(fd);
}

Kept look(const QString &filePath) {
    Kept kept;
    const std::optional<Record> record = recordOf(filePath);
    const QString copy = copyPath(filePath);
    const std::optional<QByteArray> line = Journal::readText(copy, true);
    if (!line) {
        if (!record) return kept;
        // The record stands in for the copy, so a caller can still tell which writes are at stake.
        kept.writes = record->writes;
        kept.problem = QFileInfo::exists(copy) ? QStringLiteral("cannot be opened") : QStringLiteral("is gone");
        return kept;
    }
    const std::optional<QHash<QString, qint64>> writes = writesOf(*line);
    if (!writes) {
        if (record) kept.writes = record->writes;
        kept.problem = QStringLiteral("does not read (its first line is not what it was written with)");
        return kept;
    }
    kept.writes = *writes;
    // Written before the copy's own line was noted beside it: that copy is all there is.
    if (!record) return kept;
    if (behind(*writes, record->writes)) {
        kept.writes = record->writes;
        kept.problem = QStringLiteral("is older than the last one kept");
    } else if (*writes == record->writes && QFileInfo(copy).size() != record->size) {
        // Lengths are compared only when both records agree, as the one noted says nothing of a
        // copy ahead of it. With 100 bytes noted, 60 on disk is cut short and 120 is just not the
        // length written.
        kept.problem = QFileInfo(copy).size() < record->size ? QStringLiteral("is cut short")
                                                             : QStringLiteral("is not as long as it was written");
    }
    return kept;
}

std::optional<QByteArray> text(const QString &filePath, QString *problem) {
    std::optional<QByteArray> kept = Journal::readText(copyPath(filePath));
    // The first newline ends the writes record: after {"a":3} it is at index 7, and 8 bytes are
    // removed. The length is not checked here.
    const qsizetype end = kept ? kept->indexOf('\n') : -1;
    if (end < 0) {
        if (problem) *problem = kept ? QStringLiteral("does not read") : QStringLiteral("cannot be opened");
        return std::nullopt;
    }
    kept->remove(0, end + 1);
    return kept;
}

}  // namespace tessa::platform::last_written
