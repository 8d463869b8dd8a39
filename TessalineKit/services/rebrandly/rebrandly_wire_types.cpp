#include "TessalineKit/services/rebrandly/rebrandly_wire_types.h"

#include "platform/url_opener/web_address.h"

#include "TessalineKit/json/json.h"
#include "TessalineKit/services/rebrandly/rebrandly_api.h"

namespace tessa {

QJsonValue RebrandlyDomain::toJson() const {
    return json::Writer().set(QStringLiteral("id"), id).set(QStringLiteral("fullName"), fullName);
}

RebrandlyDomain RebrandlyDomain::fromJson(const QJsonValue &value) {
    const json::Reader reader(value);
    return {reader.required<QString>(QStringLiteral("id")), reader.required<QString>(QStringLiteral("fullName"))};
}

RebrandlyLink RebrandlyLink::fromJson(const QJsonValue &value) {
    const json::Reader reader(value);
    RebrandlyLink link;
    link.id = reader.required<QString>(QStringLiteral("id"));
    link.title = reader.optional<QString>(QStringLiteral("title"));
    link.slashtag = reader.required<QString>(QStringLiteral("slashtag"));
    link.createdAt = reader.required(QStringLiteral("createdAt"), decodeISO8601Date);
    link.clicks = reader.required<qint64>(QStringLiteral("clicks"));
    link.shortUrl = reader.required<QString>(QStringLiteral("shortUrl"));
    if (const auto domain = reader.optional(QStringLiteral("domain"), RebrandlyDomain::fromJson)) {
        link.domainId = domain->id;
        link.domainName = domain->fullName;
    } else {
        link.domainId = reader.required<QString>(QStringLiteral("domainId"));
        link.domainName = reader.required<QString>(QStringLiteral("domainName"));
    }
    link.destination = reader.required<QUrl>(QStringLiteral("destination"));
    link.favourite = reader.optional<bool>(QStringLiteral("favourite")).value_or(false);
    // The short address must form a valid address, or the link cannot be shown.
    const QUrl shortURL = QUrl(QStringLiteral("https://") + link.shortUrl, QUrl::StrictMode);
    if (!platform::isWebAddress(shortURL))
        throw json::JsonError(QStringLiteral("invalid short address"), QStringLiteral("shortUrl"));
    return link;
}

QJsonValue CreateRebrandlyLinkRequest::toJson() const {
    return json::Writer()
        .set(QStringLiteral("destination"), destination)
        .setIfPresent(QStringLiteral("slashtag"), slashtag)
        .setValue(QStringLiteral("domain"), domain.toJson());
}

QJsonValue UpdateRebrandlyLinkRequest::toJson() const {
    return json::Writer()
        .set(QStringLiteral("destination"), destination)
        .set(QStringLiteral("title"), title)
        .set(QStringLiteral("favourite"), favourite);
}

RebrandlyTokenResponse RebrandlyTokenResponse::fromJson(const QJsonValue &value) {
    const json::Reader reader(value);
    return {reader.required<QString>(QStringLiteral("access_token")),
            reader.required<QString>(QStringLiteral("refresh_token")),
            reader.required<qint64>(QStringLiteral("expires_in"))};
}

RebrandlyAccountResponse RebrandlyAccountResponse::fromJson(const QJsonValue &value) {
    const json::Reader reader(value);
    return {reader.required<QString>(QStringLiteral("id")), reader.required<QString>(QStringLiteral("username"))};
}

}  // namespace tessa
