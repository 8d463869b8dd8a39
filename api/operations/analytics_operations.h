#pragma once

#include "api/operations/operation_support.h"
#include "api/schemas/analytics_schemas.h"

#include <QDateTime>

#include <optional>

namespace tessa::api::operations {

namespace getLinkAnalytics {
inline const QString id = QStringLiteral("getLinkAnalytics");
struct Input {
    struct Path {
        QString linkId;
        bool operator==(const Path &) const = default;
    };
    struct Query {
        enum class unitPayload { hour, day, week, month };
        enum class contentPayloadPayload { timeline, countries, regions, devices, referrers };
        unitPayload unit = unitPayload::day;
        QDateTime startDate;
        QDateTime endDate;
        std::optional<QList<contentPayloadPayload>> content;
        bool operator==(const Query &) const = default;
    };
    using Headers = AcceptHeaders;
    Path path;
    Query query;
    Headers headers;
    bool operator==(const Input &) const = default;
};
using Ok = openapi::JsonResponse<schemas::LinkAnalyticsDTO, 200>;
using Unauthorized = operations::Unauthorized;
using NotFound = operations::NotFound;
struct Output : openapi::Output<Ok, Unauthorized, NotFound> {
    using openapi::Output<Ok, Unauthorized, NotFound>::Output;
    const Ok &ok() const { return as<Ok>(); }
    const Unauthorized &unauthorized() const { return as<Unauthorized>(); }
    const NotFound &notFound() const { return as<NotFound>(); }
};
}  // namespace getLinkAnalytics

namespace getAccountPortal {
inline const QString id = QStringLiteral("getAccountPortal");
struct Input {
    using Headers = AcceptHeaders;
    Headers headers;
    bool operator==(const Input &) const = default;
};
using Ok = openapi::JsonResponse<schemas::AccountPortalDTO, 200>;
using Unauthorized = operations::Unauthorized;
struct Output : openapi::Output<Ok, Unauthorized> {
    using openapi::Output<Ok, Unauthorized>::Output;
    const Ok &ok() const { return as<Ok>(); }
    const Unauthorized &unauthorized() const { return as<Unauthorized>(); }
};
}  // namespace getAccountPortal

}  // namespace tessa::api::operations

namespace tessa::api::schemas {
template <> struct EnumCases<operations::getLinkAnalytics::Input::Query::unitPayload> {
    using E = operations::getLinkAnalytics::Input::Query::unitPayload;
    static constexpr const char *name = "unitPayload";
    static constexpr std::array<std::pair<E, const char *>, 4> cases{
        {{E::hour, "hour"}, {E::day, "day"}, {E::week, "week"}, {E::month, "month"}}};
};
template <> struct EnumCases<operations::getLinkAnalytics::Input::Query::contentPayloadPayload> {
    using E = operations::getLinkAnalytics::Input::Query::contentPayloadPayload;
    static constexpr const char *name = "contentPayloadPayload";
    static constexpr std::array<std::pair<E, const char *>, 5> cases{{{E::timeline, "timeline"},
                                                                      {E::countries, "countries"},
                                                                      {E::regions, "regions"},
                                                                      {E::devices, "devices"},
                                                                      {E::referrers, "referrers"}}};
};
}  // namespace tessa::api::schemas
