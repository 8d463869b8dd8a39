#include "TessalineKit/services/bearer_token_middleware.h"

#include "TessalineKit/model/o11y.h"

#include <exception>
#include <optional>

namespace tessa {

using platform::openapi::Body;
using platform::openapi::Exchange;
using platform::openapi::Next;
using platform::openapi::Request;

namespace {
QString describe(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
}  // namespace

QCoro::Task<Exchange> BearerTokenMiddleware::intercept(Request request, Body body, QUrl baseURL, QString operationID,
                                                       Next next) {
    return authorize(proxy_, std::move(request), std::move(body), std::move(baseURL), std::move(operationID),
                     std::move(next));
}

QCoro::Task<Exchange> BearerTokenMiddleware::authorize(std::shared_ptr<AuthProxy> proxy, Request request, Body body,
                                                       QUrl baseURL, QString operationID, Next next) {
    std::optional<QString> token;
    try {
        token = co_await proxy->getToken();
    } catch (...) {
        // Sent without the header: the backend decides what a guest may do.
        // Only the reason is logged; a token never is.
        o11y::logEvent(QStringLiteral("network-client"), QStringLiteral("Sending request without session token"),
                       QVariantMap{{QStringLiteral("operation"), operationID},
                                   {QStringLiteral("error"), describe(std::current_exception())}});
    }
    if (token) request.setHeader("Authorization", "Bearer " + token->toUtf8());
    co_return co_await next(std::move(request), std::move(body), std::move(baseURL));
}

}  // namespace tessa
