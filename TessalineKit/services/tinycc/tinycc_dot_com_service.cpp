#include "TessalineKit/services/tinycc/tinycc_dot_com_service.h"

#include "platform/url_opener/web_address.h"

#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/tinycc/tinycc_service_steps.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace tessa {

namespace {

const QString category = QStringLiteral("tinycc-dot-com-service");
const QString host = QString::fromLatin1(tinyccDotComHost);
constexpr DomainFeatures features = DomainFeatures::customSlug.united(DomainFeatures::updateDestination);

}  // namespace

TinyccDotComService::TinyccDotComService(TinyccDotComConfiguration configuration, bool displayUsername,
                                         TinyccServiceEnvironment environment, QObject *parent)
    : TinyccAccountService({configuration.id, configuration.tinyccUser, tinyccDotComKeychainService, host, category,
                            configuration.tinyccUser, historyRefreshInterval},
                           displayUsername, environment, TinyccAPI::tinyccDotCom(environment.http), parent),
      configuration_(std::move(configuration)) {
    setDomains(cache().domainsCache().value().value_or(QList<Domain>()));
}

QString TinyccDotComService::name() const { return host + QStringLiteral(" (") + configuration_.tinyccUser + u')'; }

AnalyticsSupport TinyccDotComService::analyticsSupport() const {
    return AnalyticsSupport::noSelection({AnalyticsContentType::timeline});
}

std::optional<ShortLink> TinyccDotComService::link(const tinycc_wire::TinyccURL &url) const {
    const QUrl shortURL(QStringLiteral("https://") + url.shortUrl, QUrl::StrictMode);
    const QString linkHost = shortURL.host();
    if (!platform::isWebAddress(shortURL)) return std::nullopt;
    const QList<Domain> known = domains();
    const auto own = std::find_if(known.begin(), known.end(), [&](const Domain &d) {
        return d.name().compare(linkHost, Qt::CaseInsensitive) == 0;
    });
    const Domain domain = own != known.end() ? *own
                                             : Domain(configuration_.id + u'-' + linkHost, linkHost, features,
                                                      configuration_.id, std::nullopt, std::nullopt);
    return ShortLink(url.shortUrl, shortURL, QUrl(url.longUrl, QUrl::StrictMode), domain, url.hash, url.created, {},
                     url.totalClicks, std::nullopt);
}

void TinyccDotComService::assignDomains(QList<Domain> domains) {
    setDomains(domains);
    cache().domainsCache().setValue(domains);
}

QCoro::Task<QList<tinycc_wire::TinyccURL>> TinyccDotComService::readURLs(QString endpoint) const {
    const auto reply = co_await call<ReadURLsResponse>(std::move(endpoint), "GET");
    co_return reply.urls;
}

QCoro::Task<> TinyccDotComService::refreshDomains() {
    QPointer<TinyccDotComService> self(this);
    const QString user = configuration_.tinyccUser;
    if (tinycc_detail::isFresh(cache().domainRefreshCache().value(), environment().now(), domainRefreshInterval)) {
        o11y::logEvent(category, QStringLiteral("Skipping domain refresh for ") + user);
        co_return;
    }
    o11y::logEvent(category, QStringLiteral("Refreshing domains for ") + user);
    const auto reply = co_await call<DomainsResponse>(QStringLiteral("domains"), "GET");
    if (!self) co_return;
    QList<Domain> domains;
    // The status text ("active", "pending verification", ...) says nothing
    // that tells domains apart: they are shown by their host.
    for (const auto &d : reply.domains)
        domains << Domain(configuration_.id + u'-' + d.domain, d.domain, features, configuration_.id, std::nullopt,
                          std::nullopt);
    assignDomains(std::move(domains));
    cache().domainRefreshCache().setValue(environment().now());
}

QCoro::Task<ShortLinkAnalytics> TinyccDotComService::loadAnalytics(ShortLink link, DateInterval, TimeUnit,
                                                                   QList<AnalyticsContentType>) {
    const auto reply =
        co_await call<ClickStatsResponse>(QStringLiteral("stats/") + tinyccEncodedComponent(link.slug()), "GET");
    if (reply.stats.isEmpty()) throw GenericError();
    const auto &stats = reply.stats.first();
    QList<ShortLinkAnalytics::Timeline::Entry> entries;
    for (auto it = stats.dailyClicks.begin(); it != stats.dailyClicks.end(); ++it) {
        const auto day = tinyccDateFormatter().day(it.key());
        if (!day) throw GenericError();
        entries << ShortLinkAnalytics::Timeline::Entry(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                                       QDateTime(*day, QTime(0, 0)), it->total);
    }
    // The chart draws the entries in order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.date() < b.date(); });
    co_return ShortLinkAnalytics(stats.totalClicks, ShortLinkAnalytics::Timeline(TimeUnit::day, std::move(entries)), {},
                                 {}, {}, {});
}

}  // namespace tessa
