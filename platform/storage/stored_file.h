#pragma once

#include "platform/clock/clock.h"
#include "platform/storage/change_journal.h"
#include "platform/storage/file_replacement.h"
#include "platform/storage/save_retry.h"
#include "platform/storage/watched_json_file.h"
#include "platform/storage/worker_job.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace tessa::platform {

// How a file the app keeps (the cloud store, each settings suite) is
// written; its owner holds the contents and decides what they are.
//
// - A write replaces the file as FileReplacement does; the copies a killed
//   process left go when the file is opened.
// - A write that fails is tried again on the clock (after 1 s, then up to
//   every 30 s) and told once until one succeeds; the others are logged.
//   An owner without a retry is told of every failure.
// - A write may run on a worker thread (one at a time). Once the
//   application quits every write runs on this thread: its thread pool is
//   shut down then.
// - Changes the owner writes down go to its journal (ChangeJournal)
//   before they count as made; the start takes in the journals found.
// - The owner composes each write, merges a file from outside, makes its
//   changes again and says what is pending; this runs the rest: when a
//   write starts, is tried again or followed by the next, the attempts of
//   one write on top of a file others change too (writeOnTop), and the
//   journal at the quit.
// - When the application quits, what is pending is written. A file that
//   does not parse then (another program's rewrite in place) is waited for
//   as long as a write would wait for it; if it still does not parse (and
//   the owner keeps such a file), or the write fails, what is pending is
//   added to the journal and reported, and the next start merges it. Every write the quit started is over
//   before it returns. Owners that go before the application do the same
//   from their destructor, where nothing is handed to a worker.
//
// Use on the application's thread only.
class StoredFile : public QObject {
    Q_OBJECT
public:
    using Replacing = FileReplacement::Replacing;
    using Written = FileReplacement::Written;

    // How a write the owner composed went, and what of it the owner takes
    // in here: that runs first, once the file is noted as written when it
    // was; the failure, or a file that does not parse, is taken up after.
    struct Done {
        enum class Outcome { written, unreadable, failed } outcome = Outcome::failed;
        QString problem;      // unless written
        bool outrun = false;  // failed as another writer changed the file under every attempt
        Written written;      // when written
        // Another program's file that came during the write and could be
        // neither merged nor put back, kept there (see FileReplacement).
        QString keptAside;
        std::function<void()> takeIn;
        // What the copy kept aside holds, read on the worker; none when it
        // does not read.
        std::optional<QJsonObject> keptAsideContents{};
    };

    // What a write on top of the file writes, composed on what it was read
    // to hold: no reading when it is the file last written or read here.
    using Compose = std::function<QByteArray(const WatchedJsonFile::Reading *reading)>;
    // A write on top of what the file holds, for any thread, touching no
    // object: the file is read again when it is not `known`, the text
    // composed on it and written; when the file changed before the copy
    // replaced it, all that again, from the start, a few times at most.
    // Gives no takeIn. `readText`: the owner reads the file's text itself
    // where it can (see WatchedJsonFile::read).
    static Done writeOnTop(const QString &path, const WatchedJsonFile::Stamp &known,
                           const WatchedJsonFile::Validator &isValid, const Replacing &seams,
                           const std::function<void()> &afterReading, const Compose &compose,
                           const WatchedJsonFile::TextReader &readText = {});

    // What runs on this thread once a write made off it is over; told
    // whether it may start the next write.
    using Finish = std::function<void(bool startNext)>;

    // What the rules ask of the owner.
    struct Owner {
        // Writes what is pending on this thread, waiting for a write under
        // way first; true when nothing is left.
        std::function<bool()> writeNow;
        // What is still pending, as one journal record; none when nothing
        // is, empty when the journal holds all of it as written down.
        std::function<std::optional<QJsonObject>()> pending;
        // Runs when a failed write is due to be tried again (the store's asks
        // for its composed write); none: a failed write waits for the next
        // change, and each failure is told.
        std::function<void()> retry;
        // What the quit does with a file that never parses: keep it as it
        // is (what is pending goes to the journal), or move it aside and
        // write what is known, keeping what was pending in the journal too,
        // as the other program may still write its file where ours is.
        WatchedJsonFile::Unsettled unsettledAtQuit = WatchedJsonFile::Unsettled::keep;
        // For an owner whose writes run here, on a worker: takes what is
        // pending into a write and gives the work, which touches no object;
        // none when nothing is pending or the file refuses writes.
        std::function<std::function<Done()>()> compose{};
    };

    // `journal` is the owner's, where its changes go before they count as
    // made; it outlives this.
    StoredFile(const QString &path, WatchedJsonFile::Validator isValid, ChangeJournal &journal, Owner owner,
               Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~StoredFile() override;

    QString path() const { return file_->path(); }

    // Opening: the copies a killed write left go first.
    QJsonObject load();
    void watch();
    // Takes in a first reading made on a worker (see WatchedJsonFile::adopt).
    QJsonObject adopt(WatchedJsonFile::Reading reading) { return file_->adopt(std::move(reading)); }
    // Runs before the file is looked at for outside changes; false skips
    // the look (see WatchedJsonFile::setBeforeCheck).
    void setBeforeCheck(std::function<bool()> hook) { file_->setBeforeCheck(std::move(hook)); }
    // The owner reads what still reads of each copy just set aside itself
    // (see setAsideToSalvage()), and takes in another program's file a
    // write kept aside (see keptAsideReadable()).
    void setSalvaging(bool salvaging) { file_->setSalvaging(salvaging); }
    // Reads a file changed from outside on a worker (see
    // WatchedJsonFile::setLooksOffThread).
    void setLooksOffThread(bool offThread) { file_->setLooksOffThread(offThread); }
    // See WatchedJsonFile::setReadsMembers.
    void setReadsMembers(bool members, WatchedJsonFile::KeptAsText keptAsText = {}) {
        file_->setReadsMembers(members, std::move(keptAsText));
    }
    // Tests: see WatchedJsonFile::setBeforeLook.
    void setBeforeLook(std::function<void()> hook) { file_->setBeforeLook(std::move(hook)); }
    // Reports a problem as the file's own are reported.
    void reportProblem(const QString &message) { report(message); }
    // The file as last written or read here.
    WatchedJsonFile::Stamp knownStamp() const { return file_->knownStamp(); }
    QByteArray knownDigest() const { return file_->knownDigest().value_or(QByteArray()); }

    // Looks for outside changes before a write on this thread; false when
    // the file does not parse now and the write must wait for it.
    bool refresh();

    // Writes `text` on this thread; false when it failed (reported, and
    // retried when the owner retries).
    bool save(const QByteArray &text);
    // Whether saves are refused (an unreadable file that could not be moved
    // aside is there), which is reported.
    bool refuses();

    // The seams of the next writes (see Replacing), with `expected` unset.
    Replacing &seams() { return seams_; }

    // The owner's composed writes: a write of what is pending starts on a
    // worker unless one runs, a retry waits or writes are held (those take
    // it); each one that went through is followed by the next, of what
    // came meanwhile.
    void requestWrite();
    // Writes what is pending on this thread, after the write under way.
    void writeHere();
    // Holds the writes a request would start, while the owner's contents
    // are not whole yet; those asked for here still run.
    void holdWrites(bool held) { held_ = held; }
    bool isWriting() const { return job_.isRunning(); }
    // The owner's take-in of a file from outside, in the writes' slot: once
    // the write or take-in under way is over, and before any write asked
    // for since, `compose` gives the work (none: nothing to do), which
    // touches no object and runs on a worker (here once the application
    // quits, or in writeHere()); what it returns runs here, told whether it
    // may start a write. Take-ins run in the order asked for, held writes
    // or not; the file is looked at again after each.
    void takeIn(std::function<std::function<Finish()>()> compose);
    // Whether the application quits: nothing more goes to its pool.
    bool isQuitting() const { return quitting_; }

    // Whether a retry waits.
    bool retryPending() const { return retry_ && retry_->isPending(); }
    // Whether what waits to be written is only put off, not refused: writes
    // are held, a file being rewritten elsewhere is waited for (or set
    // aside first), or another writer outran the last write, and the retry
    // waits.
    bool isPutOff() const {
        // A file that could not be moved aside refuses every write: that is no delay.
        return held_ || (unreadable_ && !file_->isBlocked()) || (outrunUntold_ && retryPending());
    }

    // Writes what is pending before the application quits (see above).
    void flushAtQuit();

signals:
    void storageError(const QString &message);
    // Another process changed the file: its contents (see WatchedJsonFile),
    // once the kept changes held longer than keptFor are forgotten.
    void changedOutside(const QJsonObject &contents);
    // The same, of a file read member by member (see setReadsMembers).
    void changedOutsideMembers(const QList<StoredDataMember> &members);
    // A file that did not parse was moved aside; what the owner holds may be
    // written now.
    void movedAside();
    // A copy moved aside reads now, finished there by its writer: what it
    // holds, to be taken in as a change from outside (see WatchedJsonFile).
    void setAsideReadable(const QJsonObject &contents);
    // A copy just set aside, whose values that still read are to be taken
    // in, and `told` reported with how many (see WatchedJsonFile).
    void setAsideToSalvage(const QString &copy, const QString &told);
    // Another program's whole file that a write kept aside, to be taken in
    // as a file from outside that saw nothing taken in here.
    void keptAsideReadable(const QJsonObject &contents);
    // A write is over, and the one that follows it, if any, started.
    void writeEnded();

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    void report(const QString &message);
    // The outcome of a write: failed for `problem` (told once and retried;
    // when `outrun` by another writer, told only if the retry fails too),
    // or blocked by a file that does not parse (looked at until it does or
    // is moved aside), or written.
    void failed(const QString &problem, bool outrun = false);
    void foundUnreadable(const QString &problem);
    void succeeded();
    // A composed write is over: the owner takes it in, and the outcome is
    // taken up (after one written, a change that landed right after it is
    // looked for).
    void finishComposed(Done done);
    // A write did not go through: `message` with the path and `problem`,
    // told or logged.
    void tell(const QString &problem, const QString &message, bool outrun = false);
    void keepPending(const QJsonObject &record);
    // A write on a worker thread (on this one when `here` or once the
    // application quits): `work` runs there and returns what runs here
    // once it is over; that is told whether it may start the next write.
    void startWrite(std::function<Finish()> work, bool here = false);
    // Waits for the write under way and finishes it.
    void awaitWrite(bool startNext = false);

    WatchedJsonFile *file_;
    Owner owner_;
    std::optional<SaveRetry> retry_;
    Replacing seams_;
    WorkerJob<Finish> job_;
    bool quitting_ = false;
    bool held_ = false;
    bool wentThrough_ = false;  // the last write finished was written
    void startComposed(bool here);
    // Starts the next take-in waiting, if any; whether one started.
    bool startTakeIn(bool here);
    QList<std::function<std::function<Finish()>()>> takeIns_;
    // A write off this thread is over: its finish runs here.
    void finishWrite(const Finish &finish, bool startNext);
    bool unreadable_ = false;    // the last write found a file that does not parse
    bool outrunUntold_ = false;  // the first failure since the last success was outrun, and only logged
    QString problem_;            // why the last write did not go through
    // An owner listens to setAsideReadable.
    bool takesSetAside_ = false;

    ChangeJournal &journal_;
};

}  // namespace tessa::platform
