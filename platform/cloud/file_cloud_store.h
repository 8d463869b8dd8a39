#pragma once

#include "platform/clock/clock.h"
#include "platform/cloud/cloud_store.h"
#include "platform/cloud/start_take_in.h"
#include "platform/cloud/store_merge.h"
#include "platform/storage/kept_changes.h"
#include "platform/storage/stored_file.h"
#include "platform/storage/worker_job.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace tessa::platform {

// The cloud key-value store as one JSON file, "cloud-store.json" under the
// app's data folder (QStandardPaths::AppDataLocation). The user's own sync
// tools keep that folder in step across machines; when they (or another
// process of the app) rewrite the file, `externallyChanged(ServerChange,
// keys)` names exactly the keys added, changed or removed.
//
// File form: one JSON object, key -> {"$json": <value>} when the data is
// exactly the compact JSON text of a value (what the app stores), else
// {"$base64": "..."}. Three keys are the store's own, never shown to
// readers: "tessaline.writes", up to which of each writer's changes the
// file holds them (see KeptChanges::heldThrough), "tessaline.removed", what
// was taken out of each joined key (see store_merge::removedKey), and
// "tessaline.edited", which change each changed field of a joined key's
// entries holds (see store_merge::editedKey); any build carries them along
// as keys.
//
// The file is written by the rules of StoredFile: atomically, mode 0600,
// retried on the clock and told once when it fails, waited
// for while another program rewrites it in place, moved aside
// ("<file>.corrupt-<timestamp>") and reported when it stays unreadable, and
// what is pending kept in the journal when the quit cannot write it. In
// every case the file keeps its previous contents on a failure and the
// value stays in memory. One found unreadable at the start is moved aside
// at once, and the store starts empty.
//
// A change is taken in memory at once and a write starts on a worker thread right away; changes made
// while it runs are folded into one write that follows it: the caller
// never waits for the file. That write reads the file again only when its
// size, modification time or inode changed, merges what came from outside
// (updates are applied to the newest value), and starts over when the file
// changed before its copy replaced it (see StoredFile::writeOnTop).
//
// A file from outside, of any size, is taken in off the application's
// thread: it is read, checked and parsed on a worker (see
// WatchedJsonFile::setLooksOffThread), member by member from its text, with
// no tree of the whole file (see WatchedJsonFile::setReadsMembers), and
// merged with what is shown on the writes' worker, after the write under way
// and before the next, one at a time (see StoredFile::takeIn); one that came
// meanwhile is looked at once that is in. A key changed here before the merge is in has the file merged
// again on that. The application's thread only takes the merged values in.
//
// Every set, removal and update told as a Change is first written down in the journal, this store's own in the
// machine's state folder (ChangeJournal::journalFolder(), never synced), so that a crash before the write loses
// nothing. Where no journal can be written (neither in the state folder nor in the cache folder), a write of each such
// change starts at once, in the background, and a caller that must not go on before the file holds it waits for it
// (isSaving(), holds()); writesDown() is false until a journal can be written again. Each record a written file holds
// is marked so as soon as the write is in, whatever was recorded since. An update that made nothing in a write, as a
// newer one holds it, has its change made again by that write when the newer one did not run in it (only a removal ran
// after it): a write never says it holds a change it lacks. The records stay there, and in memory, after
// the file holds them, for ownChangesKeptFor: a file read from outside meanwhile that lacks them (a copy another
// program took before and renamed in after) gets them made again, in their order, and is written back; only the keys
// whose values then differ from what was shown are announced. A file that says it holds a record (it came from one that
// did) and lacks it had it undone elsewhere: that stays. A newer file that comes while ours made again are not written
// yet is taken the same way, never written over: only a value set or removed here and not written yet wins over a file
// from outside. A record goes sooner once a file read from outside holds it without saying
// so; one it says it holds stays as long, as a copy taken before that file (a sync tool hands copies over out of
// order) lacks it without saying so, and gets it made again. What a file from outside has seen is told by its
// writes record beside what is shown (see store_merge::seenBy), never by the clock: a file that is byte for byte one
// written or read here before, and holds fewer of some writer's changes than what is shown (a sync tool's older copy,
// brought after the newer file), undoes nothing: what is shown stays, and is written back over it. One that saw
// changes this side did not and lacks some this side holds (two machines apart for a while, one that set its file
// aside and starts empty) is joined with what is shown (see CloudStore::Join): no value, link or tag it lacks is taken
// for removed; only the removals recorded under "tessaline.removed" (a change of a joined kind records what it takes
// out) take them out, on every machine. A store that set its file aside claims none of the places of the changes
// before its own kept ones (see store_merge::continuing). The journal goes (or is
// written anew, shorter) once what it holds is settled so. What the quit could not write is in the journal already as
// changes; only a key changed in a way no record tells is kept there as its value (and, for an update, the value it was
// made on).
//
// The next start takes in its own journal's predecessors: those of
// processes that ended (a running one's are left to it) and one an older
// build left beside the file, which then goes. It makes their records
// again, in the order written, leaving out the records a written file held
// that are older than ownChangesKeptFor, unless the file's writes record
// says it never held them (an outside change of them since wins; a copy
// renamed in after both ended lacks them unaware): a value set or removed here wins; a change is made again by its
// registered replay, as the change it was; one updated here is taken when
// the file still holds the value the update was made on, and merged with
// the file's when both are JSON values (what either side added is kept).
// A change of a kind this build cannot make, or one that does not merge,
// is kept aside alone as "<file>.unmerged-<timestamp>" and reported; the
// others are made. The runs of several writers that follow one another
// with changes of one kind are made in one pass over the value (see
// CloudStore::ReplayRuns), however many writers there are.
//
// With Loading::background (the shared store) the file is read and decoded
// on a worker thread and the constructor returns at once. Until that read is
// in, isLoaded() is false; every call (and every outside change) first
// waits for it, so a read answers from the file and a write is applied on
// top of it, in the order made. The kept records are then made again on a
// worker too: meanwhile a read answers from the file (a key read is
// announced with externallyChanged() if the take-in changed it), a change
// is written down and waits for it, a value set or removed here wins over
// it, and a key changed from outside has the records made again on that.
// loaded() follows once the take-in is in. A quit (or the store's end)
// meanwhile does not wait for it: it is stopped, what was done here is
// written, and its records stay in the journal, unmarked, for the next
// start (those of a key set or removed here since are settled, as that
// wins).
//
// A large value (a heavy user's history) is kept deflated in memory: it is
// read rarely, and its text would otherwise cost as much as the links read
// from it. The file holds it as any other value. The start reads it from the
// file's text a piece at a time (see readStoredDataText), never holding a
// parsed tree of it beside that text.
//
// Use on the application's thread only.
class FileCloudStore : public CloudStore, private StartTakeIn::Store {
    Q_OBJECT
public:
    enum class Loading { now, background };

    explicit FileCloudStore(const QString &filePath, QObject *parent = nullptr, Loading loading = Loading::now,
                            Clock &clock = Clock::system());
    ~FileCloudStore() override;

    // The process-wide store at defaultPath(), opened on first use and owned
    // by the application object.
    static FileCloudStore &shared();
    static QString defaultPath();

    QString filePath() const;

    std::optional<QByteArray> data(const QString &key) const override;
    void setData(const QString &key, const QByteArray &value) override;
    void update(const QString &key, const Update &update) override;
    void update(const QString &key, const Update &update, const Change &change) override;
    bool hasPendingUpdates(const QString &key) const override;
    void remove(const QString &key) override;
    QStringList keys() const override;
    // Picks up outside changes and writes anything not yet on disk, waiting
    // for a background write; false when something is still unwritten.
    bool synchronize() override;
    bool isLoaded() const override { return !loading_.isRunning() && !readLeft_ && !takeIn_.isRunning(); }
    bool writesDown() const override { return journal_.writesDown(); }
    quint64 lastChange() const override { return changes_; }
    bool holds(quint64 change) const override { return change <= writtenThrough_; }
    bool isSaving(quint64 change) const override;

    // Whether a write runs in the background now.
    bool isWriting() const { return file_.isWriting(); }
    // Runs on the writing thread right before a written copy replaces the
    // file, after the last look at it (tests change the file from outside
    // there).
    void setBeforeReplacing(std::function<void()> hook) { file_.seams().beforeReplacing = std::move(hook); }
    // Runs on the writing thread right before a file renamed in at that
    // moment is put back.
    void setBeforePuttingBack(std::function<void()> hook) { file_.seams().beforePuttingBack = std::move(hook); }
    // Tests: writes as on a file system that cannot exchange two files.
    void setExchangeRefused(bool refused) { file_.seams().refuseExchange = refused; }
    // Runs on the writing thread right after a write read the file.
    void setAfterReading(std::function<void()> hook) { afterReading_ = std::move(hook); }
    // Runs on the thread that reads a file changed from outside, right
    // before it reads it (tests hold it there).
    void setBeforeLooking(std::function<void()> hook) { file_.setBeforeLook(std::move(hook)); }
    // Tests: runs on the worker before each background read of a store
    // made from then on.
    static void setBeforeBackgroundRead(std::function<void()> hook) { beforeBackgroundRead() = std::move(hook); }

    // The journal an older build kept beside the file: taken in once at the
    // next start, then removed.
    static QString pendingPath(const QString &filePath);
    // This store's own journal, where its changes wait until the file holds
    // them (see ChangeJournal::journalFolder()).
    QString journalPath() const { return journal_.path(); }

    // How long a change of ours that a written file held counts (see
    // store_merge::ownChangesKeptMs).
    static constexpr std::chrono::milliseconds ownChangesKeptFor{store_merge::ownChangesKeptMs};

private:
    using Value = store_merge::Value;
    using KeyTaken = store_merge::KeyTaken;
    // A file as read, decoded, at the start.
    struct Contents : StartRead {
        WatchedJsonFile::Reading reading;  // without its object once decoded
    };
    static bool isReadable(const QJsonObject &contents);
    struct Job;
    struct JobResult;
    static Contents decode(const QJsonObject &contents);
    static std::function<void()> &beforeBackgroundRead();
    // Reads and decodes the file at `path`, on any thread, joined with what
    // this machine last wrote of it where the file lacks some of that (see
    // joinLastWritten); gives nothing once `stopped` says so.
    static Contents readContents(const QString &path, const std::atomic<bool> *stopped = nullptr);
    // Keeps the file as last read, taken in with nothing to write, as what
    // this machine last holds of it (see last_written::keepFile).
    void keepTakenIn();
    // Takes in a first read: one found unreadable is read again, and moved
    // aside when it still is.
    Contents adoptRead(Contents contents);
    static QByteArray fileText(const QHash<QString, Value> &values, const QSet<QString> &embedded);
    static JobResult runJob(const Job &job);
    // What is pending, for the journal, when the quit could not write it.
    std::optional<QJsonObject> keepPending();
    // The quit: a read still under way is stopped and not waited for (no
    // change was made before it was in), and then the take-in is left (see
    // StartTakeIn::leave). Whether the store has its contents.
    bool leaveLoading();
    // What the start's take-in asks of this store (see StartTakeIn::Store);
    // with noteChange and pendingNotes, in file_cloud_store_take_in.cpp.
    Shown shown(const QString &key) const override;
    quint64 generationOf(const QString &key) const override { return generations_.value(key); }
    void takeMade(const QString &key, KeyTaken made) override;
    bool isUnsaved(const QString &key) const override { return unsaved_.contains(key); }
    void writeAfterTakeIn() override;
    void announceTakenIn(const QStringList &read) override;
    // Writes a change of `key` down in the journal before it is made.
    // Whether the journal has it; when not, written() writes it to the file
    // before the caller goes on.
    // `update`: its place among the key's updates waiting (see
    // ChangeJournal::writeDown).
    bool writeDown(const QString &key, const QJsonObject &entry, qsizetype update = -1);
    // Notes what `change` of `key`, made at `at` as `writer`'s change at
    // `place`, takes out and changes, for the next write (or the merge of a
    // file from outside) to record (see store_merge::removedKey, editedKey).
    void noteChange(const Join &join, const QString &key, const QJsonValue &change, const QString &writer, qint64 place,
                    qint64 at) override;
    // The changes noted and not yet in the values' records, in their order.
    QList<store_merge::Note> pendingNotes() const override;
    // The values' records now hold the changes noted up to `number`.
    void notedThrough(quint64 number);
    // A change was made: its write starts, here and now when it is not
    // written down.
    void written(bool writtenDown);
    // The keys whose kept changes a file from outside need not hold: those
    // set here since, and those the take-in makes.
    QSet<QString> notHeld() const;
    // Takes what is pending into a write (see StoredFile::Owner::compose).
    std::function<StoredFile::Done()> composeWrite();
    // Takes in what a write made (its outcome is the stored file's).
    void finishJob(JobResult result);
    void onMovedAside();
    // What still reads of a file set aside is taken in by the next write,
    // on its worker, as a file from outside that saw nothing taken in here
    // (see salvageCopies); another program's file a write kept aside, here.
    void takeInWhatStillReads();
    void takeInKeptAside(const QJsonObject &contents);
    struct SetAsideCopy;
    // What still reads of each copy set aside, read (on a worker) into one
    // object of file form with `salvaged` (what was read before): of a key,
    // its few values made one, so that what is held is joined with it once.
    // The report of each copy goes to `told`.
    static QJsonObject salvageCopies(const QList<SetAsideCopy> &copies, QJsonObject salvaged, QStringList &told);
    // A file from outside (or another program's file a write kept aside),
    // merged with what is shown on the writes' worker, in their order (see
    // StoredFile::takeIn), and taken in here once that is in; merged again
    // when a key changed here meanwhile.
    struct Outside {
        std::shared_ptr<const QJsonObject> contents;
        QByteArray digest;  // of the file it came in
        bool mayJoinOnWrite = false;
        // Another program's file a write kept aside: read as one that saw
        // nothing, and what it brings wins over the file in its place.
        bool keptAside = false;
        // Runs once it is taken in, with what was shown before.
        std::function<void(const QHash<QString, Value> &before)> then;
        // Or the file as read member by member (see
        // WatchedJsonFile::setReadsMembers): no tree of it is built.
        std::shared_ptr<const QList<StoredDataMember>> members{};
    };
    void takeInOutside(Outside outside);
    std::function<StoredFile::Finish()> composeTakeIn(const Outside &outside);
    // `plain`: the unpacked text of the changed values that are packed, for
    // the readers told of them.
    // `noted`: the last change noted here that the merge recorded.
    void tookIn(Outside outside, store_merge::Merged merged, QHash<QString, QByteArray> plain,
                const QHash<QString, quint64> &generations, quint64 noted, bool startNext);
    void take(Contents contents);
    // Takes in the background read, waiting for it if need be.
    void settle() const;
    void finishLoading(Contents contents, bool announce);
    void announceLoaded();
    // A file from outside, merged with what is shown; one apart from it is
    // left to the next write to join, when `mayJoinOnWrite`.
    void applyOutsideChange(const QJsonObject &contents, bool mayJoinOnWrite = false,
                            std::function<void(const QHash<QString, Value> &before)> then = {});
    void applyOutsideMembers(const QList<StoredDataMember> &members);
    // Whether anything waits for a write.
    bool toWrite() const {
        return !updates_.isEmpty() || !unsaved_.isEmpty() || joinOnWrite_ || !toSalvage_.isEmpty() ||
               !salvaged_.isEmpty();
    }
    // Notes the digest of a file written or read here.
    void noteSeen(const QByteArray &digest);

    ChangeJournal journal_;  // where our changes are kept until the file holds them
    StoredFile file_;
    QHash<QString, Value> values_;
    // Large values as the background read decoded them, handed to readers
    // until loaded() has been delivered: the caches read their history then,
    // and unpacking it here would hold up this thread right after the start.
    QHash<QString, QByteArray> asRead_;
    QSet<QString> embedded_;  // keys whose bytes are the compact text of a value, kept as such
    QSet<QString> unsaved_;   // keys changed here that the file does not have yet
    // Of them, those set or removed here: that value wins over a file from
    // outside. The others (updated, or our changes made again on a file
    // from outside) take a newer file's value with our changes made on it.
    QSet<QString> setHere_;
    WorkerJob<Contents> loading_;
    // A file from outside apart from what is shown waits for the next write
    // to join it (see applyOutsideChange).
    bool joinOnWrite_ = false;
    // Copies set aside whose values that still read the next write takes
    // in, with what to report of each.
    struct SetAsideCopy {
        QString path;
        QString told;
    };
    QList<SetAsideCopy> toSalvage_;
    // What a write read of them and did not take in (a key changed here
    // meanwhile, a write that failed), in file form: the next one does.
    QJsonObject salvaged_;
    // Keys a write took in from outside while updates of ours waited: told
    // once a write holds those too.
    QSet<QString> announceLater_;
    std::shared_ptr<std::atomic<bool>> stopLoading_;  // read by the read's worker
    bool readLeft_ = false;                           // the quit left the read
    // The kept records made again at the start, on a worker: until it is
    // in, writes wait (a change goes to the journal at once), reads answer
    // from the file, and a key read meanwhile is announced as changed.
    StartTakeIn takeIn_{this, *this, journal_, file_};

    // Updates not yet handed to a write, in the order made.
    QHash<QString, QList<Update>> updates_;
    // Bumped whenever a key changes here or from outside: a write's result
    // for a key changed since it started is not taken in.
    QHash<QString, quint64> generations_;
    quint64 generation_ = 0;
    QHash<QString, QList<Update>> jobUpdates_;  // those of the running write
    // Keys changed here in a way the journal does not hold (an update told
    // as no Change, a record the journal could not take): the quit keeps
    // their values; the others are in the journal as changes already.
    QSet<QString> unrecorded_, jobUnrecorded_;
    std::function<void()> afterReading_;
    // Digests of the last files written or read here, oldest first.
    QList<QByteArray> seen_;
    // What changes made here take out and change, numbered, until the
    // values' records hold it (see noteChange).
    QList<std::pair<quint64, store_merge::Note>> notes_;
    quint64 noted_ = 0;
    quint64 changes_ = 0;         // the changes made here (see lastChange())
    quint64 writtenThrough_ = 0;  // the last of them a written file holds
};

}  // namespace tessa::platform
