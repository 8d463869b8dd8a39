#include "platform/cloud/file_cloud_store.h"

#include "platform/storage/watched_json_file.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPromise>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtEndian>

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

bool isReadable(const QJsonObject &contents) {
    for (auto it = contents.constBegin(); it != contents.constEnd(); ++it)
        if (!isStoredData(it.value())) return false;
    return true;
}

}  // namespace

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

FileCloudStore::FileCloudStore(const QString &filePath, QObject *parent, Loading loading)
    : CloudStore(parent), file_(new WatchedJsonFile(filePath, isReadable, this)) {
    connect(file_, &WatchedJsonFile::storageError, this, &CloudStore::storageError);
    connect(file_, &WatchedJsonFile::changedOutside, this, &FileCloudStore::applyOutsideChange);
    if (loading == Loading::now) {
        take(decode(file_->load()));
        return;
    }
    // Watched from before the read: a change made while it runs is seen.
    file_->watch();
    file_->setBeforeCheck([this] { settle(); });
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

FileCloudStore::~FileCloudStore() = default;

FileCloudStore &FileCloudStore::shared() {
    static FileCloudStore *const store = createOnAppThread<FileCloudStore>([](QObject *owner) {
        // Read while the app starts: the history may make it large.
        return new FileCloudStore(defaultPath(), owner, Loading::background);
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
    file_->refresh();  // apply this write to what arrived from outside meanwhile
    asRead_.remove(key);
    // Written as given, packed after: the file is not written from a
    // value unpacked again.
    values_.insert(key, {value, false});
    if (embedsAsJson(value))
        embedded_.insert(key);
    else
        embedded_.remove(key);
    unsaved_.insert(key);
    save();
    if (auto it = values_.find(key); it != values_.end() && !it->packed) *it = Value::of(it->bytes);
}

void FileCloudStore::remove(const QString &key) {
    settle();
    file_->refresh();
    asRead_.remove(key);
    if (!values_.remove(key)) return;
    embedded_.remove(key);
    unsaved_.insert(key);
    save();
}

QStringList FileCloudStore::keys() const {
    settle();
    return values_.keys();
}

bool FileCloudStore::synchronize() {
    settle();
    file_->refresh();
    return unsaved_.isEmpty() || save();
}

bool FileCloudStore::save() {
    if (!file_->saveText(fileText())) return false;
    unsaved_.clear();
    return true;
}

QByteArray FileCloudStore::fileText() const {
    JsonObjectText text;
    for (auto it = values_.constBegin(); it != values_.constEnd(); ++it)
        text.addData(it.key(), it->unpack(), embedded_.contains(it.key()));
    return text.text();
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
    for (auto it = values_.constBegin(); it != values_.constEnd(); ++it)
        if (!next.contains(it.key())) changedKeys << it.key();
    values_ = std::move(next);
    embedded_ = std::move(nextEmbedded);
    if (!unsaved_.isEmpty()) save();
    if (changedKeys.isEmpty()) return;
    changedKeys.sort();
    emit externallyChanged(ChangeReason::ServerChange, changedKeys);
}

}  // namespace tessa::platform
