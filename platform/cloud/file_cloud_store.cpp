#include "platform/cloud/file_cloud_store.h"

#include "platform/storage/watched_json_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPromise>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtEndian>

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
// Changes made this close together go out in one write.
constexpr Clock::Duration kCoalesce = 100ms;
constexpr Clock::Duration kFirstRetry = 1s;
constexpr Clock::Duration kLastRetry = 30s;
// A file that changes under every attempt is given up on for a while.
constexpr int kAttempts = 4;

// Frees `heavy` on a worker thread: a write's leftovers (the updates run,
// with the lists they captured, and values replaced) can hold a heavy
// user's history, whose freeing would hold up the application's thread.
template <typename T> void freeInBackground(T heavy) {
    auto box = std::make_shared<std::optional<T>>(std::move(heavy));
    QThreadPool::globalInstance()->start([box] { box->reset(); });
}

bool isReadable(const QJsonObject &contents) {
    for (auto it = contents.constBegin(); it != contents.constEnd(); ++it)
        if (!isStoredData(it.value())) return false;
    return true;
}

}  // namespace

struct FileCloudStore::Job {
    QString path;
    QHash<QString, Value> values;
    QSet<QString> embedded;
    QSet<QString> unsaved;
    QHash<QString, QList<Update>> updates;
    QHash<QString, quint64> generations;
    WatchedJsonFile::Stamp known;  // the file as last written or read here
    std::function<void()> beforeReplacing;
};

struct FileCloudStore::JobResult {
    enum class Outcome { written, unreadable, failed } outcome = Outcome::failed;
    QString problem;
    WatchedJsonFile::Written written;
    QHash<QString, Value> values;
    QSet<QString> embedded;
    QStringList changedOutside;
    QHash<QString, quint64> generations;  // the job's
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

FileCloudStore::FileCloudStore(const QString &filePath, QObject *parent, Loading loading, Writing writing, Clock &clock)
    : CloudStore(parent), file_(new WatchedJsonFile(filePath, isReadable, this)), writing_(writing), clock_(clock) {
    connect(file_, &WatchedJsonFile::storageError, this, &CloudStore::storageError);
    connect(file_, &WatchedJsonFile::changedOutside, this, &FileCloudStore::applyOutsideChange);
    connect(file_, &WatchedJsonFile::movedAside, this, &FileCloudStore::onMovedAside);
    file_->setBeforeCheck([this] {
        settle();
        // A write under way looks at the file itself, and once more after.
        return job_ == nullptr;
    });
    if (writing == Writing::background && QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { synchronize(); });
    if (loading == Loading::now) {
        take(decode(file_->load()));
        return;
    }
    // Watched from before the read: a change made while it runs is seen.
    file_->watch();
    // The worker holds only the path and the promise: the store may go
    // away meanwhile.
    auto promise = std::make_shared<QPromise<Contents>>();
    loading_ = new QFutureWatcher<Contents>(this);
    connect(loading_, &QFutureWatcherBase::finished, this, [this] { finishLoading(true); });
    loading_->setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, path = file_->path()] {
        promise->start();
        Contents contents;
        contents.reading = WatchedJsonFile::read(path, isReadable);
        if (contents.reading.state == WatchedJsonFile::Reading::State::readable) {
            Contents decoded = decode(contents.reading.contents);
            contents.values = std::move(decoded.values);
            contents.embedded = std::move(decoded.embedded);
            contents.asRead = std::move(decoded.asRead);
            contents.reading.contents = {};  // freed here, not on the application's thread
        }
        promise->addResult(std::move(contents));
        promise->finish();
    });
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
    if (loading_) const_cast<FileCloudStore *>(this)->finishLoading(false);
}

void FileCloudStore::finishLoading(bool announce) {
    if (!loading_) return;
    QElapsedTimer waited;
    waited.start();
    loading_->waitForFinished();
    if (!announce) qCDebug(lcCloudStore) << "A caller waited" << waited.elapsed() << "ms for the store's contents";
    Contents contents = loading_->result();
    loading_->deleteLater();
    loading_ = nullptr;
    const bool readable = contents.reading.state != WatchedJsonFile::Reading::State::unreadable;
    // An unreadable file is read again there; what it holds by then counts.
    QJsonObject reread = file_->adopt(std::move(contents.reading));
    if (!readable) contents = decode(reread);
    asRead_ = std::move(contents.asRead);
    take(std::move(contents));
#ifdef __GLIBC__
    // The parse left freed pages in the worker's arena.
    malloc_trim(0);
#endif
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
    // Nothing pending is lost with the store.
    if (writing_ == Writing::background) synchronize();
}

FileCloudStore &FileCloudStore::shared() {
    static FileCloudStore *const store = createOnAppThread<FileCloudStore>([](QObject *owner) {
        // Read while the app starts: the history may make it large.
        // Written in the background: a new link never waits for the file.
        return new FileCloudStore(defaultPath(), owner, Loading::background, Writing::background);
    });
    return *store;
}

QString FileCloudStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1String("/cloud-store.json");
}

QString FileCloudStore::filePath() const { return file_->path(); }

std::optional<QByteArray> FileCloudStore::data(const QString &key) const {
    settle();
    auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    auto plain = asRead_.constFind(key);
    return plain != asRead_.constEnd() ? *plain : it->unpack();
}

void FileCloudStore::setData(const QString &key, const QByteArray &value) {
    settle();
    asRead_.remove(key);
    generations_.insert(key, ++generation_);
    if (writing_ == Writing::background) {
        // Packed by the write, on its thread.
        values_.insert(key, {value, false});
        if (embedsAsJson(value))
            embedded_.insert(key);
        else
            embedded_.remove(key);
        unsaved_.insert(key);
        scheduleFlush(kCoalesce);
        return;
    }
    // Apply this write to what arrived from outside meanwhile; a file that
    // does not parse yet is written once it does or is moved aside.
    const bool writable = file_->refresh();
    // Written as given, packed after: the file is not written from a
    // value unpacked again.
    values_.insert(key, {value, false});
    if (embedsAsJson(value))
        embedded_.insert(key);
    else
        embedded_.remove(key);
    unsaved_.insert(key);
    if (writable) save();
    if (auto it = values_.find(key); it != values_.end() && !it->packed) *it = Value::of(it->bytes);
}

void FileCloudStore::update(const QString &key, const Update &update) {
    settle();
    if (writing_ == Writing::background) {
        updates_[key].append(update);
        scheduleFlush(kCoalesce);
        return;
    }
    file_->refresh();
    std::optional<Stored> stored;
    if (std::optional<QByteArray> bytes = data(key)) stored = Stored{std::move(*bytes), embedded_.contains(key)};
    if (std::optional<Stored> made = update(stored)) setData(key, made->bytes);
}

bool FileCloudStore::hasPendingUpdates(const QString &key) const {
    return updates_.contains(key) || jobUpdates_.contains(key);
}

void FileCloudStore::remove(const QString &key) {
    settle();
    const bool writable = writing_ == Writing::background || file_->refresh();
    asRead_.remove(key);
    if (!values_.remove(key)) return;
    generations_.insert(key, ++generation_);
    embedded_.remove(key);
    unsaved_.insert(key);
    if (writing_ == Writing::background)
        scheduleFlush(kCoalesce);
    else if (writable)
        save();
}

QStringList FileCloudStore::keys() const {
    settle();
    return values_.keys();
}

bool FileCloudStore::synchronize() {
    settle();
    if (writing_ == Writing::background) {
        awaitJob();
        flush(true);
        return updates_.isEmpty() && unsaved_.isEmpty();
    }
    if (!file_->refresh()) return unsaved_.isEmpty();
    return unsaved_.isEmpty() || save();
}

bool FileCloudStore::save() {
    if (!file_->saveText(fileText())) return false;
    unsaved_.clear();
    return true;
}

QByteArray FileCloudStore::fileText() const { return fileText(values_, embedded_); }

QByteArray FileCloudStore::fileText(const QHash<QString, Value> &values, const QSet<QString> &embedded) {
    JsonObjectText text;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        text.addData(it.key(), it->unpack(), embedded.contains(it.key()));
    return text.text();
}

void FileCloudStore::onMovedAside() {
    // What is held here goes into the file's place.
    if (writing_ == Writing::background) {
        if (!updates_.isEmpty() || !unsaved_.isEmpty()) scheduleFlush(Clock::Duration(0));
    } else if (!unsaved_.isEmpty()) {
        save();
    }
}

void FileCloudStore::scheduleFlush(Clock::Duration delay) {
    // A running write schedules the next when it ends.
    if (flushTimer_ || job_) return;
    flushTimer_ = clock_.callAfter(delay, this, [this] {
        flushTimer_.reset();
        flush(false);
    });
}

void FileCloudStore::flush(bool here) {
    if (here) awaitJob();
    if (job_) return;
    if (flushTimer_) clock_.cancel(*std::exchange(flushTimer_, std::nullopt));
    if (updates_.isEmpty() && unsaved_.isEmpty()) return;
    if (file_->isBlocked() && QFileInfo::exists(file_->path())) {
        file_->reportProblem(
            QStringLiteral("Not saving %1: it holds unreadable data that could not be moved aside").arg(file_->path()));
        return;
    }
    Job job{file_->path(), values_, embedded_, unsaved_, updates_, generations_, file_->knownStamp(), beforeReplacing_};
    jobUpdates_ = std::exchange(updates_, {});
    qCDebug(lcCloudStore) << "Writing" << jobUpdates_.size() << "updated and" << unsaved_.size() << "changed keys"
                          << (here ? "now" : "in the background");
    if (here) {
        finishJob(runJob(job));
        return;
    }
    auto promise = std::make_shared<QPromise<JobResult>>();
    job_ = new QFutureWatcher<JobResult>(this);
    connect(job_, &QFutureWatcherBase::finished, this, &FileCloudStore::awaitJob);
    job_->setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, job = std::move(job)] {
        promise->start();
        promise->addResult(runJob(job));
        promise->finish();
    });
}

void FileCloudStore::awaitJob() {
    if (!job_) return;
    QFutureWatcher<JobResult> *watcher = std::exchange(job_, nullptr);
    watcher->disconnect(this);
    watcher->waitForFinished();
    JobResult result = watcher->future().takeResult();
    watcher->deleteLater();
    finishJob(std::move(result));
}

FileCloudStore::JobResult FileCloudStore::runJob(const Job &job) {
    QElapsedTimer took;
    took.start();
    JobResult result;
    result.generations = job.generations;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        QHash<QString, Value> values = job.values;
        QSet<QString> embedded = job.embedded;
        QStringList changed;
        // Read again only when the file is not the one last written or read
        // here: the newest contents are what the write goes on top of.
        WatchedJsonFile::Stamp expected = WatchedJsonFile::stampOf(job.path);
        if (expected.exists && !WatchedJsonFile::unchanged(expected, job.known)) {
            WatchedJsonFile::Reading reading = WatchedJsonFile::read(job.path, isReadable);
            expected = reading.stamp;
            if (reading.state == WatchedJsonFile::Reading::State::unreadable) {
                result.outcome = JobResult::Outcome::unreadable;
                result.problem = reading.problem;
                return result;
            }
            const QJsonObject &contents = reading.contents;
            for (auto it = contents.constBegin(); it != contents.constEnd(); ++it) {
                if (job.unsaved.contains(it.key())) continue;  // what is written here wins
                QByteArray plain = *decodeStoredData(it.value());
                if (isEmbeddedData(it.value()))
                    embedded.insert(it.key());
                else
                    embedded.remove(it.key());
                auto current = values.constFind(it.key());
                if (current != values.constEnd() && current->holds(plain)) continue;
                values.insert(it.key(), {std::move(plain), false});
                changed << it.key();
            }
            for (auto it = job.values.constBegin(); it != job.values.constEnd(); ++it) {
                if (job.unsaved.contains(it.key()) || contents.contains(it.key())) continue;
                values.remove(it.key());
                embedded.remove(it.key());
                changed << it.key();
            }
        }
        for (auto it = job.updates.constBegin(); it != job.updates.constEnd(); ++it) {
            std::optional<Stored> value;
            if (auto stored = values.constFind(it.key()); stored != values.constEnd())
                value = Stored{stored->unpack(), embedded.contains(it.key())};
            bool made = false;
            for (const Update &update : it.value()) {
                try {
                    if (std::optional<Stored> next = update(value)) {
                        value = std::move(next);
                        made = true;
                    }
                } catch (...) {
                    // Left as it is; the owner knows why.
                }
            }
            if (!made) continue;
            // Parsing a large value to learn this costs more than all else.
            if (value->compactJson ? *value->compactJson : embedsAsJson(value->bytes))
                embedded.insert(it.key());
            else
                embedded.remove(it.key());
            values.insert(it.key(), {std::move(value->bytes), false});
        }
        const QByteArray text = fileText(values, embedded);
        for (auto it = values.begin(); it != values.end(); ++it)
            if (!it->packed) *it = Value::of(std::move(it->bytes));
        WatchedJsonFile::Written written = WatchedJsonFile::write(job.path, text, [&] {
            if (job.beforeReplacing) job.beforeReplacing();
            // Changed since it was read: merged again, from the start.
            return WatchedJsonFile::stampOf(job.path) == expected;
        });
        if (written.outcome == WatchedJsonFile::Written::Outcome::abandoned) continue;
        if (written.outcome == WatchedJsonFile::Written::Outcome::failed) {
            result.problem = written.problem;
            break;
        }
        result.outcome = JobResult::Outcome::written;
        result.written = std::move(written);
        result.values = std::move(values);
        result.embedded = std::move(embedded);
        changed.sort();
        result.changedOutside = std::move(changed);
        break;
    }
    if (result.outcome != JobResult::Outcome::written && result.problem.isEmpty())
        result.problem = QStringLiteral("it kept changing while it was written");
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
    }
    switch (result.outcome) {
    case JobResult::Outcome::unreadable:
        // Another writer may be at it: looked at until it parses or is moved
        // aside, and written then.
        file_->refresh();
        return;
    case JobResult::Outcome::failed:
        if (!failing_) {
            failing_ = true;
            file_->reportProblem(QStringLiteral("Could not save %1: %2").arg(file_->path(), result.problem));
        } else {
            qCWarning(lcCloudStore).noquote() << "Could not save" << file_->path() << "again:" << result.problem;
        }
        retryDelay_ = retryDelay_ == Clock::Duration(0) ? kFirstRetry : std::min(retryDelay_ * 2, kLastRetry);
        scheduleFlush(retryDelay_);
        return;
    case JobResult::Outcome::written: break;
    }
    file_->noteWritten(result.written);
    failing_ = false;
    retryDelay_ = Clock::Duration(0);
    QSet<QString> keys(result.generations.keyBegin(), result.generations.keyEnd());
    for (auto it = result.values.keyBegin(); it != result.values.keyEnd(); ++it) keys.insert(*it);
    for (auto it = values_.keyBegin(); it != values_.keyEnd(); ++it) keys.insert(*it);
    for (const QString &key : std::as_const(keys)) {
        // Changed here (or from outside) since the write began: that wins.
        if (generations_.value(key) != result.generations.value(key)) continue;
        unsaved_.remove(key);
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
    const QStringList changedOutside = std::move(result.changedOutside);
    freeInBackground(std::make_pair(std::move(ran), std::move(result)));
    if (!changedOutside.isEmpty()) emit externallyChanged(ChangeReason::ServerChange, changedOutside);
    // A change that landed right after ours.
    file_->refresh();
    if (!updates_.isEmpty() || !unsaved_.isEmpty()) scheduleFlush(kCoalesce);
}

void FileCloudStore::applyOutsideChange(const QJsonObject &contents) {
    asRead_.clear();
    QHash<QString, Value> next;
    QSet<QString> nextEmbedded;
    QStringList changedKeys;
    for (auto it = contents.constBegin(); it != contents.constEnd(); ++it) {
        if (unsaved_.contains(it.key())) continue;
        QByteArray plain = *decodeStoredData(it.value());
        auto current = values_.constFind(it.key());
        if (current != values_.constEnd() && current->holds(plain)) {
            next.insert(it.key(), *current);  // not packed again
        } else {
            next.insert(it.key(), Value::of(std::move(plain)));
            changedKeys << it.key();
            generations_.insert(it.key(), ++generation_);
        }
        if (isEmbeddedData(it.value())) nextEmbedded.insert(it.key());
    }
    // What we could not write yet still wins over the file.
    for (const QString &key : std::as_const(unsaved_)) {
        auto value = values_.constFind(key);
        if (value == values_.constEnd()) continue;
        next.insert(key, *value);
        if (embedded_.contains(key)) nextEmbedded.insert(key);
    }
    for (auto it = values_.constBegin(); it != values_.constEnd(); ++it) {
        if (next.contains(it.key())) continue;
        changedKeys << it.key();
        generations_.insert(it.key(), ++generation_);
    }
    values_ = std::move(next);
    embedded_ = std::move(nextEmbedded);
    if (writing_ == Writing::background) {
        if (!unsaved_.isEmpty() || !updates_.isEmpty()) scheduleFlush(kCoalesce);
    } else if (!unsaved_.isEmpty()) {
        save();
    }
    if (changedKeys.isEmpty()) return;
    changedKeys.sort();
    emit externallyChanged(ChangeReason::ServerChange, changedKeys);
}

}  // namespace tessa::platform
