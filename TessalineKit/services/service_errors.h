#pragma once

#include "TessalineKit/model/localized_error.h"

#include <QString>

#include <optional>

namespace tessa {

// An error whose text is the backend's own message, shown as it was sent
// (not a key of the string table); empty when the backend sent none.
class BackendMessageError : public LocalizedError {
public:
    BackendMessageError() = default;
    explicit BackendMessageError(std::optional<QString> message) : message_(std::move(message)) {}
    QString errorDescription() const override { return message_.value_or(QString()); }
    QString localizedDescription() const override { return errorDescription(); }
    const std::optional<QString> &message() const { return message_; }

private:
    std::optional<QString> message_;
};

// Conditions the link service reports for links and custom domains.
class LinkLimitReachedError : public BackendMessageError {
    using BackendMessageError::BackendMessageError;
};

class CustomDomainLimitReachedError : public BackendMessageError {
    using BackendMessageError::BackendMessageError;
};

class DomainSettingsNotAvailableError : public BackendMessageError {
    using BackendMessageError::BackendMessageError;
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
