#include "TessalineKit/services/bitly/bitly_service.h"

#include "platform/url_opener/web_address.h"

#include "TessalineKit/model/o11y.h"
#include "TessalineKit/model/shared_utilities.h"
#include "TessalineKit/services/bitly/bitly_request.h"
#include "platform/keychain/keychain.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace tessa {

namespace {

const QString serviceCategory = QStringLiteral("bitly-service");

QString newUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QStringList tagNames(const QList<Tag> &tags) {
    QStringList names;
    for (const Tag &tag : tags) names.append(tag.name());
    return names;
}

// An address exactly as Bitly wrote it; nothing when it does not parse.
std::optional<QUrl> parseAddress(const QString &text) {
    const QUrl url = QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    return url;
}

// A short link is a web address: anything else would be handed to whatever
// program opens its scheme.
std::optional<QUrl> parseShortAddress(const QString &text) {
    const std::optional<QUrl> url = parseAddress(text);
    return url && platform::isWebAddress(*url) ? url : std::nullopt;
}

QString unitName(TimeUnit unit) { return rawValue(unit); }

// The whole units that cover `seconds`. A month is a twelfth of the year the
// timeframes use (31556926 s), so that "last year" is exactly 12 months; with
// the month rounded to whole seconds (2629743 s) the year comes to a little
// over 12 and would round up to 13.
qint64 coveringUnits(qint64 seconds, TimeUnit unit) {
    qint64 length = 86400;
    switch (unit) {
    case TimeUnit::hour: length = 3600; break;
    case TimeUnit::day: length = 86400; break;
    case TimeUnit::week: length = 604800; break;
    case TimeUnit::month:
        seconds *= 12;
        length = 31556926;
        break;
    }
    return (seconds + length - 1) / length;
}

}  // namespace

BitlyService::BitlyService(BitlyConfiguration configuration, bool displayUsername, platform::Keychain &keychain,
                           platform::HttpClient *http, QObject *parent)
    : ShortenerService(parent),
      configuration_(std::move(configuration)),
      displayUsername_(displayUsername),
      keychain_(keychain),
      http_(http),
      cache_(configuration_.id) {
    // Seeding shows the last lists (a large history shortly after) and writes
    // nothing back.
    setDomains(cache_.domainsCache().value().value_or(QList<Domain>()));
    seedHistory(cache_.historyCache());
    setTags(cache_.tagsCache().value().value_or(QList<Tag>()));
}

QString BitlyService::name() const {
    return QLatin1String(defaultDomainName) + QStringLiteral(" (") + configuration_.username + QLatin1Char(')');
}

AnalyticsSupport BitlyService::analyticsSupport() const {
    return AnalyticsSupport::timelineSelection({AnalyticsContentType::timeline, AnalyticsContentType::countries});
}

void BitlyService::assignDomains(QList<Domain> domains) {
    setDomains(domains);
    cache_.domainsCache().setValue(domains);
}

void BitlyService::assignHistory(QList<ShortLink> history) {
    setHistory(history);
    cache_.historyCache().setValue(history);
}

void BitlyService::rememberLink(const ShortLink &link) {
    // Bitly answers a destination shortened before with that same link.
    QList<ShortLink> history = settledHistory();
    const auto known =
        std::find_if(history.begin(), history.end(), [&](const ShortLink &entry) { return entry.id() == link.id(); });
    if (known != history.end())
        *known = link;
    else
        history.prepend(link);
    assignHistory(history);
}

ShortLink BitlyService::storedLink(const QString &linkID) {
    for (const ShortLink &link : settledHistory())
        if (link.id() == linkID) return link;
    throw GenericError();
}

void BitlyService::assignTags(QList<Tag> tags) {
    setTags(tags);
    cache_.tagsCache().setValue(tags);
}

QString BitlyService::groupEndpoint(const QString &rest) const {
    return QStringLiteral("groups/") + configuration_.groupID + rest;
}

QCoro::Task<std::optional<QString>> BitlyService::token() {
    try {
        co_return co_await keychain_.get(QLatin1String(keychainService), configuration_.login());
    } catch (const std::exception &) {
        // An unreadable keychain is no token: the request fails before sending.
    }
    co_return std::nullopt;
}

template <typename Response>
QCoro::Task<Response> BitlyService::request(QString endpoint, QByteArray method, std::optional<QByteArray> body) {
    // Only locals after the await: the result does not depend on the service.
    platform::HttpClient *http = http_;
    std::optional<QString> accessToken = co_await token();
    co_return co_await bitlyRequest<Response>(std::move(endpoint), std::move(accessToken), std::move(method),
                                              std::move(body), http);
}

Domain BitlyService::makeDomain(const QString &name, DomainFeatures features) const {
    const QString displayName =
        displayUsername_ ? name + QStringLiteral(" (") + configuration_.username + QLatin1Char(')') : name;
    return Domain(QStringLiteral("bitly-") + configuration_.id + QLatin1Char('-') + name, name, features, id(),
                  std::nullopt, displayName);
}

Tag BitlyService::tag(const QString &name) {
    for (const Tag &known : tags())
        if (known.name() == name) return known;
    Tag made(newUUID(), name);
    QList<Tag> updated = tags();
    updated.append(made);
    assignTags(updated);
    return made;
}

std::optional<ShortLink> BitlyService::shortLink(const BitlinksResponse::Link &link) {
    const QString shortText = link.customBitlinks.isEmpty() ? link.link : link.customBitlinks.first();
    const std::optional<QUrl> shortURL = parseShortAddress(shortText);
    const std::optional<HostAndSlug> parts = shortURL ? hostAndSlug(*shortURL) : std::nullopt;
    const std::optional<QUrl> destination = parseAddress(link.longUrl);
    if (!parts || !destination) {
        o11y::logEvent(serviceCategory, QStringLiteral("Could not extract domain and slug from short URL"),
                       QVariantMap{{QStringLiteral("shortURL"), shortText}});
        return std::nullopt;
    }
    std::optional<Domain> domain;
    for (const Domain &known : domains()) {
        if (known.name() == parts->host) {
            domain = known;
            break;
        }
    }
    if (!domain) domain = Domain(newUUID(), parts->host, DomainFeatures(), id(), std::nullopt, std::nullopt);
    QList<Tag> linkTags;
    for (const QString &name : link.tags) linkTags.append(tag(name));
    return ShortLink(link.id, *shortURL, *destination, *domain, parts->slug, link.createdAt, linkTags, std::nullopt,
                     link.title);
}

QCoro::Task<> BitlyService::refreshDomains() {
    o11y::logEvent(serviceCategory, QStringLiteral("Refreshing domains for ") + QLatin1String(defaultDomainName) +
                                        QLatin1Char(' ') + configuration_.username);
    QPointer<BitlyService> self(this);
    const BrandedDomainsResponse response = co_await request<BrandedDomainsResponse>(QStringLiteral("bsds"), "GET");
    if (!self) co_return;
    // Links on the public domain are hash links, the ones Bitly deletes (as
    // long as they were never edited); branded domains carry the custom
    // back-halves, which it does not.
    QList<Domain> list{
        makeDomain(QLatin1String(defaultDomainName), DomainFeatures::tags.united(DomainFeatures::linkDeletion))};
    for (const QString &name : response.bsds)
        list.append(makeDomain(name, DomainFeatures::customSlug.united(DomainFeatures::tags)));
    assignDomains(list);
}

QCoro::Task<> BitlyService::reloadHistory() {
    QPointer<BitlyService> self(this);
    if (domains().isEmpty()) {
        co_await refreshDomains();
        if (!self) co_return;
    }
    o11y::logEvent(serviceCategory, QStringLiteral("Reloading history for ") + QLatin1String(defaultDomainName) +
                                        QLatin1Char(' ') + configuration_.username);
    // One page of the newest links; Bitly's pagination is not followed.
    const BitlinksResponse response =
        co_await request<BitlinksResponse>(groupEndpoint(QStringLiteral("/bitlinks?size=100")), "GET");
    if (!self) co_return;
    QList<ShortLink> links;
    for (const auto &link : response.links)
        if (auto converted = shortLink(link)) links.append(*converted);
    assignHistory(links);
}

QCoro::Task<> BitlyService::reloadTags() {
    o11y::logEvent(serviceCategory, QStringLiteral("Reloading tags for ") + QLatin1String(defaultDomainName) +
                                        QLatin1Char(' ') + configuration_.username);
    QPointer<BitlyService> self(this);
    const TagsResponse response = co_await request<TagsResponse>(groupEndpoint(QStringLiteral("/tags")), "GET");
    if (!self) co_return;
    QList<Tag> mapped;
    for (const QString &name : response.tags) {
        std::optional<Tag> found;
        for (const Tag &known : tags())
            if (known.name() == name) {
                found = known;
                break;
            }
        mapped.append(found ? *found : Tag(newUUID(), name));
    }
    assignTags(mapped);
}

QCoro::Task<QList<ShortLink>> BitlyService::searchLink(QString query, QList<Tag> tags) {
    o11y::logEvent(serviceCategory, QStringLiteral("Searching for link in Bitly history ") + configuration_.username,
                   QVariantMap{{QStringLiteral("query"), query}, {QStringLiteral("tags"), tagNames(tags)}});
    // Each value is one query component: "&", "=", "+", "," and the like are
    // escaped so they cannot start another parameter. "tags" is an array
    // parameter: one "tags=" pair per tag.
    QByteArray queryString = "size=50&query=" + QUrl::toPercentEncoding(query);
    for (const Tag &tag : tags) queryString += "&tags=" + QUrl::toPercentEncoding(tag.name());
    QPointer<BitlyService> self(this);
    const BitlinksResponse response = co_await request<BitlinksResponse>(
        groupEndpoint(QStringLiteral("/bitlinks?") + QString::fromLatin1(queryString)), "GET");
    if (!self) throw GenericError();
    QList<ShortLink> links;
    for (const auto &link : response.links)
        if (auto converted = shortLink(link)) links.append(*converted);
    co_return links;
}

QCoro::Task<ShortLink> BitlyService::createLink(CreateLinkRequest linkRequest) {
    o11y::logEvent(serviceCategory, QStringLiteral("Creating Bitly link ") + configuration_.username,
                   QVariantMap{{QStringLiteral("destinationURL"), linkRequest.destinationURL()},
                               {QStringLiteral("domain"), linkRequest.domain().name()},
                               {QStringLiteral("slug"), linkRequest.slug()},
                               {QStringLiteral("tags"), linkRequest.tags()}});
    QPointer<BitlyService> self(this);
    const CreateBitlinkRequest body{linkRequest.destinationURL(), linkRequest.domain().name(), configuration_.groupID,
                                    linkRequest.tags()};
    const BitlinksResponse::Link created =
        co_await request<BitlinksResponse::Link>(QStringLiteral("bitlinks"), "POST", body.encoded());
    if (!self) throw GenericError();
    const std::optional<ShortLink> plain = shortLink(created);
    if (!plain) throw GenericError();

    ShortLink result = *plain;
    const bool wantsCustomSlug = linkRequest.domain().name() != QLatin1String(defaultDomainName) &&
                                 !linkRequest.slug().isEmpty();
    if (wantsCustomSlug) {
        // The answer's id names the link even when Bitly answered with one
        // shortened before, whose short address may be a custom back-half.
        const CreateCustomBitlinkRequest customBody{linkRequest.domain().name() + QLatin1Char('/') + linkRequest.slug(),
                                                    created.id};
        std::exception_ptr customError;
        try {
            const CreateCustomBitlinkResponse custom = co_await request<CreateCustomBitlinkResponse>(
                QStringLiteral("custom_bitlinks"), "POST", customBody.encoded());
            if (!self) throw GenericError();
            if (auto converted = shortLink(custom.bitlink)) result = *converted;
        } catch (...) {
            customError = std::current_exception();
        }
        if (customError) {
            if (!self) std::rethrow_exception(customError);
            // The plain link exists on Bitly: keep it in the history so a
            // retry does not make a second one unseen.
            rememberLink(*plain);
            std::rethrow_exception(customError);
        }
    }
    rememberLink(result);
    co_return result;
}

QCoro::Task<ShortLink> BitlyService::updateLink(QString linkID, QString destinationURL, QStringList tags) {
    o11y::logEvent(serviceCategory, QStringLiteral("Updating Bitly link ") + configuration_.username,
                   QVariantMap{{QStringLiteral("id"), linkID},
                               {QStringLiteral("destinationURL"), destinationURL},
                               {QStringLiteral("tags"), tags}});
    const ShortLink stored = storedLink(linkID);

    BitlinkContentPatchRequest body{tags, std::nullopt};
    // A changed destination is sent too, so success means it was applied.
    if (destinationURL != stored.destinationURLText()) body.longUrl = destinationURL;
    QPointer<BitlyService> self(this);
    const BitlinksResponse::Link answer =
        co_await request<BitlinksResponse::Link>(QStringLiteral("bitlinks/") + linkID, "PATCH", body.encoded());
    if (!self) throw GenericError();
    const std::optional<ShortLink> updated = shortLink(answer);
    if (!updated) throw GenericError();
    QList<ShortLink> history = settledHistory();
    for (ShortLink &link : history)
        if (link.id() == linkID) link = *updated;
    assignHistory(history);
    co_return ShortLink(*updated);
}

QCoro::Task<ShortLinkAnalytics> BitlyService::loadAnalytics(ShortLink link, DateInterval interval, TimeUnit unit,
                                                            QList<AnalyticsContentType>) {
    co_return co_await loadBitlyAnalytics(std::move(link), std::move(interval), unit);
}

qint64 BitlyService::unitCount(const DateInterval &interval, TimeUnit unit) {
    const qint64 seconds = interval.start().secsTo(interval.end());
    if (seconds <= 0) return -1;
    return coveringUnits(seconds, unit);
}

QCoro::Task<ShortLinkAnalytics> BitlyService::loadBitlyAnalytics(ShortLink link, DateInterval interval, TimeUnit unit) {
    const qint64 units = unitCount(interval, unit);
    o11y::logEvent(serviceCategory, QStringLiteral("Loading analytics for Bitly link ") + configuration_.username,
                   QVariantMap{{QStringLiteral("link"), link.id()},
                               {QStringLiteral("interval"), QVariantMap{{QStringLiteral("start"), interval.start()},
                                                                        {QStringLiteral("end"), interval.end()}}},
                               {QStringLiteral("unit"), unitName(unit)}});
    const QString query = QStringLiteral("?unit=") + unitName(unit) + QStringLiteral("&units=") +
                          QString::number(units) + QStringLiteral("&unit_reference=") +
                          QString::fromLatin1(QUrl::toPercentEncoding(bitlyTimestamp(interval.end())));
    const QString base = QStringLiteral("bitlinks/") + link.domain().name() + QLatin1Char('/') + link.slug();
    const QString service = name();

    QPointer<BitlyService> self(this);
    std::optional<BitlinkClicksResponse> clicks;
    std::optional<CountryMetricsResponse> countries;
    std::exception_ptr error;
    try {
        clicks = co_await request<BitlinkClicksResponse>(base + QStringLiteral("/clicks") + query, "GET");
        if (!self) throw GenericError();
        countries = co_await request<CountryMetricsResponse>(base + QStringLiteral("/countries") + query, "GET");
    } catch (const BitlyError &e) {
        if (e.message() != QLatin1String("UPGRADE_REQUIRED")) throw;
        error = std::make_exception_ptr(AnalyticsUnsupportedError(service, true));
    }
    if (error) std::rethrow_exception(error);

    qint64 total = 0;
    QList<ShortLinkAnalytics::Timeline::Entry> entries;
    for (const auto &click : clicks->linkClicks) {
        total += click.clicks;
        entries.append(ShortLinkAnalytics::Timeline::Entry(newUUID(), click.date, click.clicks));
    }
    QList<ShortLinkAnalytics::Country> byCountry;
    for (const auto &metric : countries->metrics)
        byCountry.append(ShortLinkAnalytics::Country(metric.value, metric.clicks));
    co_return ShortLinkAnalytics(total, ShortLinkAnalytics::Timeline(unit, entries), byCountry, {}, {}, {});
}

QCoro::Task<> BitlyService::deleteLink(QString linkID) {
    o11y::logEvent(serviceCategory, QStringLiteral("Deleting Bitly link ") + configuration_.username,
                   QVariantMap{{QStringLiteral("id"), linkID}});
    const ShortLink stored = storedLink(linkID);
    // Bitly deletes only hash links (the short address is the link's own id)
    // that were never edited; it refuses the rest itself.
    if (stored.domain().name() + QLatin1Char('/') + stored.slug() != linkID)
        throw LocalizedErrorWithKey(QStringLiteral("bitly.error.link-deletion-unsupported"), std::nullopt);

    QPointer<BitlyService> self(this);
    const LinkDeletionResponse answer =
        co_await request<LinkDeletionResponse>(QStringLiteral("bitlinks/") + linkID, "DELETE");
    if (!self) co_return;
    const bool deleted = std::any_of(answer.linksDeleted.begin(), answer.linksDeleted.end(),
                                     [&](const LinkDeletionResponse::DeletedLink &link) { return link.id == linkID; });
    if (!deleted) throw GenericError();
    QList<ShortLink> history = settledHistory();
    history.removeIf([&](const ShortLink &link) { return link.id() == linkID; });
    assignHistory(history);
}

}  // namespace tessa
