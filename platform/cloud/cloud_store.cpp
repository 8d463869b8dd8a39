/*
 * Keeps the process-wide tables of replays and joins that stores look up by change kind or by key,
 * and joins set-valued fields of two diverged entries member by member. Each registration and
 * lookup takes one shared mutex, and lookups hand out copies, so a caller runs the function after
 * the lock is released. joinSets() and setEdits() use no shared state, but must spell a member's
 * field alike: the one records changes under the names the other asks about. The default update()
 * is a plain read, change and write on the calling thread.
 */
#include "platform/cloud/cloud_store.h"

#include <QHash>
#include <QJsonArray>
#include <QMutex>

namespace tessa::platform {
namespace {

struct Replays {
    QMutex mutex;
    QHash<QString, CloudStore::Replay> byKind;
    QHash<QString, CloudStore::ReplayRuns> runsByKind;
    QHash<QString, CloudStore::Join> joins;
};

// Built on first use, which C++ makes thread-safe, so a kind can be registered even during static
// initialisation.
Replays &replays() {
    static Replays registry;
    return registry;
}

QString memberField(const CloudStore::SetField &set, const QString &name) { return set.field + u'/' + name; }

// A member that is no object, or has no string there, gets an empty name, so all such members
// count as the same one.
QString nameOf(const CloudStore::SetField &set, const QJsonValue &member) {
    return member.toObject().value(set.member).toString();
}

QSet<QString> namesIn(const CloudStore::SetField &set, const QJsonArray &members) {
    QSet<QString> names;
    for (const QJsonValue &member : members) names.insert(nameOf(set, member));
    return names;
}

// `first`, then the members of `second` it does not name, once each.
QJsonArray mergedMembers(const CloudStore::SetField &set, QJsonArray first, const QJsonArray &second) {
    QSet<QString> names = namesIn(set, first);
    for (const QJsonValue &member : second) {
        const QString name = nameOf(set, member);
        if (names.contains(name)) continue;
        names.insert(name);
        first.append(member);
    }
    return first;
}

}  // namespace

void CloudStore::joinSets(const QList<SetField> &sets, const QString &entry, QJsonObject &fields,
                          const QJsonObject &ours, const QJsonObject &theirs, const Newer &newer) {
    for (const SetField &set : sets) {
        if (!ours.contains(set.field) && !theirs.contains(set.field)) continue;
        const QJsonArray mine = ours.value(set.field).toArray(), other = theirs.value(set.field).toArray();
        const Side whole = newer ? newer(entry, set.field) : Side::unknown;
        const QSet<QString> inOurs = namesIn(set, mine), inTheirs = namesIn(set, other);
        // The side put first sets the order and supplies the contents of members both name. With
        // `unknown` that is theirs.
        const QJsonArray merged = oursStands(whole) ? mergedMembers(set, mine, other) : mergedMembers(set, other, mine);
        QJsonArray joined;
        for (const QJsonValue &member : merged) {
            const QString name = nameOf(set, member);
            const bool held = inOurs.contains(name), heldThere = inTheirs.contains(name);
            bool kept = held && heldThere;
            // Only a member one side lacks needs a decision. With ours [a, b] and theirs [b, c], b
            // stays unasked; if `theirs` stands for a, heldThere is false and a goes, as their
            // removal of it.
            if (!kept) {
                Side side = newer ? newer(entry, memberField(set, name)) : Side::unknown;
                if (side == Side::unknown) side = whole;
                kept = side == Side::unknown || side == Side::same || bothChanged(side) ||
                       (oursStands(side) ? held : heldThere);
            }
            if (kept) joined.append(member);
        }
        fields.insert(set.field, joined);
    }
}

QStringList CloudStore::setEdits(const QList<SetField> &sets, const QJsonObject &was, const QJsonObject &now) {
    QStringList edits;
    for (const SetField &set : sets) {
        if (now.value(set.field) == was.value(set.field)) continue;
        const QSet<QString> after = namesIn(set, now.value(set.field).toArray()),
                            before = namesIn(set, was.value(set.field).toArray());
        QStringList members;
        // Names in just one of the two: from [a, b] to [b, c] gives a and c. A member changed
        // under the same name is not listed.
        for (const QString &name : (after - before) + (before - after))
            if (!name.isEmpty()) members << memberField(set, name);
        // QSet has no fixed order; sorting makes the result repeatable.
        members.sort();
        edits << members;
    }
    return edits;
}

void CloudStore::registerReplay(const QString &kind, Replay replay, ReplayRuns runs) {
    QMutexLocker lock(&replays().mutex);
    replays().byKind.insert(kind, std::move(replay));
    // Registering a kind again without `runs` must also drop the earlier one, or it would be
    // paired with the new replay.
    if (runs)
        replays().runsByKind.insert(kind, std::move(runs));
    else
        replays().runsByKind.remove(kind);
}

CloudStore::Replay CloudStore::replayFor(const QString &kind) {
    QMutexLocker lock(&replays().mutex);
    return replays().byKind.value(kind);
}

CloudStore::ReplayRuns CloudStore::runsReplayFor(const QString &kind) {
    QMutexLocker lock(&replays().mutex);
    return replays().runsByKind.value(kind);
}

void CloudStore::registerJoin(const QString &kind, Join join) {
    QMutexLocker lock(&replays().mutex);
    replays().joins.insert(kind, std::move(join));
}

std::optional<CloudStore::Join> CloudStore::joinForKey(const QString &key) {
    QMutexLocker lock(&replays().mutex);
    // `holds` runs under the lock, which is not recursive, so it must not call back into these
    // functions. Hash order is arbitrary: kinds should not claim the same key.
    for (const Join &join : std::as_const(replays().joins))
        if (join.holds && join.holds(key)) return join;
    return std::nullopt;
}

std::optional<CloudStore::Join> CloudStore::joinForKind(const QString &kind) {
    QMutexLocker lock(&replays().mutex);
    const auto it = replays().joins.constFind(kind);
    if (it == replays().joins.constEnd()) return std::nullopt;
    return *it;
}

void CloudStore::update(const QString &key, const Update &update) {
    std::optional<Stored> stored;
    if (std::optional<QByteArray> bytes = data(key)) stored = Stored{std::move(*bytes), std::nullopt};
    if (std::optional<Stored> made = update(stored)) setData(key, made->bytes);
}

}  // namespace tessa::platform
