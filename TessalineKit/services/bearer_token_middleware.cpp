#include "TessalineKit/services/bearer_token_middleware.h"

#include <optional>

namespace tessa {

using platform::openapi::Body;
using platform::openapi::Exchange;
using platform::openapi::Next;
using platform::openapi::Request;

QCoro::Task<Exchange> BearerTokenMiddleware::intercept(Request request, Body body, QUrl baseURL, QString,
                                                       Next next) {
    return authorize(proxy_, std::move(request), std::move(body), std::move(baseURL), std::move(next));
}

QCoro::Task<Exchange> BearerTokenMiddleware::authorize(std::shared_ptr<AuthProxy> proxy, Request request,
                                                       Body body, QUrl baseURL, Next next) {
    std::optional<QString> token;
    try {
        token = co_await proxy->getToken();
    } catch (...) {
        // Sent without the header: the backend decides what a guest may do.
    }
    if (token) request.setHeader("Authorization", "Bearer " + token->toUtf8());
    co_return co_await next(std::move(request), std::move(body), std::move(baseURL));
}

}  // namespace tessa
