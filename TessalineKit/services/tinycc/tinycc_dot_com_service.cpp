#include "TessalineKit/services/tinycc/tinycc_dot_com_service.h"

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
    : ShortenerService(parent),
      configuration_(std::move(configuration)),
      displayUsername_(displayUsername),
      environment_(std::move(environment)),
      api_(TinyccAPI::tinyccDotCom(environment_.http)),
      cache_(configuration_.id) {
    if (environment_.baseAddress) api_.baseAddress = *environment_.baseAddress;
    setDomains(cache_.domainsCache().value().value_or(QList<Domain>()));
    setHistory(cache_.historyCache().value().value_or(QList<ShortLink>()));
}

QString TinyccDotComService::name() const { return host + QStringLiteral(" (") + configuration_.tinyccUser + u')'; }

AnalyticsSupport TinyccDotComService::analyticsSupport() const {
    return AnalyticsSupport::noSelection({AnalyticsContentType::timeline});
}

std::optional<ShortLink> TinyccDotComService::link(const tinycc_wire::TinyccURL &url) const {
    const QUrl shortURL(QStringLiteral("https://") + url.shortUrl, QUrl::StrictMode);
    const QString linkHost = shortURL.host();
    if (!shortURL.isValid() || linkHost.isEmpty()) return std::nullopt;
    const QList<Domain> known = domains();
    const auto own = std::find_if(known.begin(), known.end(), [&](const Domain &d) {
        return d.name().compare(linkHost, Qt::CaseInsensitive) == 0;
    });
    const Domain domain = own != known.end()
                              ? *own
                              : Domain(configuration_.id + u'-' + linkHost, linkHost, features, configuration_.id,
                                       std::nullopt, std::nullopt);
    return ShortLink(url.shortUrl, shortURL, QUrl(url.longUrl, QUrl::StrictMode), domain, url.hash, url.created, {},
                     url.totalClicks, std::nullopt);
}

ShortLink TinyccDotComService::checkedLink(const ShortenURLResponse &reply) const {
    return tinycc_detail::checkedLink(reply, [this](const auto &url) { return link(url); }, category, host);
}

void TinyccDotComService::assignDomains(QList<Domain> domains) {
    setDomains(domains);
    cache_.domainsCache().setValue(domains);
}

void TinyccDotComService::assignHistory(QList<ShortLink> history) {
    setHistory(history);
    cache_.historyCache().setValue(history);
}

QCoro::Task<> TinyccDotComService::refreshDomains() {
    QPointer<TinyccDotComService> self(this);
    const QString user = configuration_.tinyccUser;
    if (tinycc_detail::isFresh(cache_.domainRefreshCache().value(), environment_.now(), domainRefreshInterval)) {
        o11y::logEvent(category, QStringLiteral("Skipping domain refresh for ") + user);
        co_return;
    }
    o11y::logEvent(category, QStringLiteral("Refreshing domains for ") + user);
    const auto reply = co_await call<DomainsResponse>(QStringLiteral("domains"), "GET");
    if (!self) co_return;
    QList<Domain> domains;
    for (const auto &d : reply.domains)
        domains << Domain(configuration_.id + u'-' + d.domain, d.domain, features, configuration_.id, std::nullopt,
                          d.status);
    assignDomains(std::move(domains));
    cache_.domainRefreshCache().setValue(environment_.now());
}

QCoro::Task<> TinyccDotComService::reloadHistory() {
    QPointer<TinyccDotComService> self(this);
    const QString user = configuration_.tinyccUser;
    if (tinycc_detail::isFresh(cache_.historyRefreshCache().value(), environment_.now(), historyRefreshInterval)) {
        o11y::logEvent(category, QStringLiteral("Skipping history refresh for ") + user);
        co_return;
    }
    o11y::logEvent(category, QStringLiteral("Refreshing history for ") + user);
    const auto reply = co_await call<ReadURLsResponse>(QStringLiteral("urls"), "GET");
    if (!self) co_return;
    assignHistory(tinycc_detail::linksOf(reply.urls, [this](const auto &url) { return link(url); }));
    cache_.historyRefreshCache().setValue(environment_.now());
}

QCoro::Task<> TinyccDotComService::reloadTags() { return completeWithoutEffect(); }

QCoro::Task<QList<ShortLink>> TinyccDotComService::searchLink(QString query, QList<Tag>) {
    QPointer<TinyccDotComService> self(this);
    o11y::logEvent(category, QStringLiteral("Searching for links in history for ") + configuration_.tinyccUser);
    const auto reply =
        co_await call<ReadURLsResponse>(QStringLiteral("urls?search=") + tinyccEncodedComponent(query), "GET");
    if (!self) co_return QList<ShortLink>();
    co_return tinycc_detail::linksOf(reply.urls, [this](const auto &url) { return link(url); });
}

QCoro::Task<ShortLink> TinyccDotComService::createLink(CreateLinkRequest request) {
    QPointer<TinyccDotComService> self(this);
    ShortenURLRequest body{{ShortenURLRequest::TinyccURL{request.slug(), request.destinationURL()}}};
    const auto reply = co_await call<ShortenURLResponse>(QStringLiteral("urls"), "POST", body.toJson());
    if (!self) throw GenericError();
    ShortLink created = checkedLink(reply);
    QList<ShortLink> history = this->history();
    history.prepend(created);
    assignHistory(std::move(history));
    co_return ShortLink(created);
}

QCoro::Task<ShortLink> TinyccDotComService::updateLink(QString linkID, QString destinationURL, QStringList) {
    QPointer<TinyccDotComService> self(this);
    const ShortLink found = tinycc_detail::linkInHistory(history(), linkID);
    ShortenURLRequest body{{ShortenURLRequest::TinyccURL{std::nullopt, destinationURL}}};
    const auto reply = co_await call<ShortenURLResponse>(
        QStringLiteral("urls/") + tinyccEncodedComponent(found.slug()), "PATCH", body.toJson());
    if (!self) throw GenericError();
    ShortLink updated = checkedLink(reply);
    assignHistory(tinycc_detail::withLinkReplaced(history(), linkID, updated));
    co_return ShortLink(updated);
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
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.date() < b.date(); });
    co_return ShortLinkAnalytics(stats.totalClicks, ShortLinkAnalytics::Timeline(TimeUnit::day, std::move(entries)),
                                 {}, {}, {}, {});
}

QCoro::Task<> TinyccDotComService::deleteLink(QString) {
    return fail<void>(std::make_exception_ptr(TinyccUnsupportedOperationError(name())));
}

}  // namespace tessa
