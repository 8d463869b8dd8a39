#pragma once

// The backend's schemas first: their hashing helpers must not see the core
// library's qHash overloads, which would hide Qt's.
#include "api/operations/analytics_operations.h"
#include "api/schemas/analytics_schemas.h"
#include "api/schemas/domain_schemas.h"
#include "api/schemas/link_schemas.h"

#include "TessalineKit/model/domain.h"
#include "TessalineKit/model/short_link.h"
#include "TessalineKit/model/short_link_analytics.h"
#include "TessalineKit/services/analytics_support.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Between the link service's wire schemas and the model values.
namespace tessa::tessaline {

// The id of the link service, and the serviceID of every domain it publishes.
inline constexpr char serviceID[] = "tessaline";

// The list the service stands on while the backend's is unknown: the link
// service's own short host with every feature.
QList<Domain> defaultDomains();

// Every backend domain allows every feature; only the backend knows better.
Domain domainFromDTO(const api::schemas::DomainDTO &dto);
Tag tagFromDTO(const api::schemas::TagDTO &dto);
// Requests carry tag names only.
QList<api::schemas::TagDTO> tagDTOs(const QStringList &names);

// Throws GenericError when an address does not parse or the click count is
// not a number a link can hold.
ShortLink shortLinkFromDTO(const api::schemas::LinkDTO &dto);
// The links that map; a malformed one is reported and left out, so one bad
// record does not hide the rest of the history.
QList<ShortLink> shortLinksFromDTOs(const QList<api::schemas::LinkDTO> &dtos);

// Throws GenericError when a click count is not finite or too large.
ShortLinkAnalytics analyticsFromDTO(const api::schemas::LinkAnalyticsDTO &dto);

// The backend's click counts are floating point: truncated toward zero;
// nothing when not finite or out of range.
std::optional<qint64> truncatedClickCount(double count);

// "h-Y-M-D-H", "d-Y-M-D", "w-Y-W" or "m-Y-M" from the date in the local zone,
// without leading zeros. Weeks use the calendar year with the ISO week, so
// 1 January 2021 (ISO week 53 of 2020) is "w-2021-53".
QString timelineEntryID(TimeUnit unit, const QDateTime &date);

api::operations::getLinkAnalytics::Input::Query::unitPayload unitPayload(TimeUnit unit);
api::operations::getLinkAnalytics::Input::Query::contentPayloadPayload contentPayload(AnalyticsContentType type);

}  // namespace tessa::tessaline
