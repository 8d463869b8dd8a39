#pragma once

#include "platform/clock/clock.h"
#include "platform/storage/stored_data_text.h"
#include "platform/storage/worker_job.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileSystemWatcher>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

struct stat;

namespace tessa::platform {

// One JSON object kept in a file that other processes (another instance of
// the app, the user's sync tools) may rewrite at any time, as read and
// watched; StoredFile writes it.
//
// - Folders made here (for the file or its writes) get mode 0700.
// - A file that cannot be read or parsed, holds a key twice at its top
//   level, or that the owner's validator rejects, is renamed to "<file>.corrupt-<UTC timestamp>" next to it and
//   reported; it is never overwritten. If even the rename fails, every later
//   save is refused so the bytes stay where they are.
// - Such copies are kept few: the newest kMaxSetAside, and never two with
//   the same bytes (the newest of them stays). Only names made here are
//   ever removed.
// - An owner that salvages is handed each copy just set aside
//   (setAsideToSalvage()) to read what still reads of it off this thread,
//   and tells the report of it once it knows how much.
// - A copy set aside while the owner listens to setAsideReadable() is
//   looked at for a while: a writer still holding the file open may finish
//   it there, and what it then holds is handed over.
// - Outside changes are picked up through QFileSystemWatcher on the file and
//   its folder (a rename replaces the inode, so the file watch is renewed on
//   every event) and delivered through changedOutside(). Events are debounced
//   and a file that does not parse is given time to settle (it must stay
//   unchanged for a while) before it is taken for corrupt, as a writer that
//   rewrites in place passes through partial states. A text that stops
//   before its object ends is such a state, and its writer may pause for
//   long between writes (or close the file and open it again): it is given
//   far longer. Whatever it is, a file that has not read for
//   unreadableBound() is set aside, changing or not. A file whose size,
//   modification time and inode are those we last wrote or read is not read
//   again; bytes equal to what we last wrote or read are no change, so our
//   own writes never come back as outside changes.
// - A file that disappears is not taken as "everything removed": the last
//   known contents stay, and the next save writes them again.
class WatchedJsonFile : public QObject {
    Q_OBJECT
public:
    // `isValid` decides whether a parsed object is readable for the owner.
    using Validator = std::function<bool(const QJsonObject &)>;

    // `clock` measures how long a file has not read, and how long a copy
    // set aside is looked at.
    WatchedJsonFile(const QString &path, Validator isValid, QObject *parent = nullptr,
                    tessa::Clock &clock = tessa::Clock::system());
    // Waits for a tidy of the copies set aside under way: the next owner of
    // the file lists them.
    ~WatchedJsonFile() override;

    QString path() const { return path_; }

    // Reads the file for the first time (a missing file is an empty object)
    // and starts watching. Problems found here are reported from the event
    // loop, so that an owner still inside its constructor can pass them on.
    // The same as watch(), then adopt(read(...)).
    QJsonObject load();

    // What stat() tells of a file: a cheap check for a change. Equal stamps
    // are taken for the same contents.
    struct Stamp {
        bool exists = false;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        quint64 inode = 0;
        friend bool operator==(const Stamp &, const Stamp &) = default;
    };
    static Stamp stampOf(const QString &path);
    // Whether a file with stamp `now` is taken for the one stamped `known`
    // without reading it. Only for large files: a rewrite in place of the
    // same size within one tick of the file system's clock keeps the stamp,
    // and a small file is read at little cost.
    static bool unchanged(const Stamp &now, const Stamp &known);

    // What read() found in the file.
    struct Reading {
        // refused: a link that is not to be followed (see resolveLinks).
        enum class State { missing, readable, unreadable, refused } state = State::missing;
        QJsonObject contents;  // when readable
        QByteArray digest;     // of the bytes, when readable
        Stamp stamp;           // taken before the bytes were read
        QString problem;       // when unreadable or refused
    };
    // Reads and checks the file at `path` without touching any object: the
    // first read of an owner that reads in the background, on any thread.
    // With `readText`, the owner reads the bytes itself where it can, without
    // a parsed object: true when it took them as readable (`contents` then
    // stays empty); false leaves them as they were, to be parsed here.
    using TextReader = std::function<bool(QByteArray &bytes)>;
    static Reading read(const QString &path, const Validator &isValid, const TextReader &readText = {});
    // Starts watching, before a background read: a change from then on is
    // seen, whenever that read is taken in.
    void watch();
    // Takes a first reading in as load() does and returns its contents. An
    // unreadable reading is read again here when the file may have been
    // rewritten since, and moved aside if it still does not read.
    QJsonObject adopt(Reading reading);
    // The owner reads what still reads of each copy just set aside itself
    // (see setAsideToSalvage()).
    void setSalvaging(bool salvaging) { salvaging_ = salvaging; }
    // Another program's whole file kept at `copy` by a write it came in
    // during, as read there (none: it does not read): for an owner that
    // salvages, one that reads is handed over (keptAsideReadable()) and
    // removed, as any file renamed over ours is once read. Whether it was.
    bool takeInKeptAside(const QString &copy, std::optional<QJsonObject> contents);
    // Runs before the file is looked at for outside changes: an owner whose
    // first read is still in the background takes it in there. False skips
    // this look (an owner that is writing looks again once it is done).
    void setBeforeCheck(std::function<bool()> hook) { beforeCheck_ = std::move(hook); }
    // A file changed from outside is read, its digest taken and parsed on a
    // worker, one look at a time: a large one would hold this thread. What
    // it found is judged here once it is in, unless the file was written or
    // read here meanwhile (it is looked at again then). refresh() then only
    // starts that look; settleNow() still looks here.
    void setLooksOffThread(bool offThread) { looksOffThread_ = offThread; }
    // Tests: runs on the thread that reads a file changed from outside,
    // right before it reads it.
    void setBeforeLook(std::function<void()> hook) { beforeLook_ = std::move(hook); }
    // A file of stored data changed from outside is read member by member
    // from its text (see readStoredDataText), without the tree of the whole
    // file, and handed over as such (changedOutsideMembers()); another file
    // is parsed as ever. For an owner whose validator takes any file of
    // stored data. `keptAsText`: see readStoredDataText.
    using KeptAsText = std::function<bool(const QString &key)>;
    void setReadsMembers(bool members, KeptAsText keptAsText = {}) {
        readsMembers_ = members;
        keptAsText_ = std::move(keptAsText);
    }

    // Reads the file now and, when another process changed it since we last
    // looked, emits changedOutside() before returning. Called before every
    // write, so that a write is applied to the newest contents. False when
    // the file does not parse now: the write must wait, as another writer
    // may still be at it. The file is then looked at again until it parses
    // (changedOutside) or has stayed unchanged long enough to be moved aside
    // (movedAside); the owner writes then.
    bool refresh();
    // refresh() where no event loop runs any more (the application quits):
    // a file that does not parse (another program's rewrite in place) is
    // looked at here until it does or `settling` expires; then it is moved
    // aside, or with Unsettled::keep left as it is. True when the owner may
    // write now.
    enum class Unsettled { moveAside, keep };
    bool settleNow(QDeadlineTimer settling = QDeadlineTimer(settleTime()), Unsettled unsettled = Unsettled::moveAside);

    // How long a file that does not parse is given to settle (looked at
    // again while it changes) before it is taken for corrupt.
    static std::chrono::milliseconds settleTime();
    // How long a text that stops before its object ends must stay unchanged
    // before it is taken for corrupt.
    static std::chrono::milliseconds unfinishedSettleTime();
    // How long a file may go on not reading, changing or not, before it is
    // set aside.
    static std::chrono::milliseconds unreadableBound();
    // How long a copy set aside is looked at for a writer finishing it.
    static std::chrono::milliseconds setAsideWatchTime();
    // How many copies set aside are kept beside the file.
    static constexpr int kMaxSetAside = 5;
    // The copies set aside from `path` (names made here only), oldest first.
    static QStringList setAsideCopies(const QString &path);
    // Takes in a write that succeeded, of a file with this stamp and
    // digest: it is no outside change.
    void noteWritten(const Stamp &stamp, const QByteArray &digest);
    // Takes in contents read by the owner (on a worker) from a file with
    // this stamp and digest; they are no outside change any more.
    void noteRead(const Stamp &stamp, const QByteArray &digest);
    // The stamp of the file as last written or read here.
    Stamp knownStamp() const { return lastStamp_; }
    // A digest of the file as last written or read here (see digestOf).
    std::optional<QByteArray> knownDigest() const { return lastDigest_; }
    // Reports a problem as the file's own are reported.
    void reportProblem(const QString &message) { report(message); }
    // Whether saves are refused (a bad file could not be moved aside).
    bool isBlocked() const { return blocked_; }
    static QByteArray digestOf(QByteArrayView bytes);
    static Stamp stampFrom(const struct stat &info);
    // Makes the folder of `path` where it is missing; false when it cannot.
    static bool ensureFolderOf(const QString &path);
    // Where a write of `path` goes: the end of its links. None (and why in
    // `problem`) when a link lies in a folder another user could change
    // (see folderFaults()), or leads out of the folder of `path`: such a
    // link is never followed.
    static std::optional<QString> resolveLinks(const QString &path, QString *problem);
    // Why the folder holding `link` is not one to follow a link from, by the
    // journals' rule (folderFaults()); none when it is.
    static std::optional<QString> unsafeLinkFolder(const QString &link);
    // The object `bytes` hold; none when they hold no object, one with a key
    // twice at its top level, or one `isValid` rejects.
    static std::optional<QJsonObject> parse(const QByteArray &bytes, const Validator &isValid);

signals:
    void changedOutside(const QJsonObject &contents);
    // The same, of a file read member by member (see setReadsMembers).
    void changedOutsideMembers(const QList<StoredDataMember> &members);
    // A file that did not parse was moved aside; what the owner holds may be
    // written now.
    void movedAside();
    // A copy set aside reads now (its writer finished it there): what it
    // holds, to be taken in as a change from outside.
    void setAsideReadable(const QJsonObject &contents);
    // A copy just set aside, from the event loop, for an owner that salvages
    // (see setSalvaging): what still reads of it is to be taken in, and
    // `told` reported with how much that was.
    void setAsideToSalvage(const QString &copy, const QString &told);
    // Another program's whole file that a write kept aside (see
    // takeInKeptAside), from the event loop: to be taken in as a file from
    // outside that saw nothing taken in here.
    void keptAsideReadable(const QJsonObject &contents);
    void storageError(const QString &message);

private:
    enum class Patience { RetryLater, Now };
    // What a look at the file found (see look()).
    struct Look {
        Stamp stamp;
        bool known = false;       // the file as last written or read here
        bool asJudged = false;    // a large file found unreadable before, untouched since
        bool unfinished = false;  // it does not read, and stops before its object ends
        QByteArray digest;
        QString problem;
        std::optional<QJsonObject> parsed;
        std::optional<QList<StoredDataMember>> members;  // read so instead (see setReadsMembers)
        bool reads() const { return parsed || members; }
    };
    // Reads and parses the file, on any thread, touching no object. `known`:
    // the file as last written or read here; `judged`: one found unreadable
    // before.
    static Look look(const QString &path, const Validator &isValid, const std::optional<QByteArray> &knownDigest,
                     const Stamp &knownStamp, const std::optional<Stamp> &judged,
                     const std::function<void()> &beforeReading, bool members, const KeptAsText &keptAsText);
    bool check(Patience patience, bool here = false);
    // What `look` found, judged: an outside change, a file still settling,
    // or one to move aside.
    bool judge(Look &look, Patience patience);
    void lookOffThread(Patience patience);
    void onWatcherEvent();
    void rewatch();
    bool ensureFolder();
    // Moves the file aside; the copy's name when it did.
    std::optional<QString> quarantine(const QString &reason);
    void report(const QString &message);
    // The file reads, or is gone: a look at it starts afresh.
    void forgetUnreadable();
    // A copy just set aside, found unreadable as stamped `judged`: looked at
    // while it may still be written, the older ones tidied.
    void watchSetAside(const QString &copy, const Stamp &judged);
    // Reads the copies looked at that changed, on a worker: one may be large.
    void lookAtSetAside();
    void stopWatching(const QString &copy);
    // Removes duplicates and the oldest beyond kMaxSetAside, but for those
    // still looked at, on a worker: comparing large copies takes a while.
    void tidySetAside();

    QString path_;
    Validator isValid_;
    bool salvaging_ = false;
    std::function<bool()> beforeCheck_;
    bool looksOffThread_ = false;
    bool readsMembers_ = false;
    KeptAsText keptAsText_;
    std::function<void()> beforeLook_;
    WorkerJob<Look> looking_;
    // A look asked for while one runs, with the patience asked for.
    std::optional<Patience> lookAgain_;
    // Bumped whenever what is known of the file changes here: a look begun
    // before is stale.
    quint64 knownChanges_ = 0;
    QFileSystemWatcher watcher_;
    QTimer debounce_;
    // A digest of what the file held when we last wrote or read it (the
    // bytes themselves would double what a large file costs in memory).
    std::optional<QByteArray> lastDigest_;
    Stamp lastStamp_;
    bool blocked_ = false;  // a bad file could not be moved aside
    bool loading_ = false;
    // Looks at a file that does not parse, in a row without it changing.
    int retries_ = 0;
    Stamp unreadableStamp_;
    tessa::Clock &clock_;
    // Since when the file has not read, and since when it is as it is.
    std::optional<tessa::Clock::TimePoint> unreadableSince_;
    tessa::Clock::TimePoint unreadableStampSince_{};
    QString unreadableProblem_;
    bool unfinished_ = false;  // the text stops before its object ends
    // Copies set aside that are looked at: as last seen, and the call that
    // ends the look.
    struct SetAside {
        QString path;
        Stamp stamp;
        quint64 endCall = 0;
    };
    QList<SetAside> setAside_;
    QFileSystemWatcher setAsideWatcher_;
    QTimer setAsideLook_;
    // Of each copy read, its path and what it held.
    WorkerJob<QList<std::pair<QString, Reading>>> lookingAside_;
    // The copies removed.
    WorkerJob<QStringList> tidying_;
    // Asked for again while one ran.
    bool lookAsideAgain_ = false, tidyAgain_ = false;
};

// Builds a process-wide store object on the application's thread (its file
// watcher must live there), owned by the application object, even when the
// first caller runs on another thread.
template <typename T, typename Factory> T *createOnAppThread(Factory factory) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return factory(app);
    T *made = nullptr;
    QMetaObject::invokeMethod(
        app, [&] { made = factory(app); }, Qt::BlockingQueuedConnection);
    return made;
}

}  // namespace tessa::platform
