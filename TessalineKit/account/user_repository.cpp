#include "TessalineKit/account/user_repository.h"

#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/backend_errors.h"
#include "platform/openapi/client_error.h"

namespace tessa {

namespace ops = api::operations;

QCoro::Task<QUrl> UserRepositoryImplementation::getAccountPortalURL() {
    auto call = client_.getAccountPortal(ops::getAccountPortal::Input());
    std::optional<ops::getAccountPortal::Output> output;
    try {
        output = co_await call;
    } catch (const platform::openapi::ClientError &error) {
        // What went wrong on the wire, not the wrapper.
        if (const std::exception_ptr underlying = error.underlyingError()) std::rethrow_exception(underlying);
        throw;
    }
    if (output->is<ops::getAccountPortal::Ok>()) {
        const QUrl url(output->ok().body.json.url, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
            url.host().isEmpty())
            throw GenericError();
        co_return url;
    }
    if (output->is<ops::getAccountPortal::Unauthorized>())
        std::rethrow_exception(backendError(output->unauthorized().body.json));
    if (const auto *answer = std::get_if<ops::Undocumented>(&output->value())) {
        o11y::logEvent(QStringLiteral("user-repository"), QStringLiteral("Undocumented account-portal response"),
                       QVariantMap{{QStringLiteral("statusCode"), answer->statusCode}});
    }
    throw GenericError();
}

}  // namespace tessa
