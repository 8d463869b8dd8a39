#include "platform/cloud/file_cloud_store.h"

#include "platform/storage/file_replacement.h"
#include "platform/storage/journal_keys.h"
#include "platform/storage/stored_data_text.h"
#include "platform/storage/watched_json_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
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
namespace {

Q_LOGGING_CATEGORY(lcCloudStore, "tessaline.cloud-store", QtInfoMsg)

// Values larger than this are kept deflated. Level 1: on a 10,000-link
// history it packs in under half the time of the default level, for about
// 6 bytes a link more.
constexpr qsizetype kPackAbove = 64 * 1024;
constexpr int kPackLevel = 1;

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

// The pending file: key -> {"value": stored data or null (removed),
// "base": the value an update was made on, or null when there was none;
// absent for a value set or removed here, which wins} (see KeptChanges).
std::optional<QByteArray> pendingData(const QJsonValue &value) {
    return value.isNull() ? std::nullopt : decodeStoredData(value);
}

QByteArray compactText(const QJsonValue &value) {
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

std::optional<QJsonValue> jsonValue(const QByteArray &text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1) return std::nullopt;
    return doc.array().first();
}

// Three-way merge of two values made from `base`: what one side alone
// changed is taken from it; where both changed, objects are merged member
// by member, lists keep what either side added and lose what either
// removed, and otherwise ours wins. Missing members are undefined values.
QJsonValue merged(const QJsonValue &base, const QJsonValue &ours, const QJsonValue &theirs) {
    if (ours == theirs || theirs == base) return ours;
    if (ours == base) return theirs;
    if (ours.isObject() && theirs.isObject()) {
        const QJsonObject b = base.toObject(), o = ours.toObject(), t = theirs.toObject();
        QJsonObject out = t;
        QStringList keys = o.keys() + t.keys() + b.keys();
        keys.removeDuplicates();
        for (const QString &key : std::as_const(keys)) {
            const QJsonValue value = merged(b.value(key), o.value(key), t.value(key));
            if (value.isUndefined())
                out.remove(key);
            else
                out.insert(key, value);
        }
        return out;
    }
    if (ours.isArray() && theirs.isArray()) {
        const QJsonArray b = base.toArray(), o = ours.toArray(), t = theirs.toArray();
        const auto texts = [](const QJsonArray &items) {
            QSet<QByteArray> out;
            for (const QJsonValue &item : items) out.insert(compactText(item));
            return out;
        };
        const QSet<QByteArray> inBase = texts(b), inOurs = texts(o), inTheirs = texts(t);
        // Their list, less what we removed, with what we added where we put it.
        QJsonArray out;
        for (const QJsonValue &item : t) {
            const QByteArray text = compactText(item);
            if (!inBase.contains(text) || inOurs.contains(text)) out.append(item);
        }
        for (qsizetype i = 0; i < o.size(); ++i) {
            const QByteArray text = compactText(o.at(i));
            if (!inBase.contains(text) && !inTheirs.contains(text)) out.insert(std::min(i, out.size()), o.at(i));
        }
        return out;
    }
    return ours;
}

bool sameValue(const std::optional<CloudStore::Stored> &a, const std::optional<CloudStore::Stored> &b) {
    return a.has_value() == b.has_value() && (!a || a->bytes == b->bytes);
}

// The store's own key: of each writer (a process's store), up to which of
// its changes the file holds them (see KeptChanges::heldThrough):
// {"<writer>": {"n": place, "at": ms since the epoch of the write}}. A file
// that says it holds a change of ours and lacks it had it taken out
// elsewhere; one that does not is an older copy. Any build carries it along
// as a key of its own; readers never see it.
const QString kWritesKey = QStringLiteral("tessaline.writes");
const QLatin1String kWritesPlace("n");
const QLatin1String kWritesAt("at");
// A writer not heard of for this long has no changes kept anywhere.
constexpr qint64 kWritersKeptMs = qint64(90) * 24 * 3600 * 1000;

QJsonObject writesObject(const std::optional<QByteArray> &bytes) {
    if (!bytes) return {};
    const std::optional<QJsonValue> value = jsonValue(*bytes);
    return value ? value->toObject() : QJsonObject();
}

QHash<QString, qint64> writesIn(const QJsonObject &writes) {
    QHash<QString, qint64> places;
    for (auto it = writes.constBegin(); it != writes.constEnd(); ++it)
        places.insert(it.key(), it.value().toObject().value(kWritesPlace).toInteger());
    return places;
}

QHash<QString, qint64> writesInFile(const QJsonObject &contents) {
    const QJsonValue stored = contents.value(kWritesKey);
    return writesIn(writesObject(stored.isUndefined() ? std::nullopt : decodeStoredData(stored)));
}

// Whether a file whose writes record is `file` holds fewer changes than
// `held`: none of any writer's beyond those, and not all of them. A file
// that records nothing says nothing of its age.
bool holdsFewer(const QHash<QString, qint64> &file, const QHash<QString, qint64> &held) {
    if (file.isEmpty()) return false;
    for (auto it = file.constBegin(); it != file.constEnd(); ++it)
        if (it.value() > held.value(it.key(), 0)) return false;
    for (auto it = held.constBegin(); it != held.constEnd(); ++it)
        if (it.value() > file.value(it.key(), 0)) return true;
    return false;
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
};

struct FileCloudStore::JobResult {
    using Outcome = StoredFile::Done::Outcome;
    Outcome outcome = Outcome::failed;
    QString problem;
    FileReplacement::Written written;
    QHash<QString, Value> values;
    QSet<QString> embedded;
    QStringList changedOutside;
    QHash<QString, quint64> generations;  // the job's
    QSet<QString> held;                   // keys whose kept changes a file from outside held
    QHash<QString, qsizetype> lastMade;   // of each key updated, the last update that made something
    QList<QByteArray> seen;               // digests of the files it read and wrote
};

struct FileCloudStore::Contents {
    WatchedJsonFile::Reading reading;  // without its object once decoded
    QHash<QString, Value> values;
    QSet<QString> embedded;
    QHash<QString, QByteArray> asRead;  // the packed values' bytes
};

FileCloudStore::Value FileCloudStore::Value::of(QByteArray plain) {
    if (plain.size() <= kPackAbove) return {std::move(plain), false};
    return {qCompress(plain, kPackLevel), true};
}

QByteArray FileCloudStore::Value::unpack() const {
    if (!packed) return bytes;
    QByteArray plain = qUncompress(bytes);
    Q_ASSERT(!plain.isEmpty());  // it was packed here: only corrupt memory fails
    return plain;
}

bool FileCloudStore::Value::holds(const QByteArray &plain) const {
    if (!packed) return bytes == plain;
    // qCompress puts the plain size first, big-endian.
    return plain.size() > kPackAbove && qFromBigEndian<quint32>(bytes.constData()) == quint32(plain.size()) &&
           unpack() == plain;
}

FileCloudStore::FileCloudStore(const QString &filePath, QObject *parent, Loading loading, Clock &clock)
    : CloudStore(parent),
      file_(filePath, isReadable,
            {.writeNow = [this] { return synchronize(); },
             .pending = [this] { return keepPending(); },
             .retry = [this] { file_.requestWrite(); },
             .unsettledAtQuit = WatchedJsonFile::Unsettled::keep,
             .ownJournal = true,
             .compose = [this] { return composeWrite(); }},
            clock),
      journal_(file_.journal()) {
    journal_.keepChanges(ownChangesKeptFor, [this](const QString &key) { return updates_.contains(key); });
    connect(&file_, &StoredFile::storageError, this, &CloudStore::storageError);
    connect(&file_, &StoredFile::changedOutside, this, &FileCloudStore::applyOutsideChange);
    connect(&file_, &StoredFile::movedAside, this, &FileCloudStore::onMovedAside);
    connect(&journal_, &ChangeJournal::writingDownChanged, this, &CloudStore::writingDownChanged);
    file_.setBeforeCheck([this] {
        settle();
        // A write under way looks at the file itself, and once more after.
        return !file_.isWriting();
    });
    if (loading == Loading::now) {
        file_.watch();
        take(adoptRead(readContents(file_.path())));
        noteSeen(file_.knownDigest());
        takeInPending(false);
        return;
    }
    // Watched from before the read: a change made while it runs is seen.
    file_.watch();
    // The worker holds only the path: the store may go away meanwhile.
    loading_.start(
        this, [path = file_.path()] { return readContents(path); },
        [this](Contents contents) { finishLoading(std::move(contents), true); });
}

FileCloudStore::Contents FileCloudStore::readContents(const QString &path) {
    Contents contents;
    // Member by member from the text where it can: a parse of the whole file
    // would hold its tree beside the text.
    std::optional<QList<StoredDataMember>> members;
    contents.reading = WatchedJsonFile::read(path, isReadable, [&members](QByteArray &text) {
        members = readStoredDataText(text);
        return members.has_value();
    });
    if (members) {
        for (StoredDataMember &member : *members) {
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
    return contents;
}

FileCloudStore::Contents FileCloudStore::adoptRead(Contents contents) {
    const bool readable = contents.reading.state != WatchedJsonFile::Reading::State::unreadable;
    // An unreadable file is read again there; what it holds by then counts.
    QJsonObject reread = file_.adopt(std::move(contents.reading));
    if (!readable) contents = decode(reread);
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
}

void FileCloudStore::settle() const {
    if (!loading_.isRunning()) return;
    QElapsedTimer waited;
    waited.start();
    auto *self = const_cast<FileCloudStore *>(this);
    Contents contents = self->loading_.take();
    qCDebug(lcCloudStore) << "A caller waited" << waited.elapsed() << "ms for the store's contents";
    self->finishLoading(std::move(contents), false);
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
    // from here; a take-in under way is left to the next start.
    leaveTakeIn();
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
    if (key == kWritesKey) return std::nullopt;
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
    file_.changed();
    file_.requestWrite();
}

void FileCloudStore::update(const QString &key, const Update &update, const Change &change) {
    settle();
    // Told as a change, in the journal: the quit need not keep its value.
    const bool writtenDown =
        writeDown(key, QJsonObject{{journal_keys::kind, change.kind}, {journal_keys::change, change.data}},
                  updates_.value(key).size());
    updates_[key].append(update);
    written(writtenDown);
}

bool FileCloudStore::writeDown(const QString &key, const QJsonObject &entry, qsizetype update) {
    if (journal_.writeDown(key, entry, update)) return true;
    unrecorded_.insert(key);
    return false;
}

void FileCloudStore::written(bool writtenDown) {
    if (writtenDown) {
        file_.requestWrite();
        return;
    }
    // Nothing would outlive a crash before the write: the caller (about to
    // show a link) waits for it, as before there was a journal. A failure
    // is told, and the change kept and tried again.
    synchronize();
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
    keys.removeOne(kWritesKey);
    return keys;
}

bool FileCloudStore::synchronize() {
    settle();
    // The quit does not wait for the take-in: the next start makes it.
    if (file_.isQuitting())
        leaveTakeIn();
    else
        settleTakeIn();
    file_.writeHere();
    return updates_.isEmpty() && unsaved_.isEmpty();
}

QString FileCloudStore::pendingPath(const QString &filePath) { return ChangeJournal::journalPathFor(filePath); }

std::optional<QJsonObject> FileCloudStore::keepPending() {
    if (file_.isQuitting())
        leaveTakeIn();
    else
        settleTakeIn();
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

struct FileCloudStore::KeyTaken {
    std::optional<Value> value;
    bool embedded = false;
    bool changed = false;
    // Of each entry, in order: whether its run made something, and whether
    // it could not be merged.
    QList<bool> took, unmerged;
};

struct FileCloudStore::TakeIn {
    QStringList keys;
    QHash<QString, QList<QJsonObject>> entries;
    QHash<QString, Value> values;
    // Those the read left unpacked for the caches: shared, not unpacked a
    // second time.
    QHash<QString, QByteArray> plain;
    QSet<QString> embedded;
};

FileCloudStore::KeyTaken FileCloudStore::makeAgainAtStart(std::optional<Stored> now, const QList<QJsonObject> &entries,
                                                          const std::function<bool()> &stopped) {
    KeyTaken taken;
    Making made = makeEntries(std::move(now), entries, stopped);
    taken.changed = made.changed;
    taken.took = std::move(made.took);
    taken.unmerged = std::move(made.unmerged);
    if (taken.changed && made.value) {
        taken.embedded = made.value->compactJson.value_or(false);
        taken.value = Value::of(std::move(made.value->bytes));
    }
    return taken;
}

FileCloudStore::Making FileCloudStore::makeEntries(std::optional<Stored> value, const QList<QJsonObject> &entries,
                                                   const std::function<bool()> &stopped) {
    Making making;
    const auto note = [&making](const QList<QJsonObject> &run, bool made, bool unmerged) {
        for (qsizetype i = 0; i < run.size(); ++i) {
            making.took.append(made);
            making.unmerged.append(unmerged);
        }
    };
    const QList<QList<QJsonObject>> runs = runsOf(entries);
    for (qsizetype i = 0; i < runs.size();) {
        if (stopped && stopped()) {
            making.stopped = true;
            return making;
        }
        const QJsonObject &first = runs.at(i).first();
        // Other writers' runs of the same kind that follow: one pass for all.
        qsizetype end = i + 1;
        if (first.contains(journal_keys::kind))
            while (end < runs.size() &&
                   runs.at(end).first().value(journal_keys::kind) == first.value(journal_keys::kind))
                ++end;
        // One writer's run alone goes there too: it gives up at a quit.
        const ReplayRuns replay = first.contains(journal_keys::kind)
                                      ? runsReplayFor(first.value(journal_keys::kind).toString())
                                      : ReplayRuns();
        if (replay) {
            QList<Run> batch;
            for (qsizetype r = i; r < end; ++r) {
                Run run;
                for (const QJsonObject &entry : runs.at(r)) run.changes.append(entry.value(journal_keys::change));
                batch.append(std::move(run));
            }
            std::optional<Stored> made;
            bool failed = false;
            try {
                made = replay(value, batch, stopped);
            } catch (...) {
                // Made one by one below: the one that fails is set aside alone.
                failed = true;
            }
            if (stopped && stopped()) {
                making.stopped = true;
                return making;
            }
            if (!failed) {
                const bool changed = made && (!value || value->bytes != made->bytes);
                for (qsizetype r = i; r < end; ++r) note(runs.at(r), changed && batch.at(r - i).made, false);
                if (changed) {
                    if (!made->compactJson) made->compactJson = embedsAsJson(made->bytes);
                    value = std::move(made);
                    making.changed = true;
                }
                i = end;
                continue;
            }
        }
        for (; i < end; ++i) {
            bool unmerged = false;
            Made made = applyEntry(value, runs.at(i), unmerged);
            if (made.changed) {
                value = std::move(made.value);
                making.changed = true;
            }
            note(runs.at(i), made.changed, unmerged);
        }
    }
    making.value = std::move(value);
    return making;
}

void FileCloudStore::takeInPending(bool background) {
    // A change of a kind this build cannot make is set aside alone.
    const auto canMake = [](const QJsonObject &entry) {
        return !entry.contains(journal_keys::kind) || replayFor(entry.value(journal_keys::kind).toString());
    };
    // Those the file came from a file that held: what it shows of them was
    // done elsewhere since, and stays.
    const auto writes = values_.constFind(kWritesKey);
    const QHash<QString, qint64> held =
        writesIn(writesObject(writes == values_.constEnd() ? std::nullopt : std::optional(writes->unpack())));
    const std::optional<QList<KeptChanges::Record>> toMake = journal_.takeIn(isPendingReadable, canMake, held);
    if (!toMake) return;
    // Of each key, the entries to make again and their numbers, in the
    // order written: a later change is made on an earlier one, and changes
    // of one key in a row by one replay at once.
    TakeIn takeIn;
    takeInRecords_.clear();
    takeInGenerations_.clear();
    for (const KeptChanges::Record &record : *toMake) {
        if (!takeIn.entries.contains(record.key)) takeIn.keys.append(record.key);
        takeIn.entries[record.key].append(record.entry);
        takeInRecords_[record.key].append(record.number);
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
            made.insert(key, makeAgainAtStart(std::move(value), takeIn.entries.value(key), stopped));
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
    qCInfo(lcCloudStore).noquote() << "Left" << left << "changes kept in" << journal_.path() << "to the next start";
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
        for (qsizetype i = 0; i < it->size() && i < result.took.size(); ++i)
            madeAgain.append(
                {.key = key, .number = it->at(i), .made = result.took.at(i), .unmerged = result.unmerged.at(i)});
    }
    takeInRecords_.clear();
    takeInGenerations_.clear();
    setDuringTakeIn_.clear();
    journal_.tookIn(madeAgain);
    qCInfo(lcCloudStore).noquote() << "Took in" << taken.size() << "changes kept in" << journal_.path();
    QStringList read;
    for (const QString &key : std::as_const(taken))
        if (allReadDuringTakeIn_ || readDuringTakeIn_.contains(key)) read << key;
    readDuringTakeIn_.clear();
    allReadDuringTakeIn_ = false;
    // Nothing to write for them: the file holds each of their records.
    if (taken.isEmpty()) journal_.written(0);
    if (!unsaved_.isEmpty() || !updates_.isEmpty()) file_.requestWrite();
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

QList<QList<QJsonObject>> FileCloudStore::runsOf(const QList<QJsonObject> &entries) {
    QList<QList<QJsonObject>> runs;
    for (const QJsonObject &entry : entries) {
        const bool replayed = entry.contains(journal_keys::kind);
        // One writer's changes of one kind: a replay takes what a later one
        // shows of the value for those before it.
        if (replayed && !runs.isEmpty() && runs.last().first().contains(journal_keys::kind) &&
            runs.last().first().value(journal_keys::kind) == entry.value(journal_keys::kind) &&
            runs.last().first().value(journal_keys::writer) == entry.value(journal_keys::writer))
            runs.last().append(entry);
        else
            runs.append({entry});
    }
    return runs;
}

FileCloudStore::Made FileCloudStore::applyEntry(const std::optional<Stored> &stored, const QList<QJsonObject> &run,
                                                bool &unmerged) {
    const QJsonObject &entry = run.first();
    const std::optional<QByteArray> now = stored ? std::optional(stored->bytes) : std::nullopt;
    std::optional<QByteArray> ours;
    bool embedded = false;
    if (entry.contains(journal_keys::kind)) {
        // Changes made again from what they hold.
        const Replay replay = replayFor(entry.value(journal_keys::kind).toString());
        if (!replay) {
            unmerged = true;
            return {};
        }
        QList<QJsonValue> changes;
        for (const QJsonObject &made : run) changes.append(made.value(journal_keys::change));
        std::optional<Stored> made;
        try {
            made = replay(stored, changes);
        } catch (...) {
            unmerged = true;
            return {};
        }
        if (!made) return {};
        embedded = made->compactJson ? *made->compactJson : embedsAsJson(made->bytes);
        ours = std::move(made->bytes);
    } else {
        const QJsonValue value = entry.value(journal_keys::value);
        ours = pendingData(value);
        embedded = isEmbeddedData(value);
        // An update's result; one that made nothing adds nothing. A value
        // gone from the file is not taken for removed.
        const std::optional<QByteArray> base =
            entry.contains(journal_keys::base) ? pendingData(entry.value(journal_keys::base)) : std::nullopt;
        if (entry.contains(journal_keys::base) && !ours) return {};
        if (now != ours && entry.contains(journal_keys::base) && now && now != base) {
            // Changed in the file too: merged where both are JSON values.
            const std::optional<QJsonValue> o = embedded ? jsonValue(*ours) : std::nullopt;
            const std::optional<QJsonValue> t = embedsAsJson(*now) ? jsonValue(*now) : std::nullopt;
            const std::optional<QJsonValue> b = !base                 ? std::optional(QJsonValue(QJsonValue::Undefined))
                                                : embedsAsJson(*base) ? jsonValue(*base)
                                                                      : std::nullopt;
            if (!o || !t || !b) {
                unmerged = true;
                return {};
            }
            ours = compactText(merged(*b, *o, *t));
            embedded = true;
        }
    }
    if (now == ours) return {};
    Made made{true, std::nullopt};
    if (ours) made.value = Stored{std::move(*ours), embedded};
    return made;
}

std::optional<CloudStore::Stored> FileCloudStore::madeAgain(std::optional<Stored> value,
                                                            const QList<QJsonObject> &entries) {
    // A change that does not merge stays as the file has it.
    return makeEntries(std::move(value), entries, {}).value;
}

QStringList FileCloudStore::makeKeptAgain(QHash<QString, Value> &values, QSet<QString> &embedded,
                                          const QHash<QString, QList<QJsonObject>> &kept, const QStringList &changed,
                                          const QHash<QString, qint64> &writes, QSet<QString> &held) {
    QStringList made;
    for (auto it = kept.constBegin(); it != kept.constEnd(); ++it) {
        const QString &key = it.key();
        // As shown here, these changes with it (maybe our own file).
        if (!changed.contains(key)) continue;
        // Those the file came from a file that held: what it shows of them
        // was done elsewhere since.
        QList<QJsonObject> lacking;
        for (const QJsonObject &entry : it.value())
            if (!KeptChanges::isHeldBy(writes, entry)) lacking.append(entry);
        if (lacking.isEmpty()) {
            held.insert(key);
            continue;
        }
        std::optional<Stored> theirs;
        if (auto value = values.constFind(key); value != values.constEnd())
            theirs = Stored{value->unpack(), embedded.contains(key)};
        std::optional<Stored> ours = madeAgain(theirs, lacking);
        if (sameValue(ours, theirs)) {
            held.insert(key);
            continue;
        }
        if (ours) {
            if (ours->compactJson.value_or(false))
                embedded.insert(key);
            else
                embedded.remove(key);
            values.insert(key, {std::move(ours->bytes), false});
        } else {
            values.remove(key);
            embedded.remove(key);
        }
        made << key;
    }
    return made;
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
    // What is held here goes into the file's place.
    if (!updates_.isEmpty() || !unsaved_.isEmpty()) file_.requestWrite();
}

std::function<StoredFile::Done()> FileCloudStore::composeWrite() {
    if (updates_.isEmpty() && unsaved_.isEmpty()) return {};
    if (file_.refuses()) return {};
    ChangeJournal::ForWrite kept = journal_.forWrite(notHeld());
    Job job{file_.path(),
            values_,
            embedded_,
            unsaved_,
            setHere_,
            updates_,
            generations_,
            file_.knownStamp(),
            file_.seams(),
            afterReading_,
            std::move(kept.kept),
            std::move(kept.records),
            kept.recorded,
            kept.now};
    job.seen = seen_;
    jobUpdates_ = std::exchange(updates_, {});
    jobUnrecorded_ = std::exchange(unrecorded_, {});
    qCDebug(lcCloudStore) << "Writing" << jobUpdates_.size() << "updated and" << unsaved_.size() << "changed keys";
    // The work touches no member; what it returns runs here.
    return [this, job = std::move(job)]() -> StoredFile::Done {
        auto result = std::make_shared<JobResult>(runJob(job));
        return {result->outcome, result->problem, std::exchange(result->written, {}),
                [this, result, recorded = job.recorded,
                 updated = QSet<QString>(job.updates.keyBegin(), job.updates.keyEnd())] {
                    const bool written = result->outcome == JobResult::Outcome::written;
                    // Tried again before the updates made since: their places move, and
                    // their changes wait for a write that makes them.
                    if (!written) journal_.writeFailed();
                    const QHash<QString, qsizetype> lastMade = std::exchange(result->lastMade, {});
                    finishJob(std::move(*result));
                    if (written) journal_.written(recorded, &lastMade, &updated);
                }};
    };
}

void FileCloudStore::noteWrites(QHash<QString, Value> &values, QSet<QString> &embedded,
                                const QHash<QString, qint64> &held, qint64 now) {
    const auto stored = values.constFind(kWritesKey);
    QJsonObject writes = writesObject(stored == values.constEnd() ? std::nullopt : std::optional(stored->unpack()));
    bool changed = false;
    for (auto it = held.constBegin(); it != held.constEnd(); ++it) {
        if (writes.value(it.key()).toObject().value(kWritesPlace).toInteger() >= it.value()) continue;
        writes.insert(it.key(), QJsonObject{{kWritesPlace, it.value()}, {kWritesAt, now}});
        changed = true;
    }
    if (!changed) return;
    for (auto it = writes.begin(); it != writes.end();) {
        if (now - it.value().toObject().value(kWritesAt).toInteger() > kWritersKeptMs)
            it = writes.erase(it);
        else
            ++it;
    }
    values.insert(kWritesKey, {compactText(writes), false});
    embedded.insert(kWritesKey);
}

void FileCloudStore::applyUpdates(QHash<QString, Value> &values, QSet<QString> &embedded,
                                  const QHash<QString, QList<Update>> &updates, QHash<QString, qsizetype> *lastMade) {
    for (auto it = updates.constBegin(); it != updates.constEnd(); ++it) {
        std::optional<Stored> value;
        if (auto stored = values.constFind(it.key()); stored != values.constEnd())
            value = Stored{stored->unpack(), embedded.contains(it.key())};
        bool made = false;
        qsizetype last = -1;
        for (qsizetype i = 0; i < it.value().size(); ++i) {
            try {
                if (std::optional<Stored> next = it.value()[i](value)) {
                    value = std::move(next);
                    made = true;
                    last = i;
                }
            } catch (...) {
                // Left as it is; the owner knows why.
            }
        }
        if (lastMade) lastMade->insert(it.key(), last);
        if (!made) continue;
        // Parsing a large value to learn this costs more than all else.
        if (value->compactJson ? *value->compactJson : embedsAsJson(value->bytes))
            embedded.insert(it.key());
        else
            embedded.remove(it.key());
        values.insert(it.key(), {std::move(value->bytes), false});
    }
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
    StoredFile::Done done = StoredFile::writeOnTop(
        job.path, job.known, isReadable, job.replacing, job.afterReading, [&](const WatchedJsonFile::Reading *reading) {
            values = job.values;
            embedded = job.embedded;
            changed.clear();
            held.clear();
            if (reading) {
                // Packed once written, below.
                Merged merged = mergeOutside(
                    job.values, job.embedded, reading->contents, job.setHere, job.kept, false,
                    isOlderCopy(reading->contents, job.seen.contains(reading->digest), job.values, job.records));
                result.seen << reading->digest;
                values = std::move(merged.values);
                embedded = std::move(merged.embedded);
                changed = std::move(merged.changed);
                held = std::move(merged.held);
            }
            result.lastMade.clear();
            applyUpdates(values, embedded, job.updates, &result.lastMade);
            noteWrites(values, embedded,
                       KeptChanges::heldThrough(job.records, job.recorded, result.lastMade,
                                                QSet<QString>(job.updates.keyBegin(), job.updates.keyEnd())),
                       job.now);
            const QByteArray text = fileText(values, embedded);
            for (auto it = values.begin(); it != values.end(); ++it)
                if (!it->packed) *it = Value::of(std::move(it->bytes));
            return text;
        });
    result.outcome = done.outcome;
    result.problem = std::move(done.problem);
    if (result.outcome == JobResult::Outcome::unreadable) return result;
    if (result.outcome == JobResult::Outcome::written) {
        result.seen << done.written.digest;
        result.written = std::move(done.written);
        result.values = std::move(values);
        result.embedded = std::move(embedded);
        changed.sort();
        result.changedOutside = std::move(changed);
        result.held = std::move(held);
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
    changedOutside.removeOne(kWritesKey);
    // A file from outside held them: settled.
    journal_.heldOutside(result.held, false);
    freeInBackground(std::make_pair(std::move(ran), std::move(result)), file_.isQuitting());
    if (!changedOutside.isEmpty()) emit externallyChanged(ChangeReason::ServerChange, changedOutside);
}

bool FileCloudStore::isOlderCopy(const QJsonObject &contents, bool seenBefore, const QHash<QString, Value> &shown,
                                 const QList<KeptChanges::Record> &kept) {
    if (!seenBefore) return false;
    // What is shown holds the file's record and every change kept here,
    // written or about to be.
    const auto shownWrites = shown.constFind(kWritesKey);
    QHash<QString, qint64> held =
        writesIn(writesObject(shownWrites == shown.constEnd() ? std::nullopt : std::optional(shownWrites->unpack())));
    for (const KeptChanges::Record &record : kept) {
        const qint64 place = record.entry.value(journal_keys::sequence).toInteger();
        const QString writer = record.entry.value(journal_keys::writer).toString();
        if (record.left || place <= 0 || writer.isEmpty()) continue;
        held.insert(writer, std::max(held.value(writer), place));
    }
    return holdsFewer(writesInFile(contents), held);
}

FileCloudStore::Merged FileCloudStore::mergeOutside(const QHash<QString, Value> &shown,
                                                    const QSet<QString> &shownEmbedded, const QJsonObject &contents,
                                                    const QSet<QString> &setHere,
                                                    const QHash<QString, QList<QJsonObject>> &kept, bool pack,
                                                    bool olderCopy) {
    Merged merged;
    if (olderCopy) {
        // What is shown stays, and is written back over the copy.
        merged.values = shown;
        merged.embedded = shownEmbedded;
        for (auto it = contents.constBegin(); it != contents.constEnd(); ++it) {
            const auto current = shown.constFind(it.key());
            if (current == shown.constEnd() || !current->holds(*decodeStoredData(it.value())))
                merged.madeAgain << it.key();
        }
        for (auto it = shown.keyBegin(); it != shown.keyEnd(); ++it)
            if (!contents.contains(*it)) merged.madeAgain << *it;
        return merged;
    }
    for (auto it = contents.constBegin(); it != contents.constEnd(); ++it) {
        if (setHere.contains(it.key())) continue;  // a value set here wins
        QByteArray plain = *decodeStoredData(it.value());
        auto current = shown.constFind(it.key());
        if (current != shown.constEnd() && current->holds(plain)) {
            merged.values.insert(it.key(), *current);  // not packed again
        } else {
            merged.values.insert(it.key(), pack ? Value::of(std::move(plain)) : Value{std::move(plain), false});
            merged.changed << it.key();
        }
        if (isEmbeddedData(it.value())) merged.embedded.insert(it.key());
    }
    // A value set here and not written yet still wins over the file.
    for (const QString &key : setHere) {
        auto value = shown.constFind(key);
        if (value == shown.constEnd()) continue;
        merged.values.insert(key, *value);
        if (shownEmbedded.contains(key)) merged.embedded.insert(key);
    }
    for (auto it = shown.constBegin(); it != shown.constEnd(); ++it)
        if (!merged.values.contains(it.key())) merged.changed << it.key();
    merged.fromFile = merged.changed;
    // Our own changes the file lacks (a copy taken before them, renamed in
    // after) are made again on it; one it holds is settled.
    merged.madeAgain =
        makeKeptAgain(merged.values, merged.embedded, kept, merged.changed, writesInFile(contents), merged.held);
    for (const QString &key : std::as_const(merged.madeAgain)) {
        const auto was = shown.constFind(key);
        if (const auto made = merged.values.find(key); made != merged.values.end()) {
            if (was != shown.constEnd() && was->holds(made->bytes)) {
                *made = *was;
                merged.changed.removeAll(key);
            } else if (pack) {
                *made = Value::of(std::move(made->bytes));
            }
        } else if (was == shown.constEnd()) {
            merged.changed.removeAll(key);
        }
    }
    return merged;
}

void FileCloudStore::applyOutsideChange(const QJsonObject &contents) {
    asRead_.clear();
    const QByteArray digest = file_.knownDigest();
    ChangeJournal::ForWrite kept = journal_.forWrite(notHeld());
    Merged merged = mergeOutside(values_, embedded_, contents, setHere_, kept.kept, true,
                                 isOlderCopy(contents, seen_.contains(digest), values_, kept.records));
    noteSeen(digest);
    for (const QString &key : std::as_const(merged.fromFile)) generations_.insert(key, ++generation_);
    // Made again here: written back.
    for (const QString &key : std::as_const(merged.madeAgain)) unsaved_.insert(key);
    if (!merged.held.isEmpty()) journal_.heldOutside(merged.held, true);
    values_ = std::move(merged.values);
    embedded_ = std::move(merged.embedded);
    if (!unsaved_.isEmpty() || !updates_.isEmpty()) file_.requestWrite();
    QStringList changedKeys = std::move(merged.changed);
    changedKeys.removeOne(kWritesKey);
    if (changedKeys.isEmpty()) return;
    changedKeys.sort();
    emit externallyChanged(ChangeReason::ServerChange, changedKeys);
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
