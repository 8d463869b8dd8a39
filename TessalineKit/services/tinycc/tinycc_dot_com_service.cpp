#include "TessalineKit/services/tinycc/tinycc_dot_com_service.h"

#include "TessalineKit/model/o11y.h"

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

bool TinyccDotComService::isFresh(const std::optional<QDateTime> &last, int interval) const {
    const QDateTime now = environment_.now();
    // A date in the future (a clock that was set ahead) counts as stale.
    return last && *last <= now && last->secsTo(now) < interval;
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
    if (reply.urls.isEmpty()) throw GenericError();
    const auto &first = reply.urls.first();
    if (first.error.code() != 0) throw first.error;
    std::optional<ShortLink> made;
    if (first.created && first.hash && first.shortUrl && first.longUrl && first.totalClicks)
        made = link(tinycc_wire::TinyccURL{*first.created, *first.hash, *first.shortUrl, *first.longUrl,
                                           *first.totalClicks, {}});
    if (!made) {
        o11y::logEvent(category, QStringLiteral("Received invalid response from ") + host);
        throw GenericError();
    }
    return *made;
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
    if (isFresh(cache_.domainRefreshCache().value(), domainRefreshInterval)) {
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
    if (isFresh(cache_.historyRefreshCache().value(), historyRefreshInterval)) {
        o11y::logEvent(category, QStringLiteral("Skipping history refresh for ") + user);
        co_return;
    }
    o11y::logEvent(category, QStringLiteral("Refreshing history for ") + user);
    const auto reply = co_await call<ReadURLsResponse>(QStringLiteral("urls"), "GET");
    if (!self) co_return;
    QList<ShortLink> history;
    for (const auto &url : reply.urls) {
        if (auto made = link(url)) history << *made;
    }
    assignHistory(std::move(history));
    cache_.historyRefreshCache().setValue(environment_.now());
}

QCoro::Task<> TinyccDotComService::reloadTags() { return completeWithoutEffect(); }

QCoro::Task<QList<ShortLink>> TinyccDotComService::searchLink(QString query, QList<Tag>) {
    QPointer<TinyccDotComService> self(this);
    o11y::logEvent(category, QStringLiteral("Searching for links in history for ") + configuration_.tinyccUser);
    const auto reply =
        co_await call<ReadURLsResponse>(QStringLiteral("urls?search=") + tinyccEncodedComponent(query), "GET");
    QList<ShortLink> links;
    if (!self) co_return links;
    for (const auto &url : reply.urls) {
        if (auto made = link(url)) links << *made;
    }
    co_return links;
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
    const QList<ShortLink> current = history();
    const auto found =
        std::find_if(current.begin(), current.end(), [&](const ShortLink &l) { return l.id() == linkID; });
    if (found == current.end()) throw GenericError();
    ShortenURLRequest body{{ShortenURLRequest::TinyccURL{std::nullopt, destinationURL}}};
    const auto reply = co_await call<ShortenURLResponse>(
        QStringLiteral("urls/") + tinyccEncodedComponent(found->slug()), "PATCH", body.toJson());
    if (!self) throw GenericError();
    ShortLink updated = checkedLink(reply);
    QList<ShortLink> history = this->history();
    for (auto &l : history) {
        if (l.id() == linkID) l = updated;
    }
    assignHistory(std::move(history));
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
