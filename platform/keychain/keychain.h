#pragma once

#include <QString>
#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

namespace tessa::platform {

// The desktop keychain failed or refused (locked, no keyring service, denied).
class KeychainError : public std::runtime_error {
public:
    enum class Kind { Locked, Unavailable, AccessDenied, Other };
    KeychainError(Kind kind, const QString &message) : std::runtime_error(message.toStdString()), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Secrets by service and key (one service per integration). Never stored in
// the clear: implementations that cannot reach a real keychain fail instead.
class Keychain {
public:
    virtual ~Keychain() = default;
    // Nothing when there is no item; throws KeychainError on failure.
    virtual QCoro::Task<std::optional<QString>> get(QString service, QString key) = 0;
    virtual QCoro::Task<> set(QString service, QString key, QString value) = 0;
    // Removing an item that does not exist is not an error.
    virtual QCoro::Task<> remove(QString service, QString key) = 0;
};

}  // namespace tessa::platform
