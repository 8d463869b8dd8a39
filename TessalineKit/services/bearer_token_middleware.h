#pragma once

#include "TessalineKit/account/auth_proxy.h"
#include "platform/openapi/universal_client.h"

#include <memory>

namespace tessa {

// Adds "Authorization: Bearer <session token>" to every backend request. When
// no token can be had (signed out, identity service unreachable) the request
// goes out without it and the backend answers as for a guest; the failure is
// logged to o11y (category "network-client"), never the token.
class BearerTokenMiddleware : public platform::openapi::ClientMiddleware {
public:
    explicit BearerTokenMiddleware(std::shared_ptr<AuthProxy> proxy) : proxy_(std::move(proxy)) {}

    QCoro::Task<platform::openapi::Exchange> intercept(platform::openapi::Request request, platform::openapi::Body body,
                                                       QUrl baseURL, QString operationID,
                                                       platform::openapi::Next next) override;
    QString typeName() const override { return QStringLiteral("BearerTokenMiddleware"); }

private:
    static QCoro::Task<platform::openapi::Exchange> authorize(std::shared_ptr<AuthProxy> proxy,
                                                              platform::openapi::Request request,
                                                              platform::openapi::Body body, QUrl baseURL,
                                                              QString operationID, platform::openapi::Next next);

    std::shared_ptr<AuthProxy> proxy_;
};

}  // namespace tessa
