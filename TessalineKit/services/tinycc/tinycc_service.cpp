#include "TessalineKit/services/tinycc/tinycc_service.h"

#include "platform/url_opener/web_address.h"

namespace tessa {

namespace {

const QString host = QString::fromLatin1(tinyccHost);

}  // namespace

TinyccService::TinyccService(TinyccConfiguration configuration, bool displayUsername,
                             TinyccServiceEnvironment environment, QObject *parent)
    : TinyccAccountService({configuration.id, configuration.tinyccUser, tinyccKeychainService, host,
                            QStringLiteral("tinycc-service"), host + u' ' + configuration.tinyccUser,
                            historyRefreshInterval},
                           displayUsername, environment, TinyccAPI::tinycc(environment.http), parent),
      configuration_(std::move(configuration)) {
    setDomains({domain()});
}

QString TinyccService::name() const { return host + QStringLiteral(" (") + configuration_.tinyccUser + u')'; }

AnalyticsSupport TinyccService::analyticsSupport() const {
    return AnalyticsSupport::unsupported(AnalyticsRecoverySuggestion::unavailable);
}

Domain TinyccService::domain() const {
    const QString displayName = displayUsername() ? host + QStringLiteral(" (") + configuration_.tinyccUser + u')'
                                                  : host;
    return Domain(configuration_.id, host, DomainFeatures::customSlug.united(DomainFeatures::updateDestination),
                  configuration_.id, std::nullopt, displayName);
}

std::optional<ShortLink> TinyccService::link(const tinycc_wire::TinyccURL &url) const {
    const QUrl shortURL(QStringLiteral("https://") + url.shortUrl, QUrl::StrictMode);
    if (!platform::isWebAddress(shortURL)) return std::nullopt;
    return ShortLink(url.shortUrl, shortURL, QUrl(url.longUrl, QUrl::StrictMode), domains().value(0, domain()),
                     url.hash, url.created, {}, url.totalClicks, std::nullopt);
}

QCoro::Task<QList<tinycc_wire::TinyccURL>> TinyccService::readURLs(QString endpoint) const {
    const auto reply = co_await call<ReadURLsResponse>(std::move(endpoint), "GET");
    co_return reply.urls;
}

QCoro::Task<> TinyccService::refreshDomains() { return completeWithoutEffect(); }

QCoro::Task<ShortLinkAnalytics> TinyccService::loadAnalytics(ShortLink, DateInterval, TimeUnit,
                                                             QList<AnalyticsContentType>) {
    return failAnalyticsUnsupported();
}

}  // namespace tessa
