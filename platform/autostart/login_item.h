#pragma once

#include <QString>

#include <stdexcept>

namespace tessa::platform {

// Registering or unregistering the login item failed; the message says what
// and where (for example a folder that cannot be written).
class LoginItemError : public std::runtime_error {
public:
    explicit LoginItemError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Starting the application when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    virtual bool isEnabled() const = 0;
    // Both throw LoginItemError and leave the previous state in place when
    // they fail. Registering an enabled item keeps it enabled throughout;
    // unregistering an absent one does nothing.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

}  // namespace tessa::platform
