#include "TessalineKit/container/service_addresses.h"

namespace tessa::WebAddresses {

QUrl appendingPath(const QUrl &base, const QString &path) {
    QString basePath = base.path(QUrl::FullyEncoded);
    while (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
    QUrl url = base;
    url.setPath(basePath + path, QUrl::StrictMode);
    return url;
}

const QUrl &webApp() {
    static const QUrl url = appendingPath(ServiceAddresses::webApp.url(), QStringLiteral("/"));
    return url;
}

const QUrl &supportURL() {
    static const QUrl url = appendingPath(ServiceAddresses::website.url(), QStringLiteral("/support/faq"));
    return url;
}

const QUrl &feedbackURL() {
    static const QUrl url = appendingPath(ServiceAddresses::legacyShortLinks.url(), QStringLiteral("/feedback"));
    return url;
}

const QUrl &customDomainHelp() {
    static const QUrl url = appendingPath(ServiceAddresses::website.url(), QStringLiteral("/support/custom-domains"));
    return url;
}

}  // namespace tessa::WebAddresses
