#include "TessalineKit/services/tinycc/tinycc_service.h"

#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/tinycc/tinycc_service_steps.h"

#include <QPointer>

namespace tessa {

namespace {

const QString category = QStringLiteral("tinycc-service");
const QString host = QString::fromLatin1(tinyccHost);

}  // namespace

TinyccService::TinyccService(TinyccConfiguration configuration, bool displayUsername,
                             TinyccServiceEnvironment environment, QObject *parent)
    : ShortenerService(parent),
      configuration_(std::move(configuration)),
      displayUsername_(displayUsername),
      environment_(std::move(environment)),
      api_(TinyccAPI::tinycc(environment_.http)),
      cache_(configuration_.id) {
    if (environment_.baseAddress) api_.baseAddress = *environment_.baseAddress;
    setDomains({domain()});
    setHistory(cache_.historyCache().value().value_or(QList<ShortLink>()));
}

QString TinyccService::name() const { return host + QStringLiteral(" (") + configuration_.tinyccUser + u')'; }

AnalyticsSupport TinyccService::analyticsSupport() const {
    return AnalyticsSupport::unsupported(AnalyticsRecoverySuggestion::unavailable);
}

Domain TinyccService::domain() const {
    const QString displayName =
        displayUsername_ ? host + QStringLiteral(" (") + configuration_.tinyccUser + u')' : host;
    return Domain(configuration_.id, host, DomainFeatures::customSlug.united(DomainFeatures::updateDestination),
                  configuration_.id, std::nullopt, displayName);
}

std::optional<ShortLink> TinyccService::link(const tinycc_wire::TinyccURL &url) const {
    const QUrl shortURL(QStringLiteral("https://") + url.shortUrl, QUrl::StrictMode);
    if (!shortURL.isValid() || shortURL.host().isEmpty()) return std::nullopt;
    return ShortLink(url.shortUrl, shortURL, QUrl(url.longUrl, QUrl::StrictMode), domains().value(0, domain()),
                     url.hash, url.created, {}, url.totalClicks, std::nullopt);
}

ShortLink TinyccService::checkedLink(const ShortenURLResponse &reply) const {
    return tinycc_detail::checkedLink(reply, [this](const auto &url) { return link(url); }, category, host);
}

void TinyccService::assignHistory(QList<ShortLink> history) {
    cache_.historyCache().setValue(history);
    setHistory(std::move(history));
}

QCoro::Task<> TinyccService::refreshDomains() { return completeWithoutEffect(); }
QCoro::Task<> TinyccService::reloadTags() { return completeWithoutEffect(); }

QCoro::Task<> TinyccService::reloadHistory() {
    QPointer<TinyccService> self(this);
    const QString user = configuration_.tinyccUser;
    if (tinycc_detail::isFresh(cache_.historyRefreshCache().value(), environment_.now(), historyRefreshInterval)) {
        o11y::logEvent(category, QStringLiteral("Skipping history refresh for ") + user);
        co_return;
    }
    o11y::logEvent(category, QStringLiteral("Refreshing history for ") + host + u' ' + user);
    const auto reply = co_await call<ReadURLsResponse>(QStringLiteral("urls"), "GET");
    if (!self) co_return;
    assignHistory(tinycc_detail::linksOf(reply.urls, [this](const auto &url) { return link(url); }));
    cache_.historyRefreshCache().setValue(environment_.now());
}

QCoro::Task<QList<ShortLink>> TinyccService::searchLink(QString query, QList<Tag>) {
    QPointer<TinyccService> self(this);
    const QString user = configuration_.tinyccUser;
    o11y::logEvent(category, QStringLiteral("Searching for links in history for ") + user);
    const auto reply =
        co_await call<ReadURLsResponse>(QStringLiteral("urls?search=") + tinyccEncodedComponent(query), "GET");
    if (!self) co_return QList<ShortLink>();
    co_return tinycc_detail::linksOf(reply.urls, [this](const auto &url) { return link(url); });
}

QCoro::Task<ShortLink> TinyccService::createLink(CreateLinkRequest request) {
    QPointer<TinyccService> self(this);
    ShortenURLRequest body{{ShortenURLRequest::TinyccURL{request.slug(), request.destinationURL()}}};
    const auto reply = co_await call<ShortenURLResponse>(QStringLiteral("urls"), "POST", body.toJson());
    if (!self) throw GenericError();
    ShortLink created = checkedLink(reply);
    QList<ShortLink> history = this->history();
    history.prepend(created);
    assignHistory(std::move(history));
    co_return ShortLink(created);
}

QCoro::Task<ShortLink> TinyccService::updateLink(QString linkID, QString destinationURL, QStringList) {
    QPointer<TinyccService> self(this);
    const ShortLink found = tinycc_detail::linkInHistory(history(), linkID);
    ShortenURLRequest body{{ShortenURLRequest::TinyccURL{std::nullopt, destinationURL}}};
    const auto reply = co_await call<ShortenURLResponse>(
        QStringLiteral("urls/") + tinyccEncodedComponent(found.slug()), "PATCH", body.toJson());
    if (!self) throw GenericError();
    ShortLink updated = checkedLink(reply);
    assignHistory(tinycc_detail::withLinkReplaced(history(), linkID, updated));
    co_return ShortLink(updated);
}

QCoro::Task<ShortLinkAnalytics> TinyccService::loadAnalytics(ShortLink, DateInterval, TimeUnit,
                                                             QList<AnalyticsContentType>) {
    return failAnalyticsUnsupported();
}

QCoro::Task<> TinyccService::deleteLink(QString) {
    return fail<void>(std::make_exception_ptr(TinyccUnsupportedOperationError(name())));
}

}  // namespace tessa
