#pragma once

#include <QString>

#include <stdexcept>

namespace tessa::platform::openapi {

// A failure the client runtime itself detects (bad server address, wrong
// content type, a response case other than the one asked for, ...).
class RuntimeError : public std::runtime_error {
public:
    explicit RuntimeError(const QString &message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }

private:
    QString message_;
};

}  // namespace tessa::platform::openapi
