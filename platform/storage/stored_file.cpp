#include "platform/storage/stored_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

namespace tessa::platform {
namespace {

Q_LOGGING_CATEGORY(lcStoredFile, "tessaline.stored-file", QtInfoMsg)

// Copies are ".tessaline-write-<pid>-XXXXXX" beside the file they replace:
// a name of the app's own, that fits beside a file of any name.
constexpr char kCopyPrefix[] = ".tessaline-write-";

// A journal longer than this many lines beyond twice what is kept of it is
// written anew with only that.
constexpr qsizetype kJournalSlack = 64;

// A mark, appended after a write: the journal's first `records` records
// are in the file, whose size, modification time and inode were then
// `file` (another file renamed in, or the file rewritten, has others). It
// has the form of a store's update that made nothing, which a reader that
// does not know marks passes over.
const QLatin1String kMarkValue("value");
const QLatin1String kMarkBase("base");
const QLatin1String kMarkFile("file");
const QLatin1String kMarkRecords("records");

std::optional<QString> stampText(const WatchedJsonFile::Stamp &stamp) {
    if (!stamp.exists) return std::nullopt;
    return QStringLiteral("%1:%2:%3").arg(stamp.size).arg(stamp.modifiedNs).arg(stamp.inode);
}

QJsonObject markRecord(const QString &file, qsizetype records) {
    return {{QString(), QJsonObject{{kMarkValue, QJsonValue(QJsonValue::Null)},
                                    {kMarkBase, QJsonValue(QJsonValue::Null)},
                                    {kMarkFile, file},
                                    {kMarkRecords, qint64(records)}}}};
}

struct Mark {
    QString file;
    qsizetype records;
};

std::optional<Mark> markIn(const QJsonObject &record) {
    if (record.size() != 1) return std::nullopt;
    const QJsonObject entry = record.value(QString()).toObject();
    const QJsonValue file = entry.value(kMarkFile);
    if (!file.isString() || !entry.value(kMarkRecords).isDouble()) return std::nullopt;
    return Mark{file.toString(), qsizetype(entry.value(kMarkRecords).toDouble())};
}

QString timestamped(const QString &base) {
    const QString name = base + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString free = name;
    for (int n = 2; QFileInfo::exists(free); ++n) free = name + QLatin1Char('-') + QString::number(n);
    return free;
}

}  // namespace

StoredFile::StoredFile(const QString &path, WatchedJsonFile::Validator isValid, Owner owner, Clock &clock,
                       QObject *parent)
    : QObject(parent),
      file_(new WatchedJsonFile(path, std::move(isValid), this)),
      owner_(std::move(owner)),
      journal_(journalPathFor(file_->path())) {
    if (owner_.retry) retry_.emplace(clock, this, owner_.retry);
    connect(file_, &WatchedJsonFile::storageError, this, &StoredFile::storageError);
    if (owner_.writeNow && QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &StoredFile::flushAtQuit);
}

StoredFile::~StoredFile() {
    // The owner waited for its writes; one left is not finished any more.
    if (job_) job_->waitForFinished();
}

QString StoredFile::journalPathFor(const QString &filePath) { return filePath + QLatin1String(".tessaline-pending"); }

QJsonObject StoredFile::load() {
    removeStrayCopies();
    return file_->load();
}

void StoredFile::watch() {
    removeStrayCopies();
    file_->watch();
}

bool StoredFile::refresh() {
    if (file_->refresh()) return true;
    unreadable_ = true;
    problem_ = QStringLiteral("not a readable JSON object");
    return false;
}

bool StoredFile::refuses() {
    if (!file_->isBlocked() || !QFileInfo::exists(path())) return false;
    report(QStringLiteral("Not saving %1: it holds unreadable data that could not be moved aside").arg(path()));
    return true;
}

bool StoredFile::save(const QByteArray &text) {
    if (file_->isBlocked() && QFileInfo::exists(path())) {
        tell(QStringLiteral("it holds unreadable data that could not be moved aside"),
             QStringLiteral("Not saving %1: %2"));
        return false;
    }
    const Written written = write(path(), text);
    if (written.outcome != Written::Outcome::written) {
        failed(written.problem);
        return false;
    }
    file_->noteWritten(written.stamp, written.digest);
    succeeded();
    return true;
}

void StoredFile::failed(const QString &problem) { tell(problem, QStringLiteral("Could not save %1: %2")); }

void StoredFile::tell(const QString &problem, const QString &message) {
    problem_ = problem;
    unreadable_ = false;
    // The first failure since the last success is for the user.
    if (!retry_ || retry_->failed())
        report(message.arg(path(), problem));
    else
        qCWarning(lcStoredFile).noquote() << message.arg(path(), problem) << "(again)";
}

void StoredFile::foundUnreadable(const QString &problem) {
    problem_ = problem;
    unreadable_ = true;
    // Another writer may be at it: looked at until it parses or is moved
    // aside, and written then.
    file_->refresh();
}

void StoredFile::succeeded() {
    problem_.clear();
    unreadable_ = false;
    if (retry_) retry_->succeeded();
}

void StoredFile::report(const QString &message) { file_->reportProblem(message); }

void StoredFile::startWrite(std::function<Finish()> work, bool here) {
    Q_ASSERT(!job_);
    if (here || quitting_) {
        work()(false);
        return;
    }
    // The worker holds only the work and the promise.
    auto promise = std::make_shared<QPromise<Finish>>();
    job_ = new QFutureWatcher<Finish>(this);
    connect(job_, &QFutureWatcherBase::finished, this, [this] { awaitWrite(true); });
    job_->setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        promise->start();
        promise->addResult(work());
        promise->finish();
    });
}

void StoredFile::awaitWrite(bool startNext) {
    if (!job_) return;
    QFutureWatcher<Finish> *watcher = std::exchange(job_, nullptr);
    watcher->disconnect(this);
    watcher->waitForFinished();
    const Finish finish = watcher->future().takeResult();
    watcher->deleteLater();
    finish(startNext);
}

void StoredFile::flushAtQuit() {
    if (!owner_.writeNow) return;
    // From here on every write runs on this thread.
    quitting_ = true;
    if (keptAtQuit_) return;
    // A file that does not parse may be another program's rewrite in
    // place: given as long as a write would give it, then kept as it is or
    // moved aside, as the owner says.
    const std::optional<QJsonObject> before = owner_.pending();
    bool movedAside = false;
    QDeadlineTimer settling(WatchedJsonFile::settleTime());
    for (;;) {
        unreadable_ = false;
        if (owner_.writeNow() || !unreadable_ || settling.hasExpired()) break;
        const bool existed = QFileInfo::exists(path());
        if (!file_->settleNow(settling, owner_.unsettledAtQuit)) break;
        movedAside = movedAside || (existed && !QFileInfo::exists(path()));
    }
    // A write started before the quit is over before it returns.
    while (job_) awaitWrite();
    if (const std::optional<QJsonObject> pending = owner_.pending()) {
        keepPending(*pending);
    } else if (movedAside && before) {
        // Written over a file moved aside: the other program may still
        // write where ours is now; the next start makes our changes again.
        QString problem;
        if (journal_.append(*before, &problem)) {
            journalExists_ = true;
            ++journalLines_;
            ++journalRecords_;
        }
    }
}

void StoredFile::keepPending(const QJsonObject &record) {
    // After what the journal holds already: the next start takes them in
    // that order.
    QString problem;
    if (!journal_.append(record, &problem)) {
        report(QStringLiteral("Could not save %1 before quitting (%2), nor keep the changes not saved yet in %3 (%4)")
                   .arg(path(), problem_, journal_.path(), problem));
        return;
    }
    journalExists_ = true;
    ++journalLines_;
    ++journalRecords_;
    keptAtQuit_ = true;
    report(QStringLiteral("Could not save %1 before quitting (%2); the changes not saved yet are kept in %3 and "
                          "merged at the next start")
               .arg(path(), problem_, journal_.path()));
}

void StoredFile::writeDown(const QJsonObject &record) {
    keptAtQuit_ = false;
    QString problem;
    if (journal_.append(record, &problem)) {
        journalExists_ = true;
        ++journalLines_;
        ++journalRecords_;
        journalFailing_ = false;
        return;
    }
    if (std::exchange(journalFailing_, true))
        qCWarning(lcStoredFile).noquote()
            << "Could not write a change down in" << journal_.path() << "again:" << problem;
    else
        report(QStringLiteral("Could not write a change down in %1 (%2); it is saved with %3 only")
                   .arg(journal_.path(), problem, path()));
}

void StoredFile::markWritten(qsizetype records) {
    keptAtQuit_ = false;
    const std::optional<QString> file = stampText(file_->knownStamp());
    if (!journalExists_ || !file || records < markedRecords_ || (records == markedRecords_ && file == markedFile_))
        return;
    journal_.appendUnsynced(markRecord(*file, records));
    ++journalLines_;
    markedRecords_ = records;
    markedFile_ = file;
}

void StoredFile::settleJournal(bool written, qsizetype kept, const std::function<QList<QJsonObject>()> &keptRecords) {
    if (!journalExists_) return;
    const bool allMarked = markedRecords_ == journalRecords_;
    if (kept == 0 && allMarked) return clearJournal();
    // Marked with the file as written here only.
    const std::optional<QString> file = stampText(file_->knownStamp());
    if (!written || !file || file != markedFile_ || !allMarked || journalLines_ <= 2 * kept + kJournalSlack ||
        !keptRecords)
        return;
    // All that is kept is in the file: written anew with that only.
    QList<QJsonObject> lines = keptRecords();
    if (lines.isEmpty()) return;
    const qsizetype records = lines.size();
    lines.append(markRecord(*file, records));
    QString problem;
    if (journal_.rewrite(lines, &problem)) {
        journalLines_ = lines.size();
        journalRecords_ = markedRecords_ = records;
    } else {
        qCWarning(lcStoredFile).noquote() << "Could not compact" << journal_.path() << ":" << problem;
    }
}

void StoredFile::clearJournal() {
    keptAtQuit_ = false;
    if (!journalExists_) return;
    journal_.remove();
    journalExists_ = false;
    journalLines_ = journalRecords_ = markedRecords_ = 0;
    markedFile_.reset();
}

StoredFile::Found StoredFile::openJournal(const std::function<bool(const QJsonObject &)> &isValid) {
    const Journal::Contents contents = Journal::read(journal_.path(), isValid);
    Found found;
    found.state = contents.state;
    found.problem = contents.problem;
    found.lines = contents.records.size();
    for (const QJsonObject &record : contents.records) {
        if (std::optional<Mark> mark = markIn(record)) {
            found.marked = mark->records;
            found.markedFile = mark->file;
        } else {
            found.records.append(record);
        }
    }
    found.asMarked = found.markedFile && stampText(file_->knownStamp()) == found.markedFile;
    return found;
}

void StoredFile::adoptJournal(const Found &found) {
    if (found.state != Journal::Contents::State::readable) return;
    journalExists_ = true;
    journalLines_ = found.lines;
    journalRecords_ = found.records.size();
    if (found.marked) {
        markedRecords_ = std::min(*found.marked, journalRecords_);
        markedFile_ = found.markedFile;
    }
}

void StoredFile::setJournalAside(const Found &found) {
    const QString pending = journal_.path();
    const QString target = timestamped(path() + QStringLiteral(".unmerged-"));
    const bool moved = std::rename(QFile::encodeName(pending).constData(), QFile::encodeName(target).constData()) == 0;
    const QString message =
        found.state == Journal::Contents::State::unreadable
            ? QStringLiteral("%1 could not be read (%2); it is kept in %3")
                  .arg(pending, found.problem, moved ? target : pending)
            : QStringLiteral(
                  "Changes kept at the last quit could not all be merged with %1, which changed since; "
                  "they are kept in %2")
                  .arg(path(), moved ? target : pending);
    // From the event loop, once the owner is listening.
    QMetaObject::invokeMethod(
        this, [this, message] { report(message); }, Qt::QueuedConnection);
}

StoredFile::Written StoredFile::write(const QString &path, const QByteArray &bytes) {
    return write(path, bytes, Replacing());
}

StoredFile::Written StoredFile::write(const QString &path, const QByteArray &bytes, const Replacing &replacing) {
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
    return result;
}

std::optional<QByteArray> StoredFile::writeCopy(const QString &real, const QByteArray &bytes, Written &result) {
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

bool StoredFile::isExpected(const QByteArray &name, const Replacing &replacing) {
    return !replacing.expected || WatchedJsonFile::stampOf(QFile::decodeName(name)) == *replacing.expected;
}

void StoredFile::exchange(const QByteArray &copy, const QByteArray &target, const Replacing &replacing,
                          Written &result) {
    int swapped = -1;
    if (replacing.refuseExchange)
        errno = EINVAL;
    else
        swapped = ::renameat2(AT_FDCWD, copy.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE);
    if (swapped == 0) {
        // `copy` names the file that was replaced.
        if (!isExpected(copy, replacing)) return putBack(copy, target, result);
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

void StoredFile::renameOver(const QByteArray &copy, const QByteArray &target, const Replacing &replacing,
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

void StoredFile::putBack(const QByteArray &copy, const QByteArray &target, Written &result) {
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

void StoredFile::removeCopy(const QByteArray &copy) { ::unlink(copy.constData()); }

void StoredFile::removeStrayCopies() {
    // Only one process of the app runs per user: a copy of another process
    // was left by a killed one. This process's own may be being written.
    // Copies are made beside the file a link leads to: looked for there too.
    static const QRegularExpression copyName(
        QStringLiteral("^%1([0-9]+)-[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(QLatin1String(kCopyPrefix))));
    QStringList folders{QFileInfo(path()).absolutePath()};
    if (const std::optional<QString> real = WatchedJsonFile::resolveLinks(path(), nullptr)) {
        const QString folder = QFileInfo(*real).absolutePath();
        if (!folders.contains(folder)) folders << folder;
    }
    const QString pattern = QLatin1String(kCopyPrefix) + QLatin1Char('*');
    for (const QString &folderPath : std::as_const(folders)) {
        const QDir folder(folderPath);
        for (const QFileInfo &entry : folder.entryInfoList({pattern}, QDir::Files | QDir::Hidden)) {
            const QRegularExpressionMatch match = copyName.match(entry.fileName());
            if (!match.hasMatch() || match.captured(1).toLongLong() == ::getpid()) continue;
            if (QFile::remove(entry.absoluteFilePath()))
                qInfo().noquote() << "Removed" << entry.absoluteFilePath() << "left by an interrupted save";
        }
    }
}

}  // namespace tessa::platform
