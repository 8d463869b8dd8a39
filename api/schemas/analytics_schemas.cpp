#include "api/schemas/analytics_schemas.h"

namespace tessa::api::schemas {

using openapi::JsonReader;
using openapi::toJsonArray;

namespace {
// The breakdowns pair one text with a click count.
QJsonValue pairToJson(const QString &key, const QString &text, double clicks) {
    return QJsonObject{{key, text}, {QStringLiteral("clickCount"), clicks}};
}
}  // namespace

QJsonValue TimelineEntryDTO::toJson(const openapi::DateTranscoder &dates) const {
    return QJsonObject{{QStringLiteral("date"), dates.encode(date)}, {QStringLiteral("clickCount"), clickCount}};
}

TimelineEntryDTO TimelineEntryDTO::fromJson(const JsonReader &r) {
    TimelineEntryDTO v;
    v.date = r.date(QStringLiteral("date"));
    v.clickCount = r.number(QStringLiteral("clickCount"));
    return v;
}

QJsonValue TimelineDTO::toJson(const openapi::DateTranscoder &dates) const {
    return QJsonObject{{QStringLiteral("unit"), rawValue(unit)},
                       {QStringLiteral("entries"), toJsonArray(entries, dates)}};
}

TimelineDTO TimelineDTO::fromJson(const JsonReader &r) {
    TimelineDTO v;
    v.unit = readEnum<unitPayload>(r.child(QStringLiteral("unit")));
    v.entries = r.array<TimelineEntryDTO>(QStringLiteral("entries"));
    return v;
}

QJsonValue CountryAnalyticsDTO::toJson(const openapi::DateTranscoder &) const {
    return pairToJson(QStringLiteral("countryCode"), countryCode, clickCount);
}

CountryAnalyticsDTO CountryAnalyticsDTO::fromJson(const JsonReader &r) {
    CountryAnalyticsDTO v;
    v.countryCode = r.string(QStringLiteral("countryCode"));
    v.clickCount = r.number(QStringLiteral("clickCount"));
    return v;
}

QJsonValue RegionsAnalyticsDTO::toJson(const openapi::DateTranscoder &) const {
    return pairToJson(QStringLiteral("region"), region, clickCount);
}

RegionsAnalyticsDTO RegionsAnalyticsDTO::fromJson(const JsonReader &r) {
    RegionsAnalyticsDTO v;
    v.region = r.string(QStringLiteral("region"));
    v.clickCount = r.number(QStringLiteral("clickCount"));
    return v;
}

QJsonValue DeviceAnalyticsDTO::toJson(const openapi::DateTranscoder &) const {
    return pairToJson(QStringLiteral("device"), device, clickCount);
}

DeviceAnalyticsDTO DeviceAnalyticsDTO::fromJson(const JsonReader &r) {
    DeviceAnalyticsDTO v;
    v.device = r.string(QStringLiteral("device"));
    v.clickCount = r.number(QStringLiteral("clickCount"));
    return v;
}

QJsonValue ReferrerAnalyticsDTO::toJson(const openapi::DateTranscoder &) const {
    return pairToJson(QStringLiteral("referrer"), referrer, clickCount);
}

ReferrerAnalyticsDTO ReferrerAnalyticsDTO::fromJson(const JsonReader &r) {
    ReferrerAnalyticsDTO v;
    v.referrer = r.string(QStringLiteral("referrer"));
    v.clickCount = r.number(QStringLiteral("clickCount"));
    return v;
}

QJsonValue LinkAnalyticsDTO::toJson(const openapi::DateTranscoder &dates) const {
    return QJsonObject{{QStringLiteral("linkId"), linkId},
                       {QStringLiteral("clickCount"), clickCount},
                       {QStringLiteral("timeline"), timeline.toJson(dates)},
                       {QStringLiteral("countries"), toJsonArray(countries, dates)},
                       {QStringLiteral("regions"), toJsonArray(regions, dates)},
                       {QStringLiteral("devices"), toJsonArray(devices, dates)},
                       {QStringLiteral("referrers"), toJsonArray(referrers, dates)}};
}

LinkAnalyticsDTO LinkAnalyticsDTO::fromJson(const JsonReader &r) {
    LinkAnalyticsDTO v;
    v.linkId = r.string(QStringLiteral("linkId"));
    v.clickCount = r.number(QStringLiteral("clickCount"));
    v.timeline = r.decode<TimelineDTO>(QStringLiteral("timeline"));
    v.countries = r.array<CountryAnalyticsDTO>(QStringLiteral("countries"));
    v.regions = r.array<RegionsAnalyticsDTO>(QStringLiteral("regions"));
    v.devices = r.array<DeviceAnalyticsDTO>(QStringLiteral("devices"));
    v.referrers = r.array<ReferrerAnalyticsDTO>(QStringLiteral("referrers"));
    return v;
}

QJsonValue AccountPortalDTO::toJson(const openapi::DateTranscoder &) const {
    return QJsonObject{{QStringLiteral("url"), url}};
}

AccountPortalDTO AccountPortalDTO::fromJson(const JsonReader &r) { return {r.string(QStringLiteral("url"))}; }

}  // namespace tessa::api::schemas
