#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

namespace tessa {

// Bodies exchanged with Rebrandly. Replies use Rebrandly's own camel-case
// keys ("shortUrl"), the OAuth service snake case ("access_token"); request
// bodies to the REST API use the same camel-case keys ("fullName").

// A domain, and the domain reference of a link: "id" and "fullName" both in
// replies and in request bodies, as Rebrandly documents them.
struct RebrandlyDomain {
    QString id;
    QString fullName;

    QJsonValue toJson() const;
    static RebrandlyDomain fromJson(const QJsonValue &value);
};

struct RebrandlyLink {
    QString id;
    std::optional<QString> title;
    QString slashtag;
    QDateTime createdAt;
    qint64 clicks = 0;
    QString shortUrl;  // host and path, without scheme
    QString domainId;
    QString domainName;
    QUrl destination;
    bool favourite = false;

    // The domain comes from the documented reference "domain" {id, fullName},
    // else from "domainId" and "domainName".
    static RebrandlyLink fromJson(const QJsonValue &value);
};

struct CreateRebrandlyLinkRequest {
    QString destination;
    // Left out, not sent empty, for a slashtag Rebrandly generates.
    std::optional<QString> slashtag;
    RebrandlyDomain domain;

    QJsonValue toJson() const;
};

// Rebrandly requires all three: the values not being changed are sent as the
// link has them ("title" null when it has none).
struct UpdateRebrandlyLinkRequest {
    QString destination;
    std::optional<QString> title;
    bool favourite = false;

    QJsonValue toJson() const;
};

// The answer of the OAuth token endpoint, for both grants.
struct RebrandlyTokenResponse {
    QString accessToken;
    QString refreshToken;
    qint64 expiresIn = 0;

    static RebrandlyTokenResponse fromJson(const QJsonValue &value);
};

struct RebrandlyAccountResponse {
    QString id;
    QString username;

    static RebrandlyAccountResponse fromJson(const QJsonValue &value);
};

}  // namespace tessa
