#include "TessalineKit/services/bitly/bitly_wire_types.h"

#include "TessalineKit/json/json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <utility>

namespace tessa {

namespace {

// A JSON object with its keys in the given order (QJsonObject sorts them).
QByteArray orderedObject(const QList<std::pair<const char *, QJsonValue>> &members) {
    QByteArray out = "{";
    bool first = true;
    for (const auto &[key, value] : members) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += key;
        out += "\":";
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        out += wrapped.mid(1, wrapped.size() - 2);
    }
    out += '}';
    return out;
}

QJsonValue stringArray(const QStringList &list) { return QJsonArray::fromStringList(list); }

}  // namespace

QDateTime decodeBitlyDate(const QJsonValue &value) {
    if (!value.isString()) throw json::JsonError(QStringLiteral("expected a date text"));
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:(Z)|([+-])(\d{2}):?(\d{2}))$)"));
    const QString text = value.toString();
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) throw json::JsonError(QStringLiteral("not an RFC 3339 date-time: %1").arg(text));
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    int offset = 0;
    if (m.captured(7).isEmpty()) {
        const int hours = m.captured(9).toInt();
        const int minutes = m.captured(10).toInt();
        if (hours > 23 || minutes > 59) throw json::JsonError(QStringLiteral("invalid zone offset: %1").arg(text));
        offset = (hours * 3600 + minutes * 60) * (m.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    if (!date.isValid() || !time.isValid()) throw json::JsonError(QStringLiteral("invalid date-time: %1").arg(text));
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-offset);
}

QByteArray CreateBitlinkRequest::encoded() const {
    return orderedObject(
        {{"long_url", longUrl}, {"domain", domain}, {"group_guid", groupGuid}, {"tags", stringArray(tags)}});
}

QByteArray CreateCustomBitlinkRequest::encoded() const {
    return orderedObject({{"custom_bitlink", customBitlink}, {"bitlink_id", bitlinkId}});
}

QByteArray BitlinkContentPatchRequest::encoded() const {
    QList<std::pair<const char *, QJsonValue>> members{{"tags", stringArray(tags)}};
    if (longUrl) members.append({"long_url", *longUrl});
    return orderedObject(members);
}

BrandedDomainsResponse BrandedDomainsResponse::fromJson(const QJsonValue &value) {
    return {json::Reader(value).required<QList<QString>>(QStringLiteral("bsds"))};
}

TagsResponse TagsResponse::fromJson(const QJsonValue &value) {
    return {json::Reader(value).required<QList<QString>>(QStringLiteral("tags"))};
}

BitlinksResponse::Link BitlinksResponse::Link::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return Link{r.required<QString>(QStringLiteral("id")),
                r.required<QString>(QStringLiteral("link")),
                r.required<QString>(QStringLiteral("long_url")),
                r.optional<QString>(QStringLiteral("title")),
                r.required(QStringLiteral("created_at"), decodeBitlyDate),
                r.optional<QList<QString>>(QStringLiteral("tags")).value_or(QStringList()),
                r.optional<QList<QString>>(QStringLiteral("custom_bitlinks")).value_or(QStringList())};
}

BitlinksResponse BitlinksResponse::fromJson(const QJsonValue &value) {
    return {json::Reader(value).required<QList<Link>>(QStringLiteral("links"))};
}

CreateCustomBitlinkResponse CreateCustomBitlinkResponse::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return {r.required<QString>(QStringLiteral("custom_bitlink")),
            r.required<BitlinksResponse::Link>(QStringLiteral("bitlink"))};
}

LinkDeletionResponse::DeletedLink LinkDeletionResponse::DeletedLink::fromJson(const QJsonValue &value) {
    return {json::Reader(value).required<QString>(QStringLiteral("id"))};
}

LinkDeletionResponse LinkDeletionResponse::fromJson(const QJsonValue &value) {
    return {json::Reader(value).required<QList<DeletedLink>>(QStringLiteral("links_deleted"))};
}

BitlinkClicksResponse::Click BitlinkClicksResponse::Click::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return {r.required<qint64>(QStringLiteral("clicks")), r.required(QStringLiteral("date"), decodeBitlyDate)};
}

BitlinkClicksResponse BitlinkClicksResponse::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return {r.optional<QString>(QStringLiteral("unit_reference")), r.optional<QString>(QStringLiteral("unit")),
            r.optional<qint64>(QStringLiteral("units")), r.required<QList<Click>>(QStringLiteral("link_clicks"))};
}

CountryMetricsResponse::Metric CountryMetricsResponse::Metric::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return {r.required<qint64>(QStringLiteral("clicks")), r.required<QString>(QStringLiteral("value"))};
}

CountryMetricsResponse CountryMetricsResponse::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return {r.optional<QString>(QStringLiteral("unit")), r.optional<qint64>(QStringLiteral("units")),
            r.optional<QString>(QStringLiteral("facet")), r.optional<QString>(QStringLiteral("unit_reference")),
            r.required<QList<Metric>>(QStringLiteral("metrics"))};
}

UserInfoResponse UserInfoResponse::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    // Many accounts have no name: the login names them well enough.
    return {r.required<QString>(QStringLiteral("login")),
            r.optional<QString>(QStringLiteral("name")).value_or(QString()),
            r.optional<QString>(QStringLiteral("default_group_guid"))};
}

OrganizationResponse::Organization OrganizationResponse::Organization::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return {r.required<QString>(QStringLiteral("name")), r.required<QString>(QStringLiteral("guid"))};
}

OrganizationResponse OrganizationResponse::fromJson(const QJsonValue &value) {
    return {json::Reader(value).required<QList<Organization>>(QStringLiteral("organizations"))};
}

GroupsResponse::Group GroupsResponse::Group::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return {r.required<QString>(QStringLiteral("name")), r.required<QString>(QStringLiteral("guid")),
            r.optional<QString>(QStringLiteral("organization_guid"))};
}

GroupsResponse GroupsResponse::fromJson(const QJsonValue &value) {
    return {json::Reader(value).required<QList<Group>>(QStringLiteral("groups"))};
}

AccessTokenResonse AccessTokenResonse::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return {r.required<QString>(QStringLiteral("access_token")), r.required<QString>(QStringLiteral("login"))};
}

}  // namespace tessa
