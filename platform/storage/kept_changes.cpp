#include "platform/storage/kept_changes.h"

#include "platform/storage/journal_keys.h"

#include <algorithm>

namespace tessa::platform {

KeptChanges::Record &KeptChanges::add(const QString &key, const QJsonObject &entry, qint64 at, bool sameLine) {
    if (!sameLine || last_ == 0) ++last_;
    records_.append({last_, key, entry, at, false});
    return records_.last();
}

void KeptChanges::markWritten(quint64 number, const QHash<QString, qsizetype> *lastMade, const QSet<QString> *updated,
                              const std::function<bool(const QString &)> &waiting, const QSet<quint64> &found) {
    // Each record the written file holds is marked so at once, whatever
    // came since. An update that a later one made superfluous (a cache's
    // newer write) made nothing in this write: its change is in the file
    // once that later one made something, or once none waits; the write
    // made it again itself (`found`) where only another kind of update ran
    // after it.
    for (Record &record : records_) {
        if (record.written || record.left || record.number > number) continue;
        if ((record.update < 0 && !record.waiting) || !lastMade || found.contains(record.number)) {
            record.written = true;
            record.waiting = false;
            continue;
        }
        const qsizetype made = lastMade->value(record.key, -1);
        const bool ranHere = updated && updated->contains(record.key);
        const bool later = waiting && waiting(record.key);
        if (record.waiting ? ranHere && (made >= 0 || !later) : made >= record.update || !later) {
            record.written = true;
            record.waiting = false;
        } else {
            record.waiting = true;
        }
    }
}

void KeptChanges::writeFailed() {
    for (Record &record : records_)
        if (!record.written && record.update >= 0) record.waiting = true;
}

QHash<QString, qint64> KeptChanges::heldThrough(const QList<Record> &records, quint64 number,
                                                const QHash<QString, qsizetype> &lastMade, const QSet<QString> &updated,
                                                const QSet<quint64> &found) {
    QHash<QString, qint64> held;
    QSet<QString> stopped;
    for (const Record &record : records) {
        const qint64 place = record.entry.value(journal_keys::sequence).toInteger();
        const QString writer = record.entry.value(journal_keys::writer).toString();
        if (place <= 0 || writer.isEmpty() || stopped.contains(writer)) continue;
        if (record.left) {
            stopped.insert(writer);
            continue;
        }
        // As markWritten tells them, but for an update that made nothing
        // here: a later one may hold it, in a later write.
        bool holds = record.written || (record.number <= number && record.update < 0 && !record.waiting) ||
                     found.contains(record.number);
        if (!holds && record.number <= number) {
            const qsizetype made = lastMade.value(record.key, -1);
            holds = record.waiting ? updated.contains(record.key) && made >= 0 : made >= record.update;
        }
        if (!holds) {
            stopped.insert(writer);
            continue;
        }
        held.insert(writer, std::max(held.value(writer), place));
    }
    return held;
}

qsizetype KeptChanges::heldLines(qsizetype records) const {
    // Up to the first one not held.
    qsizetype held = records;
    for (const Record &record : records_)
        if (!record.written && record.line > 0) held = std::min(held, record.line - 1);
    return held;
}

bool KeptChanges::allWritten() const {
    return std::all_of(records_.cbegin(), records_.cend(), [](const Record &record) { return record.written; });
}

void KeptChanges::forgetIf(const std::function<bool(const Record &)> &goes) { records_.removeIf(goes); }

QHash<QString, QList<QJsonObject>> KeptChanges::toHoldByKey(const QSet<QString> &except) const {
    QHash<QString, QList<QJsonObject>> kept;
    for (const Record &record : records_)
        if ((record.written || record.update < 0) && !record.left && !except.contains(record.key))
            kept[record.key].append(record.entry);
    return kept;
}

QList<QJsonObject> KeptChanges::lines() const {
    QList<QJsonObject> lines;
    for (qsizetype i = 0; i < records_.size(); ++i) {
        const Record &record = records_[i];
        if (i > 0 && records_[i - 1].number == record.number)
            lines.last().insert(record.key, record.entry);
        else
            lines.append(QJsonObject{{record.key, record.entry}});
    }
    return lines;
}

QList<QJsonObject> KeptChanges::renumber(qsizetype *held) {
    QList<QJsonObject> lines;
    *held = 0;
    bool holding = true;
    last_ = 0;
    for (Record &record : records_) {
        lines.append(QJsonObject{{record.key, record.entry}});
        record.number = ++last_;
        record.line = lines.size();
        holding = holding && record.written;
        if (holding) *held = lines.size();
    }
    return lines;
}

}  // namespace tessa::platform
