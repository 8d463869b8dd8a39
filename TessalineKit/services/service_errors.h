#pragma once

#include "TessalineKit/model/localized_error.h"

#include <QString>

#include <optional>

namespace tessa {

// Conditions the link service reports for links and custom domains. The
// first three carry the backend's own message, shown as it was sent.
class LinkLimitReachedError : public LocalizedError {
public:
    explicit LinkLimitReachedError(std::optional<QString> message = std::nullopt) : message_(std::move(message)) {}
    // Empty when the backend sent no message.
    QString errorDescription() const override { return message_.value_or(QString()); }
    const std::optional<QString> &message() const { return message_; }
    // The message itself, not a key of the string table.
    QString localizedDescription() const override { return errorDescription(); }

private:
    std::optional<QString> message_;
};

class CustomDomainLimitReachedError : public LocalizedError {
public:
    explicit CustomDomainLimitReachedError(std::optional<QString> message = std::nullopt)
        : message_(std::move(message)) {}
    QString errorDescription() const override { return message_.value_or(QString()); }
    const std::optional<QString> &message() const { return message_; }
    QString localizedDescription() const override { return errorDescription(); }

private:
    std::optional<QString> message_;
};

class DomainSettingsNotAvailableError : public LocalizedError {
public:
    explicit DomainSettingsNotAvailableError(std::optional<QString> message = std::nullopt)
        : message_(std::move(message)) {}
    QString errorDescription() const override { return message_.value_or(QString()); }
    const std::optional<QString> &message() const { return message_; }
    QString localizedDescription() const override { return errorDescription(); }

private:
    std::optional<QString> message_;
};

// The backend refused a custom domain because someone already has it.
class DomainTakenError : public LocalizedError {
public:
    QString errorDescription() const override { return QStringLiteral("custom-domains.error.domain-taken"); }
};

// The backend does not know the custom domain to change or delete.
class DomainNotFoundError : public LocalizedError {
public:
    QString errorDescription() const override { return QStringLiteral("custom-domains.error.not-found"); }
};

}  // namespace tessa
