#include "platform/keychain/memory_keychain.h"

namespace tessa::platform {

void MemoryKeychain::throwIfLocked() const {
    if (locked_) throw KeychainError(KeychainError::Kind::Locked, QStringLiteral("The keyring is locked."));
}

QCoro::Task<std::optional<QString>> MemoryKeychain::get(QString service, QString key) {
    throwIfLocked();
    co_return peek(service, key);
}

QCoro::Task<> MemoryKeychain::set(QString service, QString key, QString value) {
    throwIfLocked();
    items_.insert({service, key}, value);
    co_return;
}

QCoro::Task<> MemoryKeychain::remove(QString service, QString key) {
    throwIfLocked();
    items_.remove({service, key});
    co_return;
}

std::optional<QString> MemoryKeychain::peek(const QString &service, const QString &key) const {
    auto it = items_.constFind({service, key});
    if (it == items_.constEnd()) return std::nullopt;
    return *it;
}

}  // namespace tessa::platform
