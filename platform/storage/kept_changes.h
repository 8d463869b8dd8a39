#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace tessa::platform {

// The changes an owner wrote down in its Journal, kept in memory beside it
// for as long as they count: whether a written file holds each, so that
// the journal is marked and settled, and what they were, so that a file
// from outside that lacks them gets them made again. Records of one
// journal line share their number. An entry's keys are journal_keys'.
class KeptChanges {
public:
    struct Record {
        quint64 number;  // in the order made
        QString key;
        QJsonObject entry;
        qint64 at;     // ms since the epoch; 0: unknown (an older journal)
        bool written;  // a written file held it
        // Its place among the journal's records (from 1); 0: not in it.
        qsizetype line = 0;
        // The update it came with, by its place among the key's updates of
        // its write; -1: a value set or removed.
        qsizetype update = -1;
        // Its update made nothing in its write while later ones waited: one
        // of those holds it (an update made superfluous by a later one
        // makes nothing), once a write made it.
        bool waiting = false;
        // Taken in from another journal and left, not made, at a quit that
        // came first: no write holds it, and the journal keeps it for the
        // next start.
        bool left = false;
    };

    // A record of `key` made now; `sameLine`: on the last one's line.
    Record &add(const QString &key, const QJsonObject &entry, qint64 at, bool sameLine = false);
    QList<Record> &records() { return records_; }
    const QList<Record> &records() const { return records_; }
    // The last record's number.
    quint64 last() const { return last_; }
    void setLast(quint64 number) { last_ = number; }

    // A write holds the records up to `number` whose updates it made (of
    // each key, the place of the last update that made something in
    // `lastMade`; none: every one), and those numbered in `found`, which
    // it was seen to hold; `updated`: the keys it updated; `waiting`:
    // whether updates of a key wait for the next write.
    void markWritten(quint64 number, const QHash<QString, qsizetype> *lastMade, const QSet<QString> *updated,
                     const std::function<bool(const QString &)> &waiting, const QSet<quint64> &found = {});
    // A write did not go through: the places of the updates made since
    // move, and their records wait for a write that makes them.
    void writeFailed();
    // Of a journal of `records` records, how many from its start a written
    // file holds.
    qsizetype heldLines(qsizetype records) const;
    bool allWritten() const;

    // Those `goes` says no longer count go (see KeptRules).
    void forgetIf(const std::function<bool(const Record &)> &goes);

    // What a write of the records up to `number` holds of each writer's
    // changes: the last place up to which it holds every one (see
    // markWritten for `lastMade`, `updated` and `found`); none for a writer whose
    // first change it does not hold. Changes without a place count for
    // nothing.
    static QHash<QString, qint64> heldThrough(const QList<Record> &records, quint64 number,
                                              const QHash<QString, qsizetype> &lastMade, const QSet<QString> &updated,
                                              const QSet<quint64> &found = {});
    // The entries a file from outside must hold, by key in their order, but
    // for `except`: those a written file held, and those of values set,
    // removed or taken in here that wait for a write. Those of updates that
    // wait are left out: the write runs the updates on that file itself; so
    // are those left to the next start.
    QHash<QString, QList<QJsonObject>> toHoldByKey(const QSet<QString> &except) const;
    // One object a journal line, as written down.
    QList<QJsonObject> lines() const;
    // Numbered again from 1, one a line: the lines, and in `held` how many
    // of the first a written file holds.
    QList<QJsonObject> renumber(qsizetype *held);

private:
    QList<Record> records_;  // in the order made
    quint64 last_ = 0;
};

// How long a kept change counts against a file from outside: the owner's
// rules, which its journal asks (the cloud store's are store_merge's, where
// every rule of who wins lives).
struct KeptRules {
    // Whether a file whose writes record says `writes` (see
    // KeptChanges::heldThrough) came from one that held the change `entry`.
    std::function<bool(const QHash<QString, qint64> &writes, const QJsonObject &entry)> holds;
    // Whether a record no longer counts, `now` (ms since the epoch).
    std::function<bool(const KeptChanges::Record &record, qint64 now)> settled;
    // Whether a record goes once a file from outside whose writes record
    // says `writes` held the changes of `keys`.
    std::function<bool(const KeptChanges::Record &record, const QSet<QString> &keys,
                       const QHash<QString, qint64> &writes)>
        heldOutside;
    // At the start: whether a change a written file held is settled, never
    // made again (`byTheFile`: the file as it is held it; `entry` names its
    // writer).
    std::function<bool(const QJsonObject &entry, bool byTheFile, const QHash<QString, qint64> &writes)> settledAtStart;
};

}  // namespace tessa::platform
