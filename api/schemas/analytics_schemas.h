#pragma once

#include "api/schemas/schema_support.h"

#include <QDateTime>
#include <QList>

namespace tessa::api::schemas {

struct TimelineEntryDTO {
    QDateTime date;
    double clickCount = 0;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static TimelineEntryDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const TimelineEntryDTO &) const = default;
    void hashInto(openapi::Hasher &h) const { h.add(date).add(clickCount); }
    friend std::size_t qHash(const TimelineEntryDTO &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

struct TimelineDTO {
    enum class unitPayload { hour, day, week, month };

    unitPayload unit = unitPayload::day;
    QList<TimelineEntryDTO> entries;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static TimelineDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const TimelineDTO &) const = default;
    void hashInto(openapi::Hasher &h) const { h.add(unit).add(entries); }
    friend std::size_t qHash(const TimelineDTO &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

template <> struct EnumCases<TimelineDTO::unitPayload> {
    static constexpr const char *name = "unitPayload";
    static constexpr std::array<std::pair<TimelineDTO::unitPayload, const char *>, 4> cases{{
        {TimelineDTO::unitPayload::hour, "hour"},
        {TimelineDTO::unitPayload::day, "day"},
        {TimelineDTO::unitPayload::week, "week"},
        {TimelineDTO::unitPayload::month, "month"},
    }};
};

struct CountryAnalyticsDTO {
    QString countryCode;
    double clickCount = 0;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static CountryAnalyticsDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const CountryAnalyticsDTO &) const = default;
    void hashInto(openapi::Hasher &h) const { h.add(countryCode).add(clickCount); }
    friend std::size_t qHash(const CountryAnalyticsDTO &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

struct RegionsAnalyticsDTO {
    QString region;
    double clickCount = 0;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static RegionsAnalyticsDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const RegionsAnalyticsDTO &) const = default;
    void hashInto(openapi::Hasher &h) const { h.add(region).add(clickCount); }
    friend std::size_t qHash(const RegionsAnalyticsDTO &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

struct DeviceAnalyticsDTO {
    QString device;
    double clickCount = 0;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static DeviceAnalyticsDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const DeviceAnalyticsDTO &) const = default;
    void hashInto(openapi::Hasher &h) const { h.add(device).add(clickCount); }
    friend std::size_t qHash(const DeviceAnalyticsDTO &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

struct ReferrerAnalyticsDTO {
    QString referrer;
    double clickCount = 0;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static ReferrerAnalyticsDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const ReferrerAnalyticsDTO &) const = default;
    void hashInto(openapi::Hasher &h) const { h.add(referrer).add(clickCount); }
    friend std::size_t qHash(const ReferrerAnalyticsDTO &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

struct LinkAnalyticsDTO {
    QString linkId;
    double clickCount = 0;
    TimelineDTO timeline;
    QList<CountryAnalyticsDTO> countries;
    QList<RegionsAnalyticsDTO> regions;
    QList<DeviceAnalyticsDTO> devices;
    QList<ReferrerAnalyticsDTO> referrers;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static LinkAnalyticsDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const LinkAnalyticsDTO &) const = default;
    void hashInto(openapi::Hasher &h) const {
        h.add(linkId).add(clickCount).add(timeline).add(countries).add(regions).add(devices).add(referrers);
    }
    friend std::size_t qHash(const LinkAnalyticsDTO &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

// The address of the account's web portal, as text; not checked here.
struct AccountPortalDTO {
    QString url;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static AccountPortalDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const AccountPortalDTO &) const = default;
    void hashInto(openapi::Hasher &h) const { h.add(url); }
    friend std::size_t qHash(const AccountPortalDTO &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

}  // namespace tessa::api::schemas
