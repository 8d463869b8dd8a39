/*
 * Keeps values in a hash and imitates a store that loads. Reading or changing a value first ends a
 * pending load through settle(), and finishLoading() ends it explicitly; whichever comes first
 * leaves the other nothing to do, so loaded() goes out once per load.
 */
#include "platform/cloud/memory_cloud_store.h"

namespace tessa::platform {

void MemoryCloudStore::finishLoading() {
    if (loaded_) return;
    loaded_ = true;
    emit loaded();
}

void MemoryCloudStore::settle() const {
    if (loaded_) return;
    auto *self = const_cast<MemoryCloudStore *>(this);
    self->loaded_ = true;
    // Queued, so that no listener runs inside the caller's read or write.
    QMetaObject::invokeMethod(self, &CloudStore::loaded, Qt::QueuedConnection);
}

std::optional<QByteArray> MemoryCloudStore::data(const QString &key) const {
    settle();
    auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    return *it;
}

void MemoryCloudStore::setData(const QString &key, const QByteArray &value) {
    settle();
    values_.insert(key, value);
}

void MemoryCloudStore::remove(const QString &key) {
    settle();
    values_.remove(key);
}

QStringList MemoryCloudStore::keys() const {
    settle();
    return values_.keys();
}

void MemoryCloudStore::simulateExternalChange(const QHash<QString, std::optional<QByteArray>> &changes,
                                              ChangeReason reason) {
    QStringList changed;
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
        if (it.value())
            values_.insert(it.key(), *it.value());
        else
            values_.remove(it.key());
        // Listed even when the value is the same or there was none to remove.
        changed << it.key();
    }
    emit externallyChanged(reason, changed);
}

}  // namespace tessa::platform
