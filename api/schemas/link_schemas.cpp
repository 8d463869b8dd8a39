#include "api/schemas/link_schemas.h"

namespace tessa::api::schemas {

using openapi::JsonReader;
using openapi::toJsonArray;

QJsonValue LinkDTO::toJson(const openapi::DateTranscoder &dates) const {
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("createdAt"), dates.encode(createdAt));
    o.insert(QStringLiteral("destinationUrl"), destinationUrl);
    writeOptional(o, QStringLiteral("title"), title, dates);
    o.insert(QStringLiteral("slug"), slug);
    o.insert(QStringLiteral("domain"), domain.toJson(dates));
    o.insert(QStringLiteral("shortUrl"), shortUrl);
    writeOptional(o, QStringLiteral("clickCount"), clickCount, dates);
    o.insert(QStringLiteral("tags"), toJsonArray(tags, dates));
    return o;
}

LinkDTO LinkDTO::fromJson(const JsonReader &r) {
    LinkDTO v;
    v.id = r.string(QStringLiteral("id"));
    v.createdAt = r.date(QStringLiteral("createdAt"));
    v.destinationUrl = r.string(QStringLiteral("destinationUrl"));
    v.title = r.optionalString(QStringLiteral("title"));
    v.slug = r.string(QStringLiteral("slug"));
    v.domain = r.decode<DomainDTO>(QStringLiteral("domain"));
    v.shortUrl = r.string(QStringLiteral("shortUrl"));
    v.clickCount = r.optionalNumber(QStringLiteral("clickCount"));
    v.tags = r.array<TagDTO>(QStringLiteral("tags"));
    return v;
}

QJsonValue LinkHistoryDTO::toJson(const openapi::DateTranscoder &dates) const {
    return QJsonObject{{QStringLiteral("links"), toJsonArray(links, dates)},
                       {QStringLiteral("tags"), toJsonArray(tags, dates)}};
}

LinkHistoryDTO LinkHistoryDTO::fromJson(const JsonReader &r) {
    return {r.array<LinkDTO>(QStringLiteral("links")), r.array<TagDTO>(QStringLiteral("tags"))};
}

QJsonValue CreateLinkDTO::toJson(const openapi::DateTranscoder &dates) const {
    QJsonObject o;
    o.insert(QStringLiteral("destinationUrl"), destinationUrl);
    o.insert(QStringLiteral("domain"), domain);
    writeOptional(o, QStringLiteral("slug"), slug, dates);
    o.insert(QStringLiteral("tags"), toJsonArray(tags, dates));
    return o;
}

CreateLinkDTO CreateLinkDTO::fromJson(const JsonReader &r) {
    return {r.string(QStringLiteral("destinationUrl")), r.string(QStringLiteral("domain")),
            r.optionalString(QStringLiteral("slug")), r.array<TagDTO>(QStringLiteral("tags"))};
}

QJsonValue EditLinkDTO::toJson(const openapi::DateTranscoder &dates) const {
    QJsonObject o;
    writeOptional(o, QStringLiteral("title"), title, dates);
    writeOptional(o, QStringLiteral("destinationUrl"), destinationUrl, dates);
    if (tags) o.insert(QStringLiteral("tags"), toJsonArray(*tags, dates));
    return o;
}

EditLinkDTO EditLinkDTO::fromJson(const JsonReader &r) {
    return {r.optionalString(QStringLiteral("title")), r.optionalString(QStringLiteral("destinationUrl")),
            r.optionalArray<TagDTO>(QStringLiteral("tags"))};
}

}  // namespace tessa::api::schemas
