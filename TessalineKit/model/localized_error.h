#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace tessa {

// The base of every error the system throws and shows. The description and
// the recovery suggestion are localisation keys, resolved when shown (a few
// errors carry fixed English texts instead, which resolve to themselves).
// A screen shows an error as an alert titled with localizedDescription() and
// with localizedRecoverySuggestion() as its message.
class LocalizedError : public std::exception {
public:
    virtual QString errorDescription() const = 0;
    virtual std::optional<QString> recoverySuggestion() const { return std::nullopt; }
    virtual std::optional<QString> failureReason() const { return std::nullopt; }
    virtual std::optional<QString> helpAnchor() const { return std::nullopt; }

    // The description resolved through the string table, each time it is
    // asked for.
    virtual QString localizedDescription() const;
    std::optional<QString> localizedRecoverySuggestion() const;

    const char *what() const noexcept override;

private:
    mutable std::string what_;
};

// The failure of an operation that has nothing more precise to say.
class GenericError : public LocalizedError {
public:
    GenericError() = default;
    QString errorDescription() const override;
};

// An error whose thrower chooses the keys of its texts.
class LocalizedErrorWithKey : public LocalizedError {
public:
    LocalizedErrorWithKey(QString key, std::optional<QString> recoverySuggestionKey);

    QString key() const { return key_; }
    std::optional<QString> recoverySuggestionKey() const { return recoverySuggestionKey_; }

    QString errorDescription() const override;
    std::optional<QString> recoverySuggestion() const override;

private:
    QString key_;
    std::optional<QString> recoverySuggestionKey_;
};

// A shortening service (or the user's plan there) gives no click analytics.
// `service` is the display name the thrower forms; `canUpgrade` says the
// provider reports that a higher plan would give them.
class AnalyticsUnsupportedError : public LocalizedError {
public:
    AnalyticsUnsupportedError(QString service, bool canUpgrade);

    QString service() const { return service_; }
    bool canUpgrade() const { return canUpgrade_; }

    QString errorDescription() const override;  // the key
    // The key's text with `service` in place of its "%1".
    QString localizedDescription() const override;

private:
    QString service_;
    bool canUpgrade_;
};

class LegacyLinkAnalyticsUnsupportedError : public LocalizedError {
public:
    LegacyLinkAnalyticsUnsupportedError() = default;
    QString errorDescription() const override;
};

class LegacyLinkSignUpRequiredError : public LocalizedError {
public:
    LegacyLinkSignUpRequiredError() = default;
    QString errorDescription() const override;
};

// How any caught error is shown. A LocalizedError answers with its resolved
// texts; any other std::exception (the platform layers' errors, such as
// HttpTransportError or KeychainError, whose what() is already a readable
// sentence) with its what() as description and no recovery suggestion;
// anything else (or a null pointer) as a GenericError.
QString localizedDescription(const std::exception &error);
QString localizedDescription(const std::exception_ptr &error);
std::optional<QString> localizedRecoverySuggestion(const std::exception &error);
std::optional<QString> localizedRecoverySuggestion(const std::exception_ptr &error);

}  // namespace tessa
