#include "TessalineKit/model/localized_error.h"

#include "TessalineKit/model/localization.h"

namespace tessa {

QString LocalizedError::localizedDescription() const { return localized(errorDescription()); }

std::optional<QString> LocalizedError::localizedRecoverySuggestion() const {
    const auto key = recoverySuggestion();
    if (!key) return std::nullopt;
    return localized(*key);
}

const char *LocalizedError::what() const noexcept {
    try {
        what_ = localizedDescription().toStdString();
    } catch (...) {
        return "error";
    }
    return what_.c_str();
}

QString GenericError::errorDescription() const { return QStringLiteral("generic-error"); }

LocalizedErrorWithKey::LocalizedErrorWithKey(QString key, std::optional<QString> recoverySuggestionKey)
    : key_(std::move(key)), recoverySuggestionKey_(std::move(recoverySuggestionKey)) {}

QString LocalizedErrorWithKey::errorDescription() const { return key_; }

std::optional<QString> LocalizedErrorWithKey::recoverySuggestion() const { return recoverySuggestionKey_; }

AnalyticsUnsupportedError::AnalyticsUnsupportedError(QString service, bool canUpgrade)
    : service_(std::move(service)), canUpgrade_(canUpgrade) {}

QString AnalyticsUnsupportedError::errorDescription() const {
    return canUpgrade_ ? QStringLiteral("analytics-unsupported-error.upgrade-required")
                       : QStringLiteral("analytics-unsupported-error.default");
}

QString AnalyticsUnsupportedError::localizedDescription() const {
    return localizedFormat(errorDescription(), {service_});
}

QString LegacyLinkAnalyticsUnsupportedError::errorDescription() const {
    return QStringLiteral("legacy-link-no-analytics-error.message");
}

QString LegacyLinkSignUpRequiredError::errorDescription() const {
    return QStringLiteral("legacy-link-sign-up-required-error.message");
}

QString localizedDescription(const std::exception &error) {
    if (const auto *localizedError = dynamic_cast<const LocalizedError *>(&error))
        return localizedError->localizedDescription();
    return QString::fromUtf8(error.what());
}

std::optional<QString> localizedRecoverySuggestion(const std::exception &error) {
    if (const auto *localizedError = dynamic_cast<const LocalizedError *>(&error))
        return localizedError->localizedRecoverySuggestion();
    return std::nullopt;
}

QString localizedDescription(const std::exception_ptr &error) {
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            return localizedDescription(e);
        } catch (...) {
        }
    }
    return GenericError().localizedDescription();
}

std::optional<QString> localizedRecoverySuggestion(const std::exception_ptr &error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return localizedRecoverySuggestion(e);
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace tessa
