#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tessa::platform {

// A key-value store that may be changed from outside this process (the user's
// own sync tools keep its folder in step across machines). Values are data.
class CloudStore : public QObject {
    Q_OBJECT
public:
    enum class ChangeReason { ServerChange, InitialSync, QuotaViolation, AccountChange };
    Q_ENUM(ChangeReason)

    using QObject::QObject;

    // A value as an update sees and makes it.
    struct Stored {
        QByteArray bytes;
        // Whether the bytes are exactly the compact text of a JSON value
        // (as QJsonDocument writes it), when known: it saves parsing a large
        // value to find out how to keep it.
        std::optional<bool> compactJson;
    };
    // Makes a key's new value from the newest stored one (none when the key
    // holds nothing); returning none leaves the value as it is.
    using Update = std::function<std::optional<Stored>(const std::optional<Stored> &stored)>;

    virtual std::optional<QByteArray> data(const QString &key) const = 0;
    virtual void setData(const QString &key, const QByteArray &value) = 0;
    // Writes what `update` makes of the newest stored value of `key`, so
    // that a change from outside that came in meanwhile is merged, not
    // written over. Here it runs at once; a store that writes in the
    // background runs it there, on a worker thread (it must touch no
    // object), perhaps more than once, and folds several updates of a key
    // into one write. A change it took in from outside is announced with
    // externallyChanged() after the write.
    virtual void update(const QString &key, const Update &update);

    // A change told as data, so that it can be written down before it is
    // made and made again from what was written: `kind` names a replay
    // registered with registerReplay().
    struct Change {
        QString kind;
        QJsonValue data;
    };
    // Makes changes of one kind from their data, in their order, as an
    // Update does: several at once, so that a large value is read and
    // written once for them. Runs on any thread and touches no object.
    using Replay =
        std::function<std::optional<Stored>(const std::optional<Stored> &stored, const QList<QJsonValue> &changes)>;
    // Several writers' changes of one kind made in one pass, so that a large
    // value is read and written once for all of them: `runs` holds, in their
    // order, each writer's changes in a row, and what a later change of a
    // run shows of the value counts for the changes before it in that run
    // only. The result is what the replay would make of the runs one after
    // the other; each run's `made` tells whether it changed the value then.
    // Gives up, returning none, once `stopped` says so. Runs on any thread
    // and touches no object.
    struct Run {
        QList<QJsonValue> changes;
        bool made = false;
    };
    using ReplayRuns = std::function<std::optional<Stored>(const std::optional<Stored> &stored, QList<Run> &runs,
                                                           const std::function<bool()> &stopped)>;
    // Process-wide; a kind is registered once, before any store needs it.
    // A kind without `runs` has its runs made one after the other.
    static void registerReplay(const QString &kind, Replay replay, ReplayRuns runs = {});
    // None when no replay is registered for `kind`.
    static Replay replayFor(const QString &kind);
    static ReplayRuns runsReplayFor(const QString &kind);
    // How two values of a key that each hold changes the other never saw
    // (two machines apart for a while) become one: what either holds is
    // kept, and the store then takes out the entries a recorded removal
    // names. A value's absence is never taken for a removal; removals
    // travel with the file as records of their own, by entry name, and
    // take that entry out whenever it was made: no clock decides.
    // Of a field of an entry both sides hold, whose value stands: the side
    // whose change of it the other never saw; of two changes neither saw,
    // one chosen alike on every side, by no clock (`bothOurs`,
    // `bothTheirs`: a field that holds a set keeps what each added).
    // `unknown`: neither recorded a change of it; `same`: both hold the
    // same change last (a set joined from two may differ still).
    enum class Side { unknown, ours, theirs, bothOurs, bothTheirs, same };
    static bool oursStands(Side side) { return side == Side::ours || side == Side::bothOurs; }
    static bool bothChanged(Side side) { return side == Side::bothOurs || side == Side::bothTheirs; }
    using Newer = std::function<Side(const QString &entry, const QString &field)>;
    // A field of an entry that holds a set: an array of objects, each member
    // named by its field `member`. A change of one member is recorded as
    // the field `field/name`, so that a join decides member by member.
    struct SetField {
        QString field;
        QString member;
    };
    struct Join {
        // Whether values of `key` are joined so.
        std::function<bool(const QString &key)> holds;
        // Both sides joined (none: the key holds nothing on either): every
        // entry of either, the fields of one both hold merged. `newer`:
        // which side's field stands where both hold an entry and differ.
        // Runs on any thread and touches no object; throws when a side
        // cannot be read.
        std::function<std::optional<Stored>(const std::optional<Stored> &ours, const std::optional<Stored> &theirs,
                                            const Newer &newer)>
            join;
        // `value` without the entries `names` names, by name, wherever they
        // are in it; none when it holds none of them. Runs on any thread
        // and touches no object; throws when the value cannot be read.
        std::function<std::optional<Stored>(const Stored &value, const QSet<QString> &names)> takeOut;
        // The entries a change of the kind takes out, by name.
        std::function<QStringList(const QJsonValue &change)> removals;
        // The fields a change of the kind changes in entries that were
        // there before, by entry name; recorded with the change's place, so
        // that a join knows which side's field the other never saw.
        std::function<QHash<QString, QStringList>(const QJsonValue &change)> edits;
        // The members a value is known to have, where it is an object: what
        // still reads of a damaged file keeps only these. Empty: any.
        QStringList members{};
        // The fields of an entry that hold sets; `join` joins them with
        // joinSets() and `edits` names their changes with setEdits().
        QList<SetField> sets{};
    };
    // `fields` (an entry both sides hold, as joined so far) with each of
    // `sets` joined member by member: what either side added stays; one
    // only one side holds stays where that side's change of it stands, or
    // both changed it unseen by the other, or both hold the same change of
    // it; where neither recorded a change of it, as the change of the whole
    // set that stands, and where that is not known either, it stays. Runs
    // on any thread and touches no object.
    static void joinSets(const QList<SetField> &sets, const QString &entry, QJsonObject &fields,
                         const QJsonObject &ours, const QJsonObject &theirs, const Newer &newer);
    // The member fields (see SetField) of `sets` an edit from `was` to `now`
    // added or took out, sorted by set.
    static QStringList setEdits(const QList<SetField> &sets, const QJsonObject &was, const QJsonObject &now);
    // Process-wide, as replays are; `kind` names the changes it reads
    // removals from.
    static void registerJoin(const QString &kind, Join join);
    // The join for values of `key`, or for changes of `kind`; none when no
    // such is registered.
    static std::optional<Join> joinForKey(const QString &key);
    static std::optional<Join> joinForKind(const QString &kind);
    // update(), where `update` makes what the replay of `change` makes. A
    // store that writes later first writes the change down, on disk when
    // this returns, so that it outlives a crash before the write.
    virtual void update(const QString &key, const Update &update, const Change &change) {
        Q_UNUSED(change);
        this->update(key, update);
    }
    // Whether updates of `key` wait to be written.
    virtual bool hasPendingUpdates(const QString &key) const {
        Q_UNUSED(key);
        return false;
    }
    virtual void remove(const QString &key) = 0;
    virtual QStringList keys() const = 0;
    // Writes pending changes now; false when that failed.
    virtual bool synchronize() = 0;

    // Whether a change is written down before it counts as made, so that a
    // crash before the store's write loses nothing. A store that writes
    // later and cannot write its changes down starts writing each to its
    // file at once instead, in the background: a caller that must not go on
    // before the file holds it (a new link, before it is handed on) waits
    // for that write (see lastChange()).
    virtual bool writesDown() const { return true; }

    // The changes made here (sets, updates and removals) are numbered from
    // 1 in the order made: the last one's number. A store that writes at
    // once holds each when the call returns.
    virtual quint64 lastChange() const { return 0; }
    // Whether the file holds change `change` and every one before it.
    virtual bool holds(quint64 change) const {
        Q_UNUSED(change);
        return true;
    }
    // Whether a write that takes change `change` to the file runs, or starts
    // on its own once what it waits for is over (the start's take-in, a
    // file being rewritten elsewhere, a retry after another writer outran
    // the last write): writeEnded() follows. False once the file holds it,
    // and after a write of it was refused (it is tried again later, and
    // told).
    virtual bool isSaving(quint64 change) const {
        Q_UNUSED(change);
        return false;
    }

    // False while the store still reads its contents in the background.
    // Every call works meanwhile, waiting for them; a reader that must not
    // wait (one built before the tray icon shows) asks here and reads on
    // loaded().
    virtual bool isLoaded() const { return true; }

signals:
    // The contents read in the background are in; emitted once.
    void loaded();
    // The store changed from outside; `keys` are those whose values differ.
    void externallyChanged(ChangeReason reason, const QStringList &keys);
    void storageError(const QString &message);
    // writesDown() changed.
    void writingDownChanged();
    // A write of the store's file is over, and the next one, if any, started.
    void writeEnded();
};

}  // namespace tessa::platform
