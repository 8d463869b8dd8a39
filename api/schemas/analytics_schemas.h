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
};

struct TimelineDTO {
    enum class unitPayload { hour, day, week, month };

    unitPayload unit = unitPayload::day;
    QList<TimelineEntryDTO> entries;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static TimelineDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const TimelineDTO &) const = default;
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
};

struct RegionsAnalyticsDTO {
    QString region;
    double clickCount = 0;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static RegionsAnalyticsDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const RegionsAnalyticsDTO &) const = default;
};

struct DeviceAnalyticsDTO {
    QString device;
    double clickCount = 0;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static DeviceAnalyticsDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const DeviceAnalyticsDTO &) const = default;
};

struct ReferrerAnalyticsDTO {
    QString referrer;
    double clickCount = 0;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static ReferrerAnalyticsDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const ReferrerAnalyticsDTO &) const = default;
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
};

// The address of the account's web portal, as text; not checked here.
struct AccountPortalDTO {
    QString url;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static AccountPortalDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const AccountPortalDTO &) const = default;
};

}  // namespace tessa::api::schemas
