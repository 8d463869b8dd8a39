// What the cloud store takes in besides a file from outside: the journals
// of processes that ended, made again at the start; the copy of what this
// machine last wrote, where the file lacks some of it; what still reads of
// a file set aside.
#include "platform/cloud/file_cloud_store.h"

#include "platform/cloud/last_written.h"
#include "platform/cloud/store_merge.h"
#include "platform/storage/journal_keys.h"
#include "platform/storage/salvage.h"
#include "platform/storage/stored_data_text.h"
#include "platform/text/printable.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <memory>
#include <optional>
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
using store_merge::writesKey;

namespace {

Q_LOGGING_CATEGORY(lcCloudStore, "tessaline.cloud-store", QtInfoMsg)

// Two records of the store's own keys (see removedKey, editedKey) as one:
// every entry of either; of one in both, the later. `depth`: the levels of
// names above the entries.
QJsonValue unitedRecords(const QJsonValue &a, const QJsonValue &b, int depth) {
    if (a.isObject() && b.isObject() && depth > 0) {
        QJsonObject united = a.toObject();
        const QJsonObject other = b.toObject();
        for (auto it = other.constBegin(); it != other.constEnd(); ++it) {
            const auto was = united.constFind(it.key());
            united.insert(it.key(), was == united.constEnd() ? *it : unitedRecords(*was, *it, depth - 1));
        }
        return united;
    }
    if (a.isDouble() && b.isDouble()) return std::max(a.toDouble(), b.toDouble());
    if (a.isObject() && b.isObject()) {
        const auto at = [](const QJsonValue &record) {
            return record.toObject().value(QLatin1String("at")).toDouble();
        };
        return at(a) >= at(b) ? a : b;
    }
    return b;
}

// Two values of `key` read from one damaged file (a key written twice) as
// one, in file form: a joined value holds what either holds; of any other,
// the later stands, as of a file that came later.
QJsonValue salvagedTogether(const QString &key, const QJsonValue &earlier, const QJsonValue &later) {
    const std::optional<QByteArray> a = decodeStoredData(earlier), b = decodeStoredData(later);
    if (!a || !b) return b ? later : earlier;
    if (key == removedKey || key == editedKey) {
        const QJsonValue united = unitedRecords(QJsonDocument::fromJson(*a).object(),
                                                QJsonDocument::fromJson(*b).object(), key == removedKey ? 2 : 3);
        return encodeStoredData(QJsonDocument(united.toObject()).toJson(QJsonDocument::Compact));
    }
    const std::optional<CloudStore::Join> join = CloudStore::joinForKey(key);
    if (!join) return later;
    try {
        const std::optional<CloudStore::Stored> joined =
            join->join(CloudStore::Stored{*a, std::nullopt}, CloudStore::Stored{*b, std::nullopt}, {});
        return joined ? encodeStoredData(joined->bytes) : later;
    } catch (const std::exception &error) {
        qCWarning(lcCloudStore).noquote() << "A value of" << printable(key)
                                          << "read from a file set aside does not join with another:" << error.what();
        return earlier;
    }
}

// What to add to the report of a copy set aside, of what still read in it.
QString toldOf(const Salvaged &salvaged) {
    if (salvaged.parts.isEmpty()) return QStringLiteral("; nothing in it could be read");
    const qsizetype read = salvaged.values + salvaged.cut;
    QString told = read == 1 ? QStringLiteral("; the one value that still reads in it is taken in")
                             : QStringLiteral("; the %1 values that still read in it are taken in").arg(read);
    if (salvaged.cut > 0)
        told += salvaged.cut == 1 ? QStringLiteral(" (one up to where the file stops)")
                                  : QStringLiteral(" (%1 up to where the file stops)").arg(salvaged.cut);
    if (salvaged.leftOut > 0)
        told += QStringLiteral(
                    "; of each key written again and again in it, only the first value and the last "
                    "%1 are read (%2 others are left out)")
                    .arg(Salvaged::maxValues - 1)
                    .arg(salvaged.leftOut);
    else if (salvaged.twice > 0)
        told += salvaged.twice == 1
                    ? QStringLiteral("; a key written twice in it gives both its values")
                    : QStringLiteral("; %1 keys written twice in it give each of their values").arg(salvaged.twice);
    if (salvaged.tooLong)
        told += QStringLiteral("; only its first %1 MiB are read").arg(Salvaged::maxText / (1024 * 1024));
    return told;
}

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

void FileCloudStore::joinLastWritten(Contents &contents, const QString &path) {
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
        for (StoredDataMember &member : *members) {
            if (member.embedded) keptEmbedded.insert(member.key);
            kept.insert(member.key, Value{std::move(member.bytes), false});
        }
    } else {
        // A file taken in as another build wrote it.
        const QJsonObject whole = QJsonDocument::fromJson(*text).object();
        if (whole.isEmpty() || !isReadable(whole)) return tell(QStringLiteral("does not read"));
        Contents decoded = decode(whole);
        kept = std::move(decoded.values);
        keptEmbedded = std::move(decoded.embedded);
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

struct FileCloudStore::TakeIn {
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


void FileCloudStore::takeInPending(bool background) {
    // A store read only once the quit began (by a call then) leaves the
    // journals to the next start, as one that quits during the take-in does.
    if (file_.isQuitting()) return;
    // A change of a kind this build cannot make is set aside alone.
    const auto canMake = [](const QJsonObject &entry) {
        return !entry.contains(journal_keys::kind) || replayFor(entry.value(journal_keys::kind).toString());
    };
    // Those the file came from a file that held: what it shows of them was
    // done elsewhere since, and stays.
    const QHash<QString, qint64> held = writesAsFound_ ? *std::exchange(writesAsFound_, std::nullopt) : heldIn(values_);
    const std::optional<QList<KeptChanges::Record>> toMake = journal_.takeIn(isPendingReadable, canMake, held);
    if (!toMake) return;
    // Of each key, the entries to make again and their numbers, in the
    // order written: a later change is made on an earlier one, and changes
    // of one key in a row by one replay at once.
    TakeIn takeIn;
    takeInRecords_.clear();
    takeInGenerations_.clear();
    for (const KeptChanges::Record &record : *toMake) {
        // What a change made again takes out or changes is recorded, as
        // when it was made.
        if (const QString kind = record.entry.value(journal_keys::kind).toString(); !kind.isEmpty())
            if (const std::optional<Join> join = joinForKind(kind))
                noteChange(*join, record.key, record.entry.value(journal_keys::change),
                           record.entry.value(journal_keys::writer).toString(),
                           record.entry.value(journal_keys::sequence).toInteger(),
                           record.at > 0 ? record.at : journal_.wallNow());
        if (!takeIn.entries.contains(record.key)) takeIn.keys.append(record.key);
        takeIn.entries[record.key].append(record.entry);
        takeInRecords_[record.key].append(record.number);
    }
    for (const QString &key : {writesKey, removedKey, editedKey})
        if (const auto value = values_.constFind(key); value != values_.constEnd()) takeIn.records.insert(key, *value);
    takeIn.notes = pendingNotes();
    for (const QString &key : std::as_const(takeIn.keys)) {
        takeInGenerations_.insert(key, generations_.value(key));
        if (const auto value = values_.constFind(key); value != values_.constEnd()) {
            if (const auto read = asRead_.constFind(key); read != asRead_.constEnd())
                takeIn.plain.insert(key, *read);
            else
                takeIn.values.insert(key, *value);
            if (embedded_.contains(key)) takeIn.embedded.insert(key);
        }
    }
    // Takes no member: the store may go meanwhile.
    const auto makeAll = [](const TakeIn &takeIn, const std::function<bool()> &stopped) {
        QHash<QString, KeyTaken> made;
        // What the file records as taken out: a change made again does not
        // bring it back.
        QHash<QString, Value> noted = takeIn.records;
        QSet<QString> embedded;
        store_merge::noteAll(noted, embedded, takeIn.notes);
        const QHash<QString, QHash<QString, qint64>> removed = store_merge::removalsIn(noted);
        noted.clear();
        for (const QString &key : takeIn.keys) {
            if (stopped && stopped()) break;
            std::optional<Stored> value;
            if (const auto it = takeIn.plain.constFind(key); it != takeIn.plain.constEnd())
                value = Stored{*it, takeIn.embedded.contains(key)};
            else if (const auto packed = takeIn.values.constFind(key); packed != takeIn.values.constEnd())
                value = Stored{packed->unpack(), takeIn.embedded.contains(key)};
            made.insert(
                key, makeAgainAtStart(std::move(value), takeIn.entries.value(key), stopped, removed.value(key), key));
        }
        return made;
    };
    if (!background || takeIn.keys.isEmpty() || file_.isQuitting())
        return finishTakeIn(makeAll(takeIn, {}), Announce::no);
    readDuringTakeIn_.clear();
    allReadDuringTakeIn_ = false;
    // A change meanwhile is written once what the take-in makes is in.
    file_.holdWrites(true);
    stopTakeIn_ = std::make_shared<std::atomic<bool>>(false);
    takingIn_.start(
        this,
        [makeAll, takeIn = std::move(takeIn), stop = stopTakeIn_] {
            QHash<QString, KeyTaken> made = makeAll(takeIn, [&stop] { return stop->load(std::memory_order_relaxed); });
#ifdef __GLIBC__
            // The history was read, merged and written again in this thread's arena.
            malloc_trim(0);
#endif
            return made;
        },
        [this](QHash<QString, KeyTaken> made) { finishTakeIn(made, Announce::now); });
}

void FileCloudStore::leaveTakeIn() {
    if (!takingIn_.isRunning()) return;
    stopTakeIn_->store(true);
    takingIn_.drop();
    file_.holdWrites(false);
    QList<ChangeJournal::MadeAgain> changes;
    qsizetype left = 0;
    for (auto it = takeInRecords_.constBegin(); it != takeInRecords_.constEnd(); ++it)
        for (const quint64 number : *it) {
            // A value set or removed here since wins over them, as it would
            // have over what they made.
            const bool settled = setDuringTakeIn_.contains(it.key());
            changes.append({.key = it.key(), .number = number, .left = !settled});
            if (!settled) ++left;
        }
    journal_.tookIn(changes);
    qCInfo(lcCloudStore).noquote() << "Left" << left << "changes kept in" << printable(journal_.path())
                                   << "to the next start";
    takeInRecords_.clear();
    takeInGenerations_.clear();
    setDuringTakeIn_.clear();
    readDuringTakeIn_.clear();
    allReadDuringTakeIn_ = false;
}

void FileCloudStore::settleTakeIn() {
    if (!takingIn_.isRunning()) return;
    finishTakeIn(takingIn_.take(), Announce::later);
}

void FileCloudStore::finishTakeIn(const QHash<QString, KeyTaken> &made, Announce announce) {
    file_.holdWrites(false);
    QSet<QString> taken;
    QList<ChangeJournal::MadeAgain> madeAgain;
    for (auto it = takeInRecords_.constBegin(); it != takeInRecords_.constEnd(); ++it) {
        const QString &key = it.key();
        KeyTaken result = made.value(key);
        if (generations_.value(key) != takeInGenerations_.value(key)) {
            if (setDuringTakeIn_.contains(key)) {
                // Set or removed here meanwhile: that wins, as it would
                // have over the value taken in.
                result = KeyTaken{};
                result.took.fill(false, it->size());
                result.unmerged.fill(false, it->size());
            } else {
                // Changed from outside meanwhile: made again on that.
                std::optional<Stored> now;
                if (const auto value = values_.constFind(key); value != values_.constEnd())
                    now = Stored{value->unpack(), embedded_.contains(key)};
                result = makeAgainAtStart(std::move(now), journal_.entries(key, *it));
            }
        }
        if (result.changed) {
            if (result.value) {
                values_.insert(key, std::move(*result.value));
                if (result.embedded)
                    embedded_.insert(key);
                else
                    embedded_.remove(key);
            } else {
                values_.remove(key);
                embedded_.remove(key);
            }
            asRead_.remove(key);
            generations_.insert(key, ++generation_);
            unsaved_.insert(key);
            taken.insert(key);
        }
        // One that made nothing on a value still to be written (joined with
        // what we last wrote) is not held by the file until that write is.
        const bool toWrite = unsaved_.contains(key);
        for (qsizetype i = 0; i < it->size() && i < result.took.size(); ++i)
            madeAgain.append({.key = key,
                              .number = it->at(i),
                              .made = result.took.at(i) || toWrite,
                              .unmerged = result.unmerged.at(i)});
    }
    takeInRecords_.clear();
    takeInGenerations_.clear();
    setDuringTakeIn_.clear();
    journal_.tookIn(madeAgain);
    qCInfo(lcCloudStore).noquote() << "Took in" << taken.size() << "changes kept in" << printable(journal_.path());
    QStringList read;
    for (const QString &key : std::as_const(taken))
        if (allReadDuringTakeIn_ || readDuringTakeIn_.contains(key)) read << key;
    readDuringTakeIn_.clear();
    allReadDuringTakeIn_ = false;
    // Nothing to write for them: the file holds each of their records.
    if (taken.isEmpty()) journal_.written(0);
    if (toWrite()) file_.requestWrite();
    read.sort();
    if (announce == Announce::now) {
        if (!read.isEmpty()) emit externallyChanged(ChangeReason::ServerChange, read);
        announceLoaded();
    } else if (announce == Announce::later) {
        QMetaObject::invokeMethod(
            this,
            [this, read] {
                if (!read.isEmpty()) emit externallyChanged(ChangeReason::ServerChange, read);
                announceLoaded();
            },
            Qt::QueuedConnection);
    }
}


QSet<QString> FileCloudStore::notHeld() const {
    if (!takingIn_.isRunning()) return setHere_;
    // Those the take-in makes are made again on what came meanwhile once it is in.
    QSet<QString> except = setHere_;
    for (auto it = takeInRecords_.keyBegin(); it != takeInRecords_.keyEnd(); ++it) except.insert(*it);
    return except;
}

QJsonObject FileCloudStore::salvageCopies(const QList<SetAsideCopy> &copies, QJsonObject salvaged, QStringList &told) {
    const Salvaging rules{
        // A part's writes record would say it holds changes it may have lost
        // with the rest: it is read as one that saw none. A joined value cut
        // short is what it holds up to the cut, and takes nothing out.
        .keepsCut = [](const QString &key) { return CloudStore::joinForKey(key).has_value(); },
        .members =
            [](const QString &key) {
                const std::optional<CloudStore::Join> join = CloudStore::joinForKey(key);
                return join ? join->members : QStringList();
            },
        .skipped = {writesKey},
    };
    for (const SetAsideCopy &copy : copies) {
        QFile file(copy.path);
        if (!file.open(QIODevice::ReadOnly)) {
            told << copy.told + QStringLiteral("; it could not be read again (%1)").arg(file.errorString());
            continue;
        }
        // Past the bound, the text counts as cut there.
        const QByteArray bytes = file.read(Salvaged::maxText + 1);
        const Salvaged read = salvageStoredData(bytes, rules);
        told << copy.told + toldOf(read);
        for (const QJsonObject &part : read.parts)
            for (auto it = part.constBegin(); it != part.constEnd(); ++it) {
                const auto was = salvaged.constFind(it.key());
                salvaged.insert(it.key(), was == salvaged.constEnd() ? *it : salvagedTogether(it.key(), *was, *it));
            }
    }
    return salvaged;
}

void FileCloudStore::takeInWhatStillReads() {
    file_.setSalvaging(true);
    connect(&file_, &StoredFile::setAsideToSalvage, this, [this](const QString &copy, const QString &told) {
        // Read and joined by the next write, however large: the quit's, if
        // it comes first.
        toSalvage_.append({copy, told});
        if (!readLeft_ && !file_.isQuitting()) file_.requestWrite();
    });
    connect(&file_, &StoredFile::keptAsideReadable, this, &FileCloudStore::takeInKeptAside);
}

void FileCloudStore::takeInKeptAside(const QJsonObject &contents) {
    if (readLeft_ || file_.isQuitting()) return;
    settle();
    // After the write under way: the changes it runs show here only once it is in.
    takeInOutside({.contents = std::make_shared<const QJsonObject>(contents),
                   .digest = {},
                   .mayJoinOnWrite = false,
                   .keptAside = true,
                   .then = {}});
}

}  // namespace tessa::platform
