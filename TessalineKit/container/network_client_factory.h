#pragma once

#include "TessalineKit/account/auth_repository.h"
#include "TessalineKit/services/backend_errors.h"
#include "api/client/client.h"
#include "platform/openapi/date_transcoder.h"
#include "platform/openapi/universal_client.h"

#include <QString>

#include <memory>

namespace tessa {

// The backend's date form: ISO 8601 with milliseconds, written in UTC with
// "Z"; texts without fractional seconds are refused.
using ServerDateTranscoder = platform::openapi::Iso8601FractionalDateTranscoder;

// Tells the backend which release and language the request comes from:
// appends "x-app-version" and then "x-app-locale" after the request's own
// header fields. The values are fixed when the client is built.
class AppInfoHeadersMiddleware : public platform::openapi::ClientMiddleware {
public:
    AppInfoHeadersMiddleware(QString version, QString locale)
        : version_(std::move(version)), locale_(std::move(locale)) {}

    // The running release ("0.1" when the build names none) and the
    // system locale's name ("en_GB").
    static std::shared_ptr<AppInfoHeadersMiddleware> forRunningApp();

    const QString &version() const { return version_; }
    const QString &locale() const { return locale_; }

    QCoro::Task<platform::openapi::Exchange> intercept(platform::openapi::Request request, platform::openapi::Body body,
                                                       QUrl baseURL, QString operationID,
                                                       platform::openapi::Next next) override;
    QString typeName() const override { return QStringLiteral("AppInfoHeadersMiddleware"); }

private:
    QString version_;
    QString locale_;
};

// Builds the backend client of one repository graph.
class NetworkClientFactory {
public:
    NetworkClientFactory() = delete;

    // The client for `environment`'s server (production: Servers::server1,
    // development: server2, else the local server3), sending over the
    // platform HTTP layer with, in order, the bearer token read through an
    // AuthProxy over `authRepository` and the app-info headers, and coding
    // dates with ServerDateTranscoder. A server address that cannot be formed
    // stops the process (a build or environment fault, not a user error).
    static api::Client makeClient(TessalineEnvironment environment, AuthRepository *authRepository);

    // The same over another transport.
    static api::Client makeClient(TessalineEnvironment environment, AuthRepository *authRepository,
                                  std::shared_ptr<platform::openapi::ClientTransport> transport);

    // The server address of an environment; throws RuntimeError when it
    // cannot be formed.
    static QUrl serverURL(TessalineEnvironment environment);
};

}  // namespace tessa
