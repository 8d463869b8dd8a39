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

// Of a file's writes record, the writers the kept changes name: all the
// journal asks of it (see ChangeJournal::heldOutside). A file may name
// thousands; the rest stays on the worker.
QHash<QString, qint64> writersAsked(QHash<QString, qint64> writes, const QList<KeptChanges::Record> &records) {
    if (writes.isEmpty()) return writes;
    QSet<QString> named;
    for (const KeptChanges::Record &record : records) named.insert(record.entry.value(journal_keys::writer).toString());
    writes.removeIf([&named](const auto &writer) { return !named.contains(writer.key()); });
    return writes;
}

// The records of removals and changes are read from their text as it
// stands, in any order (see store_merge::removedKey): a large one from
// outside is never built as a tree.
bool keptAsText(const QString &key) { return key == removedKey || key == editedKey; }

// Frees `heavy` on a worker thread: a write's leftovers (the updates run,
// with the lists they captured, and values replaced) can hold a heavy
// user's history, whose freeing would hold up the application's thread.
// Not once the application quits: its pool is shut down then.
// `trim`: the pages freed go back to the system there.
template <typename T> void freeInBackground(T heavy, bool quitting, bool trim = false) {
    if (quitting) return;
    auto box = std::make_shared<std::optional<T>>(std::move(heavy));
    QThreadPool::globalInstance()->start([box, trim] {
        box->reset();
#ifdef __GLIBC__
        if (trim) malloc_trim(0);
#else
        Q_UNUSED(trim);
#endif
    });
}

}  // namespace

bool FileCloudStore::isReadable(const QJsonObject &contents) {
    for (auto it = contents.constBegin(); it != contents.constEnd(); ++it)
        if (!isStoredData(it.value())) return false;
    return true;
}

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
    QSet<QString> announcing{};               // keys told once a write holds our updates of them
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
    QHash<QString, QByteArray> plain;     // the unpacked text of the packed values to be told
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
    connect(&file_, &StoredFile::changedOutsideMembers, this, &FileCloudStore::applyOutsideMembers);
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
    // A heavy user's history from outside is not held as a tree beside its
    // text.
    file_.setReadsMembers(true, keptAsText);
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
        takeIn_.start(false);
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
    // Bounded here, off the application's thread: the file may name any
    // number of writers.
    if (store_merge::boundWrites(contents.values, QDateTime::currentMSecsSinceEpoch()))
        contents.asRead.remove(writesKey);
    if (contents.reading.state != WatchedJsonFile::Reading::State::unreadable) joinLastWritten(contents, path);
    return contents;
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
    takeIn_.judgeBy(std::move(contents.fileWrites));
    if (!contents.lastWrittenProblem.isEmpty()) {
        qCWarning(lcCloudStore).noquote() << printable(contents.lastWrittenProblem);
        // Not from inside the constructor, nor a caller's read. Told in
        // short, to be read at a glance; the files and why are in the log.
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit storageError(QStringLiteral(
                    "recent link changes made on this computer may be lost; check your links in the Links window"));
            },
            Qt::QueuedConnection);
    }
    // What was taken in as it is on disk is what this machine now holds of
    // the file: kept as such, unless a join changed it (its write keeps it).
    if (contents.joined.isEmpty()) keepTakenIn();
}

void FileCloudStore::keepTakenIn() {
    if (file_.isQuitting()) return;
    // Its writes record is read there too.
    QThreadPool::globalInstance()->start(
        [path = file_.path(), stamp = file_.knownStamp(), writes = values_.value(writesKey)] {
            last_written::keepFile(path, stamp, heldIn({{writesKey, writes}}));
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
    takeIn_.leave();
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
    takeIn_.start(true);
    // What was joined with what we last wrote goes back in (after the
    // take-in, when one runs).
    if (!unsaved_.isEmpty()) file_.requestWrite();
    // Announced once what the journals keep is made.
    if (takeIn_.isRunning()) return;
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
    takeIn_.read(key);
    auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    auto plain = asRead_.constFind(key);
    return plain != asRead_.constEnd() ? *plain : it->unpack();
}

void FileCloudStore::setData(const QString &key, const QByteArray &value) {
    settle();
    asRead_.remove(key);
    generations_.insert(key, ++generation_);
    takeIn_.set(key);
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
    return !holds(change) && (file_.isWriting() || takeIn_.isRunning() || file_.isPutOff());
}

bool FileCloudStore::hasPendingUpdates(const QString &key) const {
    return updates_.contains(key) || jobUpdates_.contains(key);
}

void FileCloudStore::remove(const QString &key) {
    settle();
    asRead_.remove(key);
    if (!values_.remove(key)) return;
    generations_.insert(key, ++generation_);
    takeIn_.set(key);
    embedded_.remove(key);
    unsaved_.insert(key);
    setHere_.insert(key);
    written(writeDown(key, QJsonObject{{journal_keys::value, QJsonValue(QJsonValue::Null)}}));
}

QStringList FileCloudStore::keys() const {
    settle();
    takeIn_.readAll();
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
        takeIn_.settle();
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
        takeIn_.settle();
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
            .notedThrough = noted_,
            .announcing = announceLater_};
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
    // The file as read member by member from its text, where it reads so:
    // a heavy user's history is not held as a tree beside it.
    std::optional<QList<StoredDataMember>> members;
    const auto readMembers = [&members](QByteArray &text) {
        members = readStoredDataText(text, keptAsText);
        return members.has_value();
    };
    StoredFile::Done done = StoredFile::writeOnTop(
        job.path, job.known, isReadable, job.replacing, job.afterReading,
        [&](const WatchedJsonFile::Reading *reading) {
            held.clear();
            heldIn.clear();
            if (reading) {
                const bool seenBefore = job.seen.contains(reading->digest) || result.seen.contains(reading->digest);
                // Packed once written, below.
                Merged merged;
                if (members) {
                    QHash<QString, Value> file;
                    QSet<QString> fileEmbedded;
                    store_merge::valuesOf(*std::exchange(members, std::nullopt), file, fileEmbedded);
                    merged = mergeOutside(base, baseEmbedded, file, fileEmbedded, {}, setHere, job.kept, false,
                                          seenBy(file, seenBefore, base, job.records), job.now);
                } else {
                    merged = mergeOutside(base, baseEmbedded, reading->contents, setHere, job.kept, false,
                                          seenBy(reading->contents, seenBefore, base, job.records), job.now);
                }
                result.seen << reading->digest;
                base = std::move(merged.values);
                baseEmbedded = std::move(merged.embedded);
                for (QString &key : merged.changed)
                    if (!changed.contains(key)) changed << std::move(key);
                held = std::move(merged.held);
                heldIn = writersAsked(std::move(merged.heldIn), job.records);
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
        },
        readMembers);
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
        written.clear();
        // The readers told of a changed value read it at once: a large one
        // is unpacked here, not on the application's thread.
        const auto unpackTold = [&result](const QString &key) {
            if (isOwnKey(key) || result.plain.contains(key)) return;
            if (const auto value = result.values.constFind(key); value != result.values.constEnd() && value->packed)
                result.plain.insert(key, value->unpack());
        };
        for (const QString &key : std::as_const(result.changedOutside)) unpackTold(key);
        for (const QString &key : job.announcing) unpackTold(key);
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
    QStringList toldPlain;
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
        // Handed to the readers told below, until then.
        if (const auto plain = result.plain.constFind(key); plain != result.plain.constEnd()) {
            asRead_.insert(key, *plain);
            toldPlain << key;
        }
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
    for (const QString &key : std::as_const(toldPlain)) asRead_.remove(key);
}


void FileCloudStore::applyOutsideChange(const QJsonObject &contents, bool mayJoinOnWrite,
                                        std::function<void(const QHash<QString, Value> &before)> then) {
    // What it has seen is told on the worker that merges it (see
    // composeTakeIn): its writes record may name any number of writers.
    takeInOutside({.contents = std::make_shared<const QJsonObject>(contents),
                   .digest = file_.knownDigest(),
                   .mayJoinOnWrite = mayJoinOnWrite,
                   .keptAside = false,
                   .then = std::move(then)});
}

void FileCloudStore::applyOutsideMembers(const QList<StoredDataMember> &members) {
    takeInOutside({.contents = {},
                   .digest = file_.knownDigest(),
                   .mayJoinOnWrite = true,
                   .keptAside = false,
                   .then = {},
                   .members = std::make_shared<const QList<StoredDataMember>>(members)});
}

void FileCloudStore::takeInOutside(Outside outside) {
    file_.takeIn([this, outside = std::move(outside)] { return composeTakeIn(outside); });
}

std::function<StoredFile::Finish()> FileCloudStore::composeTakeIn(const Outside &outside) {
    asRead_.clear();
    ChangeJournal::ForWrite kept = journal_.forWrite(notHeld());
    const bool joinOnWrite = outside.mayJoinOnWrite && !file_.refuses();
    // The work holds what is shown as it is now; a key changed here before
    // it is in has it merged again on that.
    return [this, outside, values = values_, embedded = embedded_, setHere = setHere_, kept = std::move(kept.kept),
            records = std::move(kept.records), now = kept.now, seenBefore = seen_.contains(outside.digest), joinOnWrite,
            generations = generations_, notes = pendingNotes(), noted = noted_]() -> StoredFile::Finish {
        // Of a file read member by member, its values as they read: packed
        // by the merge, once.
        QHash<QString, Value> fileValues;
        QSet<QString> fileEmbedded;
        if (outside.members) store_merge::valuesOf(*outside.members, fileValues, fileEmbedded);
        // Its writes record would say it holds changes it may not: a file kept
        // aside is read as one that saw none, and joined with what is held, so
        // that a link it lacks is not taken for removed.
        const store_merge::Seen seen = outside.keptAside ? store_merge::Seen::apart
                                       : outside.members ? seenBy(fileValues, seenBefore, values, records)
                                                         : seenBy(*outside.contents, seenBefore, values, records);
        if (joinOnWrite && seen == store_merge::Seen::apart)
            // A file apart from what is shown is joined with it and written
            // back: the write does both on its worker, reading the file again,
            // as joining a heavy user's history holds this thread for seconds.
            // Not seen here yet: the write judges the file as this did.
            return [this, contents = outside.contents, members = outside.members](bool startNext) mutable {
                freeInBackground(std::make_pair(std::exchange(contents, {}), std::exchange(members, {})),
                                 file_.isQuitting());
                if (file_.refuses()) return;
                joinOnWrite_ = true;
                if (startNext) file_.requestWrite();
            };
        // The changes noted here and not written yet count as shown.
        QHash<QString, Value> shown = values;
        QSet<QString> shownEmbedded = embedded;
        store_merge::noteAll(shown, shownEmbedded, notes);
        QJsonObject part;
        if (outside.keptAside) {
            part = *outside.contents;
            part.remove(writesKey);
        }
        auto merged = std::make_shared<Merged>(
            outside.members
                ? mergeOutside(shown, shownEmbedded, fileValues, fileEmbedded, {}, setHere, kept, true, seen, now)
                : mergeOutside(shown, shownEmbedded, outside.keptAside ? part : *outside.contents, setHere, kept, true,
                               seen, now));
        fileValues.clear();
        merged->heldIn = writersAsked(std::move(merged->heldIn), records);
        // The readers told of a changed value read it at once: a large one
        // is unpacked here, not on the application's thread, unless the
        // merge has its bytes still.
        auto plain = std::make_shared<QHash<QString, QByteArray>>();
        for (const QString &key : std::as_const(merged->changed))
            if (const auto value = merged->values.constFind(key);
                value != merged->values.constEnd() && value->packed && !isOwnKey(key))
                plain->insert(key, merged->plain.contains(key) ? merged->plain.value(key) : value->unpack());
        merged->plain.clear();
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
    // What was shown goes off this thread, its pages given back before the
    // readers told read the new values.
    freeInBackground(std::exchange(values_, std::move(merged.values)), file_.isQuitting(), true);
    embedded_ = std::move(merged.embedded);
    notedThrough(noted);
    // Handed to the readers told below, until then (a key changed here
    // meanwhile drops its own); only the packed form is kept after.
    for (auto it = plain.constBegin(); it != plain.constEnd(); ++it) asRead_.insert(it.key(), it.value());
    // Its tree goes off this thread.
    freeInBackground(std::make_pair(std::exchange(outside.contents, {}), std::exchange(outside.members, {})),
                     file_.isQuitting());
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
