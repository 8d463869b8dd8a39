#include "platform/cloud/file_cloud_store.h"

#include "platform/storage/watched_json_file.h"

#include <QJsonObject>
#include <QStandardPaths>

namespace tessa::platform {
namespace {

bool isReadable(const QJsonObject &contents) {
    for (auto it = contents.constBegin(); it != contents.constEnd(); ++it)
        if (!decodeStoredData(it.value())) return false;
    return true;
}

}  // namespace

FileCloudStore::FileCloudStore(const QString &filePath, QObject *parent)
    : CloudStore(parent), file_(new WatchedJsonFile(filePath, isReadable, this)) {
    connect(file_, &WatchedJsonFile::storageError, this, &CloudStore::storageError);
    connect(file_, &WatchedJsonFile::changedOutside, this, &FileCloudStore::applyOutsideChange);
    contents_ = file_->load();
    for (auto it = contents_.constBegin(); it != contents_.constEnd(); ++it)
        values_.insert(it.key(), *decodeStoredData(it.value()));
}

FileCloudStore::~FileCloudStore() = default;

FileCloudStore &FileCloudStore::shared() {
    static FileCloudStore *const store =
        createOnAppThread<FileCloudStore>([](QObject *owner) { return new FileCloudStore(defaultPath(), owner); });
    return *store;
}

QString FileCloudStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1String("/cloud-store.json");
}

QString FileCloudStore::filePath() const { return file_->path(); }

std::optional<QByteArray> FileCloudStore::data(const QString &key) const {
    auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    return *it;
}

void FileCloudStore::setData(const QString &key, const QByteArray &value) {
    file_->refresh();  // apply this write to what arrived from outside meanwhile
    values_.insert(key, value);
    contents_.insert(key, encodeStoredData(value));
    unsaved_.insert(key);
    save();
}

void FileCloudStore::remove(const QString &key) {
    file_->refresh();
    if (!values_.remove(key)) return;
    contents_.remove(key);
    unsaved_.insert(key);
    save();
}

QStringList FileCloudStore::keys() const { return values_.keys(); }

bool FileCloudStore::synchronize() {
    file_->refresh();
    return unsaved_.isEmpty() || save();
}

bool FileCloudStore::save() {
    if (!file_->save(contents_)) return false;
    unsaved_.clear();
    return true;
}

void FileCloudStore::applyOutsideChange(const QJsonObject &contents) {
    QJsonObject nextContents = contents;
    // What we could not write yet still wins over the file.
    for (const QString &key : std::as_const(unsaved_)) {
        if (contents_.contains(key))
            nextContents.insert(key, contents_.value(key));
        else
            nextContents.remove(key);
    }
    QHash<QString, QByteArray> next;
    for (auto it = nextContents.constBegin(); it != nextContents.constEnd(); ++it)
        next.insert(it.key(), *decodeStoredData(it.value()));
    QStringList changedKeys;
    for (auto it = values_.constBegin(); it != values_.constEnd(); ++it) {
        auto other = next.constFind(it.key());
        if (other == next.constEnd() || *other != *it) changedKeys << it.key();
    }
    for (auto it = next.constBegin(); it != next.constEnd(); ++it)
        if (!values_.contains(it.key())) changedKeys << it.key();
    values_ = std::move(next);
    contents_ = std::move(nextContents);
    if (!unsaved_.isEmpty()) save();
    if (changedKeys.isEmpty()) return;
    changedKeys.sort();
    emit externallyChanged(ChangeReason::ServerChange, changedKeys);
}

}  // namespace tessa::platform
