#include "platform/cloud/file_cloud_store.h"

#include "platform/storage/watched_json_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace tessa::platform {
namespace {

const QLatin1String kJsonMarker("$json");

bool isReadable(const QJsonObject &contents) {
    for (auto it = contents.constBegin(); it != contents.constEnd(); ++it)
        if (!decodeStoredData(it.value())) return false;
    return true;
}

bool isEmbedded(const QJsonValue &fileForm) { return fileForm.toObject().contains(kJsonMarker); }

QByteArray compactJson(const QJsonValue &value) {
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

}  // namespace

FileCloudStore::FileCloudStore(const QString &filePath, QObject *parent)
    : CloudStore(parent), file_(new WatchedJsonFile(filePath, isReadable, this)) {
    connect(file_, &WatchedJsonFile::storageError, this, &CloudStore::storageError);
    connect(file_, &WatchedJsonFile::changedOutside, this, &FileCloudStore::applyOutsideChange);
    const QJsonObject contents = file_->load();
    for (auto it = contents.constBegin(); it != contents.constEnd(); ++it) {
        values_.insert(it.key(), *decodeStoredData(it.value()));
        if (isEmbedded(it.value())) embedded_.insert(it.key());
    }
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
    if (isEmbedded(encodeStoredData(value)))
        embedded_.insert(key);
    else
        embedded_.remove(key);
    unsaved_.insert(key);
    save();
}

void FileCloudStore::remove(const QString &key) {
    file_->refresh();
    if (!values_.remove(key)) return;
    embedded_.remove(key);
    unsaved_.insert(key);
    save();
}

QStringList FileCloudStore::keys() const { return values_.keys(); }

bool FileCloudStore::synchronize() {
    file_->refresh();
    return unsaved_.isEmpty() || save();
}

bool FileCloudStore::save() {
    if (!file_->saveText(fileText())) return false;
    unsaved_.clear();
    return true;
}

QByteArray FileCloudStore::fileText() const {
    QStringList keys = values_.keys();
    keys.sort();  // as a JSON object is written
    QByteArray out("{");
    for (const QString &key : std::as_const(keys)) {
        out += out.size() > 1 ? ",\n    " : "\n    ";
        out += compactJson(key);
        out += ": ";
        const QByteArray &value = values_[key];
        if (embedded_.contains(key))
            out += "{\"$json\": " + value + '}';
        else
            out += compactJson(encodeStoredData(value));
    }
    out += out.size() > 1 ? "\n}\n" : "}\n";
    return out;
}

void FileCloudStore::applyOutsideChange(const QJsonObject &contents) {
    QHash<QString, QByteArray> next;
    QSet<QString> nextEmbedded;
    for (auto it = contents.constBegin(); it != contents.constEnd(); ++it) {
        if (unsaved_.contains(it.key())) continue;
        next.insert(it.key(), *decodeStoredData(it.value()));
        if (isEmbedded(it.value())) nextEmbedded.insert(it.key());
    }
    // What we could not write yet still wins over the file.
    for (const QString &key : std::as_const(unsaved_)) {
        auto value = values_.constFind(key);
        if (value == values_.constEnd()) continue;
        next.insert(key, *value);
        if (embedded_.contains(key)) nextEmbedded.insert(key);
    }
    QStringList changedKeys;
    for (auto it = values_.constBegin(); it != values_.constEnd(); ++it) {
        auto other = next.constFind(it.key());
        if (other == next.constEnd() || *other != *it) changedKeys << it.key();
    }
    for (auto it = next.constBegin(); it != next.constEnd(); ++it)
        if (!values_.contains(it.key())) changedKeys << it.key();
    values_ = std::move(next);
    embedded_ = std::move(nextEmbedded);
    if (!unsaved_.isEmpty()) save();
    if (changedKeys.isEmpty()) return;
    changedKeys.sort();
    emit externallyChanged(ChangeReason::ServerChange, changedKeys);
}

}  // namespace tessa::platform
