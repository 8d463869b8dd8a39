#include "TessalineKit/services/shortening_failure.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/services/link_list_building.h"
#include "TessalineKit/services/service_repository.h"
#include "TessalineKit/services/shortener_service.h"
#include "platform/http/http_client.h"

namespace tessa {
namespace {

QString failed(const QString &serviceName, const QString &description) {
    return localizedFormat(QStringLiteral("shortening-error.failed"), {serviceName, description});
}

}  // namespace

QString SignInRequiredError::errorDescription() const { return QStringLiteral("shortening-error.sign-in-required"); }

namespace {

// The storage problem as a LocalizedError; a generic one for anything else.
template <typename F> auto fromReason(const std::exception_ptr &reason, F &&read) {
    try {
        if (reason) std::rethrow_exception(reason);
    } catch (const LocalizedError &error) {
        return read(error);
    } catch (...) {
    }
    return read(GenericError());
}

}  // namespace

LinkNotStoredError::LinkNotStoredError(ShortLink link, std::exception_ptr reason)
    : link_(std::move(link)), reason_(std::move(reason)) {}

QString LinkNotStoredError::errorDescription() const {
    return fromReason(reason_, [](const LocalizedError &error) { return error.errorDescription(); });
}

std::optional<QString> LinkNotStoredError::recoverySuggestion() const {
    return fromReason(reason_, [](const LocalizedError &error) { return error.recoverySuggestion(); });
}

QString LinkNotStoredError::localizedDescription() const {
    return fromReason(reason_, [](const LocalizedError &error) { return error.localizedDescription(); });
}

QString LinkNotStoredError::text() const {
    const std::optional<QString> suggestion = localizedRecoverySuggestion();
    return suggestion ? localizedDescription() + QLatin1Char(' ') + *suggestion : localizedDescription();
}

QString shorteningServiceName(const ServiceRepository *services, const Domain &domain) {
    if (services)
        if (const ShortenerServicePtr owner = owningService(services->services(), domain.serviceID()))
            return owner->name();
    return domain.name();
}

QString shorteningFailureText(const std::exception_ptr &error, const QString &serviceName) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const SignInRequiredError &signIn) {
        return signIn.localizedDescription();
    } catch (const platform::HttpTransportError &transport) {
        using Kind = platform::HttpTransportError::Kind;
        // The service was reached and answered: no network trouble to look for.
        if (transport.kind() == Kind::AnswerTooLarge)
            return localizedFormat(QStringLiteral("shortening-error.answer-too-large"), {serviceName});
        if (transport.kind() == Kind::MalformedAnswer)
            return localizedFormat(QStringLiteral("shortening-error.answer-malformed"), {serviceName});
        if (transport.kind() == Kind::AnswerTooSlow)
            return localizedFormat(QStringLiteral("shortening-error.answer-too-slow"), {serviceName});
        if (transport.kind() != Kind::Cancelled && transport.kind() != Kind::InvalidRequest)
            return localizedFormat(QStringLiteral("shortening-error.unreachable"), {serviceName});
    } catch (const LocalizedError &localizedError) {
        return failed(serviceName, localizedError.localizedDescription());
    } catch (...) {
    }
    // Other errors' own words are for the log, not the user.
    return failed(serviceName, GenericError().localizedDescription());
}

}  // namespace tessa
