#include "TessalineKit/container/network_client_factory.h"

#include "TessalineKit/account/auth_proxy.h"
#include "TessalineKit/container/app_version.h"
#include "TessalineKit/services/bearer_token_middleware.h"
#include "api/client/servers.h"
#include "platform/openapi/http_client_transport.h"
#include "platform/openapi/runtime_error.h"

#include <QLocale>

namespace tessa {

using platform::openapi::Body;
using platform::openapi::Exchange;
using platform::openapi::Next;
using platform::openapi::Request;

std::shared_ptr<AppInfoHeadersMiddleware> AppInfoHeadersMiddleware::forRunningApp() {
    const QString release = AppVersion::bundled().value_or(AppVersion()).releaseVersion;
    return std::make_shared<AppInfoHeadersMiddleware>(release.isEmpty() ? QStringLiteral("0.1") : release,
                                                      QLocale::system().name());
}

QCoro::Task<Exchange> AppInfoHeadersMiddleware::intercept(Request request, Body body, QUrl baseURL, QString,
                                                          Next next) {
    request.headerFields.append({QByteArrayLiteral("x-app-version"), version_.toUtf8()});
    request.headerFields.append({QByteArrayLiteral("x-app-locale"), locale_.toUtf8()});
    // `next` owns everything the rest of the chain needs; nothing of this
    // middleware is touched after the call.
    return next(std::move(request), std::move(body), std::move(baseURL));
}

QUrl NetworkClientFactory::serverURL(TessalineEnvironment environment) {
    switch (environment.value()) {
    case TessalineEnvironment::production: return api::Servers::server1();
    case TessalineEnvironment::development: return api::Servers::server2();
    default: return api::Servers::server3();
    }
}

api::Client NetworkClientFactory::makeClient(TessalineEnvironment environment, AuthRepository *authRepository) {
    return makeClient(environment, authRepository, std::make_shared<platform::openapi::HttpClientTransport>());
}

api::Client NetworkClientFactory::makeClient(TessalineEnvironment environment, AuthRepository *authRepository,
                                             std::shared_ptr<platform::openapi::ClientTransport> transport) {
    platform::openapi::Configuration configuration;
    configuration.dateTranscoder = std::make_shared<const ServerDateTranscoder>();

    auto proxy = std::make_shared<AuthProxy>(authRepository);

    QUrl server;
    try {
        server = serverURL(environment);
    } catch (const platform::openapi::RuntimeError &error) {
        qFatal("TessalineKit/NetworkClient: %s", error.what());
    }

    // The token goes on first, then the app headers after it.
    QList<std::shared_ptr<platform::openapi::ClientMiddleware>> middlewares{
        std::make_shared<BearerTokenMiddleware>(std::move(proxy)), AppInfoHeadersMiddleware::forRunningApp()};
    return api::Client(server, std::move(configuration), std::move(transport), std::move(middlewares));
}

}  // namespace tessa
