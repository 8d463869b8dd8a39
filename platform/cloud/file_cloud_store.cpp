#include "platform/cloud/file_cloud_store.h"

#include "platform/cloud/last_written.h"
#include "platform/cloud/store_merge.h"
#include "platform/text/printable.h"

#include "platform/storage/file_replacement.h"
#include "platform/storage/journal_keys.h"
#include "platform/storage/salvage.h"
#include "platform/storage/stored_data_text.h"
#include "platform/storage/watched_json_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tessa::platform {

using store_merge::applyUpdates;
using store_merge::heldIn;
using store_merge::isOwnKey;
using store_merge::makeAgainAtStart;
using store_merge::Merged;
using store_merge::mergeOutside;
using store_merge::noteWrites;
using store_merge::editedKey;
using store_merge::removedKey;
using store_merge::seenBy;
using store_merge::writesKey;

namespace {

Q_LOGGING_CATEGORY(lcCloudStore, "tessaline.cloud-store", QtInfoMsg)


using namespace std::chrono_literals;

// Frees `heavy` on a worker thread: a write's leftovers (the updates run,
// with the lists they captured, and values replaced) can hold a heavy
// user's history, whose freeing would hold up the application's thread.
// Not once the application quits: its pool is shut down then.
template <typename T> void freeInBackground(T heavy, bool quitting) {
    if (quitting) return;
    auto box = std::make_shared<std::optional<T>>(std::move(heavy));
    QThreadPool::globalInstance()->start([box] { box->reset(); });
}

bool isReadable(const QJsonObject &contents) {
    for (auto it = contents.constBegin(); it != contents.constEnd(); ++it)
        if (!isStoredData(it.value())) return false;
    return true;
}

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

struct FileCloudStore::Job {
    QString path;
    QHash<QString, Value> values;
    QSet<QString> embedded;
    QSet<QString> unsaved;
    QSet<QString> setHere;
    QHash<QString, QList<Update>> updates;
    QHash<QString, quint64> generations;
    WatchedJsonFile::Stamp known;  // the file as last written or read here
    FileReplacement::Replacing replacing;
    std::function<void()> afterReading;
    QHash<QString, QList<QJsonObject>> kept;  // our own written changes, made again on a file that lacks them
    QList<KeptChanges::Record> records;       // every change kept, for the writes record
    quint64 recorded = 0;                     // the last of them
    qint64 now = 0;                           // wall time, ms since the epoch
    QList<QByteArray> seen{};                 // digests of the files written or read here
    quint64 through = 0;                      // the last change made here that it holds
    bool join = false;                        // it joins a file from outside apart from what is shown
    QList<SetAsideCopy> salvage{};            // copies set aside: what still reads of them is taken in
    QJsonObject salvaged{};                   // what earlier writes read of such copies and did not take in
    QList<store_merge::Note> notes{};         // changes to record (see FileCloudStore::noteChange)
    quint64 notedThrough = 0;                 // the last of them
};

struct FileCloudStore::JobResult {
    using Outcome = StoredFile::Done::Outcome;
    Outcome outcome = Outcome::failed;
    QString problem;
    bool outrun = false;
    QString keptAside;  // see StoredFile::Done
    std::optional<QJsonObject> keptAsideContents;
    FileReplacement::Written written;
    QHash<QString, Value> values;
    QSet<QString> embedded;
    QStringList changedOutside;
    QHash<QString, quint64> generations;  // the job's
    QSet<QString> held;                   // keys whose kept changes a file from outside held
    QHash<QString, qint64> heldIn;        // that file's writes record
    QHash<QString, qsizetype> lastMade;   // of each key updated, the last update that made something
    QSet<quint64> found;                  // the kept records it was seen to hold
    QList<QByteArray> seen;               // digests of the files it read and wrote
    QJsonObject salvaged;                 // what still read of the copies set aside, with the job's
    QStringList told;                     // of each copy, what to report
};

struct FileCloudStore::Contents {
    WatchedJsonFile::Reading reading;  // without its object once decoded
    QHash<QString, Value> values;
    QSet<QString> embedded;
    QHash<QString, QByteArray> asRead;                 // the packed values' bytes
    QStringList joined;                                // keys joined with what was last written here: to write back
    std::optional<QHash<QString, qint64>> fileWrites;  // then, the file's own writes record
    QString lastWrittenProblem;                        // why it could not be joined with that, to tell
};


FileCloudStore::FileCloudStore(const QString &filePath, QObject *parent, Loading loading, Clock &clock)
    : CloudStore(parent),
      journal_(
          QFileInfo(filePath).absoluteFilePath(), true, [this] { return file_.knownStamp(); }, clock),
      file_(filePath, isReadable, journal_,
            {.writeNow = [this] { return synchronize(); },
             .pending = [this] { return keepPending(); },
             .retry = [this] { file_.requestWrite(); },
             .unsettledAtQuit = WatchedJsonFile::Unsettled::keep,
             .compose = [this] { return composeWrite(); }},
            clock) {
    journal_.keepChanges(store_merge::keptRules(), [this](const QString &key) { return updates_.contains(key); });
    connect(&file_, &StoredFile::storageError, this, &CloudStore::storageError);
    connect(&file_, &StoredFile::changedOutside, this,
            [this](const QJsonObject &contents) { applyOutsideChange(contents, true); });
    connect(&file_, &StoredFile::movedAside, this, &FileCloudStore::onMovedAside);
    connect(&file_, &StoredFile::setAsideReadable, this, [this](const QJsonObject &contents) {
        applyOutsideChange(contents, false, [this](const QHash<QString, Value> &before) {
            // The file in the copy's place does not hold what was taken from
            // it, and is older: what the copy brought wins over it.
            for (auto it = values_.constBegin(); it != values_.constEnd(); ++it) {
                if (isOwnKey(it.key())) continue;
                const auto was = before.constFind(it.key());
                if (was != before.constEnd() && was->bytes == it->bytes && was->packed == it->packed) continue;
                unsaved_.insert(it.key());
                setHere_.insert(it.key());
            }
        });
    });
    takeInWhatStillReads();
    connect(&journal_, &ChangeJournal::writingDownChanged, this, &CloudStore::writingDownChanged);
    connect(&file_, &StoredFile::writeEnded, this, &CloudStore::writeEnded);
    file_.setLooksOffThread(true);
    file_.setBeforeCheck([this] {
        // Nothing to merge a file from outside with once the quit left the read.
        if (readLeft_) return false;
        settle();
        // A write under way looks at the file itself, and once more after.
        return !file_.isWriting();
    });
    if (loading == Loading::now) {
        file_.watch();
        take(adoptRead(readContents(file_.path())));
        noteSeen(file_.knownDigest());
        takeInPending(false);
        if (!unsaved_.isEmpty()) file_.requestWrite();
        return;
    }
    // Watched from before the read: a change made while it runs is seen.
    file_.watch();
    // The worker holds only the path: the store may go away meanwhile.
    stopLoading_ = std::make_shared<std::atomic<bool>>(false);
    loading_.start(
        this,
        [path = file_.path(), stop = stopLoading_, hook = beforeBackgroundRead()] {
            if (hook) hook();
            return readContents(path, stop.get());
        },
        [this](Contents contents) { finishLoading(std::move(contents), true); });
}

std::function<void()> &FileCloudStore::beforeBackgroundRead() {
    static std::function<void()> hook;
    return hook;
}

FileCloudStore::Contents FileCloudStore::readContents(const QString &path, const std::atomic<bool> *stopped) {
    const auto stop = [stopped] { return stopped && stopped->load(std::memory_order_relaxed); };
    Contents contents;
    // Member by member from the text where it can: a parse of the whole file
    // would hold its tree beside the text.
    std::optional<QList<StoredDataMember>> members;
    contents.reading = WatchedJsonFile::read(path, isReadable, [&members, &stop](QByteArray &text) {
        // Left at a quit: taken as read, and thrown away.
        if (stop()) return true;
        members = readStoredDataText(text);
        return members.has_value();
    });
    if (stop()) return {};
    if (members) {
        for (StoredDataMember &member : *members) {
            if (stop()) return {};
            Value value = Value::of(member.bytes);
            if (value.packed) contents.asRead.insert(member.key, std::move(member.bytes));
            contents.values.insert(member.key, std::move(value));
            if (member.embedded) contents.embedded.insert(member.key);
        }
    } else if (contents.reading.state == WatchedJsonFile::Reading::State::readable) {
        Contents decoded = decode(contents.reading.contents);
        contents.values = std::move(decoded.values);
        contents.embedded = std::move(decoded.embedded);
        contents.asRead = std::move(decoded.asRead);
        contents.reading.contents = {};  // freed here, not on the application's thread
    }
    if (contents.reading.state != WatchedJsonFile::Reading::State::unreadable) joinLastWritten(contents, path);
    return contents;
}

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

FileCloudStore::Contents FileCloudStore::adoptRead(Contents contents) {
    const bool readable = contents.reading.state != WatchedJsonFile::Reading::State::unreadable;
    // An unreadable file is read again there; what it holds by then counts.
    QJsonObject reread = file_.adopt(std::move(contents.reading));
    if (!readable) {
        contents = decode(reread);
        joinLastWritten(contents, file_.path());
    }
    return contents;
}

FileCloudStore::Contents FileCloudStore::decode(const QJsonObject &contents) {
    Contents result;
    for (auto it = contents.constBegin(); it != contents.constEnd(); ++it) {
        QByteArray plain = *decodeStoredData(it.value());
        Value value = Value::of(plain);
        if (value.packed) result.asRead.insert(it.key(), std::move(plain));
        result.values.insert(it.key(), std::move(value));
        if (isEmbeddedData(it.value())) result.embedded.insert(it.key());
    }
    return result;
}

void FileCloudStore::take(Contents contents) {
    values_ = std::move(contents.values);
    embedded_ = std::move(contents.embedded);
    for (const QString &key : std::as_const(contents.joined)) unsaved_.insert(key);
    writesAsFound_ = std::move(contents.fileWrites);
    if (!contents.lastWrittenProblem.isEmpty()) {
        qCWarning(lcCloudStore).noquote() << printable(contents.lastWrittenProblem);
        // Not from inside the constructor, nor a caller's read.
        QMetaObject::invokeMethod(
            this, [this, message = printable(contents.lastWrittenProblem)] { emit storageError(message); },
            Qt::QueuedConnection);
    }
    // What was taken in as it is on disk is what this machine now holds of
    // the file: kept as such, unless a join changed it (its write keeps it).
    if (contents.joined.isEmpty()) keepTakenIn();
}

void FileCloudStore::keepTakenIn() {
    if (file_.isQuitting()) return;
    QThreadPool::globalInstance()->start([path = file_.path(), stamp = file_.knownStamp(), writes = heldIn(values_)] {
        last_written::keepFile(path, stamp, writes);
    });
}

void FileCloudStore::settle() const {
    auto *self = const_cast<FileCloudStore *>(this);
    if (readLeft_) {
        // Asked for after the quit left the read: read here, as it must be.
        self->readLeft_ = false;
        self->finishLoading(readContents(file_.path()), false);
        return;
    }
    if (!loading_.isRunning()) return;
    QElapsedTimer waited;
    waited.start();
    Contents contents = self->loading_.take();
    qCDebug(lcCloudStore) << "A caller waited" << waited.elapsed() << "ms for the store's contents";
    self->finishLoading(std::move(contents), false);
}

bool FileCloudStore::leaveLoading() {
    if (loading_.isRunning()) {
        // Every change waits for the read: none was made, so nothing is
        // left to write, and the worker stops where it is.
        stopLoading_->store(true);
        loading_.drop();
        readLeft_ = true;
        qCInfo(lcCloudStore).noquote() << "Quitting before" << printable(file_.path())
                                       << "was read: its journals are left to the next start";
    }
    leaveTakeIn();
    return !readLeft_;
}

void FileCloudStore::finishLoading(Contents contents, bool announce) {
    contents = adoptRead(std::move(contents));
    asRead_ = std::move(contents.asRead);
    take(std::move(contents));
    noteSeen(file_.knownDigest());
#ifdef __GLIBC__
    // The parse left freed pages in the worker's arena: given back before
    // the take-in reads the history again, which adds to what is resident.
    malloc_trim(0);
#endif
    takeInPending(true);
    // What was joined with what we last wrote goes back in (after the
    // take-in, when one runs).
    if (!unsaved_.isEmpty()) file_.requestWrite();
    // Announced once what the journals keep is made.
    if (takingIn_.isRunning()) return;
    if (announce)
        announceLoaded();
    else  // not from inside a caller's read or write
        QMetaObject::invokeMethod(this, &FileCloudStore::announceLoaded, Qt::QueuedConnection);
}

void FileCloudStore::announceLoaded() {
    emit loaded();
    asRead_.clear();  // from now on only the packed forms are kept
}

FileCloudStore::~FileCloudStore() {
    // Nothing pending is lost with the store, and nothing goes to a pool
    // from here; a read or a take-in under way is left to the next start.
    leaveLoading();
    file_.flushAtQuit();
}

FileCloudStore &FileCloudStore::shared() {
    static FileCloudStore *const store = createOnAppThread<FileCloudStore>([](QObject *owner) {
        // Read while the app starts: the history may make it large.
        // Written in the background: a new link never waits for the file.
        return new FileCloudStore(defaultPath(), owner, Loading::background);
    });
    return *store;
}

QString FileCloudStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1String("/cloud-store.json");
}

QString FileCloudStore::filePath() const { return file_.path(); }

std::optional<QByteArray> FileCloudStore::data(const QString &key) const {
    settle();
    if (isOwnKey(key)) return std::nullopt;
    if (takingIn_.isRunning()) readDuringTakeIn_.insert(key);
    auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    auto plain = asRead_.constFind(key);
    return plain != asRead_.constEnd() ? *plain : it->unpack();
}

void FileCloudStore::setData(const QString &key, const QByteArray &value) {
    settle();
    asRead_.remove(key);
    generations_.insert(key, ++generation_);
    if (takingIn_.isRunning()) setDuringTakeIn_.insert(key);
    // Packed by the write, on its thread.
    values_.insert(key, {value, false});
    if (embedsAsJson(value))
        embedded_.insert(key);
    else
        embedded_.remove(key);
    unsaved_.insert(key);
    setHere_.insert(key);
    written(writeDown(key, QJsonObject{{journal_keys::value, encodeStoredData(value)}}));
}

void FileCloudStore::update(const QString &key, const Update &update) {
    settle();
    unrecorded_.insert(key);
    updates_[key].append(update);
    journal_.changed();
    ++changes_;
    file_.requestWrite();
}

void FileCloudStore::update(const QString &key, const Update &update, const Change &change) {
    settle();
    // Told as a change, in the journal: the quit need not keep its value.
    const bool writtenDown =
        writeDown(key, QJsonObject{{journal_keys::kind, change.kind}, {journal_keys::change, change.data}},
                  updates_.value(key).size());
    updates_[key].append(update);
    // What it takes out or changes is recorded, so that every machine
    // takes it out, and a join knows whose field stands.
    if (const std::optional<Join> join = joinForKind(change.kind)) {
        const auto [writer, place] = journal_.lastPlace();
        noteChange(*join, key, change.data, writer, place, journal_.wallNow());
    }
    written(writtenDown);
}

void FileCloudStore::noteChange(const Join &join, const QString &key, const QJsonValue &change, const QString &writer,
                                qint64 place, qint64 at) {
    // Recorded by the next write, on its worker: a record is read and
    // written whole, which a deletion or an edit must not wait for here.
    store_merge::Note note{.key = key, .writer = writer, .place = place, .at = at, .now = journal_.wallNow()};
    if (join.removals) note.removed = join.removals(change);
    if (join.edits && place > 0) note.edits = join.edits(change);
    if (note.removed.isEmpty() && note.edits.isEmpty()) return;
    if (!note.removed.isEmpty()) unsaved_.insert(removedKey);
    if (!note.edits.isEmpty() || values_.contains(editedKey)) unsaved_.insert(editedKey);
    notes_.append({++noted_, std::move(note)});
}

QList<store_merge::Note> FileCloudStore::pendingNotes() const {
    QList<store_merge::Note> notes;
    notes.reserve(notes_.size());
    for (const auto &[number, note] : notes_) notes.append(note);
    return notes;
}

void FileCloudStore::notedThrough(quint64 number) {
    notes_.removeIf([number](const auto &note) { return note.first <= number; });
    // Still to be written.
    if (!notes_.isEmpty()) unsaved_ << removedKey << editedKey;
}

bool FileCloudStore::writeDown(const QString &key, const QJsonObject &entry, qsizetype update) {
    if (journal_.writeDown(key, entry, update)) return true;
    unrecorded_.insert(key);
    return false;
}

void FileCloudStore::written(bool writtenDown) {
    ++changes_;
    // Not written down, nothing would outlive a crash before the write: a
    // caller about to show a link waits for it (see isSaving()), but not on
    // this thread, which a heavy user's history would hold for seconds.
    if (!writtenDown) qCDebug(lcCloudStore) << "Writing change" << changes_ << "at once: it is not written down";
    file_.requestWrite();
}

bool FileCloudStore::isSaving(quint64 change) const {
    return !holds(change) && (file_.isWriting() || takingIn_.isRunning() || file_.isPutOff());
}

bool FileCloudStore::hasPendingUpdates(const QString &key) const {
    return updates_.contains(key) || jobUpdates_.contains(key);
}

void FileCloudStore::remove(const QString &key) {
    settle();
    asRead_.remove(key);
    if (!values_.remove(key)) return;
    generations_.insert(key, ++generation_);
    if (takingIn_.isRunning()) setDuringTakeIn_.insert(key);
    embedded_.remove(key);
    unsaved_.insert(key);
    setHere_.insert(key);
    written(writeDown(key, QJsonObject{{journal_keys::value, QJsonValue(QJsonValue::Null)}}));
}

QStringList FileCloudStore::keys() const {
    settle();
    if (takingIn_.isRunning()) allReadDuringTakeIn_ = true;
    QStringList keys = values_.keys();
    keys.removeIf(isOwnKey);
    return keys;
}

bool FileCloudStore::synchronize() {
    // The quit waits neither for the read nor for the take-in: the next
    // start makes them.
    if (file_.isQuitting()) {
        if (!leaveLoading()) return true;
    } else {
        settle();
        settleTakeIn();
    }
    file_.writeHere();
    return !toWrite();
}

QString FileCloudStore::pendingPath(const QString &filePath) { return ChangeJournal::journalPathFor(filePath); }

std::optional<QJsonObject> FileCloudStore::keepPending() {
    if (file_.isQuitting()) {
        if (!leaveLoading()) return std::nullopt;
    } else {
        settle();
        settleTakeIn();
    }
    if (updates_.isEmpty() && unsaved_.isEmpty()) return std::nullopt;
    // The updates run on what is known of the file; the next start takes
    // their result if the file still holds that.
    QHash<QString, Value> values = values_;
    QSet<QString> embedded = embedded_;
    applyUpdates(values, embedded, updates_);
    QSet<QString> keys = unsaved_;
    for (auto it = updates_.keyBegin(); it != updates_.keyEnd(); ++it) keys.insert(*it);
    // Those the journal holds as changes need nothing more: a heavy
    // user's history is not written there whole, twice.
    keys.intersect(unrecorded_);
    QJsonObject entries;
    if (keys.isEmpty()) return entries;
    for (const QString &key : std::as_const(keys)) {
        QJsonObject entry;
        const auto value = values.constFind(key);
        entry.insert(journal_keys::value,
                     value == values.constEnd() ? QJsonValue(QJsonValue::Null) : encodeStoredData(value->unpack()));
        if (!setHere_.contains(key)) {
            const auto base = values_.constFind(key);
            entry.insert(journal_keys::base,
                         base == values_.constEnd() ? QJsonValue(QJsonValue::Null) : encodeStoredData(base->unpack()));
        }
        entries.insert(key, entry);
    }
    return journal_.keepAtQuit(entries);
}


struct FileCloudStore::TakeIn {
    QStringList keys;
    QHash<QString, QList<QJsonObject>> entries;
    QHash<QString, Value> values;
    // Those the read left unpacked for the caches: shared, not unpacked a
    // second time.
    QHash<QString, QByteArray> plain;
    QSet<QString> embedded;
    // What the file records as taken out: a change made again does not
    // bring it back.
    QHash<QString, QHash<QString, qint64>> removed;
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
    {
        QHash<QString, Value> noted = values_;
        QSet<QString> embedded = embedded_;
        store_merge::noteAll(noted, embedded, pendingNotes());
        takeIn.removed = store_merge::removalsIn(noted);
    }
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
        for (const QString &key : takeIn.keys) {
            if (stopped && stopped()) break;
            std::optional<Stored> value;
            if (const auto it = takeIn.plain.constFind(key); it != takeIn.plain.constEnd())
                value = Stored{*it, takeIn.embedded.contains(key)};
            else if (const auto packed = takeIn.values.constFind(key); packed != takeIn.values.constEnd())
                value = Stored{packed->unpack(), takeIn.embedded.contains(key)};
            made.insert(key, makeAgainAtStart(std::move(value), takeIn.entries.value(key), stopped,
                                              takeIn.removed.value(key), key));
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

QByteArray FileCloudStore::fileText(const QHash<QString, Value> &values, const QSet<QString> &embedded) {
    JsonObjectText text;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        text.addData(it.key(), it->unpack(), embedded.contains(it.key()));
    return text.text();
}

void FileCloudStore::onMovedAside() {
    // What is held here goes into the file's place, changed or not: else a
    // quit before the next change leaves no file, and the next start
    // nothing to show.
    for (auto it = values_.keyBegin(); it != values_.keyEnd(); ++it) unsaved_.insert(*it);
    if (toWrite()) file_.requestWrite();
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

std::function<StoredFile::Done()> FileCloudStore::composeWrite() {
    if (!toWrite()) return {};
    if (file_.refuses()) return {};
    ChangeJournal::ForWrite kept = journal_.forWrite(notHeld());
    Job job{.path = file_.path(),
            .values = values_,
            .embedded = embedded_,
            .unsaved = unsaved_,
            .setHere = setHere_,
            .updates = updates_,
            .generations = generations_,
            // A file to join is read again there, however large.
            .known = joinOnWrite_ ? WatchedJsonFile::Stamp{} : file_.knownStamp(),
            .replacing = file_.seams(),
            .afterReading = afterReading_,
            .kept = std::move(kept.kept),
            .records = std::move(kept.records),
            .recorded = kept.recorded,
            .now = kept.now,
            .seen = seen_,
            .through = changes_,
            .join = joinOnWrite_,
            .salvage = std::exchange(toSalvage_, {}),
            .salvaged = std::exchange(salvaged_, {}),
            .notes = pendingNotes(),
            .notedThrough = noted_};
    jobUpdates_ = std::exchange(updates_, {});
    jobUnrecorded_ = std::exchange(unrecorded_, {});
    qCDebug(lcCloudStore) << "Writing" << jobUpdates_.size() << "updated and" << unsaved_.size() << "changed keys";
    // The work touches no member; what it returns runs here.
    return [this, job = std::move(job)]() -> StoredFile::Done {
        auto result = std::make_shared<JobResult>(runJob(job));
        return {result->outcome,
                result->problem,
                result->outrun,
                std::exchange(result->written, {}),
                result->keptAside,
                [this, result, recorded = job.recorded, through = job.through, joined = job.join,
                 noted = job.notedThrough, updated = QSet<QString>(job.updates.keyBegin(), job.updates.keyEnd())] {
                    const bool written = result->outcome == JobResult::Outcome::written;
                    // What it read of copies set aside and did not write waits for the next.
                    QJsonObject salvaged = std::exchange(result->salvaged, {});
                    if (written)
                        for (auto it = salvaged.begin(); it != salvaged.end();)
                            it = generations_.value(it.key()) == result->generations.value(it.key())
                                     ? salvaged.erase(it)
                                     : std::next(it);
                    for (auto it = salvaged.constBegin(); it != salvaged.constEnd(); ++it)
                        salvaged_.insert(it.key(), *it);
                    for (const QString &told : std::as_const(result->told)) file_.reportProblem(told);
                    if (written) writtenThrough_ = std::max(writtenThrough_, through);
                    if (written && joined) joinOnWrite_ = false;
                    // Tried again before the updates made since: their places move, and
                    // their changes wait for a write that makes them.
                    if (!written) journal_.writeFailed();
                    const QHash<QString, qsizetype> lastMade = std::exchange(result->lastMade, {});
                    const QSet<quint64> found = std::exchange(result->found, {});
                    // The records it wrote hold the changes noted for it, unless
                    // a file from outside took their place meanwhile.
                    const auto taken = [&](const QString &key) {
                        return generations_.value(key) == result->generations.value(key);
                    };
                    const bool recordsTaken = written && taken(removedKey) && taken(editedKey);
                    finishJob(std::move(*result));
                    if (recordsTaken) {
                        notedThrough(noted);
                        // A record it wrote nothing of (none was noted in it) is not
                        // among the keys it took in: none is left unwritten.
                        if (notes_.isEmpty()) {
                            unsaved_.remove(removedKey);
                            unsaved_.remove(editedKey);
                        }
                    }
                    if (written) journal_.written(recorded, &lastMade, &updated, found);
                },
                std::exchange(result->keptAsideContents, std::nullopt)};
    };
}


FileCloudStore::JobResult FileCloudStore::runJob(const Job &job) {
    QElapsedTimer took;
    took.start();
    JobResult result;
    result.generations = job.generations;
    QHash<QString, Value> values;
    QSet<QString> embedded;
    QStringList changed;
    QSet<QString> held;
    QHash<QString, qint64> heldIn;
    QByteArray written;
    // What each attempt goes on top of: what is shown, with every file read
    // by an attempt before merged in. A file that came and went while an
    // attempt ran (an older copy renamed over a newer one) loses nothing
    // the newer one brought.
    QHash<QString, Value> base = job.values;
    QSet<QString> baseEmbedded = job.embedded;
    store_merge::noteAll(base, baseEmbedded, job.notes);
    // What still reads of copies set aside, joined with what is shown in one
    // merge, as a file from outside that saw nothing of ours; it wins over
    // the file in their place, which lacks it.
    QSet<QString> setHere = job.setHere;
    result.salvaged = salvageCopies(job.salvage, job.salvaged, result.told);
    if (!result.salvaged.isEmpty()) {
        Merged merged = mergeOutside(base, baseEmbedded, result.salvaged, job.setHere, job.kept, false,
                                     store_merge::Seen::apart, job.now);
        base = std::move(merged.values);
        baseEmbedded = std::move(merged.embedded);
        for (QString &key : merged.changed) {
            setHere.insert(key);
            changed << std::move(key);
        }
    }
    StoredFile::Done done = StoredFile::writeOnTop(
        job.path, job.known, isReadable, job.replacing, job.afterReading, [&](const WatchedJsonFile::Reading *reading) {
            held.clear();
            heldIn.clear();
            if (reading) {
                // Packed once written, below.
                Merged merged =
                    mergeOutside(base, baseEmbedded, reading->contents, setHere, job.kept, false,
                                 seenBy(reading->contents,
                                        job.seen.contains(reading->digest) || result.seen.contains(reading->digest),
                                        base, job.records),
                                 job.now);
                result.seen << reading->digest;
                base = std::move(merged.values);
                baseEmbedded = std::move(merged.embedded);
                for (QString &key : merged.changed)
                    if (!changed.contains(key)) changed << std::move(key);
                held = std::move(merged.held);
                heldIn = std::move(merged.heldIn);
            }
            values = base;
            embedded = baseEmbedded;
            result.lastMade.clear();
            applyUpdates(values, embedded, job.updates, &result.lastMade);
            // An update that made nothing as a later one would hold it may
            // have no such one after it here: its change is made again. Not
            // told to readers: they show their own changes already.
            QStringList madeAgain;
            result.found = store_merge::makeUpdatedAgain(values, embedded, job.records, job.recorded, result.lastMade,
                                                         store_merge::heldIn(values), madeAgain);
            noteWrites(
                values, embedded,
                store_merge::continuing(
                    KeptChanges::heldThrough(job.records, job.recorded, result.lastMade,
                                             QSet<QString>(job.updates.keyBegin(), job.updates.keyEnd()), result.found),
                    values, job.records),
                job.now);
            const QByteArray text = fileText(values, embedded);
            for (auto it = values.begin(); it != values.end(); ++it)
                if (!it->packed) *it = Value::of(std::move(it->bytes));
            written = text;
            return text;
        });
    result.outcome = done.outcome;
    result.problem = std::move(done.problem);
    result.outrun = done.outrun;
    result.keptAside = std::move(done.keptAside);
    result.keptAsideContents = std::move(done.keptAsideContents);
    if (result.outcome == JobResult::Outcome::unreadable) return result;
    if (result.outcome == JobResult::Outcome::written) {
        last_written::keep(job.path, written, store_merge::heldIn(values));
        result.seen << done.written.digest;
        result.written = std::move(done.written);
        result.values = std::move(values);
        result.embedded = std::move(embedded);
        changed.sort();
        result.changedOutside = std::move(changed);
        result.held = std::move(held);
        result.heldIn = std::move(heldIn);
    }
#ifdef __GLIBC__
    // A large value's texts were built and freed in this thread's arena.
    malloc_trim(0);
#endif
    qCDebug(lcCloudStore) << "A write of" << job.updates.size() << "updated and" << job.unsaved.size()
                          << "changed keys took" << took.elapsed() << "ms:" << int(result.outcome) << result.problem;
    return result;
}

void FileCloudStore::finishJob(JobResult result) {
    QHash<QString, QList<Update>> ran = std::exchange(jobUpdates_, {});
    if (result.outcome != JobResult::Outcome::written) {
        // Tried again before the updates made since.
        for (auto it = updates_.constBegin(); it != updates_.constEnd(); ++it) ran[it.key()] += it.value();
        updates_ = std::move(ran);
        unrecorded_ += std::exchange(jobUnrecorded_, {});
    }
    jobUnrecorded_.clear();
    if (result.outcome != JobResult::Outcome::written) return;
    for (const QByteArray &digest : std::as_const(result.seen)) noteSeen(digest);
    QSet<QString> keys(result.generations.keyBegin(), result.generations.keyEnd());
    for (auto it = result.values.keyBegin(); it != result.values.keyEnd(); ++it) keys.insert(*it);
    for (auto it = values_.keyBegin(); it != values_.keyEnd(); ++it) keys.insert(*it);
    for (const QString &key : std::as_const(keys)) {
        // Changed here (or from outside) since the write began: that wins.
        if (generations_.value(key) != result.generations.value(key)) continue;
        unsaved_.remove(key);
        setHere_.remove(key);
        auto written = result.values.find(key);
        if (written == result.values.end()) {
            values_.remove(key);
            embedded_.remove(key);
            asRead_.remove(key);
            continue;
        }
        if (ran.contains(key) || result.changedOutside.contains(key)) asRead_.remove(key);
        if (auto replaced = values_.find(key); replaced != values_.end())
            std::swap(*replaced, *written);  // the old one goes with the result
        else
            values_.insert(key, std::move(*written));
        if (result.embedded.contains(key))
            embedded_.insert(key);
        else
            embedded_.remove(key);
    }
    QStringList changedOutside = std::move(result.changedOutside);
    changedOutside.removeIf(isOwnKey);
    // A key with updates of ours made since the write began is told once a
    // write holds them too: a reader that read it now would take a value
    // without them for what is stored.
    for (auto it = announceLater_.begin(); it != announceLater_.end();) {
        if (updates_.contains(*it)) {
            ++it;
            continue;
        }
        if (!changedOutside.contains(*it)) changedOutside << *it;
        it = announceLater_.erase(it);
    }
    changedOutside.removeIf([this](const QString &key) {
        if (!updates_.contains(key)) return false;
        announceLater_.insert(key);
        return true;
    });
    changedOutside.sort();
    // A file from outside held them.
    if (!result.held.isEmpty()) journal_.heldOutside(result.held, result.heldIn, false);
    freeInBackground(std::make_pair(std::move(ran), std::move(result)), file_.isQuitting());
    if (!changedOutside.isEmpty()) emit externallyChanged(ChangeReason::ServerChange, changedOutside);
}


void FileCloudStore::applyOutsideChange(const QJsonObject &contents, bool mayJoinOnWrite,
                                        std::function<void(const QHash<QString, Value> &before)> then) {
    const QByteArray digest = file_.knownDigest();
    if (mayJoinOnWrite && !file_.refuses()) {
        const ChangeJournal::ForWrite kept = journal_.forWrite(notHeld());
        if (seenBy(contents, seen_.contains(digest), values_, kept.records) == store_merge::Seen::apart) {
            // A file apart from what is shown is joined with it and written
            // back: the write does both on its worker, reading the file again,
            // as joining a heavy user's history holds this thread for seconds.
            // Not seen here yet: the write judges the file as this did.
            joinOnWrite_ = true;
            file_.requestWrite();
            return;
        }
    }
    takeInOutside({.contents = std::make_shared<const QJsonObject>(contents),
                   .digest = digest,
                   .mayJoinOnWrite = mayJoinOnWrite,
                   .keptAside = false,
                   .then = std::move(then)});
}

void FileCloudStore::takeInOutside(Outside outside) {
    file_.takeIn([this, outside = std::move(outside)] { return composeTakeIn(outside); });
}

std::function<StoredFile::Finish()> FileCloudStore::composeTakeIn(const Outside &outside) {
    asRead_.clear();
    ChangeJournal::ForWrite kept = journal_.forWrite(notHeld());
    // Its writes record would say it holds changes it may not: a file kept
    // aside is read as one that saw none, and joined with what is held, so
    // that a link it lacks is not taken for removed.
    const store_merge::Seen seen =
        outside.keptAside ? store_merge::Seen::apart
                          : seenBy(*outside.contents, seen_.contains(outside.digest), values_, kept.records);
    // The work holds what is shown as it is now; a key changed here before
    // it is in has it merged again on that.
    return [this, outside, values = values_, embedded = embedded_, setHere = setHere_, kept = std::move(kept.kept),
            now = kept.now, seen, generations = generations_, notes = pendingNotes(),
            noted = noted_]() -> StoredFile::Finish {
        // The changes noted here and not written yet count as shown.
        QHash<QString, Value> shown = values;
        QSet<QString> shownEmbedded = embedded;
        store_merge::noteAll(shown, shownEmbedded, notes);
        QJsonObject part;
        if (outside.keptAside) {
            part = *outside.contents;
            part.remove(writesKey);
        }
        auto merged = std::make_shared<Merged>(mergeOutside(
            shown, shownEmbedded, outside.keptAside ? part : *outside.contents, setHere, kept, true, seen, now));
        // The readers told of a changed value read it at once: a large one
        // is unpacked here, not on the application's thread.
        auto plain = std::make_shared<QHash<QString, QByteArray>>();
        for (const QString &key : std::as_const(merged->changed))
            if (const auto value = merged->values.constFind(key);
                value != merged->values.constEnd() && value->packed && !isOwnKey(key))
                plain->insert(key, value->unpack());
        // A copy of its own (`outside` is const here), moved on below: the
        // last hold of the tree is let go off this thread.
        return [this, outside = Outside(outside), merged, plain, generations, noted](bool startNext) mutable {
            tookIn(std::move(outside), std::move(*merged), std::move(*plain), generations, noted, startNext);
        };
    };
}

void FileCloudStore::tookIn(Outside outside, Merged merged, QHash<QString, QByteArray> plain,
                            const QHash<QString, quint64> &generations, quint64 noted, bool startNext) {
    if (generations != generations_) {
        // Changed here meanwhile: merged again on that, after it (here, when
        // the caller waits for it).
        freeInBackground(std::move(plain), file_.isQuitting());
        if (startNext) return takeInOutside(std::move(outside));
        if (const std::function<StoredFile::Finish()> work = composeTakeIn(outside)) work()(false);
        return;
    }
    const QHash<QString, Value> before = outside.then ? values_ : QHash<QString, Value>();
    if (!outside.keptAside) noteSeen(outside.digest);
    for (const QString &key : std::as_const(merged.fromFile)) generations_.insert(key, ++generation_);
    // Made again here: written back.
    for (const QString &key : std::as_const(merged.madeAgain)) unsaved_.insert(key);
    if (outside.keptAside)
        for (const QString &key : std::as_const(merged.changed)) unsaved_.insert(key);
    else if (!merged.held.isEmpty())
        journal_.heldOutside(merged.held, merged.heldIn, true);
    values_ = std::move(merged.values);
    embedded_ = std::move(merged.embedded);
    notedThrough(noted);
    // Handed to the readers told below, until then (a key changed here
    // meanwhile drops its own); only the packed form is kept after.
    for (auto it = plain.constBegin(); it != plain.constEnd(); ++it) asRead_.insert(it.key(), it.value());
    // Its tree goes off this thread.
    freeInBackground(std::exchange(outside.contents, {}), file_.isQuitting());
    QStringList changedKeys = std::move(merged.changed);
    changedKeys.removeIf(isOwnKey);
    // The file in the copy's place has none of it, and the next write would
    // take that for removed: what the parts brought wins over it, as a copy
    // that reads again does.
    if (outside.keptAside)
        for (const QString &key : std::as_const(changedKeys)) setHere_.insert(key);
    if (outside.then) outside.then(before);
    // With nothing to write back, what is shown is that file: a start after
    // a quit joins an older copy renamed in with it, not with what was
    // written here before. Written here when the caller writes.
    if (toWrite()) {
        if (startNext) file_.requestWrite();
    } else if (!outside.keptAside) {
        keepTakenIn();
    }
    changedKeys.removeDuplicates();
    changedKeys.sort();
    if (!changedKeys.isEmpty()) emit externallyChanged(ChangeReason::ServerChange, changedKeys);
    for (auto it = plain.keyBegin(); it != plain.keyEnd(); ++it) asRead_.remove(*it);
    freeInBackground(std::move(plain), file_.isQuitting());
}

void FileCloudStore::noteSeen(const QByteArray &digest) {
    // A sync tool brings copies within minutes: the last few hundred files
    // cover that at any pace of writes.
    constexpr qsizetype kSeenKept = 256;
    if (digest.isEmpty()) return;
    seen_.removeOne(digest);
    seen_.append(digest);
    if (seen_.size() > kSeenKept) seen_.removeFirst();
}

}  // namespace tessa::platform
