#pragma once

#include "platform/clock/clock.h"
#include "platform/storage/journal.h"
#include "platform/storage/kept_changes.h"
#include "platform/storage/save_retry.h"
#include "platform/storage/watched_json_file.h"

#include <QFutureWatcher>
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
// - A write is a copy beside the file (where a link to it leads), written
//   and synced, that then replaces the file: the file is looked at once
//   more, and the copy exchanged with it, which gives back a file another
//   program renamed in at that moment, to be put back and merged. Where the
//   file system cannot exchange two files, the file is looked at again
//   right before the copy is renamed over it. The copy is named
//   ".tessaline-write-<pid>-XXXXXX", a name nobody else gives a file: one
//   left by a killed process is removed when the file is opened, and no
//   other file is ever removed.
// - A write that fails is tried again on the clock (after 1 s, then up to
//   every 30 s) and told once until one succeeds; the others are logged.
//   An owner without a retry is told of every failure.
// - A write may run on a worker thread (one at a time). Once the
//   application quits every write runs on this thread: its thread pool is
//   shut down then.
// - Changes the owner writes down go to the journal, its own in the
//   machine's state folder (see journalFolder()) or, for an owner that
//   keeps none there, "<file>.tessaline-pending" beside the file (see
//   Journal), before they count as made, and are kept here (KeptChanges)
//   as long as they count. Once a write that holds them is in, a mark
//   (unsynced) names the file as written and how many records it holds;
//   the journal goes once it holds nothing kept, or is written anew, shorter.
//   The start takes in the journals found, and gives the owner the changes
//   to make again: only those of processes that are gone, whatever machine
//   they ran on (each process holds a lock among the journals for its
//   life). A process whose journal was taken away all the same (by an older
//   build) writes what it keeps down again.
// - The owner composes each write, merges a file from outside, makes its
//   changes again and says what is pending; this runs the rest: when a
//   write starts, is tried again or followed by the next, and the journal.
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
    // How a write replaces the file.
    struct Replacing {
        // The file the bytes were made from (a missing one when it did not
        // exist); unset replaces whatever is there.
        std::optional<WatchedJsonFile::Stamp> expected;
        // Test seams, run on the writing thread: right before the copy
        // replaces the file, after the last look at it; and a file system
        // that refuses to exchange two files.
        std::function<void()> beforeReplacing;
        bool refuseExchange = false;
    };
    // A write that touches no object, for any thread. When the file is not
    // `expected` at the last look, or when the file it replaced turns out
    // not to be (another process renamed one in at that very moment), the
    // write is abandoned and the file left as the other process made it,
    // to be merged and written again.
    struct Written {
        enum class Outcome { written, abandoned, failed } outcome = Outcome::failed;
        QString problem;               // when failed
        WatchedJsonFile::Stamp stamp;  // when written
        QByteArray digest;
        // A file that came in during the write and could be neither merged
        // nor put back, kept here (reported by the owner).
        QString keptAside;
    };

    // How a write the owner composed went, and what of it the owner takes
    // in here: that runs first, once the file is noted as written when it
    // was; the failure, or a file that does not parse, is taken up after.
    struct Done {
        enum class Outcome { written, unreadable, failed } outcome = Outcome::failed;
        QString problem;  // unless written
        Written written;  // when written
        std::function<void()> takeIn;
        // For the kept changes bound to updates (see KeptChanges::markWritten):
        // of each key updated, the place of the last update that made
        // something, and the keys updated.
        QHash<QString, qsizetype> lastMade;
        QSet<QString> updated;
    };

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
        // Runs when a failed write is due to be tried again; none: a failed
        // write waits for the next change, and each failure is told (unless
        // the owner composes its writes: they are tried again then).
        std::function<void()> retry;
        // What the quit does with a file that never parses: keep it as it
        // is (what is pending goes to the journal), or move it aside and
        // write what is known, keeping what was pending in the journal too,
        // as the other program may still write its file where ours is.
        WatchedJsonFile::Unsettled unsettledAtQuit = WatchedJsonFile::Unsettled::keep;
        // Whether the journal is this object's own, in the machine's state
        // folder (see journalFolder()), rather than beside the file.
        bool ownJournal = false;
        // For an owner whose writes run here, on a worker: takes what is
        // pending into a write and gives the work, which touches no object;
        // none when nothing is pending or the file refuses writes.
        std::function<std::function<Done()>()> compose{};
        // For an owner that keeps the changes it writes down (see
        // writeDown(key, ...)): how long one a written file held is kept, and
        // whether updates of a key wait for the next write.
        std::chrono::milliseconds keptFor{0};
        std::function<bool(const QString &key)> waiting{};
    };

    StoredFile(const QString &path, WatchedJsonFile::Validator isValid, Owner owner, Clock &clock = Clock::system(),
               QObject *parent = nullptr);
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

    static Written write(const QString &path, const QByteArray &bytes, const Replacing &replacing);
    static Written write(const QString &path, const QByteArray &bytes);
    // The seams of the next writes (see Replacing), with `expected` unset.
    Replacing &seams() { return seams_; }

    // A write on a worker thread (on this one when `here` or once the
    // application quits): `work` runs there and returns what runs here
    // once it is over; that is told whether it may start the next write.
    void startWrite(std::function<Finish()> work, bool here = false);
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
    bool isWriting() const { return job_ != nullptr; }
    // Waits for the write under way and finishes it.
    void awaitWrite(bool startNext = false);
    // Whether the application quits: nothing more goes to its pool.
    bool isQuitting() const { return quitting_; }

    // Whether a retry waits.
    bool retryPending() const { return retry_ && retry_->isPending(); }

    // The journal.
    QString journalPath() const { return journal_.path(); }
    // The journal beside the file: the settings' own, and where an older
    // build kept the store's.
    static QString journalPathFor(const QString &filePath);
    // Where own journals are: the machine's state folder
    // ($XDG_STATE_HOME, ~/.local/state by default), never a folder a sync
    // tool carries to another machine. Each is named after the file (its
    // name and a digest of its path) and its owner: this machine's boot,
    // the process id and start time, and the object in the process, so
    // that no process takes another's records for its own.
    static QString journalFolder();
    // Where own journals go when the state folder cannot take them: the
    // machine's cache folder ($XDG_CACHE_HOME, ~/.cache by default). The
    // start takes in those of both.
    static QString secondJournalFolder();
    // Every journal of `filePath` there is (tests clear them).
    static QStringList journalsOf(const QString &filePath);
    // Whether changes are written down: a journal could be written, in one
    // place or the other. While none can, the owner writes each change to
    // the file before it counts as made; the places are tried again at
    // each change and every journalProbeInterval, and this turns true once
    // one takes what is kept.
    bool writesDown() const { return !journalFailing_; }
    static constexpr std::chrono::milliseconds journalProbeInterval{10000};
    // A change that is not written down: what was kept at the quit no
    // longer holds everything.
    void changed() { keptAtQuit_ = false; }
    // The file holds all the journal has, and nothing in it is kept: it goes.
    void clearJournal();

    // The start, for an owner that keeps no changes: takes in the journals
    // found (see openJournal), which this one holds from then on (it goes
    // when they hold no change), and gives their records in their order;
    // none when no journal could be taken in.
    std::optional<QList<QJsonObject>> takeInJournal(const std::function<bool(const QJsonObject &)> &isValid);

    // The changes an owner keeps (see KeptChanges): each is an entry of a
    // key, which holds "at", when it was made (wall time, see wallNow()).
    // Wall time on the clock, in ms since the epoch.
    qint64 wallNow() const;
    // Writes a change of `key` down and keeps it, made now; `update`: its
    // place among the key's updates waiting for a write (-1: a value set or
    // removed). Whether the journal has it.
    bool writeDown(const QString &key, QJsonObject entry, qsizetype update = -1);
    // Keeps what the quit finds pending, `entry` of `key` (with its "at"),
    // on the line of the last one when `sameLine`.
    void keepAtQuit(const QString &key, const QJsonObject &entry, bool sameLine);
    // The changes a file from outside must hold, by key in their order,
    // but for `except` (see KeptChanges::toHoldByKey).
    QHash<QString, QList<QJsonObject>> keptToHold(const QSet<QString> &except) const {
        return kept_.toHoldByKey(except);
    }
    // The changes kept, in the order made (a write's snapshot).
    const QList<KeptChanges::Record> &keptRecords() const { return kept_.records(); }
    quint64 lastKept() const { return kept_.last(); }
    // A file from outside held the changes of `keys`: they go, and the
    // journal is settled.
    void forgetKept(const QSet<QString> &keys);
    // Forgets the changes held longer than keptFor; the journal goes once it
    // holds nothing kept, or is written anew when much longer.
    void settleKept(bool written);
    // The kept changes numbered up to `number` are held by the file, and the
    // journal is marked and settled so.
    void noteKeptWritten(quint64 number, const QHash<QString, qsizetype> *lastMade = nullptr,
                         const QSet<QString> *updated = nullptr);

    // The start: takes in the journals found (see openJournal), their
    // changes kept here, leaving out those settled (held, and made keptFor
    // ago or more) and setting aside alone those `canMake` refuses. Gives
    // the changes to make again, in their order (none held by the file as it
    // is); none when no journal could be taken in.
    std::optional<QList<KeptChanges::Record>> takeInKept(const std::function<bool(const QJsonObject &)> &isValid,
                                                         const std::function<bool(const QJsonObject &entry)> &canMake);
    // The entries of `key`'s kept changes numbered `numbers`, in order.
    QList<QJsonObject> keptEntries(const QString &key, const QList<quint64> &numbers) const;
    // What making a change taken in again did: nothing (the file holds it),
    // or it could not be merged (it goes aside, out of the journal: `why`
    // names the file it goes to as %1).
    struct MadeAgain {
        QString key;
        quint64 number;
        bool made;
        bool unmerged;
    };
    void tookIn(const QList<MadeAgain> &made, const QString &why);
    // The changes taken in numbered so, of each key, are left to the next
    // start (see KeptChanges::Record::left).
    void leaveKept(const QList<std::pair<QString, quint64>> &changes);

    // Writes what is pending before the application quits (see above).
    void flushAtQuit();

signals:
    void storageError(const QString &message);
    // Another process changed the file: its contents (see WatchedJsonFile),
    // once the kept changes held longer than keptFor are forgotten.
    void changedOutside(const QJsonObject &contents);
    // A file that did not parse was moved aside; what the owner holds may be
    // written now.
    void movedAside();
    // writesDown() changed.
    void writingDownChanged();

private:
    void report(const QString &message);
    // The outcome of a write: failed for `problem` (told once and retried),
    // or blocked by a file that does not parse (looked at until it does or
    // is moved aside), or written.
    void failed(const QString &problem);
    void foundUnreadable(const QString &problem);
    void succeeded();
    // A composed write is over: the owner takes it in, and the outcome is
    // taken up (after one written, a change that landed right after it is
    // looked for).
    // `recorded`: the last kept change when it was composed.
    void finishComposed(Done done, quint64 recorded);
    // A write did not go through: `message` with the path and `problem`,
    // told or logged.
    void tell(const QString &problem, const QString &message);
    void keepPending(const QJsonObject &record);
    // The steps of a write.
    // The copy, written and synced beside the file it replaces: its name.
    static std::optional<QByteArray> writeCopy(const QString &real, const QByteArray &bytes, Written &result);
    // The last look before replacing: whether `name` is the file expected.
    static bool isExpected(const QByteArray &name, const Replacing &replacing);
    // The exchange; where the file system cannot, the rename over it.
    static void exchange(const QByteArray &copy, const QByteArray &target, const Replacing &replacing, Written &result);
    static void renameOver(const QByteArray &copy, const QByteArray &target, const Replacing &replacing,
                           Written &result);
    // A file renamed in at the moment of the exchange (now at `copy`) goes
    // back where its writer put it, or aside.
    static void putBack(const QByteArray &copy, const QByteArray &target, Written &result);
    // The clean-up: the copy of a write that did not replace the file, and
    // those killed processes left where this file's copies are made.
    static void removeCopy(const QByteArray &copy);
    void removeStrayCopies();

    WatchedJsonFile *file_;
    Owner owner_;
    std::optional<SaveRetry> retry_;
    Replacing seams_;
    QFutureWatcher<Finish> *job_ = nullptr;
    bool quitting_ = false;
    bool held_ = false;
    bool wentThrough_ = false;  // the last write finished was written
    void startComposed(bool here);
    bool unreadable_ = false;  // the last write found a file that does not parse
    QString problem_;          // why the last write did not go through

    // The journal's steps.
    // Writes `record` down before the change it tells counts as made, in
    // another place when this one fails. Whether it is in a journal (see
    // writesDown()).
    bool writeDown(const QJsonObject &record);
    // Takes the journal to the first place that takes what is kept (the
    // state folder, then the cache folder); false when none does.
    bool moveJournal();
    void setJournalFailing(bool failing);
    void probeJournalLater();
    // How many records the journal holds (marks aside).
    qsizetype journalRecords() const { return journalRecords_; }
    // A write holds the journal's first `records` records.
    void markWritten(qsizetype records);
    // Removes the journal once the file holds all it has and nothing in it
    // is kept; right after a write (`written`), one much longer than what
    // is kept (`kept`, every one held by the file) is written anew with that.
    void settleJournal(bool written, qsizetype kept, const std::function<QList<QJsonObject>()> &keptRecords);

    // The journals as the start finds them: this one's, one an older build
    // left beside the file, and those of processes that ended (taken over
    // here, so no other start takes them too; a running process's are left
    // to it). Their records without the marks, each journal's in its
    // order, and for each whether a written file held it. A record held,
    // for which `settled` is true, is dropped as it is read: the journal is
    // read as a stream and only what is still needed stays in memory.
    struct Found {
        Journal::Contents::State state = Journal::Contents::State::missing;
        QString problem;
        QList<QJsonObject> records;
        enum class Held : char { no, byAnEarlierFile, byTheFile };
        QList<Held> held;     // of each record
        QStringList writers;  // of each record: its journal's (see KeptChanges::writerKey)
        QStringList taken;    // journals not this one's, removed once this one holds what is kept
        qsizetype lines = 0;  // records and marks in this one's
    };
    Found openJournal(const std::function<bool(const QJsonObject &)> &isValid,
                      const std::function<bool(const QJsonObject &)> &settled = {});
    // The journals taken in go, once this one holds what is kept of them.
    void removeTaken(const Found &found);
    // Takes the records found in as the journal's.
    void adoptJournal(const Found &found);
    // A journal that could not be read is kept aside as
    // "<file>.unmerged-<timestamp>", and reported.
    void setJournalAside(const Found &found);
    // Lines of the journal that cannot be made are kept aside alone, in a
    // new "<file>.unmerged-<timestamp>", and `why` is reported with its
    // name (%1); false when they could not be.
    bool keepAside(const QList<QByteArray> &lines, const QString &why);
    // Writes the journal anew with `records`, the file holding their first
    // `held`.
    // A failure is logged unless `quietly`.
    bool rewriteJournal(const QList<QJsonObject> &records, qsizetype held, bool quietly = false);
    // Writes the journal anew with the kept changes, numbered again from 1.
    bool rewriteKept(bool quietly = false);
    // The journal was moved away (taken by another start): the kept changes
    // are written down again before the next.
    void writeDownAgainIfTaken();

    Clock &clock_;
    qint64 wallAtStart_ = 0;  // wall time on clock_
    Clock::TimePoint clockAtStart_;
    KeptChanges kept_;  // the changes written down, as long as they are kept

    QString owner_id_;     // this object's, in its journal's name (before the journal: it names it)
    qint64 sequence_ = 0;  // the place of the last change written down, among this object's
    Journal journal_;
    bool journalExists_ = false;
    bool journalFailing_ = false;
    qsizetype journalLines_ = 0;           // records and marks in it
    qsizetype journalRecords_ = 0;         // records in it
    qsizetype markedRecords_ = 0;          // of them, those its last mark says the file holds
    std::optional<QString> markedFile_;    // the file then, as the mark gives it
    bool keptAtQuit_ = false;              // the journal holds what is pending
    std::optional<quint64> journalProbe_;  // while no journal can be written
};

}  // namespace tessa::platform
