#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

namespace tessa {

// Bodies exchanged with Rebrandly. Replies use Rebrandly's own camel-case
// keys ("shortUrl"), the OAuth service snake case ("access_token"); request
// bodies to the REST API are written in snake case ("full_name").

struct RebrandlyDomain {
    QString id;
    QString fullName;

    // Request form: "id", "full_name".
    QJsonValue toJson() const;
    // Reply form: "id", "fullName".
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

    static RebrandlyLink fromJson(const QJsonValue &value);
};

struct CreateRebrandlyLinkRequest {
    QString destination;
    std::optional<QString> slashtag;
    RebrandlyDomain domain;

    QJsonValue toJson() const;
};

struct UpdateRebrandlyLinkRequest {
    QString destination;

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
