#pragma once

#include "platform/keychain/keychain.h"

#include <QHash>
#include <QPair>

namespace tessa::platform {

// In-memory keychain for unit tests and previews. setLocked(true) makes every
// call fail as a locked keyring does.
class MemoryKeychain : public Keychain {
public:
    QCoro::Task<std::optional<QString>> get(QString service, QString key) override;
    QCoro::Task<> set(QString service, QString key, QString value) override;
    QCoro::Task<> remove(QString service, QString key) override;

    void setLocked(bool locked) { locked_ = locked; }
    // Synchronous view for assertions.
    std::optional<QString> peek(const QString &service, const QString &key) const;
    int itemCount() const { return int(items_.size()); }

private:
    void throwIfLocked() const;
    QHash<QPair<QString, QString>, QString> items_;
    bool locked_ = false;
};

}  // namespace tessa::platform
