#pragma once

#include "platform/cloud/cloud_store.h"
#include "platform/cloud/store_merge.h"
#include "platform/storage/change_journal.h"
#include "platform/storage/stored_file.h"
#include "platform/storage/worker_job.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

namespace tessa::platform {

// A store file's values as a start reads them, and what their join with
// what this machine last wrote of it left to do (see joinLastWritten).
struct StartRead {
    QHash<QString, store_merge::Value> values;
    QSet<QString> embedded;
    QHash<QString, QByteArray> asRead;                 // the packed values' bytes
    QStringList joined;                                // keys joined with what was last written here: to write back
    std::optional<QHash<QString, qint64>> fileWrites;  // then, the file's own writes record
    QString lastWrittenProblem;                        // why it could not be joined with that, to tell
};

// What this machine last wrote of the file at `path`, or took in of it
// (see last_written), where `read` (the file as read) never held all of
// it, joined with them as with a file from outside that saw changes ours
// did not: a copy put in the file's place while the app was stopped loses
// none of what was written here, and what it took out and records stays
// out. A copy that cannot give it is told (lastWrittenProblem). Any thread.
void joinLastWritten(StartRead &read, const QString &path);

// The start's take-in of the journals that processes which ended left (see
// ChangeJournal::takeIn): their records made again on the store's values,
// in the order written, each key's by its replays, and what each made told
// back to the journal. On a worker when asked (a heavy user's history is
// read, merged and written again there): until it is in, the store's
// writes wait, a key set or removed there wins over what the take-in
// makes of it, and one read there and changed by it is announced. A quit
// meanwhile does not wait for it: its records stay in the journal for the
// next start.
//
// Use on the store's thread only.
class StartTakeIn {
public:
    using Value = store_merge::Value;
    using KeyTaken = store_merge::KeyTaken;

    // What the take-in asks of the store it makes the changes again for.
    class Store {
    public:
        // Of a key: its value as held, the bytes the read left plain for the
        // caches (shared, not unpacked a second time), and whether the value
        // is embedded.
        struct Shown {
            std::optional<Value> value;
            std::optional<QByteArray> plain;
            bool embedded = false;
        };
        virtual Shown shown(const QString &key) const = 0;
        // Bumped whenever `key` changes, here or from outside.
        virtual quint64 generationOf(const QString &key) const = 0;
        // Notes what a change made again takes out and changes, as when it
        // was made, for the next write to record; and the changes noted and
        // not yet recorded, in their order.
        virtual void noteChange(const CloudStore::Join &join, const QString &key, const QJsonValue &change,
                                const QString &writer, qint64 place, qint64 at) = 0;
        virtual QList<store_merge::Note> pendingNotes() const = 0;
        // Takes what the take-in made of `key` as its value, to be written.
        virtual void takeMade(const QString &key, KeyTaken made) = 0;
        // Whether `key` waits for a write.
        virtual bool isUnsaved(const QString &key) const = 0;
        // The take-in is in: what waits is written.
        virtual void writeAfterTakeIn() = 0;
        // Tells readers of the keys they read meanwhile that the take-in
        // changed (`read`), and that the store is loaded.
        virtual void announceTakenIn(const QStringList &read) = 0;

    protected:
        ~Store() = default;
    };

    // `owner`: the store's object, that the worker's result and a later
    // announcement go through.
    StartTakeIn(QObject *owner, Store &store, ChangeJournal &journal, StoredFile &file);
    StartTakeIn(const StartTakeIn &) = delete;
    StartTakeIn &operator=(const StartTakeIn &) = delete;

    // The file's own writes record where the start joined it with what was
    // last written here: the journals' changes are judged by it, not by the
    // values shown.
    void judgeBy(std::optional<QHash<QString, qint64>> fileWrites) { writesAsFound_ = std::move(fileWrites); }
    // Takes in the journals found: their records are the store's at once,
    // and the values they change are made on a worker when `background`,
    // here otherwise.
    void start(bool background);
    bool isRunning() const { return takingIn_.isRunning(); }
    // Waits for the take-in, if one runs, and takes it in; loaded() is
    // announced from the event loop.
    void settle();
    // The quit: the take-in, if one runs, is stopped and not waited for;
    // the changes it was making stay in the journal for the next start, but
    // for those of keys set or removed here since, which that wins over.
    void leave();

    // The store read `key` (or every key) meanwhile: told if it changes.
    void read(const QString &key) const {
        if (isRunning()) readDuring_.insert(key);
    }
    void readAll() const {
        if (isRunning()) allReadDuring_ = true;
    }
    // The store set or removed `key` meanwhile: that wins.
    void set(const QString &key) {
        if (isRunning()) setDuring_.insert(key);
    }
    // Adds to `keys` those the take-in makes, while it runs: a file from
    // outside meanwhile has them made again on it once it is in.
    void addKeysMade(QSet<QString> &keys) const;

private:
    struct Work;
    // Takes in what the kept entries made, telling loaded() (and the keys
    // read meanwhile that changed) at once, from the event loop, or not.
    enum class Announce { no, now, later };
    void finish(const QHash<QString, KeyTaken> &made, Announce announce);
    void forget();

    QObject *owner_;
    Store &store_;
    ChangeJournal &journal_;
    StoredFile &file_;
    std::optional<QHash<QString, qint64>> writesAsFound_;
    WorkerJob<QHash<QString, KeyTaken>> takingIn_;
    std::shared_ptr<std::atomic<bool>> stop_;  // read by the take-in's worker
    QHash<QString, QList<quint64>> records_;   // of each key taken in, its records' numbers
    QHash<QString, quint64> generations_;
    QSet<QString> setDuring_;  // keys set or removed meanwhile: that wins
    mutable QSet<QString> readDuring_;
    mutable bool allReadDuring_ = false;
};

}  // namespace tessa::platform
