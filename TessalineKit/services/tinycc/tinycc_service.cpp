#include "TessalineKit/services/tinycc/tinycc_service.h"

#include "TessalineKit/model/o11y.h"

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

void TinyccService::assignHistory(QList<ShortLink> history) {
    cache_.historyCache().setValue(history);
    setHistory(std::move(history));
}

QCoro::Task<> TinyccService::refreshDomains() { return completeWithoutEffect(); }
QCoro::Task<> TinyccService::reloadTags() { return completeWithoutEffect(); }

QCoro::Task<> TinyccService::reloadHistory() {
    QPointer<TinyccService> self(this);
    const QString user = configuration_.tinyccUser;
    const QDateTime now = environment_.now();
    const auto last = cache_.historyRefreshCache().value();
    // A stored date in the future (a clock that was set ahead) is stale, or
    // it would stop every refresh until that time.
    if (last && *last <= now && last->secsTo(now) < historyRefreshInterval) {
        o11y::logEvent(category, QStringLiteral("Skipping history refresh for ") + user);
        co_return;
    }
    o11y::logEvent(category, QStringLiteral("Refreshing history for ") + host + u' ' + user);
    const auto reply = co_await tinyccAccountRequest<ReadURLsResponse>(
        api_, environment_.keychain, QString::fromLatin1(tinyccKeychainService), user, QStringLiteral("urls"), "GET");
    if (!self) co_return;
    QList<ShortLink> history;
    for (const auto &url : reply.urls) {
        if (auto made = link(url)) history << *made;
    }
    assignHistory(std::move(history));
    cache_.historyRefreshCache().setValue(environment_.now());
}

QCoro::Task<QList<ShortLink>> TinyccService::searchLink(QString query, QList<Tag>) {
    QPointer<TinyccService> self(this);
    const QString user = configuration_.tinyccUser;
    o11y::logEvent(category, QStringLiteral("Searching for links in history for ") + user);
    const auto reply = co_await tinyccAccountRequest<ReadURLsResponse>(
        api_, environment_.keychain, QString::fromLatin1(tinyccKeychainService), user,
        QStringLiteral("urls?search=") + tinyccEncodedComponent(query), "GET");
    QList<ShortLink> links;
    if (!self) co_return links;
    for (const auto &url : reply.urls) {
        if (auto made = link(url)) links << *made;
    }
    co_return links;
}

QCoro::Task<ShortLink> TinyccService::createLink(CreateLinkRequest request) {
    QPointer<TinyccService> self(this);
    ShortenURLRequest body{{ShortenURLRequest::TinyccURL{request.slug(), request.destinationURL()}}};
    const auto reply = co_await tinyccAccountRequest<ShortenURLResponse>(
        api_, environment_.keychain, QString::fromLatin1(tinyccKeychainService), configuration_.tinyccUser,
        QStringLiteral("urls"), "POST", body.toJson());
    if (!self) throw GenericError();
    ShortLink created = checkedLink(reply);
    QList<ShortLink> history = this->history();
    history.prepend(created);
    assignHistory(std::move(history));
    co_return ShortLink(created);
}

QCoro::Task<ShortLink> TinyccService::updateLink(QString linkID, QString destinationURL, QStringList) {
    QPointer<TinyccService> self(this);
    const QList<ShortLink> current = history();
    const auto found = std::find_if(current.begin(), current.end(),
                                    [&](const ShortLink &l) { return l.id() == linkID; });
    if (found == current.end()) throw GenericError();
    ShortenURLRequest body{{ShortenURLRequest::TinyccURL{std::nullopt, destinationURL}}};
    const auto reply = co_await tinyccAccountRequest<ShortenURLResponse>(
        api_, environment_.keychain, QString::fromLatin1(tinyccKeychainService), configuration_.tinyccUser,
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

QCoro::Task<ShortLinkAnalytics> TinyccService::loadAnalytics(ShortLink, DateInterval, TimeUnit,
                                                             QList<AnalyticsContentType>) {
    return failAnalyticsUnsupported();
}

QCoro::Task<> TinyccService::deleteLink(QString) {
    return fail<void>(std::make_exception_ptr(TinyccUnsupportedOperationError(name())));
}

}  // namespace tessa
