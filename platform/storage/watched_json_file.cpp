#include "platform/storage/watched_json_file.h"

#include "platform/storage/private_folder.h"
#include "platform/storage/stored_data_text.h"
#include "platform/text/printable.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtDebug>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tessa::platform {
namespace {

using namespace std::chrono_literals;

// Several events arrive for one rewrite (temporary file, rename, attributes).
constexpr auto kDebounce = 50ms;
// A file that does not parse is taken for corrupt only once it has stayed
// unchanged for this many looks this far apart: a sync tool that rewrites in
// place may pause between its writes.
constexpr auto kRetryInterval = 200ms;
constexpr int kMaxRetries = 10;
// A text cut short is a writer between two writes: seen to pause 15 s, and
// one that closes the file between them leaves nothing else to go by.
constexpr auto kUnfinishedSettle = 30s;
// Writes wait while the file does not read: not longer than this.
constexpr auto kUnreadableBound = 60s;
// A writer that still held the file open when it was set aside finishes it
// there within this, or not at all.
constexpr auto kSetAsideWatch = 5min;
// How often a file is looked at while the application waits to quit.
constexpr auto kQuitLook = 50ms;

}  // namespace

WatchedJsonFile::Stamp WatchedJsonFile::stampFrom(const struct stat &info) {
    return {true, qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            quint64(info.st_ino)};
}

bool WatchedJsonFile::ensureFolderOf(const QString &path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir()) return true;
    // Only folders created here are made private; existing ones are not ours.
    QStringList missing;
    for (QString dir = folder; !QFileInfo::exists(dir);) {
        missing.prepend(dir);
        const QString parent = QFileInfo(dir).absolutePath();
        if (parent == dir) break;
        dir = parent;
    }
    if (!QDir().mkpath(folder)) return false;
    for (const QString &dir : missing)
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

namespace {

// The length a digest (see digestOf) was taken of.
qsizetype sizeOfDigest(const QByteArray &digest) {
    return digest.size() >= qsizetype(sizeof(quint64)) ? qsizetype(qFromUnaligned<quint64>(digest.constData())) : -1;
}

}  // namespace

// Two 64-bit hashes with different seeds and the length: a change of the
// file that keeps all three is not to be expected.
QByteArray WatchedJsonFile::digestOf(QByteArrayView bytes) {
    QByteArray digest;
    const quint64 parts[] = {quint64(bytes.size()), quint64(qHash(bytes, size_t(0x9e3779b97f4a7c15ULL))),
                             quint64(qHash(bytes, size_t(0x5851f42d4c957f2dULL)))};
    digest.append(reinterpret_cast<const char *>(parts), sizeof parts);
    return digest;
}

bool WatchedJsonFile::unchanged(const Stamp &now, const Stamp &known) {
    constexpr qint64 kTrustStampFrom = 256 * 1024;
    return known.exists && now == known && now.size >= kTrustStampFrom;
}

WatchedJsonFile::Stamp WatchedJsonFile::stampOf(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
    return stampFrom(info);
}

WatchedJsonFile::WatchedJsonFile(const QString &path, Validator isValid, QObject *parent, tessa::Clock &clock)
    : QObject(parent), path_(QFileInfo(path).absoluteFilePath()), isValid_(std::move(isValid)), clock_(clock) {
    setAsideLook_.setSingleShot(true);
    connect(&setAsideLook_, &QTimer::timeout, this, &WatchedJsonFile::lookAtSetAside);
    connect(&setAsideWatcher_, &QFileSystemWatcher::fileChanged, this, [this] { setAsideLook_.start(kDebounce); });
    debounce_.setSingleShot(true);
    connect(&debounce_, &QTimer::timeout, this, [this] { check(Patience::RetryLater); });
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &WatchedJsonFile::onWatcherEvent);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &WatchedJsonFile::onWatcherEvent);
}

WatchedJsonFile::~WatchedJsonFile() { tidying_.wait(); }

QJsonObject WatchedJsonFile::load() {
    watch();
    return adopt(read(path_, isValid_));
}

WatchedJsonFile::Reading WatchedJsonFile::read(const QString &path, const Validator &isValid,
                                               const TextReader &readText) {
    Reading reading;
    if (!resolveLinks(path, &reading.problem)) {
        reading.state = Reading::State::refused;
        return reading;
    }
    reading.stamp = stampOf(path);
    if (!reading.stamp.exists) return reading;
    reading.state = Reading::State::unreadable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reading.problem = file.errorString();
        return reading;
    }
    QByteArray bytes = file.readAll();
    // Taken first: the owner's reader may take the bytes over.
    QByteArray digest = digestOf(bytes);
    if (readText && readText(bytes)) {
        reading.state = Reading::State::readable;
        reading.digest = std::move(digest);
        return reading;
    }
    if (auto parsed = parse(bytes, isValid)) {
        reading.state = Reading::State::readable;
        reading.contents = std::move(*parsed);
        reading.digest = std::move(digest);
    } else {
        reading.problem = QStringLiteral("not a readable JSON object");
    }
    return reading;
}

void WatchedJsonFile::watch() {
    loading_ = true;
    if (!ensureFolder()) report(QStringLiteral("Could not create the folder of %1").arg(path_));
    rewatch();
    loading_ = false;
}

QJsonObject WatchedJsonFile::adopt(Reading reading) {
    loading_ = true;
    // Not read again when it is the same large file: the read would find
    // the same, at the cost of a parse here.
    if (reading.state == Reading::State::unreadable && !unchanged(stampOf(path_), reading.stamp))
        reading = read(path_, isValid_);
    switch (reading.state) {
    case Reading::State::missing: break;
    case Reading::State::readable:
        ++knownChanges_;
        lastDigest_ = reading.digest;
        lastStamp_ = reading.stamp;
        break;
    case Reading::State::unreadable:
        if (const std::optional<QString> copy = quarantine(reading.problem)) watchSetAside(*copy, reading.stamp);
        break;
    case Reading::State::refused:
        // Not read, not moved; a write refuses it too.
        report(QStringLiteral("%1 is not read: %2").arg(path_, reading.problem));
        break;
    }
    rewatch();
    loading_ = false;
    return std::move(reading.contents);
}

bool WatchedJsonFile::refresh() { return check(Patience::Now); }

bool WatchedJsonFile::settleNow(QDeadlineTimer settling, Unsettled unsettled) {
    while (!check(Patience::Now, true)) {
        if (settling.hasExpired()) {
            if (unsettled == Unsettled::keep) return false;
            // As the looks from the timer would have found it by now.
            debounce_.stop();
            const Stamp judged = unreadableStamp_;
            forgetUnreadable();
            if (const std::optional<QString> copy = quarantine(QStringLiteral("not a readable JSON object")))
                watchSetAside(*copy, judged);
            return !blocked_;
        }
        QThread::msleep(kQuitLook.count());
    }
    return !blocked_ || !QFileInfo::exists(path_);
}

WatchedJsonFile::Look WatchedJsonFile::look(const QString &path, const Validator &isValid,
                                            const std::optional<QByteArray> &knownDigest, const Stamp &knownStamp,
                                            const std::optional<Stamp> &judged,
                                            const std::function<void()> &beforeReading, bool members,
                                            const KeptAsText &keptAsText) {
    Look look;
    look.stamp = stampOf(path);
    if (!look.stamp.exists) return look;
    // The cheap check first: our own last write or read, untouched since.
    if (knownDigest && unchanged(look.stamp, knownStamp)) {
        look.known = true;
        return look;
    }
    // A large file that did not read, untouched since: read once is enough.
    if (judged && unchanged(look.stamp, *judged)) {
        look.asJudged = true;
        return look;
    }
    if (beforeReading) beforeReading();
    QByteArray bytes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        look.problem = file.errorString();
    } else {
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) look.problem = file.errorString();
    }
    if (!look.problem.isEmpty()) return look;
    // Of another size, no digest is needed to tell: a large file's costs
    // as much as reading it.
    // Each taken once at most, and before a reader may take the bytes over.
    std::optional<QByteArray> digest;
    if (knownDigest && bytes.size() == sizeOfDigest(*knownDigest)) {
        digest = digestOf(bytes);
        if (*digest == *knownDigest) {
            look.known = true;
            return look;
        }
    }
    if (members) {
        if (!digest) digest = digestOf(bytes);
        look.members = readStoredDataText(bytes, keptAsText);
        if (look.members) {
            look.digest = std::move(*digest);
            return look;
        }
    }
    look.parsed = parse(bytes, isValid);
    if (look.parsed)
        look.digest = digest ? std::move(*digest) : digestOf(bytes);
    else
        look.unfinished = endsBeforeItsObject(bytes);
    return look;
}

bool WatchedJsonFile::check(Patience patience, bool here) {
    if (beforeCheck_ && !beforeCheck_()) return true;
    // A link not to be followed is not read; the next write says so.
    if (!resolveLinks(path_, nullptr)) return true;
    if (looksOffThread_ && !here) {
        lookOffThread(patience);
        return true;
    }
    Look found = look(path_, isValid_, lastDigest_, lastStamp_,
                      unreadableSince_ ? std::optional(unreadableStamp_) : std::nullopt, beforeLook_, readsMembers_,
                      keptAsText_);
    return judge(found, patience);
}

void WatchedJsonFile::lookOffThread(Patience patience) {
    if (looking_.isRunning()) {
        // Once this one is in: the file may have changed again since it was read.
        if (lookAgain_ != Patience::Now) lookAgain_ = patience;
        return;
    }
    const quint64 known = knownChanges_;
    looking_.start(
        this,
        [path = path_, isValid = isValid_, digest = lastDigest_, stamp = lastStamp_,
         judged = unreadableSince_ ? std::optional(unreadableStamp_) : std::nullopt, hook = beforeLook_,
         members = readsMembers_,
         keptAsText = keptAsText_] { return look(path, isValid, digest, stamp, judged, hook, members, keptAsText); },
        [this, known, patience](Look found) {
            const std::optional<Patience> again = std::exchange(lookAgain_, std::nullopt);
            // Written or read here meanwhile: looked at again on top of that.
            // A write under way looks at the file itself, and once more after.
            if (known != knownChanges_) {
                check(again.value_or(patience));
            } else if (!beforeCheck_ || beforeCheck_()) {
                judge(found, patience);
                if (again) check(*again);
            }
            // A large file's tree is let go of there too, where an owner
            // that takes it in keeps none of it.
            if (found.reads())
                QThreadPool::globalInstance()->start(
                    [parsed = std::move(found.parsed), members = std::move(found.members)] {});
        });
}

bool WatchedJsonFile::judge(Look &look, Patience patience) {
    const Stamp &stamp = look.stamp;
    if (!stamp.exists) {
        // Nothing there to overwrite any more.
        blocked_ = false;
        forgetUnreadable();
        return true;
    }
    if (look.known) {
        lastStamp_ = stamp;
        forgetUnreadable();
        return true;
    }
    const QString problem = look.asJudged ? unreadableProblem_ : look.problem;
    if (!look.reads()) {
        // Already judged: saves are refused and say so.
        if (blocked_) return true;
        const tessa::Clock::TimePoint now = clock_.now();
        if (!unreadableSince_) unreadableSince_ = now;
        if (stamp != unreadableStamp_) {
            unreadableStamp_ = stamp;
            unreadableStampSince_ = now;
            unreadableProblem_ = problem;
            unfinished_ = problem.isEmpty() && look.unfinished;
            retries_ = 0;
        }
        if (patience == Patience::Now) {
            // A write waits; the looks go on from the timer.
            if (!debounce_.isActive()) debounce_.start(kRetryInterval);
            return false;
        }
        const bool settled = retries_ >= kMaxRetries &&
                             (!unfinished_ || now - unreadableStampSince_ >= unfinishedSettleTime());
        if (!settled && now - *unreadableSince_ < unreadableBound()) {
            retries_ = std::min(retries_ + 1, kMaxRetries);
            debounce_.start(kRetryInterval);
            return false;
        }
        // Read on a worker: one that came since is looked at before any is moved aside.
        if (looksOffThread_ && stampOf(path_) != stamp) {
            debounce_.start(kDebounce);
            return false;
        }
        forgetUnreadable();
        const std::optional<QString> copy =
            quarantine(problem.isEmpty() ? QStringLiteral("not a readable JSON object") : problem);
        if (!blocked_) emit movedAside();
        if (copy) watchSetAside(*copy, stamp);
        return true;
    }
    forgetUnreadable();
    blocked_ = false;
    lastDigest_ = look.digest;
    lastStamp_ = stamp;
    if (look.members)
        emit changedOutsideMembers(*look.members);
    else
        emit changedOutside(*look.parsed);
    return true;
}

void WatchedJsonFile::forgetUnreadable() {
    retries_ = 0;
    unreadableStamp_ = {};
    unreadableSince_.reset();
    unreadableProblem_.clear();
    unfinished_ = false;
}

std::chrono::milliseconds WatchedJsonFile::settleTime() { return kRetryInterval * kMaxRetries; }

std::chrono::milliseconds WatchedJsonFile::unfinishedSettleTime() { return kUnfinishedSettle; }

std::chrono::milliseconds WatchedJsonFile::unreadableBound() { return kUnreadableBound; }

std::chrono::milliseconds WatchedJsonFile::setAsideWatchTime() { return kSetAsideWatch; }

std::optional<QString> WatchedJsonFile::resolveLinks(const QString &path, QString *problem) {
    // A file that is a link to one elsewhere is written there; the link
    // stays. A link is followed only where no one else could have put it,
    // nor put another file where it leads.
    QString real = path;
    int hops = 0;
    for (; hops < 40 && QFileInfo(real).isSymLink(); ++hops) {
        if (const std::optional<QString> why = unsafeLinkFolder(real)) {
            if (problem)
                *problem = QStringLiteral(
                               "it is a link in %1, and %2: the link is not followed and the file it "
                               "leads to is left alone")
                               .arg(QFileInfo(real).absolutePath(), *why);
            return std::nullopt;
        }
        real = QFileInfo(real).symLinkTarget();
    }
    if (hops == 0) return real;
    std::optional<QString> why = unsafeLinkFolder(real);
    // Only to a file inside the file's own folder: a link elsewhere (one a
    // sync tool brought, say) would have the writes go where the user never
    // meant the data to be.
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    const QString realFolder = QFileInfo(QFileInfo(real).absolutePath()).canonicalFilePath();
    if (!why && (folder.isEmpty() || realFolder.isEmpty() ||
                 (realFolder != folder && !realFolder.startsWith(folder + QLatin1Char('/')))))
        why = QStringLiteral("it lies outside %1, the folder of %2")
                  .arg(folder.isEmpty() ? QFileInfo(path).absolutePath() : folder, QFileInfo(path).fileName());
    struct stat info {};
    if (!why && ::lstat(QFile::encodeName(real).constData(), &info) == 0 && info.st_uid != ::geteuid())
        why = QStringLiteral("it belongs to another user (%1)").arg(userNameOf(info.st_uid));
    if (why) {
        if (problem)
            *problem = QStringLiteral(
                           "it is a link to %1, and %2: the link is not followed and the file it leads "
                           "to is left alone")
                           .arg(real, *why);
        return std::nullopt;
    }
    return real;
}

std::optional<QString> WatchedJsonFile::unsafeLinkFolder(const QString &link) {
    // The folder as it really is: a link to a folder is judged where it leads.
    const QString folder = QFileInfo(QFileInfo(link).absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) return QStringLiteral("that folder cannot be looked at");
    // By the journals' rule: a link another user could have put there is not followed.
    const QList<FolderFault> faults = folderFaults(folder);
    if (faults.isEmpty()) return std::nullopt;
    return folderProblem(faults);
}

void WatchedJsonFile::noteWritten(const Stamp &stamp, const QByteArray &digest) {
    ++knownChanges_;
    lastDigest_ = digest;
    lastStamp_ = stamp;
    blocked_ = false;
    rewatch();
}

void WatchedJsonFile::noteRead(const Stamp &stamp, const QByteArray &digest) {
    ++knownChanges_;
    lastDigest_ = digest;
    lastStamp_ = stamp;
}

void WatchedJsonFile::onWatcherEvent() {
    rewatch();
    debounce_.start(kDebounce);
}

void WatchedJsonFile::rewatch() {
    const QString folder = QFileInfo(path_).absolutePath();
    if (!watcher_.directories().contains(folder) && QFileInfo(folder).isDir()) watcher_.addPath(folder);
    // A rename over the file leaves the old watch on the old inode.
    if (watcher_.files().contains(path_)) watcher_.removePath(path_);
    if (QFileInfo::exists(path_)) watcher_.addPath(path_);
}

bool WatchedJsonFile::ensureFolder() { return ensureFolderOf(path_); }

std::optional<QString> WatchedJsonFile::quarantine(const QString &reason) {
    const QString base = path_ + QStringLiteral(".corrupt-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // After the newest of this second, even where older ones were removed:
    // the names tell which copy is the newest.
    int last = 0;
    const QDir folder(QFileInfo(base).absolutePath());
    const QString name = QFileInfo(base).fileName();
    for (const QString &taken :
         folder.entryList({name + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden | QDir::System)) {
        bool number = false;
        const int n = taken == name                               ? 1
                      : taken.startsWith(name + QLatin1Char('-')) ? taken.mid(name.size() + 1).toInt(&number)
                                                                  : 0;
        if (taken == name || number) last = std::max(last, n);
    }
    const QString target = last == 0 ? base : base + QLatin1Char('-') + QString::number(last + 1);
    ++knownChanges_;
    lastDigest_.reset();
    lastStamp_ = {};
    // Plain rename(2): QFile::rename would fall back to copy-and-delete.
    const int result = std::rename(QFile::encodeName(path_).constData(), QFile::encodeName(target).constData());
    const int renameError = errno;
    if (result == 0) {
        blocked_ = false;
        const QString told =
            QStringLiteral("%1 could not be read (%2); it was moved aside to %3").arg(path_, reason, target);
        if (!salvaging_) {
            report(told);
            return target;
        }
        // Not from inside a caller's read or write; told once what still
        // reads of it is known.
        QMetaObject::invokeMethod(
            this, [this, target, told] { emit setAsideToSalvage(target, told); }, Qt::QueuedConnection);
        return target;
    }
    blocked_ = true;
    report(QStringLiteral("%1 could not be read (%2) nor moved aside (%3); it is left as it is and "
                          "nothing will be saved over it")
               .arg(path_, reason, QString::fromLocal8Bit(std::strerror(renameError))));
    return std::nullopt;
}

bool WatchedJsonFile::takeInKeptAside(const QString &copy, std::optional<QJsonObject> contents) {
    // One that does not read stays where it is, and the write says so.
    if (!salvaging_ || !contents) return false;
    QMetaObject::invokeMethod(
        this, [this, contents = std::move(*contents)] { emit keptAsideReadable(contents); }, Qt::QueuedConnection);
    if (!QFile::remove(copy)) qWarning().noquote() << "Could not remove" << printable(copy);
    return true;
}

void WatchedJsonFile::watchSetAside(const QString &copy, const Stamp &judged) {
    // Only an owner that takes the contents in is told of them.
    if (isSignalConnected(QMetaMethod::fromSignal(&WatchedJsonFile::setAsideReadable))) {
        // A burst of bad files: the oldest look ends first.
        while (setAside_.size() >= kMaxSetAside) stopWatching(setAside_.first().path);
        // Looked at once now: its writer may have finished it right before
        // the rename. Not read again when it is as it was found unreadable
        // (a rename keeps the stamp): a large one costs as much to read.
        SetAside watched{copy, judged, 0};
        watched.endCall = clock_.callAfter(setAsideWatchTime(), this, [this, copy] {
            for (SetAside &entry : setAside_)
                if (entry.path == copy) entry.endCall = 0;
            stopWatching(copy);
            tidySetAside();
        });
        setAside_.append(watched);
        setAsideWatcher_.addPath(copy);
        setAsideLook_.start(kDebounce);
    }
    tidySetAside();
}

void WatchedJsonFile::stopWatching(const QString &copy) {
    for (qsizetype i = 0; i < setAside_.size(); ++i) {
        if (setAside_.at(i).path != copy) continue;
        if (setAside_.at(i).endCall) clock_.cancel(setAside_.at(i).endCall);
        setAside_.removeAt(i);
        break;
    }
    setAsideWatcher_.removePath(copy);
}

void WatchedJsonFile::lookAtSetAside() {
    if (lookingAside_.isRunning()) {
        lookAsideAgain_ = true;
        return;
    }
    QStringList changed;
    for (const SetAside &watched : QList<SetAside>(setAside_)) {
        const Stamp stamp = stampOf(watched.path);
        if (!stamp.exists) {
            stopWatching(watched.path);
            continue;
        }
        if (stamp == watched.stamp) continue;
        for (SetAside &entry : setAside_)
            if (entry.path == watched.path) entry.stamp = stamp;
        changed << watched.path;
    }
    if (changed.isEmpty()) return;
    lookingAside_.start(
        this,
        [changed, isValid = isValid_, hook = beforeLook_] {
            QList<std::pair<QString, Reading>> found;
            for (const QString &copy : changed) {
                if (hook) hook();
                found.append({copy, read(copy, isValid)});
            }
            return found;
        },
        [this](QList<std::pair<QString, Reading>> found) {
            for (const auto &[copy, reading] : std::as_const(found)) {
                // One no longer looked at (tidied, or its time is up) is left.
                if (reading.state != Reading::State::readable ||
                    std::none_of(setAside_.cbegin(), setAside_.cend(),
                                 [&copy](const SetAside &entry) { return entry.path == copy; }))
                    continue;
                stopWatching(copy);
                report(QStringLiteral("%1, moved aside from %2 as it did not read, reads now (its writer finished it "
                                      "there): what it holds is taken in")
                           .arg(copy, path_));
                emit setAsideReadable(reading.contents);
            }
            // A large copy's tree is let go of there too.
            QThreadPool::globalInstance()->start([found = std::move(found)] {});
            if (std::exchange(lookAsideAgain_, false)) lookAtSetAside();
        });
}

namespace {

// Whether two files hold the same bytes, read a piece at a time.
bool sameBytes(const QString &a, const QString &b) {
    QFile first(a), second(b);
    if (first.size() != second.size()) return false;
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly)) return false;
    constexpr qint64 kPiece = 64 * 1024;
    while (!first.atEnd()) {
        if (first.read(kPiece) != second.read(kPiece)) return false;
    }
    return second.atEnd();
}

}  // namespace

QStringList WatchedJsonFile::setAsideCopies(const QString &path) {
    const QFileInfo info(path);
    // As quarantine() names them; a copy of the user's is named otherwise.
    static const QRegularExpression suffix(QStringLiteral("^\\.corrupt-(\\d{8}T\\d{6}Z)(?:-([1-9]\\d{0,8}))?$"));
    struct Found {
        QString path, time;
        int n = 1;
    };
    QList<Found> found;
    const QDir folder(info.absolutePath());
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if (!name.startsWith(info.fileName())) continue;
        const QRegularExpressionMatch match = suffix.match(QStringView(name).mid(info.fileName().size()));
        if (!match.hasMatch()) continue;
        found.append(
            {folder.filePath(name), match.captured(1), match.captured(2).isEmpty() ? 1 : match.captured(2).toInt()});
    }
    std::sort(found.begin(), found.end(),
              [](const Found &a, const Found &b) { return std::tie(a.time, a.n) < std::tie(b.time, b.n); });
    QStringList paths;
    for (const Found &copy : std::as_const(found)) paths << copy.path;
    return paths;
}

namespace {

// Of `copies` (oldest first), removes those whose bytes a newer one holds
// too, then the oldest beyond `most` but for those in `watched`; gives the
// ones removed.
QStringList tidied(const QStringList &copies, const QStringList &watched, qsizetype most) {
    // The newest of each content stays, looked at or not: a bad file that
    // comes back again and again is kept once, and a writer that may still
    // finish it finishes the newest.
    QStringList kept, removed;
    for (auto copy = copies.crbegin(); copy != copies.crend(); ++copy) {
        if (std::any_of(kept.cbegin(), kept.cend(), [&](const QString &newer) { return sameBytes(newer, *copy); })) {
            if (QFile::remove(*copy)) removed << *copy;
            continue;
        }
        kept.prepend(*copy);
    }
    // Then the newest few; those looked at are the newest.
    for (qsizetype excess = kept.size() - most, i = 0; excess > 0 && i < kept.size(); ++i) {
        if (watched.contains(kept.at(i))) continue;
        if (QFile::remove(kept.at(i))) removed << kept.at(i);
        --excess;
    }
    return removed;
}

}  // namespace

void WatchedJsonFile::tidySetAside() {
    if (tidying_.isRunning()) {
        tidyAgain_ = true;
        return;
    }
    // Listed here: a copy set aside while the worker compares is left to the
    // next tidy.
    QStringList watched;
    for (const SetAside &entry : std::as_const(setAside_)) watched << entry.path;
    tidying_.start(
        this, [copies = setAsideCopies(path_), watched] { return tidied(copies, watched, kMaxSetAside); },
        [this](const QStringList &removed) {
            for (const QString &copy : removed) stopWatching(copy);
            if (std::exchange(tidyAgain_, false)) tidySetAside();
        });
}

void WatchedJsonFile::report(const QString &message) {
    qWarning().noquote() << printable(message);
    if (loading_)
        QMetaObject::invokeMethod(
            this, [this, message] { emit storageError(message); }, Qt::QueuedConnection);
    else
        emit storageError(message);
}

std::optional<QJsonObject> WatchedJsonFile::parse(const QByteArray &bytes, const Validator &isValid) {
    // The parse keeps one value of a key written twice (a merge of two
    // copies' text makes such files); the others would be written over.
    // Looked for first: the walk costs far less than the parse, and such a
    // file may hold a key a million times.
    if (repeatedKey(bytes)) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    QJsonObject object = doc.object();
    if (isValid && !isValid(object)) return std::nullopt;
    return object;
}

}  // namespace tessa::platform
