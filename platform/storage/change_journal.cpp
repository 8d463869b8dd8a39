#include "platform/storage/change_journal.h"

#include "platform/storage/journal_keys.h"
#include "platform/text/printable.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace tessa::platform {
namespace {

Q_LOGGING_CATEGORY(lcJournal, "tessaline.stored-file", QtInfoMsg)

// A journal longer than this many lines beyond twice what is kept of it is
// written anew with only that.
constexpr qsizetype kJournalSlack = 64;


std::optional<QString> stampText(const WatchedJsonFile::Stamp &stamp) {
    if (!stamp.exists) return std::nullopt;
    return QStringLiteral("%1:%2:%3").arg(stamp.size).arg(stamp.modifiedNs).arg(stamp.inode);
}

QJsonObject markRecord(const QString &file, qsizetype records) {
    return {{QString(), QJsonObject{{journal_keys::value, QJsonValue(QJsonValue::Null)},
                                    {journal_keys::base, QJsonValue(QJsonValue::Null)},
                                    {journal_keys::markFile, file},
                                    {journal_keys::markRecords, qint64(records)}}}};
}

struct Mark {
    QString file;
    qsizetype records;
};

std::optional<Mark> markIn(const QJsonObject &record) {
    if (record.size() != 1) return std::nullopt;
    const QJsonObject entry = record.value(QString()).toObject();
    const QJsonValue file = entry.value(journal_keys::markFile);
    if (!file.isString() || !entry.value(journal_keys::markRecords).isDouble()) return std::nullopt;
    return Mark{file.toString(), qsizetype(entry.value(journal_keys::markRecords).toDouble())};
}

// A journal's name: the file's, a digest of its path, the owner, and
// journal_keys::nameEnd.
QString journalBase(const QString &filePath) {
    const QString absolute = QFileInfo(filePath).absoluteFilePath();
    return QFileInfo(filePath).fileName() + QLatin1Char('-') +
           QString::fromLatin1(
               QCryptographicHash::hash(QFile::encodeName(absolute), QCryptographicHash::Sha256).toHex().left(16));
}

QByteArray firstLineOf(const char *path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readLine().trimmed();
}

// The process's start, in clock ticks since the boot (field 22 of its
// stat); empty when it does not run.
QByteArray startOf(qint64 pid) {
    const QByteArray stat = firstLineOf(QByteArray("/proc/" + QByteArray::number(pid) + "/stat").constData());
    // The name (field 2) may hold spaces and parentheses: counted from its end.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0) return {};
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

QString bootId() {
    static const QString id =
        QString::fromLatin1(firstLineOf("/proc/sys/kernel/random/boot_id").replace('-', "").left(12));
    return id;
}

QMutex liveMutex;
QSet<QString> &liveOwners() {
    static QSet<QString> owners;
    return owners;
}

// "<boot>-<pid>-<start>": this process, among those of every machine.
const QString &processId() {
    static const QString process =
        QStringLiteral("%1-%2-%3").arg(bootId()).arg(::getpid()).arg(QString::fromLatin1(startOf(::getpid())));
    return process;
}

// "<process>-<n>": n tells apart the objects of one process.
QString newOwnerId() {
    static std::atomic<int> objects = 0;
    return processId() + QLatin1Char('-') + QString::number(++objects);
}

// Each process holds a lock on "<process>.lock" among the journals for its
// whole life: a start on any machine that shares the folder (an NFS home)
// sees it held and leaves that process's journals to it.
QByteArray lockName(const QString &folder, const QString &process) {
    return QFile::encodeName(folder + QLatin1Char('/') + process + QLatin1String(".lock"));
}

bool lockWhole(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

void holdProcessLock(const QString &folder) {
    static QMutex mutex;
    static QSet<QString> held;
    QMutexLocker locked(&mutex);
    if (held.contains(folder)) return;
    // A folder that cannot take it now is tried again with the next journal
    // made there (once it is mended).
    if (!Journal::makePrivateFolder(folder) || !Journal::isPrivateFolder(folder)) return;
    held.insert(folder);
    [&folder] {
        const QByteArray name = lockName(folder, processId());
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
            if (fd < 0) break;
            // Still the file of that name once locked: a start that found
            // one of an ended process there removes it.
            struct stat opened {};
            struct stat named {};
            if (lockWhole(fd) && ::fstat(fd, &opened) == 0 && ::stat(name.constData(), &named) == 0 &&
                opened.st_ino == named.st_ino && opened.st_dev == named.st_dev)
                return;  // never closed: held until the process ends
            ::close(fd);
        }
        qCWarning(lcJournal) << "Could not hold a lock among the journals: another machine's start could take them";
    }();
}

enum class Lock { none, held, free };
// The lock of `process`: none (a build that held none, or gone), held, or
// free (the process ended; the file goes).
Lock lockOf(const QString &folder, const QString &process) {
    const QByteArray name = lockName(folder, process);
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return Lock::none;
    Lock state = Lock::none;
    if (lockWhole(fd))
        state = Lock::free;
    else if (errno == EAGAIN || errno == EACCES)
        state = Lock::held;
    if (state == Lock::free) ::unlink(name.constData());
    ::close(fd);
    return state;
}

// Whether the owner of a journal still runs: this process's objects are
// known here; another process while it holds its lock, or, for one that
// held none, while it runs with the same start on this boot.
bool isRunning(const QString &owner, const QString &folder) {
    {
        QMutexLocker lock(&liveMutex);
        if (liveOwners().contains(owner)) return true;
    }
    const QStringList parts = owner.split(QLatin1Char('-'));
    if (parts.size() != 4) return false;
    const QString process = parts.mid(0, 3).join(QLatin1Char('-'));
    if (process == processId()) return false;
    switch (lockOf(folder, process)) {
    case Lock::held: return true;
    case Lock::free: return false;
    case Lock::none: break;
    }
    if (parts[0] != bootId()) return false;
    bool ok = false;
    const qint64 pid = parts[1].toLongLong(&ok);
    if (!ok) return false;
    const QByteArray start = startOf(pid);
    return !start.isEmpty() && QString::fromLatin1(start) == parts[2];
}

QString ownJournalPath(const QString &folder, const QString &filePath, const QString &owner) {
    holdProcessLock(folder);
    return folder + QLatin1Char('/') + journalBase(filePath) + QLatin1Char('.') + owner +
           QLatin1String(journal_keys::nameEnd);
}

// Ours, a plain file, and no one else can write it.
bool isPrivateFile(const QString &path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == ::geteuid() && !(info.st_mode & (S_IWGRP | S_IWOTH));
}

// A change set aside, as it was written down: whose journal it came from
// is only ours to know.
QByteArray lineAsWrittenDown(const QString &key, QJsonObject entry) {
    entry.remove(journal_keys::writer);
    return QJsonDocument(QJsonObject{{key, entry}}).toJson(QJsonDocument::Compact);
}

QString timestamped(const QString &base) {
    const QString name = base + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString free = name;
    for (int n = 2; QFileInfo::exists(free); ++n) free = name + QLatin1Char('-') + QString::number(n);
    return free;
}

}  // namespace

ChangeJournal::ChangeJournal(const QString &filePath, bool own, std::function<WatchedJsonFile::Stamp()> knownStamp,
                             Clock &clock, QObject *parent)
    : QObject(parent),
      filePath_(filePath),
      own_(own),
      knownStamp_(std::move(knownStamp)),
      clock_(clock),
      wallAtStart_(QDateTime::currentMSecsSinceEpoch()),
      clockAtStart_(clock.now()),
      owner_id_(own ? newOwnerId() : QString()),
      place_{Journal(own ? ownJournalPath(journalFolder(), filePath, owner_id_) : journalPathFor(filePath))} {
    if (!owner_id_.isEmpty()) {
        QMutexLocker lock(&liveMutex);
        liveOwners().insert(owner_id_);
    }
}

ChangeJournal::~ChangeJournal() {
    if (!owner_id_.isEmpty()) {
        QMutexLocker lock(&liveMutex);
        liveOwners().remove(owner_id_);
    }
}

void ChangeJournal::keepChanges(KeptRules rules, std::function<bool(const QString &key)> waiting) {
    rules_ = std::move(rules);
    waiting_ = std::move(waiting);
}

bool ChangeJournal::keepPending(const QJsonObject &record, QString *problem) {
    writeDownAgainIfTaken();
    // After what the journal holds already: the next start takes them in
    // that order.
    // Empty: the journal holds every pending change as written down.
    if (record.isEmpty() && !place_.exists) {
        *problem = QStringLiteral("the changes were not written down");
        return false;
    }
    if (!record.isEmpty() && !place_.journal.append(record, problem)) return false;
    if (!record.isEmpty()) {
        place_.exists = true;
        ++place_.lines;
        ++place_.records;
    }
    keptAtQuit_ = true;
    return true;
}

void ChangeJournal::append(const QJsonObject &record) {
    QString problem;
    if (place_.journal.append(record, &problem)) {
        place_.exists = true;
        ++place_.lines;
        ++place_.records;
    }
}

QString ChangeJournal::journalFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state)) state = QDir::homePath() + QLatin1String("/.local/state");
    QString app = QCoreApplication::applicationName();
    if (app.isEmpty()) app = QStringLiteral("tessaline");
    return state + QLatin1Char('/') + app + QLatin1String("/journals");
}

QString ChangeJournal::secondJournalFolder() {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cache)) cache = QDir::homePath() + QLatin1String("/.cache");
    QString app = QCoreApplication::applicationName();
    if (app.isEmpty()) app = QStringLiteral("tessaline");
    return cache + QLatin1Char('/') + app + QLatin1String("/journals");
}

QStringList ChangeJournal::journalsOf(const QString &filePath) {
    QStringList all;
    for (const QString &path : {journalFolder(), secondJournalFolder()}) {
        const QDir folder(path);
        for (const QString &name :
             folder.entryList({journalBase(filePath) + QLatin1String(".*")}, QDir::Files | QDir::Hidden))
            all << folder.filePath(name);
    }
    if (QFileInfo::exists(journalPathFor(filePath))) all << journalPathFor(filePath);
    return all;
}

QString ChangeJournal::lastWrittenPath(const QString &filePath) {
    return journalFolder() + QLatin1Char('/') + journalBase(filePath) + QLatin1String(".last-written");
}

QString ChangeJournal::journalPathFor(const QString &filePath) {
    return filePath + QLatin1String(journal_keys::nameEnd);
}

bool ChangeJournal::writeDown(const QJsonObject &record) {
    keptAtQuit_ = false;
    QString problem;
    if (place_.journal.append(record, &problem)) {
        place_.exists = true;
        ++place_.lines;
        ++place_.records;
        setJournalFailing(false);
        return true;
    }
    // The place cannot take it (left to root by a sudo run, full, or open
    // to others): a place that can takes what is kept, this one with it.
    if (own_ && moveJournal()) return true;
    if (!journalFailing_)
        qCWarning(lcJournal).noquote() << "Could not write a change down in" << printable(place_.journal.path()) << ":"
                                       << printable(problem) << "; each change is written to" << printable(filePath_)
                                       << "at once instead";
    setJournalFailing(true);
    return false;
}

bool ChangeJournal::moveJournal() {
    const Place before = place_;
    // The state folder first: the cache folder is only for when it cannot.
    for (const QString &folder : {journalFolder(), secondJournalFolder()}) {
        place_ = Place{Journal(ownJournalPath(folder, filePath_, owner_id_))};
        // With nothing kept, a line written and removed shows that the
        // place takes one.
        const bool taken = kept_.records().isEmpty()
                               ? place_.journal.rewrite({markRecord(QString(), 0)}) && (place_.journal.remove(), true)
                               : rewriteKept(true);
        if (!taken) continue;
        // The one before holds nothing this one lacks.
        if (before.exists && before.journal.path() != place_.journal.path()) before.journal.remove();
        if (place_.journal.path() != before.journal.path())
            qCInfo(lcJournal).noquote() << "Writing changes down in" << printable(place_.journal.path());
        return true;
    }
    // Nowhere: the journal there was stays this object's, as it was.
    place_ = before;
    return false;
}

void ChangeJournal::setJournalFailing(bool failing) {
    if (journalFailing_ == failing) return;
    journalFailing_ = failing;
    if (journalProbe_) clock_.cancel(*std::exchange(journalProbe_, std::nullopt));
    if (failing) probeJournalLater();
    emit writingDownChanged();
}

void ChangeJournal::probeJournalLater() {
    // Mended (the folder given back, room made) without a change to tell:
    // looked at again on the clock.
    journalProbe_ = clock_.callAfter(journalProbeInterval, this, [this] {
        journalProbe_.reset();
        if (!journalFailing_) return;
        if (moveJournal())
            setJournalFailing(false);
        else
            probeJournalLater();
    });
}

qint64 ChangeJournal::wallNow() const {
    return wallAtStart_ + std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - clockAtStart_).count();
}

void ChangeJournal::writeDownAgainIfTaken() {
    if (!place_.exists || place_.journal.exists()) return;
    // Taken by a start that did not see this process run (an older
    // build's): what is kept is written down again.
    qCWarning(lcJournal).noquote() << printable(place_.journal.path())
                                   << "was taken away; the changes kept are written down again";
    place_ = Place{place_.journal};
    if (!kept_.records().isEmpty()) rewriteKept();
}

bool ChangeJournal::writeDown(const QString &key, QJsonObject entry, qsizetype update) {
    writeDownAgainIfTaken();
    const qint64 at = wallNow();
    entry.insert(journal_keys::at, at);
    // Whose, and where among its changes: a written file says up to where
    // it holds them.
    if (!owner_id_.isEmpty()) {
        entry.insert(journal_keys::writer, owner_id_);
        entry.insert(journal_keys::sequence, ++sequence_);
    }
    // Kept in memory even when the journal fails: a copy renamed in still
    // gets it again.
    KeptChanges::Record &record = kept_.add(key, entry, at);
    record.update = update;
    if (!writeDown(QJsonObject{{key, entry}})) return false;
    record.line = place_.records;
    return true;
}

QJsonObject ChangeJournal::keepAtQuit(QJsonObject pending) {
    const qint64 at = wallNow();
    bool sameLine = false;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        QJsonObject entry = it.value().toObject();
        entry.insert(journal_keys::at, at);
        *it = entry;
        kept_.add(it.key(), entry, at, std::exchange(sameLine, true));
    }
    return pending;
}

QHash<QString, QList<QJsonObject>> ChangeJournal::toHold(const QSet<QString> &except) const {
    return kept_.toHoldByKey(except);
}

ChangeJournal::ForWrite ChangeJournal::forWrite(const QSet<QString> &except) const {
    return {toHold(except), kept_.records(), kept_.last(), wallNow()};
}

void ChangeJournal::heldOutside(const QSet<QString> &keys, const QHash<QString, qint64> &writes, bool settle) {
    if (rules_.heldOutside)
        kept_.forgetIf([&](const KeptChanges::Record &record) { return rules_.heldOutside(record, keys, writes); });
    if (settle) settleKept(false);
}

void ChangeJournal::writeFailed() { kept_.writeFailed(); }

void ChangeJournal::outsideChange() {
    if (rules_.settled) settleKept(false);
}

void ChangeJournal::settleKept(bool written) {
    const qint64 now = wallNow();
    kept_.forgetIf([this, now](const KeptChanges::Record &record) {
        return rules_.settled ? rules_.settled(record, now) : record.written;
    });
    settleJournal(
        written, kept_.records().size(),
        !kept_.allWritten() ? std::function<QList<QJsonObject>()>() : [this] { return kept_.lines(); });
}

void ChangeJournal::written(quint64 recorded, const QHash<QString, qsizetype> *lastMade, const QSet<QString> *updated,
                            const QSet<quint64> &found) {
    kept_.markWritten(
        recorded, lastMade, updated, [this](const QString &key) { return waiting_ && waiting_(key); }, found);
    markWritten(kept_.heldLines(place_.records));
    settleKept(true);
}

bool ChangeJournal::rewriteKept(bool quietly) {
    qsizetype held = 0;
    const QList<QJsonObject> lines = kept_.renumber(&held);
    return rewriteJournal(lines, held, quietly);
}

std::optional<QList<KeptChanges::Record>> ChangeJournal::takeIn(
    const std::function<bool(const QJsonObject &)> &isValid,
    const std::function<bool(const QJsonObject &entry)> &canMake, const QHash<QString, qint64> &writes) {
    Q_ASSERT(rules_.settledAtStart && rules_.holds);
    const auto settledEntry = [this, &writes](QJsonObject entry, const QString &writer, bool byTheFile) {
        if (!writer.isEmpty() && !entry.contains(journal_keys::writer)) entry.insert(journal_keys::writer, writer);
        return rules_.settledAtStart(entry, byTheFile, writes);
    };
    const auto settled = [&settledEntry](const QJsonObject &record, const QString &writer, bool byTheFile) {
        for (auto it = record.constBegin(); it != record.constEnd(); ++it)
            if (!settledEntry(it.value().toObject(), writer, byTheFile)) return false;
        return true;
    };
    const Found journal = openJournal(isValid, settled);
    if (journal.state == Journal::Contents::State::missing) return std::nullopt;
    if (journal.state == Journal::Contents::State::unreadable) {
        setJournalAside(journal);
        return std::nullopt;
    }
    KeptChanges kept;
    QList<qsizetype> toMake;  // their places in `kept`
    // Changes this build cannot make: kept aside alone, the others made.
    QList<QByteArray> unknown;
    quint64 number = 0;
    for (const QJsonObject &record : journal.records) {
        // The records a mark counts reached a written file; when it is
        // still that file, they need not be made again.
        const Found::Held held = journal.held.at(qsizetype(number));
        const QString &writer = journal.writers.at(qsizetype(number));
        ++number;
        const bool written = held != Found::Held::no;
        for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
            QJsonObject entry = it.value().toObject();
            const qint64 at = qint64(entry.value(journal_keys::at).toDouble());
            if (written && settledEntry(entry, writer, held == Found::Held::byTheFile)) continue;
            if (!canMake(entry)) {
                unknown.append(lineAsWrittenDown(it.key(), entry));
                continue;
            }
            if (!writer.isEmpty() && !entry.contains(journal_keys::writer)) entry.insert(journal_keys::writer, writer);
            // One the file held already was written; one to make is, once
            // the next write holds it (or once it turns out to make nothing).
            // One an earlier file held is made too: the file now may lack it,
            // and no mark may say it holds it until that is known.
            kept.records().append({number, it.key(), entry, at, held == Found::Held::byTheFile, qsizetype(number)});
            if (held != Found::Held::byTheFile) toMake.append(kept.records().size() - 1);
        }
    }
    if (!unknown.isEmpty())
        keepAside(unknown, QStringLiteral("Changes kept in %1 are of a kind this version cannot make; they are "
                                          "kept in %2, and the others were made")
                               .arg(place_.journal.path(), QStringLiteral("%1")));
    adoptJournal(journal);
    kept.setLast(number);
    kept_ = std::move(kept);
    // This one's journal holds what is kept of those taken in; those kept
    // aside are no longer the journal's.
    if ((!journal.taken.isEmpty() || !unknown.isEmpty()) && rewriteKept()) removeTaken(journal);
    // Those the file came from a file that held: what it shows of them was
    // done elsewhere since, and stays.
    QList<KeptChanges::Record> records;
    QList<MadeAgain> heldAlready;
    for (const qsizetype at : std::as_const(toMake)) {
        const KeptChanges::Record &record = kept_.records().at(at);
        if (rules_.holds(writes, record.entry))
            heldAlready.append({record.key, record.number});
        else
            records.append(record);
    }
    if (!heldAlready.isEmpty()) tookIn(heldAlready);
    return records;
}

std::optional<QList<QJsonObject>> ChangeJournal::takeInPlain(const std::function<bool(const QJsonObject &)> &isValid) {
    const Found journal = openJournal(isValid);
    if (journal.state == Journal::Contents::State::missing) return std::nullopt;
    if (journal.state == Journal::Contents::State::unreadable) {
        setJournalAside(journal);
        return std::nullopt;
    }
    const bool empty = std::all_of(journal.records.cbegin(), journal.records.cend(),
                                   [](const QJsonObject &record) { return record.isEmpty(); });
    // Nothing to make: the journals go. Else this one's holds them until
    // the file does; the others (an ended process's, one an older build
    // kept beside the file) go.
    if (empty) {
        clear();
        removeTaken(journal);
    } else if (rewriteJournal(journal.records, 0)) {
        removeTaken(journal);
    }
    return journal.records;
}

QList<QJsonObject> ChangeJournal::entries(const QString &key, const QList<quint64> &numbers) const {
    QList<QJsonObject> entries;
    for (const quint64 number : numbers)
        for (const KeptChanges::Record &record : kept_.records())
            if (record.number == number && record.key == key) entries.append(record.entry);
    return entries;
}

void ChangeJournal::tookIn(const QList<MadeAgain> &changes) {
    QList<QByteArray> unmergeable;
    QSet<quint64> dropped;
    // A take-in of many journals tells of every record: found by number.
    QMultiHash<quint64, qsizetype> byNumber;
    byNumber.reserve(kept_.records().size());
    for (qsizetype i = 0; i < kept_.records().size(); ++i) byNumber.insert(kept_.records().at(i).number, i);
    for (const MadeAgain &change : changes) {
        for (auto at = byNumber.constFind(change.number); at != byNumber.constEnd() && at.key() == change.number;
             ++at) {
            KeptChanges::Record &record = kept_.records()[*at];
            if (record.key != change.key) continue;
            if (change.left) {
                if (!record.written) record.left = true;
                continue;
            }
            // Made nothing: what the file holds has it.
            if (!change.made) record.written = true;
            if (change.unmerged) {
                unmergeable.append(lineAsWrittenDown(change.key, record.entry));
                dropped.insert(record.number);
            }
        }
    }
    if (!unmergeable.isEmpty())
        keepAside(unmergeable, QStringLiteral("Changes kept at the last quit could not all be merged with %1, which "
                                              "changed since; they are kept in %2")
                                   .arg(filePath_, QStringLiteral("%1")));
    if (dropped.isEmpty()) return;
    kept_.records().removeIf(
        [&](const KeptChanges::Record &record) { return !record.written && dropped.contains(record.number); });
    rewriteKept();
}

void ChangeJournal::markWritten(qsizetype records) {
    keptAtQuit_ = false;
    const std::optional<QString> file = stampText(knownStamp_());
    if (!place_.exists || !file || records < place_.marked || (records == place_.marked && file == place_.markedFile))
        return;
    place_.journal.appendUnsynced(markRecord(*file, records));
    ++place_.lines;
    place_.marked = records;
    place_.markedFile = file;
}

void ChangeJournal::settleJournal(bool written, qsizetype kept,
                                  const std::function<QList<QJsonObject>()> &keptRecords) {
    if (!place_.exists) return;
    const bool allMarked = place_.marked == place_.records;
    if (kept == 0 && allMarked) return clear();
    // Marked with the file as written here only.
    const std::optional<QString> file = stampText(knownStamp_());
    if (!written || !file || file != place_.markedFile || !allMarked || place_.lines <= 2 * kept + kJournalSlack ||
        !keptRecords)
        return;
    // All that is kept is in the file: written anew with that only.
    QList<QJsonObject> lines = keptRecords();
    if (lines.isEmpty()) return;
    const qsizetype records = lines.size();
    lines.append(markRecord(*file, records));
    QString problem;
    if (place_.journal.rewrite(lines, &problem)) {
        place_.lines = lines.size();
        place_.records = place_.marked = records;
    } else {
        qCWarning(lcJournal).noquote() << "Could not compact" << printable(place_.journal.path()) << ":"
                                       << printable(problem);
    }
}

void ChangeJournal::clear() {
    keptAtQuit_ = false;
    if (!place_.exists) return;
    place_.journal.remove();
    place_ = Place{place_.journal};
}

ChangeJournal::Found ChangeJournal::openJournal(const std::function<bool(const QJsonObject &)> &isValid,
                                                const Settled &settled) {
    Found found;
    QStringList sources{place_.journal.path()};
    QHash<QString, QString> writers;  // of each source but this one's
    if (own_) {
        sources.clear();
        const QString base = journalBase(filePath_) + QLatin1Char('.');
        const QString ownName = QFileInfo(place_.journal.path()).fileName();
        int claimed = 0;
        for (const QString &folder : {journalFolder(), secondJournalFolder()}) {
            // A folder another user can change may hold their files under our
            // journals' names: nothing is taken from it.
            QString problem;
            const bool safe = !QFileInfo::exists(folder) || Journal::isPrivateFolder(folder, &problem);
            if (!safe) qCWarning(lcJournal).noquote() << "Took no journal in:" << printable(problem);
            for (const QString &name :
                 safe ? QDir(folder).entryList({base + QLatin1Char('*')}, QDir::Files | QDir::Hidden, QDir::Name)
                      : QStringList()) {
                const qsizetype end = name.indexOf(QLatin1String(journal_keys::nameEnd), base.size());
                if (end < 0) continue;
                const QString owner = name.mid(base.size(), end - base.size());
                if (owner == owner_id_ || isRunning(owner, folder)) continue;
                const QString from = folder + QLatin1Char('/') + name;
                // Taken over under this one's name, where it is: another start
                // leaves it, and should this one end before it is settled, the
                // next takes it.
                const QString to =
                    folder + QLatin1Char('/') + ownName + QLatin1String(".taken-") + QString::number(++claimed);
                if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) continue;
                sources << to;
                // Its owner, and which of the owner's claims it was.
                writers.insert(to, owner + name.mid(end + qsizetype(sizeof(journal_keys::nameEnd)) - 1));
            }
            // The locks of processes that ended go, whether they left journals or not.
            for (const QString &name :
                 safe ? QDir(folder).entryList({QStringLiteral("*.lock")}, QDir::Files) : QStringList()) {
                const QString process = name.chopped(5);
                if (process != processId()) lockOf(folder, process);
            }
        }
        // An older build's, in the data folder: taken in once, then removed.
        const QString older = journalPathFor(filePath_);
        if (QFileInfo::exists(older)) {
            if (isPrivateFile(older)) {
                sources << older;
                writers.insert(older, QLatin1String("beside-") + owner_id_);
            } else {
                qCWarning(lcJournal).noquote() << "Left" << printable(older) << "alone: it is not this user's own";
            }
        }
        found.taken = sources;
    }
    const std::optional<QString> now = stampText(knownStamp_());
    for (const QString &source : std::as_const(sources)) {
        // Records, and the marks among them: each mark counts the records
        // of its journal before it that a written file held.
        QList<QJsonObject> records;
        QList<qsizetype> numbers;  // of each record kept, its place in the journal
        qsizetype count = 0, marked = 0, lines = 0;
        std::optional<QString> markedFile;
        // Of each key, the records kept that change it; whether one was
        // emptied since they were last counted.
        QHash<QString, QList<qsizetype>> changing;
        bool emptied = false;
        const auto dropEmpty = [&] {
            qsizetype kept = 0;
            for (qsizetype i = 0; i < records.size(); ++i) {
                if (records[i].isEmpty()) continue;
                records[kept] = std::move(records[i]);
                numbers[kept++] = numbers[i];
            }
            records.resize(kept);
            numbers.resize(kept);
            changing.clear();
            for (qsizetype i = 0; i < records.size(); ++i)
                for (auto it = records[i].constBegin(); it != records[i].constEnd(); ++it) changing[it.key()].append(i);
        };
        const Journal::Contents contents = Journal::read(source, isValid, [&](QJsonObject record) {
            ++lines;
            if (std::optional<Mark> mark = markIn(record)) {
                marked = mark->records;
                markedFile = mark->file;
                if (!settled) return;
                // Held and settled: no longer needed.
                const QString writer = writers.value(source);
                const bool byTheFile = markedFile && markedFile == now;
                for (qsizetype i = 0; i < records.size(); ++i)
                    if (numbers[i] <= marked && !records[i].isEmpty() && settled(records[i], writer, byTheFile)) {
                        records[i] = {};
                        emptied = true;
                    }
                if (std::exchange(emptied, false)) dropEmpty();
                return;
            }
            if (settled) {
                // A value set makes whatever came before it of its key:
                // those are no longer needed either, however long the
                // journal and however old its changes.
                for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
                    const QJsonObject entry = it.value().toObject();
                    if (!entry.contains(journal_keys::value) || entry.contains(journal_keys::base)) continue;
                    for (const qsizetype i : std::as_const(changing[it.key()])) {
                        records[i].remove(it.key());
                        emptied |= records[i].isEmpty();
                    }
                    changing[it.key()].clear();
                }
                for (auto it = record.constBegin(); it != record.constEnd(); ++it)
                    changing[it.key()].append(records.size());
            }
            records.append(std::move(record));
            numbers.append(++count);
        });
        if (settled) dropEmpty();
        if (!contents.badLines.isEmpty())
            keepAside(contents.badLines,
                      QStringLiteral("Lines of %1 could not be read; they are kept in %2, and the others were taken in")
                          .arg(source, QStringLiteral("%1")));
        if (contents.state == Journal::Contents::State::missing) continue;
        if (contents.state == Journal::Contents::State::refused) {
            qCWarning(lcJournal).noquote() << "Left" << printable(source) << "out:" << printable(contents.problem);
            // One taken over here goes; the one beside the file is not ours to remove.
            if (source == journalPathFor(filePath_)) found.taken.removeAll(source);
            continue;
        }
        if (contents.state == Journal::Contents::State::unreadable) {
            found.state = contents.state;
            found.problem = contents.problem;
            found.taken.removeAll(source);
            continue;
        }
        if (found.state == Journal::Contents::State::missing) found.state = contents.state;
        if (source == place_.journal.path()) found.lines = lines;
        const bool asMarked = markedFile && markedFile == now;
        const QString writer = writers.value(source);
        for (qsizetype i = 0; i < records.size(); ++i) {
            found.records.append(std::move(records[i]));
            found.writers.append(writer);
            found.held.append(numbers[i] > marked ? Found::Held::no
                              : asMarked          ? Found::Held::byTheFile
                                                  : Found::Held::byAnEarlierFile);
        }
    }
    if (found.state == Journal::Contents::State::unreadable && !found.records.isEmpty())
        found.state = Journal::Contents::State::readable;
    return found;
}

void ChangeJournal::removeTaken(const Found &found) {
    for (const QString &taken : found.taken)
        if (taken != place_.journal.path()) ::unlink(QFile::encodeName(taken).constData());
}

void ChangeJournal::adoptJournal(const Found &found) {
    if (found.state != Journal::Contents::State::readable || own_) return;
    place_.exists = true;
    place_.lines = found.lines;
    place_.records = found.records.size();
    qsizetype held = 0;
    while (held < found.held.size() && found.held[held] != Found::Held::no) ++held;
    if (held > 0 && found.held[held - 1] == Found::Held::byTheFile) {
        place_.marked = held;
        place_.markedFile = stampText(knownStamp_());
    }
}

void ChangeJournal::setJournalAside(const Found &found) {
    const QString pending = place_.journal.path();
    const QString target = timestamped(filePath_ + QStringLiteral(".unmerged-"));
    const bool moved = std::rename(QFile::encodeName(pending).constData(), QFile::encodeName(target).constData()) == 0;
    const QString message =
        found.state == Journal::Contents::State::unreadable
            ? QStringLiteral("%1 could not be read (%2); it is kept in %3")
                  .arg(pending, found.problem, moved ? target : pending)
            : QStringLiteral(
                  "Changes kept at the last quit could not all be merged with %1, which changed since; "
                  "they are kept in %2")
                  .arg(filePath_, moved ? target : pending);
    // From the event loop, once the owner is listening.
    QMetaObject::invokeMethod(
        this, [this, message] { emit problem(message); }, Qt::QueuedConnection);
}

bool ChangeJournal::keepAside(const QList<QByteArray> &lines, const QString &why) {
    QByteArray text;
    for (const QByteArray &line : lines) text += line + '\n';
    const QString target = timestamped(filePath_ + QStringLiteral(".unmerged-"));
    const QByteArray name = QFile::encodeName(target);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    bool kept = fd >= 0;
    for (qsizetype done = 0; kept && done < text.size();) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno != EINTR) kept = false;
        if (n > 0) done += n;
    }
    if (fd >= 0 && (::fsync(fd) != 0 || ::close(fd) != 0)) kept = false;
    if (!kept) ::unlink(name.constData());
    const QString message = why.arg(kept ? target : QStringLiteral("no file (it could not be written)"));
    QMetaObject::invokeMethod(
        this, [this, message] { emit problem(message); }, Qt::QueuedConnection);
    return kept;
}

bool ChangeJournal::rewriteJournal(const QList<QJsonObject> &records, qsizetype held, bool quietly) {
    if (records.isEmpty()) {
        place_.exists = true;  // whatever is there goes
        clear();
        return true;
    }
    QList<QJsonObject> lines = records;
    const std::optional<QString> file = stampText(knownStamp_());
    if (held > 0 && file) lines.append(markRecord(*file, held));
    QString problem;
    if (!place_.journal.rewrite(lines, &problem)) {
        if (!quietly)
            qCWarning(lcJournal).noquote()
                << "Could not write" << printable(place_.journal.path()) << "anew:" << printable(problem);
        return false;
    }
    place_.exists = true;
    place_.lines = lines.size();
    place_.records = records.size();
    place_.marked = held > 0 && file ? held : 0;
    place_.markedFile = held > 0 ? file : std::nullopt;
    return true;
}

}  // namespace tessa::platform
