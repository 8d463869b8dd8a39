#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>

// The store's writes record (see store_merge::writesKey) as values: read,
// joined, bounded and written at a cost linear in its size, as a file from
// outside may name any number of writers. Any thread.
namespace tessa::platform::writes_record {

// Of one writer: up to which of its changes the record holds them, and
// when (ms since the epoch) a record first held that place.
struct Writer {
    qint64 place = 0;
    qint64 at = 0;
    bool operator==(const Writer &) const = default;
};

struct Record {
    QHash<QString, Writer> writers;
    // The latest time among the writers this record has let go (see
    // bounded()); 0 when it never let one go. Written as a member of its
    // own, {"at": floor}, that no writer is named: a build that knows
    // nothing of it reads a writer that holds nothing.
    qint64 floor = 0;
    bool operator==(const Record &) const = default;
    bool isEmpty() const { return writers.isEmpty() && floor == 0; }
};

inline const QString floorName = QStringLiteral("tessaline.dropped");
// More writers than a user's machines start stores in the months one is
// kept: each process's store is a writer.
constexpr qsizetype writersKept = 1000;
// A writer is named by its process; a longer name is none of ours.
constexpr qsizetype longestName = 128;
// A writer not heard of for this long has no changes kept anywhere.
constexpr qint64 writersKeptMs = qint64(90) * 24 * 3600 * 1000;

// The record in `text` (its compact JSON); empty when it does not read.
Record read(QByteArrayView text);
// The record as the file keeps it: compact, its names in QJsonObject's
// order, so that a record read and written again is the same bytes.
QByteArray text(const Record &record);
// Of each writer, its place.
QHash<QString, qint64> places(const Record &record);
// Each writer at the furthest place either holds; of one place, the later
// time: no join moves a date back, so that both sides come to the same
// bytes whatever their clocks; the later floor.
Record joined(Record ours, const Record &theirs);
// `record` within its bounds at `now`: a writer dated after `now` keeps its
// date, counts as heard of now, and ranks below every writer heard of up to
// now (a clock behind must not move what the file shows of time back, as
// the records' dates follow it); one not
// heard of for writersKeptMs goes, and then, past writersKept, those heard
// of longest ago; a name longer than longestName goes. Each one let go
// raises the floor to its time. The writers in `keep` (this store's own,
// and those of the changes kept here) stay whatever their time. Given
// `onlyHere` (a file joined: the writers it does not name), only those are
// let go for their time, the others only past writersKept: a clock far on
// from a writer's would otherwise write back every file of that writer's,
// and the writer add itself again.
Record bounded(Record record, qint64 now, const QSet<QString> &keep = {}, const QSet<QString> *onlyHere = nullptr);

// `places` as one JSON object of numbers, compact, its names in
// QJsonObject's order (see last_written).
QByteArray placesText(const QHash<QString, qint64> &places);

}  // namespace tessa::platform::writes_record
