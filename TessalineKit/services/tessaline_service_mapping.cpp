#include "TessalineKit/services/tessaline_service_mapping.h"

#include "platform/url_opener/web_address.h"

#include "TessalineKit/model/link_service_hosts.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/o11y.h"

#include <QUrl>

#include <cmath>

namespace tessa::tessaline {

namespace schemas = api::schemas;
using AnalyticsQuery = api::operations::getLinkAnalytics::Input::Query;

namespace {

const DomainFeatures allFeatures =
    DomainFeatures::fromList({DomainFeatures::customSlug, DomainFeatures::tags, DomainFeatures::updateDestination,
                              DomainFeatures::linkDeletion});

CustomDomainMetadata::Status statusFromDTO(schemas::CustomDomainMetadata::statusPayload status) {
    switch (status) {
    case schemas::CustomDomainMetadata::statusPayload::ACTIVE: return CustomDomainMetadata::Status::active;
    case schemas::CustomDomainMetadata::statusPayload::PENDING: return CustomDomainMetadata::Status::pending;
    case schemas::CustomDomainMetadata::statusPayload::BLOCKED: return CustomDomainMetadata::Status::blocked;
    }
    return CustomDomainMetadata::Status::pending;
}

TimeUnit unitFromDTO(schemas::TimelineDTO::unitPayload unit) {
    switch (unit) {
    case schemas::TimelineDTO::unitPayload::hour: return TimeUnit::hour;
    case schemas::TimelineDTO::unitPayload::day: return TimeUnit::day;
    case schemas::TimelineDTO::unitPayload::week: return TimeUnit::week;
    case schemas::TimelineDTO::unitPayload::month: return TimeUnit::month;
    }
    return TimeUnit::day;
}

// An absolute address, or GenericError.
QUrl requiredAddress(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) throw GenericError();
    return url;
}

qint64 requiredCount(double count) {
    const auto value = truncatedClickCount(count);
    if (!value) throw GenericError();
    return *value;
}

}  // namespace

QList<Domain> defaultDomains() {
    return {Domain(QString(), QString::fromLatin1(linkServiceShortLinkHost), allFeatures,
                   QString::fromLatin1(serviceID), std::nullopt, std::nullopt)};
}

Domain domainFromDTO(const schemas::DomainDTO &dto) {
    std::optional<CustomDomainMetadata> metadata;
    if (const auto &wire = dto.customDomainMetadata) {
        QList<DNSRecord> records;
        records.reserve(wire->dnsRecords.size());
        for (const auto &record : wire->dnsRecords)
            records.append(
                DNSRecord(DNSRecord::Name(record.name.name, record.name.subdomain), record._type, record.value));
        metadata.emplace(wire->redirectUrl, statusFromDTO(wire->status), records, wire->verificationErrors);
    }
    return Domain(dto.id, dto.name, allFeatures, QString::fromLatin1(serviceID), metadata, std::nullopt);
}

Tag tagFromDTO(const schemas::TagDTO &dto) { return Tag(dto.id, dto.name); }

QList<schemas::TagDTO> tagDTOs(const QStringList &names) {
    QList<schemas::TagDTO> tags;
    tags.reserve(names.size());
    for (const QString &name : names) tags.append(schemas::TagDTO{std::nullopt, name});
    return tags;
}

std::optional<qint64> truncatedClickCount(double count) {
    if (!std::isfinite(count)) return std::nullopt;
    const double truncated = std::trunc(count);
    // 2^63 is the first double past the qint64 range.
    if (truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0) return std::nullopt;
    return static_cast<qint64>(truncated);
}

ShortLink shortLinkFromDTO(const schemas::LinkDTO &dto) {
    QList<Tag> tags;
    tags.reserve(dto.tags.size());
    for (const auto &tag : dto.tags) tags.append(tagFromDTO(tag));
    std::optional<qint64> clickCount;
    if (dto.clickCount) clickCount = requiredCount(*dto.clickCount);
    // A short link is a web address: anything else would be handed to
    // whatever program opens its scheme.
    const QUrl shortURL = requiredAddress(dto.shortUrl);
    if (!platform::isWebAddress(shortURL)) throw GenericError();
    return ShortLink(dto.id, shortURL, requiredAddress(dto.destinationUrl), domainFromDTO(dto.domain), dto.slug,
                     dto.createdAt, tags, clickCount, dto.title);
}

QList<ShortLink> shortLinksFromDTOs(const QList<schemas::LinkDTO> &dtos) {
    QList<ShortLink> links;
    links.reserve(dtos.size());
    for (const auto &dto : dtos) {
        try {
            links.append(shortLinkFromDTO(dto));
        } catch (const GenericError &) {
            o11y::logEvent(QStringLiteral("tessa-line-service"), QStringLiteral("Skipping malformed link"),
                           QVariantMap{{QStringLiteral("id"), dto.id}});
        }
    }
    return links;
}

ShortLinkAnalytics analyticsFromDTO(const schemas::LinkAnalyticsDTO &dto) {
    const TimeUnit unit = unitFromDTO(dto.timeline.unit);
    QList<ShortLinkAnalytics::Timeline::Entry> entries;
    for (const auto &entry : dto.timeline.entries)
        entries.append({timelineEntryID(unit, entry.date), entry.date, requiredCount(entry.clickCount)});
    QList<ShortLinkAnalytics::Country> countries;
    for (const auto &country : dto.countries)
        countries.append({country.countryCode, requiredCount(country.clickCount)});
    QList<ShortLinkAnalytics::Region> regions;
    for (const auto &region : dto.regions) regions.append({region.region, requiredCount(region.clickCount)});
    QList<ShortLinkAnalytics::Device> devices;
    for (const auto &device : dto.devices) devices.append({device.device, requiredCount(device.clickCount)});
    QList<ShortLinkAnalytics::Referer> referers;
    for (const auto &referrer : dto.referrers) referers.append({referrer.referrer, requiredCount(referrer.clickCount)});
    return ShortLinkAnalytics(requiredCount(dto.clickCount), ShortLinkAnalytics::Timeline(unit, entries), countries,
                              regions, devices, referers);
}

QString timelineEntryID(TimeUnit unit, const QDateTime &date) {
    const QDateTime local = date.toLocalTime();
    const QDate day = local.date();
    switch (unit) {
    case TimeUnit::hour:
        return QStringLiteral("h-%1-%2-%3-%4").arg(day.year()).arg(day.month()).arg(day.day()).arg(local.time().hour());
    case TimeUnit::day: return QStringLiteral("d-%1-%2-%3").arg(day.year()).arg(day.month()).arg(day.day());
    case TimeUnit::week: return QStringLiteral("w-%1-%2").arg(day.year()).arg(day.weekNumber());
    case TimeUnit::month: return QStringLiteral("m-%1-%2").arg(day.year()).arg(day.month());
    }
    return {};
}

AnalyticsQuery::unitPayload unitPayload(TimeUnit unit) {
    switch (unit) {
    case TimeUnit::hour: return AnalyticsQuery::unitPayload::hour;
    case TimeUnit::day: return AnalyticsQuery::unitPayload::day;
    case TimeUnit::week: return AnalyticsQuery::unitPayload::week;
    case TimeUnit::month: return AnalyticsQuery::unitPayload::month;
    }
    return AnalyticsQuery::unitPayload::day;
}

AnalyticsQuery::contentPayloadPayload contentPayload(AnalyticsContentType type) {
    switch (type) {
    case AnalyticsContentType::timeline: return AnalyticsQuery::contentPayloadPayload::timeline;
    case AnalyticsContentType::countries: return AnalyticsQuery::contentPayloadPayload::countries;
    case AnalyticsContentType::regions: return AnalyticsQuery::contentPayloadPayload::regions;
    case AnalyticsContentType::devices: return AnalyticsQuery::contentPayloadPayload::devices;
    case AnalyticsContentType::referrers: return AnalyticsQuery::contentPayloadPayload::referrers;
    }
    return AnalyticsQuery::contentPayloadPayload::timeline;
}

}  // namespace tessa::tessaline
