#include "api/client/servers.h"

#include "platform/openapi/runtime_error.h"

namespace tessa::api::Servers {
namespace {
QUrl serverUrl(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        throw platform::openapi::RuntimeError(QStringLiteral("Invalid server URL: ") + text);
    return url;
}
}  // namespace

QUrl server1() {
    const QString configured = qEnvironmentVariable("TESSALINE_API_URL");
    return serverUrl(configured.isEmpty() ? QStringLiteral("https://api.tessaline.example") : configured);
}

QUrl server2() { return serverUrl(QStringLiteral("https://api.dev.tessaline.example")); }

QUrl server3() { return serverUrl(QStringLiteral("http://localhost:3000")); }

}  // namespace tessa::api::Servers
