#include "platform/cloud/cloud_store.h"

#include <QHash>
#include <QMutex>

namespace tessa::platform {
namespace {

struct Replays {
    QMutex mutex;
    QHash<QString, CloudStore::Replay> byKind;
    QHash<QString, CloudStore::ReplayRuns> runsByKind;
    QHash<QString, CloudStore::Join> joins;
};

Replays &replays() {
    static Replays registry;
    return registry;
}

}  // namespace

void CloudStore::registerReplay(const QString &kind, Replay replay, ReplayRuns runs) {
    QMutexLocker lock(&replays().mutex);
    replays().byKind.insert(kind, std::move(replay));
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
