#include "platform/cloud/writes_record.h"

#include "platform/storage/json_scanner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <algorithm>
#include <utility>

namespace tessa::platform::writes_record {
namespace {

const QLatin1String kPlace("n");
const QLatin1String kAt("at");

QByteArray nameText(const QString &name) {
    const QByteArray latin = name.toLatin1();
    if (QString::fromLatin1(latin) == name && JsonScanner::isPlainKey(latin)) return '"' + latin + '"';
    const QByteArray wrapped = QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// The names of `hash` in QJsonObject's order: QString's, for the names it builds.
template <typename T> QList<QString> sortedNames(const QHash<QString, T> &hash) {
    QList<QString> names = hash.keys();
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

Record read(QByteArrayView text) {
    // Walked member by member: a tree of a record naming many writers costs
    // far more than its text.
    const JsonScanner scanner(text);
    qsizetype at = scanner.skipSpace(0);
    if (at >= scanner.size() || scanner.at(at) != '{') return {};
    Record record;
    at = scanner.skipSpace(at + 1);
    if (at < scanner.size() && scanner.at(at) == '}') return record;
    while (at < scanner.size()) {
        if (scanner.at(at) != '"') return {};
        const qsizetype nameEnd = scanner.stringEnd(at);
        if (nameEnd < 0) return {};
        const std::optional<QString> name = scanner.keyOf(at, nameEnd);
        at = scanner.skipSpace(nameEnd);
        if (!name || at >= scanner.size() || scanner.at(at) != ':') return {};
        const qsizetype from = scanner.skipSpace(at + 1);
        const qsizetype to = scanner.valueEnd(from, 1);
        if (to < 0) return {};
        const std::optional<QJsonValue> value = scanner.parsed(from, to);
        if (!value) return {};
        const QJsonObject entry = value->toObject();
        if (*name == floorName)
            record.floor = std::max(record.floor, entry.value(kAt).toInteger());
        else
            record.writers.insert(*name, {entry.value(kPlace).toInteger(), entry.value(kAt).toInteger()});
        at = scanner.skipSpace(to);
        if (at >= scanner.size()) return {};
        if (scanner.at(at) == '}') return record;
        if (scanner.at(at) != ',') return {};
        at = scanner.skipSpace(at + 1);
    }
    return {};
}

QByteArray text(const Record &record) {
    QHash<QString, Writer> members = record.writers;
    // The floor is a member as any writer's is, and sorts among them.
    if (record.floor > 0) members.insert(floorName, {});
    QByteArray out;
    out.reserve(members.size() * 56 + 2);
    out += '{';
    bool first = true;
    for (const QString &name : sortedNames(members)) {
        if (!first) out += ',';
        first = false;
        out += nameText(name);
        if (name == floorName && record.floor > 0 && !record.writers.contains(floorName)) {
            out += ":{\"at\":" + QByteArray::number(record.floor) + '}';
            continue;
        }
        const Writer &writer = members[name];
        out += ":{\"at\":" + QByteArray::number(writer.at) + ",\"n\":" + QByteArray::number(writer.place) + '}';
    }
    out += '}';
    return out;
}

QHash<QString, qint64> places(const Record &record) {
    QHash<QString, qint64> out;
    out.reserve(record.writers.size());
    for (auto it = record.writers.constBegin(); it != record.writers.constEnd(); ++it) out.insert(it.key(), it->place);
    return out;
}

Record joined(Record ours, const Record &theirs) {
    ours.writers.reserve(ours.writers.size() + theirs.writers.size());
    for (auto it = theirs.writers.constBegin(); it != theirs.writers.constEnd(); ++it) {
        Writer &mine = ours.writers[it.key()];
        if (it->place > mine.place || (it->place == mine.place && it->at > mine.at)) mine = *it;
    }
    ours.floor = std::max(ours.floor, theirs.floor);
    return ours;
}

Record bounded(Record record, qint64 now, const QSet<QString> &keep, const QSet<QString> *onlyHere) {
    struct Ranked {
        QString name;
        qint64 at;
        bool ahead;
    };
    QList<Ranked> others;
    const auto letGo = [&record](qint64 at) { record.floor = std::max(record.floor, at); };
    for (auto it = record.writers.begin(); it != record.writers.end();) {
        // Not moved: a side whose clock is behind would write another date
        // than the others, and what the file shows of time would go back.
        const bool ahead = it->at > now;
        if (keep.contains(it.key())) {
            ++it;
            continue;
        }
        const bool aged = (!onlyHere || onlyHere->contains(it.key())) && now - std::min(it->at, now) > writersKeptMs;
        if (it.key().size() > longestName || aged) {
            letGo(it->at);
            it = record.writers.erase(it);
            continue;
        }
        others.append({it.key(), std::min(it->at, now), ahead});
        ++it;
    }
    const qsizetype room = std::max<qsizetype>(0, writersKept - (record.writers.size() - others.size()));
    if (others.size() <= room) return record;
    // Heard of latest first; one dated ahead after every real one; then by
    // name, so that every side lets the same ones go.
    std::sort(others.begin(), others.end(), [](const Ranked &a, const Ranked &b) {
        if (a.ahead != b.ahead) return !a.ahead;
        if (a.at != b.at) return a.at > b.at;
        return a.name < b.name;
    });
    for (qsizetype i = room; i < others.size(); ++i) {
        letGo(others.at(i).at);
        record.writers.remove(others.at(i).name);
    }
    return record;
}

QByteArray placesText(const QHash<QString, qint64> &places) {
    QByteArray out;
    out.reserve(places.size() * 32 + 2);
    out += '{';
    bool first = true;
    for (const QString &name : sortedNames(places)) {
        if (!first) out += ',';
        first = false;
        out += nameText(name) + ':' + QByteArray::number(places.value(name));
    }
    out += '}';
    return out;
}

}  // namespace tessa::platform::writes_record
