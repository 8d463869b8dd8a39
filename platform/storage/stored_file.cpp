#include "platform/storage/stored_file.h"
#include "platform/text/printable.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaMethod>

#include <utility>

namespace tessa::platform {
namespace {

Q_LOGGING_CATEGORY(lcStoredFile, "tessaline.stored-file", QtInfoMsg)

// A file that changes under every attempt is given up on for a while.
constexpr int kAttempts = 4;

}  // namespace

StoredFile::StoredFile(const QString &path, WatchedJsonFile::Validator isValid, ChangeJournal &journal, Owner owner,
                       Clock &clock, QObject *parent)
    : QObject(parent),
      file_(new WatchedJsonFile(path, std::move(isValid), this, clock)),
      owner_(std::move(owner)),
      journal_(journal) {
    if (owner_.retry) retry_.emplace(clock, this, owner_.retry);
    connect(file_, &WatchedJsonFile::storageError, this, &StoredFile::storageError);
    connect(file_, &WatchedJsonFile::changedOutside, this, [this](const QJsonObject &contents) {
        // The journal settles first: the file from outside wins over what it held long enough.
        journal_.outsideChange();
        emit changedOutside(contents);
    });
    connect(file_, &WatchedJsonFile::changedOutsideMembers, this, [this](const QList<StoredDataMember> &members) {
        journal_.outsideChange();
        emit changedOutsideMembers(members);
    });
    connect(file_, &WatchedJsonFile::movedAside, this, &StoredFile::movedAside);
    connect(file_, &WatchedJsonFile::setAsideToSalvage, this, &StoredFile::setAsideToSalvage);
    connect(file_, &WatchedJsonFile::keptAsideReadable, this, &StoredFile::keptAsideReadable);
    connect(&journal_, &ChangeJournal::problem, this, &StoredFile::report);
    if (owner_.writeNow && QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &StoredFile::flushAtQuit);
}

void StoredFile::connectNotify(const QMetaMethod &signal) {
    // Copies moved aside are looked at only for an owner that takes them in.
    if (signal != QMetaMethod::fromSignal(&StoredFile::setAsideReadable) || std::exchange(takesSetAside_, true)) return;
    connect(file_, &WatchedJsonFile::setAsideReadable, this, [this](const QJsonObject &contents) {
        journal_.outsideChange();
        emit setAsideReadable(contents);
    });
}

StoredFile::~StoredFile() {
    // The owner waited for its writes; one left is not finished any more.
    job_.wait();
}

QJsonObject StoredFile::load() {
    FileReplacement::removeStrayCopies(path());
    return file_->load();
}

void StoredFile::watch() {
    FileReplacement::removeStrayCopies(path());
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
    const Written written = FileReplacement::write(path(), text);
    if (written.outcome != Written::Outcome::written) {
        failed(written.problem);
        return false;
    }
    file_->noteWritten(written.stamp, written.digest);
    succeeded();
    return true;
}

void StoredFile::failed(const QString &problem, bool outrun) {
    tell(problem, QStringLiteral("Could not save %1: %2"), outrun);
}

void StoredFile::tell(const QString &problem, const QString &message, bool outrun) {
    problem_ = problem;
    unreadable_ = false;
    // The first failure since the last success is for the user; one where a
    // sync tool outran every attempt is no fault here, and the retry a
    // second later usually goes through: the user hears of it if that
    // fails too.
    const bool first = !retry_ || retry_->failed();
    if (first && outrun && retry_) {
        outrunUntold_ = true;
        qCInfo(lcStoredFile).noquote() << printable(message.arg(path(), problem)) << "(trying again)";
    } else if (first || std::exchange(outrunUntold_, false)) {
        report(message.arg(path(), problem));
    } else {
        qCWarning(lcStoredFile).noquote() << printable(message.arg(path(), problem)) << "(again)";
    }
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
    outrunUntold_ = false;
    if (retry_) retry_->succeeded();
}

void StoredFile::finishComposed(Done done) {
    if (done.outcome == Done::Outcome::written) {
        // No outside change: our own.
        file_->noteWritten(done.written.stamp, done.written.digest);
        succeeded();
        wentThrough_ = true;
    }
    if (done.takeIn) done.takeIn();
    switch (done.outcome) {
    case Done::Outcome::unreadable: return foundUnreadable(done.problem);
    case Done::Outcome::failed:
        // Another program's file that came between our replacement and its
        // undoing: taken in as one from outside, it is no fault here, and
        // the write is tried again as one a sync tool outran.
        if (!done.keptAside.isEmpty() && file_->takeInKeptAside(done.keptAside, std::move(done.keptAsideContents)))
            return failed(QStringLiteral("it kept changing while it was written"), true);
        return failed(done.problem, done.outrun);
    case Done::Outcome::written: break;
    }
    // A change that landed right after ours.
    file_->refresh();
}

// Paths go to the log and the bubble: a name cannot act on either.
void StoredFile::report(const QString &message) { file_->reportProblem(printable(message)); }

StoredFile::Done StoredFile::writeOnTop(const QString &path, const WatchedJsonFile::Stamp &known,
                                        const WatchedJsonFile::Validator &isValid, const Replacing &seams,
                                        const std::function<void()> &afterReading, const Compose &compose,
                                        const WatchedJsonFile::TextReader &readText) {
    Done done;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Read again only when the file is not the one last written or read
        // here: the newest contents are what the write goes on top of.
        WatchedJsonFile::Stamp expected = WatchedJsonFile::stampOf(path);
        std::optional<WatchedJsonFile::Reading> reading;
        if (expected.exists && !WatchedJsonFile::unchanged(expected, known)) {
            reading = WatchedJsonFile::read(path, isValid, readText);
            if (afterReading) afterReading();
            expected = reading->stamp;
            if (reading->state == WatchedJsonFile::Reading::State::refused) {
                done.problem = reading->problem;
                break;
            }
            if (reading->state == WatchedJsonFile::Reading::State::unreadable) {
                done.outcome = Done::Outcome::unreadable;
                done.problem = reading->problem;
                return done;
            }
        }
        const QByteArray text = compose(reading ? &*reading : nullptr);
        // Changed since it was read, even in the instant of the replacement:
        // composed again, from the start.
        Replacing replacing = seams;
        replacing.expected = expected;
        Written written = FileReplacement::write(path, text, replacing);
        if (written.outcome == Written::Outcome::abandoned) continue;
        if (written.outcome == Written::Outcome::failed) {
            done.keptAside = written.keptAside;
            // Read here: a large one would hold the owner's thread.
            if (!done.keptAside.isEmpty()) {
                QFile copy(done.keptAside);
                if (copy.open(QIODevice::ReadOnly))
                    done.keptAsideContents = WatchedJsonFile::parse(copy.readAll(), isValid);
            }
            done.problem =
                written.keptAside.isEmpty()
                    ? written.problem
                    : QStringLiteral("%1; what it held then is kept in %2").arg(written.problem, written.keptAside);
            break;
        }
        done.outcome = Done::Outcome::written;
        done.written = std::move(written);
        break;
    }
    if (done.outcome != Done::Outcome::written && done.problem.isEmpty()) {
        done.problem = QStringLiteral("it kept changing while it was written");
        done.outrun = true;
    }
    return done;
}

void StoredFile::startWrite(std::function<Finish()> work, bool here) {
    Q_ASSERT(!job_.isRunning());
    if (here || quitting_) {
        work()(false);
        emit writeEnded();
        return;
    }
    job_.start(this, std::move(work), [this](Finish finish) { finishWrite(finish, true); });
}

void StoredFile::awaitWrite(bool startNext) {
    if (job_.isRunning()) finishWrite(job_.take(), startNext);
}

void StoredFile::finishWrite(const Finish &finish, bool startNext) {
    wentThrough_ = false;
    finish(startNext);
    // A take-in waiting goes first; then what came meanwhile; a write that
    // failed waits for its retry, one blocked by a file that does not parse
    // for that file.
    if (startNext && !isWriting() && !startTakeIn(false) && wentThrough_) requestWrite();
    emit writeEnded();
}

void StoredFile::requestWrite() {
    if (isWriting() || startTakeIn(false)) return;
    if (held_ || retryPending()) return;
    startComposed(false);
}

void StoredFile::writeHere() {
    awaitWrite();
    while (startTakeIn(true)) {
    }
    startComposed(true);
}

void StoredFile::takeIn(std::function<std::function<Finish()>()> compose) {
    takeIns_.append(std::move(compose));
    if (!isWriting()) startTakeIn(false);
}

bool StoredFile::startTakeIn(bool here) {
    Q_ASSERT(!isWriting());
    while (!takeIns_.isEmpty()) {
        std::function<Finish()> work = takeIns_.takeFirst()();
        if (!work) continue;
        startWrite(
            [this, work = std::move(work)]() -> Finish {
                Finish finish = work();
                return [this, finish = std::move(finish)](bool startNext) {
                    finish(startNext);
                    // What came while it was taken in.
                    if (!quitting_) file_->refresh();
                };
            },
            here);
        return true;
    }
    return false;
}

void StoredFile::startComposed(bool here) {
    if ((held_ && !here) || isWriting() || !owner_.compose) return;
    std::function<Done()> work = owner_.compose();
    if (!work) return;
    // The worker runs only the owner's work; its outcome is taken up here.
    startWrite(
        [this, work = std::move(work)]() -> Finish {
            auto done = std::make_shared<Done>(work());
            return [this, done](bool) { finishComposed(std::move(*done)); };
        },
        here);
}

void StoredFile::flushAtQuit() {
    if (!owner_.writeNow) return;
    // From here on every write, and every look at the file, runs on this thread.
    quitting_ = true;
    file_->setLooksOffThread(false);
    if (journal_.keptAtQuit()) return;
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
    while (job_.isRunning()) awaitWrite();
    if (const std::optional<QJsonObject> pending = owner_.pending()) {
        keepPending(*pending);
    } else if (movedAside && before) {
        // Written over a file moved aside: the other program may still
        // write where ours is now; the next start makes our changes again.
        journal_.append(*before);
    }
}

void StoredFile::keepPending(const QJsonObject &record) {
    QString problem;
    if (!journal_.keepPending(record, &problem)) {
        report(QStringLiteral("Could not save %1 before quitting (%2), nor keep the changes not saved yet in %3 (%4)")
                   .arg(path(), problem_, journal_.path(), problem));
        return;
    }
    report(QStringLiteral("Could not save %1 before quitting (%2); the changes not saved yet are kept in %3 and "
                          "merged at the next start")
               .arg(path(), problem_, journal_.path()));
}

}  // namespace tessa::platform
