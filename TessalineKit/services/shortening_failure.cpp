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
        if (transport.kind() != platform::HttpTransportError::Kind::Cancelled &&
            transport.kind() != platform::HttpTransportError::Kind::InvalidRequest)
            return localizedFormat(QStringLiteral("shortening-error.unreachable"), {serviceName});
    } catch (const LocalizedError &localizedError) {
        return failed(serviceName, localizedError.localizedDescription());
    } catch (...) {
    }
    // Other errors' own words are for the log, not the user.
    return failed(serviceName, GenericError().localizedDescription());
}

}  // namespace tessa
