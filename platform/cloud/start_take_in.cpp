#include "platform/cloud/start_take_in.h"

#include "platform/cloud/last_written.h"
#include "platform/storage/journal_keys.h"
#include "platform/storage/stored_data_text.h"
#include "platform/text/printable.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaObject>

#include <algorithm>
#include <functional>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tessa::platform {

using store_merge::editedKey;
using store_merge::heldIn;
using store_merge::isOwnKey;
using store_merge::makeAgainAtStart;
using store_merge::Merged;
using store_merge::mergeOutside;
using store_merge::removedKey;
using store_merge::Value;
using store_merge::writesKey;
using Stored = CloudStore::Stored;

namespace {

Q_LOGGING_CATEGORY(lcCloudStore, "tessaline.cloud-store", QtInfoMsg)

bool isPendingReadable(const QJsonObject &contents) {
    for (auto it = contents.constBegin(); it != contents.constEnd(); ++it) {
        const QJsonObject entry = it.value().toObject();
        if (!it.value().isObject()) return false;
        if (entry.contains(journal_keys::kind)) {
            if (!entry.value(journal_keys::kind).isString()) return false;
            continue;
        }
        const QJsonValue value = entry.value(journal_keys::value);
        const QJsonValue base = entry.value(journal_keys::base);
        if ((!value.isNull() && !isStoredData(value)) || !(base.isUndefined() || base.isNull() || isStoredData(base)))
            return false;
    }
    return true;
}

}  // namespace

void joinLastWritten(StartRead &contents, const QString &path) {
    const last_written::Kept copy = last_written::look(path);
    const QHash<QString, qint64> file = heldIn(contents.values);
    const bool lacking = std::any_of(copy.writes.constKeyValueBegin(), copy.writes.constKeyValueEnd(),
                                     [&file](const auto &place) { return place.second > file.value(place.first); });
    // Said where the user looks: a link made here, or another machine's
    // removal taken in here, may be gone from the file for good.
    const auto tell = [&](const QString &why) {
        contents.lastWrittenProblem =
            QStringLiteral(
                "%1 %2 some of what this machine last wrote to it or took in, and the copy kept of that (%3) "
                "%4: links made, changed or removed here since the file last held them may be lost")
                .arg(path, lacking ? QStringLiteral("lacks") : QStringLiteral("may lack"), last_written::copyPath(path),
                     why);
    };
    if (!copy.problem.isEmpty()) {
        if (lacking || copy.writes.isEmpty())
            tell(copy.problem);
        else
            qCInfo(lcCloudStore).noquote() << "The copy of what was last written of" << printable(path) << copy.problem
                                           << "; the file holds all it held, and it is kept anew";
        return;
    }
    if (!lacking) return;
    QString problem;
    std::optional<QByteArray> text = last_written::text(path, &problem);
    if (!text) return tell(problem);
    // Left plain: joined at once, then let go. The file's side is its
    // values as read (those packed plain in asRead): neither side is built
    // as a tree, nor its text made again.
    QHash<QString, Value> kept;
    QSet<QString> keptEmbedded;
    if (std::optional<QList<StoredDataMember>> members = readStoredDataText(*text)) {
        store_merge::valuesOf(std::move(*members), kept, keptEmbedded);
    } else {
        // A file taken in as another build wrote it.
        const QJsonObject whole = QJsonDocument::fromJson(*text).object();
        if (whole.isEmpty()) return tell(QStringLiteral("does not read"));
        for (auto it = whole.constBegin(); it != whole.constEnd(); ++it) {
            std::optional<QByteArray> bytes = decodeStoredData(*it);
            if (!bytes) return tell(QStringLiteral("does not read"));
            if (isEmbeddedData(*it)) keptEmbedded.insert(it.key());
            kept.insert(it.key(), Value{std::move(*bytes), false});
        }
    }
    text.reset();
    // Ours as held here, the file as from outside: it took out what it
    // records as taken out, and a value it changed is its own.
    Merged merged = mergeOutside(kept, keptEmbedded, contents.values, contents.embedded, contents.asRead, {}, {}, true,
                                 store_merge::Seen::apart, QDateTime::currentMSecsSinceEpoch());
    kept.clear();
    // Joined, the keys whose values the file lacks are those to write back;
    // the others keep the file's values as read.
    const QSet<QString> differ(merged.madeAgain.cbegin(), merged.madeAgain.cend());
    for (auto it = contents.values.keyBegin(); it != contents.values.keyEnd(); ++it)
        if (!merged.values.contains(*it)) contents.joined << *it;
    for (auto it = merged.values.begin(); it != merged.values.end(); ++it) {
        const auto read = contents.values.find(it.key());
        if (!differ.contains(it.key()) && read != contents.values.end()) {
            *it = std::move(*read);
            continue;
        }
        contents.joined << it.key();
        if (!it->packed) *it = Value::of(std::move(it->bytes));
    }
    for (const QString &key : std::as_const(contents.joined)) contents.asRead.remove(key);
    // The changes the journal keeps are judged by what the file held: a
    // key with no join took the file's value, and they are made again on it.
    if (!contents.joined.isEmpty()) contents.fileWrites = file;
    contents.values = std::move(merged.values);
    contents.embedded = std::move(merged.embedded);
    QStringList told = contents.joined;
    told.removeIf(isOwnKey);
    if (!told.isEmpty())
        qCInfo(lcCloudStore).noquote() << printable(path) << "lacked some of what this machine last wrote to it;"
                                       << printable(told.join(QLatin1String(", "))) << "joined with that";
}

struct StartTakeIn::Work {
    QStringList keys;
    QHash<QString, QList<QJsonObject>> entries;
    QHash<QString, Value> values;
    // Those the read left unpacked for the caches: shared, not unpacked a
    // second time.
    QHash<QString, QByteArray> plain;
    QSet<QString> embedded;
    // The records and the writes record as shown, and what the changes
    // taken in add to them: read where the values are made, as a record
    // may be of any size.
    QHash<QString, Value> records;
    QList<store_merge::Note> notes;
};

StartTakeIn::StartTakeIn(QObject *owner, Store &store, ChangeJournal &journal, StoredFile &file)
    : owner_(owner), store_(store), journal_(journal), file_(file) {}

void StartTakeIn::start(bool background) {
    // A store read only once the quit began (by a call then) leaves the
    // journals to the next start, as one that quits during the take-in does.
    if (file_.isQuitting()) return;
    // A change of a kind this build cannot make is set aside alone.
    const auto canMake = [](const QJsonObject &entry) {
        return !entry.contains(journal_keys::kind) || CloudStore::replayFor(entry.value(journal_keys::kind).toString());
    };
    // Those the file came from a file that held: what it shows of them was
    // done elsewhere since, and stays.
    QHash<QString, qint64> held;
    if (writesAsFound_)
        held = *std::exchange(writesAsFound_, std::nullopt);
    else if (const std::optional<Value> writes = store_.shown(writesKey).value)
        held = heldIn({{writesKey, *writes}});
    const std::optional<QList<KeptChanges::Record>> toMake = journal_.takeIn(isPendingReadable, canMake, held);
    if (!toMake) return;
    // Of each key, the entries to make again and their numbers, in the
    // order written: a later change is made on an earlier one, and changes
    // of one key in a row by one replay at once.
    Work work;
    records_.clear();
    generations_.clear();
    for (const KeptChanges::Record &record : *toMake) {
        // What a change made again takes out or changes is recorded, as
        // when it was made.
        if (const QString kind = record.entry.value(journal_keys::kind).toString(); !kind.isEmpty())
            if (const std::optional<CloudStore::Join> join = CloudStore::joinForKind(kind))
                store_.noteChange(*join, record.key, record.entry.value(journal_keys::change),
                                  record.entry.value(journal_keys::writer).toString(),
                                  record.entry.value(journal_keys::sequence).toInteger(),
                                  record.at > 0 ? record.at : journal_.wallNow());
        if (!work.entries.contains(record.key)) work.keys.append(record.key);
        work.entries[record.key].append(record.entry);
        records_[record.key].append(record.number);
    }
    for (const QString &key : {writesKey, removedKey, editedKey})
        if (std::optional<Value> value = store_.shown(key).value) work.records.insert(key, std::move(*value));
    work.notes = store_.pendingNotes();
    for (const QString &key : std::as_const(work.keys)) {
        generations_.insert(key, store_.generationOf(key));
        Store::Shown shown = store_.shown(key);
        if (!shown.value) continue;
        if (shown.plain)
            work.plain.insert(key, std::move(*shown.plain));
        else
            work.values.insert(key, std::move(*shown.value));
        if (shown.embedded) work.embedded.insert(key);
    }
    // Takes no member: the store may go meanwhile.
    const auto makeAll = [](const Work &work, const std::function<bool()> &stopped) {
        QHash<QString, KeyTaken> made;
        // What the file records as taken out: a change made again does not
        // bring it back.
        QHash<QString, Value> noted = work.records;
        QSet<QString> embedded;
        store_merge::noteAll(noted, embedded, work.notes);
        const QHash<QString, QHash<QString, qint64>> removed = store_merge::removalsIn(noted);
        noted.clear();
        for (const QString &key : work.keys) {
            if (stopped && stopped()) break;
            std::optional<Stored> value;
            if (const auto it = work.plain.constFind(key); it != work.plain.constEnd())
                value = Stored{*it, work.embedded.contains(key)};
            else if (const auto packed = work.values.constFind(key); packed != work.values.constEnd())
                value = Stored{packed->unpack(), work.embedded.contains(key)};
            made.insert(key,
                        makeAgainAtStart(std::move(value), work.entries.value(key), stopped, removed.value(key), key));
        }
        return made;
    };
    if (!background || work.keys.isEmpty() || file_.isQuitting()) return finish(makeAll(work, {}), Announce::no);
    readDuring_.clear();
    allReadDuring_ = false;
    // A change meanwhile is written once what the take-in makes is in.
    file_.holdWrites(true);
    stop_ = std::make_shared<std::atomic<bool>>(false);
    takingIn_.start(
        owner_,
        [makeAll, work = std::move(work), stop = stop_] {
            QHash<QString, KeyTaken> made = makeAll(work, [&stop] { return stop->load(std::memory_order_relaxed); });
#ifdef __GLIBC__
            // The history was read, merged and written again in this thread's arena.
            malloc_trim(0);
#endif
            return made;
        },
        [this](QHash<QString, KeyTaken> made) { finish(made, Announce::now); });
}

void StartTakeIn::leave() {
    if (!takingIn_.isRunning()) return;
    stop_->store(true);
    takingIn_.drop();
    file_.holdWrites(false);
    QList<ChangeJournal::MadeAgain> changes;
    qsizetype left = 0;
    for (auto it = records_.constBegin(); it != records_.constEnd(); ++it)
        for (const quint64 number : *it) {
            // A value set or removed here since wins over them, as it would
            // have over what they made.
            const bool settled = setDuring_.contains(it.key());
            changes.append({.key = it.key(), .number = number, .left = !settled});
            if (!settled) ++left;
        }
    journal_.tookIn(changes);
    qCInfo(lcCloudStore).noquote() << "Left" << left << "changes kept in" << printable(journal_.path())
                                   << "to the next start";
    forget();
}

void StartTakeIn::settle() {
    if (!takingIn_.isRunning()) return;
    finish(takingIn_.take(), Announce::later);
}

void StartTakeIn::addKeysMade(QSet<QString> &keys) const {
    if (!takingIn_.isRunning()) return;
    for (auto it = records_.keyBegin(); it != records_.keyEnd(); ++it) keys.insert(*it);
}

void StartTakeIn::forget() {
    records_.clear();
    generations_.clear();
    setDuring_.clear();
    readDuring_.clear();
    allReadDuring_ = false;
}

void StartTakeIn::finish(const QHash<QString, KeyTaken> &made, Announce announce) {
    file_.holdWrites(false);
    QSet<QString> taken;
    QList<ChangeJournal::MadeAgain> madeAgain;
    for (auto it = records_.constBegin(); it != records_.constEnd(); ++it) {
        const QString &key = it.key();
        KeyTaken result = made.value(key);
        if (store_.generationOf(key) != generations_.value(key)) {
            if (setDuring_.contains(key)) {
                // Set or removed here meanwhile: that wins, as it would
                // have over the value taken in.
                result = KeyTaken{};
                result.took.fill(false, it->size());
                result.unmerged.fill(false, it->size());
            } else {
                // Changed from outside meanwhile: made again on that.
                std::optional<Stored> now;
                if (const Store::Shown shown = store_.shown(key); shown.value)
                    now = Stored{shown.value->unpack(), shown.embedded};
                result = makeAgainAtStart(std::move(now), journal_.entries(key, *it));
            }
        }
        if (result.changed) {
            store_.takeMade(key, result);
            taken.insert(key);
        }
        // One that made nothing on a value still to be written (joined with
        // what we last wrote) is not held by the file until that write is.
        const bool toWrite = store_.isUnsaved(key);
        for (qsizetype i = 0; i < it->size() && i < result.took.size(); ++i)
            madeAgain.append({.key = key,
                              .number = it->at(i),
                              .made = result.took.at(i) || toWrite,
                              .unmerged = result.unmerged.at(i)});
    }
    QStringList read;
    for (const QString &key : std::as_const(taken))
        if (allReadDuring_ || readDuring_.contains(key)) read << key;
    forget();
    journal_.tookIn(madeAgain);
    qCInfo(lcCloudStore).noquote() << "Took in" << taken.size() << "changes kept in" << printable(journal_.path());
    // Nothing to write for them: the file holds each of their records.
    if (taken.isEmpty()) journal_.written(0);
    store_.writeAfterTakeIn();
    read.sort();
    if (announce == Announce::now) {
        store_.announceTakenIn(read);
    } else if (announce == Announce::later) {
        // Not from inside a caller's read or write.
        QMetaObject::invokeMethod(
            owner_, [store = &store_, read] { store->announceTakenIn(read); }, Qt::QueuedConnection);
    }
}

}  // namespace tessa::platform
