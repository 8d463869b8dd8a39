#pragma once

#include "platform/keychain/keychain.h"

namespace QKeychain {
class Job;
}

namespace tessa::platform {

// The desktop keychain (Secret Service, e.g. gnome-keyring, or KWallet) via
// qtkeychain. Never falls back to storing secrets in a plain file: without a
// keychain every call fails with KeychainError. Each of our services is a
// keychain service of its own, prefixed so the user can tell our items apart.
class QtKeychain : public Keychain {
public:
    explicit QtKeychain(QString servicePrefix = QStringLiteral("tessaline."));

    QCoro::Task<std::optional<QString>> get(QString service, QString key) override;
    QCoro::Task<> set(QString service, QString key, QString value) override;
    QCoro::Task<> remove(QString service, QString key) override;

    // The keychain's service name for one of ours.
    QString keychainService(const QString &service) const { return prefix_ + service; }

private:
    QString prefix_;
};

// The error for a failed qtkeychain job (`code` is a QKeychain::Error).
KeychainError keychainErrorFor(int code, const QString &detail);

}  // namespace tessa::platform
