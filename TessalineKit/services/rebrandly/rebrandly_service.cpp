#include "TessalineKit/services/rebrandly/rebrandly_service.h"

#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/rebrandly/rebrandly_api.h"

#include <QSet>

namespace tessa {

namespace {

const QString serviceCategory = QStringLiteral("rebrandly-service");
// A token this close to its expiry is replaced before a call.
constexpr qint64 minimumTokenLifetimeMs = 10000;
// The expiry is set this much before the lifetime Rebrandly grants.
constexpr qint64 expiryMarginSeconds = 3;
// Stops a link list that never ends (5000 links).
constexpr int maximumLinkPages = 200;

const DomainFeatures rebrandlyDomainFeatures = DomainFeatures::customSlug.united(DomainFeatures::updateDestination);

}  // namespace

RebrandlyService::RebrandlyService(RebrandlyConfiguration configuration, bool displayUsername, RebrandlyContext context,
                                   QObject *parent)
    : ShortenerService(parent),
      configuration_(std::move(configuration)),
      displayUsername_(displayUsername),
      context_(std::move(context)),
      cache_(configuration_.id) {
    setDomains(cache_.domainsCache().value().value_or(QList<Domain>()));
    seedHistory(cache_.historyCache());
}

QString RebrandlyService::name() const { return QStringLiteral("Rebrandly ") + configuration_.username; }

AnalyticsSupport RebrandlyService::analyticsSupport() const {
    return AnalyticsSupport::unsupported(AnalyticsRecoverySuggestion::unavailable);
}

QDateTime RebrandlyService::now() const { return context_.now ? context_.now() : QDateTime::currentDateTimeUtc(); }

QCoro::Task<QString> RebrandlyService::validAccessToken() {
    QPointer<RebrandlyService> self(this);
    const QString account = configuration_.username;
    const auto expiry = rebrandlyTokenExpiryDate(account);
    if (expiry && now().msecsTo(*expiry) >= minimumTokenLifetimeMs) {
        if (auto token = co_await rebrandlyAccessToken(context_.keychain, account)) co_return QString(*token);
        if (!self) throw GenericError();
    }
    if (tokenRefresh_.isRunning())
        o11y::logEvent(serviceCategory, QStringLiteral("Waiting for pending Rebrandly access token refresh"));
    auto refresh =
        tokenRefresh_.get([self, account, http = &context_.http, keychain = &context_.keychain, clock = context_.now] {
            return refreshAccessToken(self, account, http, keychain, clock);
        });
    co_await refresh;
    if (!self) throw GenericError();
    auto token = co_await rebrandlyAccessToken(context_.keychain, account);
    if (!token) throw RebrandlyReconnectRequiredError();
    co_return QString(*token);
}

QCoro::Task<> RebrandlyService::refreshAccessToken(QPointer<RebrandlyService> service, QString account,
                                                   platform::HttpClient *http, platform::Keychain *keychain,
                                                   std::function<QDateTime()> now) {
    o11y::logEvent(serviceCategory, QStringLiteral("Refreshing Rebrandly access token"));
    const auto refreshToken = co_await rebrandlyRefreshToken(*keychain, account);
    // Without a refresh token no request can succeed.
    if (!refreshToken || !service) throw RebrandlyReconnectRequiredError();
    const RebrandlyClientCredentials credentials = rebrandlyClientCredentials();
    // The refresh authenticates by its body: a lost access token must not
    // block it, and no expired bearer token is sent along.
    RebrandlyCall call{RebrandlyEndpoint::oauth, QStringLiteral("token"), "POST",
                       RebrandlyForm{
                           {QStringLiteral("client_id"), credentials.clientID},
                           {QStringLiteral("client_secret"), credentials.clientSecret},
                           {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                           {QStringLiteral("refresh_token"), refreshToken},
                       }};
    RebrandlyTokenResponse tokens;
    try {
        tokens = co_await rebrandlyRequestWithoutToken<RebrandlyTokenResponse>(*http, std::move(call));
    } catch (const RebrandlyError &) {
        // Rebrandly refused the refresh token (revoked, expired, rotated).
        o11y::logError(std::current_exception());
        throw RebrandlyReconnectRequiredError();
    }
    const QDateTime current = now ? now() : QDateTime::currentDateTimeUtc();
    const QDateTime expiryDate = current.addSecs(tokens.expiresIn - expiryMarginSeconds);
    if (!service) co_return;
    co_await storeRebrandlyTokens(*keychain, std::move(tokens.accessToken), std::move(tokens.refreshToken), expiryDate,
                                  std::move(account));
}

QCoro::Task<> RebrandlyService::refreshDomains() {
    QPointer<RebrandlyService> self(this);
    const QString token = co_await validAccessToken();
    if (!self) co_return;
    RebrandlyCall call{RebrandlyEndpoint::api, QStringLiteral("domains?active=true"), "GET", {}};
    std::optional<QString> bearer = token;
    const auto domains =
        co_await rebrandlyRequest<QList<RebrandlyDomain>>(context_.http, std::move(call), std::move(bearer));
    if (!self) co_return;
    QList<Domain> mapped;
    for (const RebrandlyDomain &domain : domains) mapped.append(makeDomain(domain));
    assignDomains(std::move(mapped));
}

QCoro::Task<> RebrandlyService::reloadHistory() {
    QPointer<RebrandlyService> self(this);
    const QString token = co_await validAccessToken();
    if (!self) co_return;
    platform::HttpClient &http = context_.http;
    QList<RebrandlyLink> links;
    QSet<QString> seen;
    QString resource = QStringLiteral("links");
    // Rebrandly lists a page at a time; "last" names the final link of the
    // previous page.
    for (int page = 0; page < maximumLinkPages; ++page) {
        RebrandlyCall call{RebrandlyEndpoint::api, resource, "GET", {}};
        std::optional<QString> bearer = token;
        const auto batch = co_await rebrandlyRequest<QList<RebrandlyLink>>(http, std::move(call), std::move(bearer));
        links += batch;
        if (batch.size() < linkPageSize || seen.contains(batch.last().id)) break;
        seen.insert(batch.last().id);
        resource = QStringLiteral("links?last=") + QString::fromUtf8(QUrl::toPercentEncoding(batch.last().id));
    }
    if (!self) co_return;
    QList<ShortLink> history;
    for (const RebrandlyLink &link : links) history.append(makeLink(link));
    assignHistory(std::move(history));
}

QCoro::Task<> RebrandlyService::reloadTags() { return completeWithoutEffect(); }

QCoro::Task<QList<ShortLink>> RebrandlyService::searchLink(QString query, QList<Tag>) {
    QList<ShortLink> matches;
    for (const ShortLink &link : settledHistory()) {
        if (matchesText(link, query)) matches.append(link);
    }
    co_return matches;
}

QCoro::Task<ShortLink> RebrandlyService::createLink(CreateLinkRequest request) {
    QPointer<RebrandlyService> self(this);
    const QString token = co_await validAccessToken();
    if (!self) throw GenericError();
    // Without a slug the key is left out: Rebrandly then generates one (an
    // empty slashtag is not a valid one).
    const std::optional<QString> slashtag = request.slug().isEmpty() ? std::nullopt
                                                                     : std::optional<QString>(request.slug());
    const CreateRebrandlyLinkRequest body{request.destinationURL(), slashtag,
                                          RebrandlyDomain{request.domain().id(), request.domain().name()}};
    RebrandlyCall call{RebrandlyEndpoint::api, QStringLiteral("links"), "POST", body.toJson()};
    std::optional<QString> bearer = token;
    const auto created = co_await rebrandlyRequest<RebrandlyLink>(context_.http, std::move(call), std::move(bearer));
    if (!self) throw GenericError();
    const ShortLink link = makeLink(created);
    QList<ShortLink> history = settledHistory();
    history.prepend(link);
    assignHistory(std::move(history));
    co_return link;
}

QCoro::Task<ShortLink> RebrandlyService::updateLink(QString linkID, QString destinationURL, QStringList) {
    QPointer<RebrandlyService> self(this);
    const QString token = co_await validAccessToken();
    if (!self) throw GenericError();
    const QString resource = QStringLiteral("links/") + QString::fromUtf8(QUrl::toPercentEncoding(linkID));
    // An update replaces title and favourite too, so it carries the values
    // the link has now.
    RebrandlyCall read{RebrandlyEndpoint::api, resource, "GET", {}};
    const auto current = co_await rebrandlyRequest<RebrandlyLink>(context_.http, std::move(read), token);
    if (!self) throw GenericError();
    const UpdateRebrandlyLinkRequest body{destinationURL, current.title, current.favourite};
    RebrandlyCall call{RebrandlyEndpoint::api, resource, "POST", body.toJson()};
    std::optional<QString> bearer = token;
    const auto updated = co_await rebrandlyRequest<RebrandlyLink>(context_.http, std::move(call), std::move(bearer));
    if (!self) throw GenericError();
    const ShortLink link = makeLink(updated);
    QList<ShortLink> history = settledHistory();
    for (ShortLink &existing : history)
        if (existing.id() == link.id()) existing = link;
    assignHistory(std::move(history));
    co_return link;
}

QCoro::Task<ShortLinkAnalytics> RebrandlyService::loadAnalytics(ShortLink, DateInterval, TimeUnit,
                                                                QList<AnalyticsContentType>) {
    return fail<ShortLinkAnalytics>(std::make_exception_ptr(AnalyticsUnsupportedError(name(), true)));
}

QCoro::Task<> RebrandlyService::deleteLink(QString) {
    return fail<void>(std::make_exception_ptr(
        LocalizedErrorWithKey(QStringLiteral("rebrandly.error.link-deletion-unsupported"), std::nullopt)));
}

Domain RebrandlyService::makeDomain(const RebrandlyDomain &domain) const {
    return Domain(domain.id, domain.fullName, rebrandlyDomainFeatures, id(), std::nullopt, std::nullopt);
}

ShortLink RebrandlyService::makeLink(const RebrandlyLink &link) const {
    std::optional<Domain> domain;
    for (const Domain &candidate : domains()) {
        if (candidate.id() == link.domainId) {
            domain = candidate;
            break;
        }
    }
    if (!domain)
        domain = Domain(link.domainId, link.domainName, rebrandlyDomainFeatures, id(), std::nullopt, std::nullopt);
    return ShortLink(link.id, QUrl(QStringLiteral("https://") + link.shortUrl), link.destination, *domain,
                     link.slashtag, link.createdAt, {}, link.clicks, link.title);
}

void RebrandlyService::assignDomains(QList<Domain> domains) {
    cache_.domainsCache().setValue(domains);
    setDomains(std::move(domains));
}

void RebrandlyService::assignHistory(QList<ShortLink> history) {
    cache_.historyCache().setValue(history);
    setHistory(std::move(history));
}

}  // namespace tessa
