#pragma once

#include "platform/cloud/cloud_store.h"
#include "platform/storage/kept_changes.h"
#include "platform/storage/stored_data_text.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// How the cloud store's values meet what comes from elsewhere: a file from
// outside merged with the values shown, the changes kept here made again on
// it, and the journals' entries made again at the start. Values in, values
// out: nothing here touches an object or a file, so any thread may run it.
namespace tessa::platform::store_merge {

using Stored = CloudStore::Stored;
using Update = CloudStore::Update;

// The store's own key: of each writer (a process's store), up to which of
// its changes the file holds them (see KeptChanges::heldThrough):
// {"<writer>": {"n": place, "at": ms since the epoch of the write}}. A file
// that says it holds a change of ours and lacks it had it taken out
// elsewhere; one that does not is an older copy. Any build carries it along
// as a key of its own; readers never see it.
//
// The record is bounded (see writes_record::bounded): a writer dated ahead
// keeps its date (no side moves one, see removedKey) and counts as heard of
// now, below every real one; past 90 days
// unheard of, or past the newest 1,000, a writer goes, and the record's
// floor, {"tessaline.dropped": {"at": ms}}, keeps the latest time let go.
// A writer let go here must not make a file look as though it saw more
// than this side, and so have what it lacks taken for removed: a writer
// only the file names, dated there no later than that floor, may be one
// let go here, and the file is judged apart (joined, see mergeOutside:
// nothing either side holds is lost, and only recorded removals take
// anything out). One the file let go and this side names makes the file
// look as though it lacks this side's changes: joined too, never taken as
// the newer. The writers of the changes kept here are never let go.
inline const QString writesKey = QStringLiteral("tessaline.writes");
// The store's own key: the entries taken out of each key whose values are
// joined (see CloudStore::Join), so that every machine takes them out and
// none brings them back: {"<key>": {"<entry>": ms since the epoch}}. An
// entry named is taken out whenever it was made; the time only says when
// the record goes. The rules, alike for the record of changes below:
//   - a record from outside takes out what it names before anything of it
//     is let go: a machine that still holds an entry loses it, however old
//     the record;
//   - of one entry both sides record, the later date stands, and no join
//     moves a date back: every side writes the same bytes, whatever its
//     clock;
//   - a removal or change made here is dated no earlier than the newest
//     write the file records (see timeShown in the unit), so that a clock
//     behind, by a day or by years, shortens no record's year on a machine
//     with the right time; of a file whose newest write is more than a day
//     behind this clock and behind the newest this side knows of (a
//     machine behind that never saw another's write), the records dated
//     up to that write count from its arrival (see countFromArrival):
//     dates only move on, never past now, and the later stands;
//   - a record goes removalsKeptMs after its date, a date ahead of the
//     clock counting as now; a join lets go for its date only what the
//     file does not name (of the writes record too, see
//     writes_record::bounded): two clocks a year apart would otherwise
//     write each other's files back without end, one dropping what the
//     other keeps;
//   - kept only for the keys this app joins, names no longer than
//     recordNameMax, and of each key the latest whole changes (the entries
//     of one change share its time) while they are no more than
//     removalsKeptPerKey entries and recordBytesPerKey bytes, and of all
//     keys together those within recordsInAll: a bound never drops part of
//     a change, and dates ahead of the clock rank after every date that
//     came, so that they push out none of them. Only one change larger than
//     the bound alone is cut, by name.
inline const QString removedKey = QStringLiteral("tessaline.removed");
constexpr qint64 removalsKeptMs = qint64(365) * 24 * 3600 * 1000;
// More than a claim of a large old history takes out (a few tens of
// thousands), with a year of what a user takes out by hand beside it.
constexpr qsizetype removalsKeptPerKey = 100000;
constexpr qsizetype recordBytesPerKey = 8 * 1024 * 1024;
constexpr qsizetype recordNameMax = 1024;
// Of all keys together, as of each: every key of a history is joined, and a
// file may name any number of them. Held apart so that a test can reach it
// with a small file.
struct RecordsInAll {
    qsizetype entries = 2 * removalsKeptPerKey;
    qsizetype bytes = 2 * recordBytesPerKey;
};
RecordsInAll &recordsInAll();
// The store's own key: of each entry of a joined key changed where it was
// there before, which change each field now holds, by its writer's place
// (see writesKey), so that a join takes the field the other side never
// saw: {"<key>": {"<entry>": {"<field>": {"by": writer, "n": place, "at":
// ms since the epoch}}}}. Kept as removals are (an entry's time is its
// last change), while the entry is not taken out, and of an entry the
// stamps of the last editedFieldsPerEntry fields changed.
inline const QString editedKey = QStringLiteral("tessaline.edited");
constexpr qsizetype editedFieldsPerEntry = 256;
// Whether `key` is one of the store's own, never shown to readers.
inline bool isOwnKey(const QString &key) { return key == writesKey || key == removedKey || key == editedKey; }

// -- Who wins. Every rule that decides whether a change made here, a file
// from outside or a record of either stands lives in this unit; the journal
// that keeps our changes asks it (see KeptRules).

// How long a change of ours that a written file held is still made again
// on a file from outside that lacks it without saying it held it: a stale
// copy renamed in by a sync tool or editor comes within seconds of our
// write. Past it, such a file is judged by what its writes record says it
// has seen (seenBy, mergeOutside). A start never judges by age: a change
// its journal holds is made again unless the file says it held it (see
// keptRules).
constexpr qint64 ownChangesKeptMs = qint64(3) * 60 * 1000;
// Whether a file whose writes record says `writes` (see
// KeptChanges::heldThrough) came from one that held the change `entry`.
bool holds(const QHash<QString, qint64> &writes, const QJsonObject &entry);
// The rules the journal of the store's changes asks.
KeptRules keptRules();


// A value's bytes, deflated when large: a heavy user's history is read
// rarely, and its text would otherwise cost as much as the links read from
// it.
struct Value {
    QByteArray bytes;
    bool packed = false;

    static Value of(QByteArray plain);
    QByteArray unpack() const;
    // Whether this is `plain`, without unpacking when the sizes differ.
    bool holds(const QByteArray &plain) const;
};

// A file's values as read member by member (see readStoredDataText), as
// read: packed by whoever keeps them.
void valuesOf(QList<StoredDataMember> members, QHash<QString, Value> &values, QSet<QString> &embedded);

// Of each writer, up to which of its changes `values` hold them, as their
// writes record says.
QHash<QString, qint64> heldIn(const QHash<QString, Value> &values);

// What a file from outside has seen beside what is shown here, by the two
// writes records (the changes kept here counted as shown).
enum class Seen {
    unknown,  // neither records anything
    same,     // both record the same
    more,     // it saw all that is shown, and more
    less,     // a copy written or read here before (`seenBefore`) that saw only part of what is shown
    apart,    // each saw changes the other did not (or it records nothing, or a build that records no
              // writes changed a copy of ours)
};
Seen seenBy(const QJsonObject &contents, bool seenBefore, const QHash<QString, Value> &shown,
            const QList<KeptChanges::Record> &kept);
// The same, of a file's values as decoded (see mergeOutside).
Seen seenBy(const QHash<QString, Value> &file, bool seenBefore, const QHash<QString, Value> &shown,
            const QList<KeptChanges::Record> &kept);

// The removals recorded in `values` (see removedKey), by key.
QHash<QString, QHash<QString, qint64>> removalsIn(const QHash<QString, Value> &values);
// A change made here, as the records keep it: the entries it took out of
// `key`, and the fields it changed of entries there before, as the change
// at `place` among `writer`'s, made at `at` when the clock said `now`.
struct Note {
    QString key;
    QStringList removed{};
    QHash<QString, QStringList> edits{};
    QString writer{};
    qint64 place = 0;
    qint64 at = 0;
    qint64 now = 0;
};
// Records `notes` in `values` (see removedKey, editedKey), in their order,
// each record read and written once: a change is dated no later than its
// clock said, and no earlier than the newest write the values record. A
// change without a place records no edits. Noting one again changes
// nothing.
void noteAll(QHash<QString, Value> &values, QSet<QString> &embedded, const QList<Note> &notes);
// Records in `values` that `names` were taken out of `key` at `at` (no
// later than `now`, no earlier than the newest write the values record).
void noteRemoved(QHash<QString, Value> &values, QSet<QString> &embedded, const QString &key, const QStringList &names,
                 qint64 at, qint64 now);
// `value` of `key` without the entries `removed` names (see removedKey),
// by the key's join; none when it holds none of them, or has no join. A
// value that cannot be read is left as it is.
std::optional<Stored> withoutRemoved(const QString &key, const Stored &value, const QHash<QString, qint64> &removed);

// Records in `values` that the change at `place` among `writer`'s, made at
// `at`, changed the fields `edits` names of entries of `key` (see
// editedKey), dated as noteRemoved does. A change without a place records
// nothing.
void noteEdited(QHash<QString, Value> &values, QSet<QString> &embedded, const QString &key,
                const QHash<QString, QStringList> &edits, const QString &writer, qint64 place, qint64 at, qint64 now);

// What a journal's entry makes of `stored`; `unmerged` is set when it
// cannot be merged with it. `run` is one entry, or entries made again by
// one replay (see runsOf).
struct Made {
    bool changed = false;
    std::optional<Stored> value;
};
Made applyEntry(const std::optional<Stored> &stored, const QList<QJsonObject> &run, bool &unmerged);
// The entries in runs, in their order: one writer's in a row made again by
// the same replay together, each other one alone.
QList<QList<QJsonObject>> runsOf(const QList<QJsonObject> &entries);
// What a key's entries make of `value`, in their order: the runs of several
// writers in a row made by one replay in one pass (see
// CloudStore::ReplayRuns), the others run by run. Of each entry, whether its
// run made something and whether it could not be merged. Gives up once
// `stopped` says so. `eachAlone`: every entry a run of its own, so that
// what a later change shows of the value says nothing of an earlier one.
struct Making {
    std::optional<Stored> value;
    bool changed = false;
    bool stopped = false;
    QList<bool> took, unmerged;
};
Making makeEntries(std::optional<Stored> value, const QList<QJsonObject> &entries, const std::function<bool()> &stopped,
                   bool eachAlone = false);
// `value` with `entries` made again on it, in their order; a change that
// does not merge stays as `value` has it.
std::optional<Stored> madeAgain(std::optional<Stored> value, const QList<QJsonObject> &entries);

// What a key's kept entries make of `now` at the start (see makeEntries),
// the value packed.
struct KeyTaken {
    std::optional<Value> value;
    bool embedded = false;
    bool changed = false;
    // Of each entry, in order: whether its run made something, and whether
    // it could not be merged.
    QList<bool> took, unmerged;
};
// What `removed` names (see removedKey) stays out of a joined key's value,
// by name alone.
KeyTaken makeAgainAtStart(std::optional<Stored> now, const QList<QJsonObject> &entries,
                          const std::function<bool()> &stopped = {}, const QHash<QString, qint64> &removed = {},
                          const QString &key = {});

// Runs each key's updates on its value, in their order. Of each key, the
// place of the last update that made something goes to `lastMade` when
// given.
void applyUpdates(QHash<QString, Value> &values, QSet<QString> &embedded, const QHash<QString, QList<Update>> &updates,
                  QHash<QString, qsizetype> *lastMade = nullptr);
// After a write's updates ran on `values`: the changes of the kept
// `records` (up to `recorded`) whose updates ran here, or waited for a
// later one, made again where an update did not make its own (one that
// made nothing, as a later one holds it, when only another kind of update
// ran after it, or the one that held it ran on a file since replaced).
// Those the file's writes record (`writes`) says it holds are not. Gives
// the numbers of the records `values` now hold, made again or found there;
// `madeAgain` gets the keys made again. Keys whose every such update made
// something (see applyUpdates for `lastMade`) are left as they are.
QSet<quint64> makeUpdatedAgain(QHash<QString, Value> &values, QSet<QString> &embedded,
                               const QList<KeptChanges::Record> &records, quint64 recorded,
                               const QHash<QString, qsizetype> &lastMade, const QHash<QString, qint64> &writes,
                               QStringList &madeAgain);

// Makes the kept changes again on `values` (a file read from outside) for
// the keys in `changed`, a value made again unpacked. Returns the keys made
// again; those whose value held their changes already go to `held`. Those
// the file's writes record (`writes`) says it came from a file that held
// are not made again.
QStringList makeKeptAgain(QHash<QString, Value> &values, QSet<QString> &embedded,
                          const QHash<QString, QList<QJsonObject>> &kept, const QStringList &changed,
                          const QHash<QString, qint64> &writes, QSet<QString> &held);
// Of `held` (see KeptChanges::heldThrough), the writers whose places
// `values` can claim: those the values' writes record holds, and those
// whose first change is kept here. A store that set its file aside holds
// none of what came before its kept changes, and says so.
QHash<QString, qint64> continuing(QHash<QString, qint64> held, const QHash<QString, Value> &values,
                                  const QList<KeptChanges::Record> &records);
// Bounds the writes record `values` hold (see writes_record::bounded) where
// it names more writers than that keeps: a file read may name any number.
// Whether it did.
bool boundWrites(QHash<QString, Value> &values, qint64 now);
// Notes in the store's own key that the values now hold each writer's
// changes up to the place in `held` (see KeptChanges::heldThrough).
void noteWrites(QHash<QString, Value> &values, QSet<QString> &embedded, const QHash<QString, qint64> &held, qint64 now);

// A file read from outside (`contents`) merged with the values shown here,
// by what it has seen (`seen`, see seenBy):
//   - a value set or removed here and not written yet (`setHere`) wins;
//   - an older copy changes nothing: what is shown stays, and is written
//     back over it;
//   - one that saw changes this side did not, and lacks some this side
//     made or took in (two machines apart for a while, or one that set its
//     file aside), is joined with it: a key that has a join (see
//     CloudStore::Join) keeps what either side holds, and then loses the
//     entries the removals either side recorded name, by name alone; another takes the file's value, and one the file
//     lacks is kept. The writes record then holds the furthest place of each side;
//   - otherwise every other key takes the file's value.
// In every case our own changes it lacks (`kept`) are made again on it,
// and the removals both sides recorded are kept (see removedKey). New values packed when
// `pack`.
struct Merged {
    QHash<QString, Value> values;
    QSet<QString> embedded;
    QStringList changed;            // keys whose values now differ from those shown
    QStringList fromFile;           // those the file changed, before our changes were made again
    QStringList madeAgain;          // keys our changes were made again on
    QSet<QString> held;             // keys whose kept changes the file held
    QHash<QString, qint64> heldIn;  // the file's writes record, when it held some
    // Of the changed values packed, the plain bytes they were packed from,
    // where the merge had them: not unpacked again for the readers told.
    QHash<QString, QByteArray> plain;
};
Merged mergeOutside(const QHash<QString, Value> &shown, const QSet<QString> &shownEmbedded, const QJsonObject &contents,
                    const QSet<QString> &setHere, const QHash<QString, QList<QJsonObject>> &kept, bool pack, Seen seen,
                    qint64 now);
// The same, with the file's values as decoded (`filePlain`: the plain bytes
// of those packed, where at hand) rather than its JSON object: the start's
// join with what was last written builds no tree of either side.
Merged mergeOutside(const QHash<QString, Value> &shown, const QSet<QString> &shownEmbedded,
                    const QHash<QString, Value> &file, const QSet<QString> &fileEmbedded,
                    const QHash<QString, QByteArray> &filePlain, const QSet<QString> &setHere,
                    const QHash<QString, QList<QJsonObject>> &kept, bool pack, Seen seen, qint64 now);

}  // namespace tessa::platform::store_merge
