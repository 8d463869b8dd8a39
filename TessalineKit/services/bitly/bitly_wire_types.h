#pragma once

// The bodies exchanged with Bitly's REST API (v4) and its OAuth token
// endpoint. Requests only encode, replies only decode. Replies fail as a
// whole on a missing required key or a value of another JSON type; keys
// beyond those read here are ignored. Request bodies keep the documented key
// order on the wire.

#include "TessalineKit/json/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessa {

// Bitly's date-times: RFC 3339 without fractional seconds; the zone is "Z",
// "+hh:mm" or "+hhmm" (Bitly writes "+0000"). Throws json::JsonError.
QDateTime decodeBitlyDate(const QJsonValue &value);

// Requests

struct CreateBitlinkRequest {
    QString longUrl;
    QString domain;
    QString groupGuid;
    QStringList tags;  // always written, [] when empty

    QByteArray encoded() const;
};

struct CreateCustomBitlinkRequest {
    QString customBitlink;
    QString bitlinkId;

    QByteArray encoded() const;
};

struct BitlinkContentPatchRequest {
    // The complete new list of tag names.
    QStringList tags;
    // A new destination; left out when unchanged.
    std::optional<QString> longUrl;

    QByteArray encoded() const;
};

// Replies

struct BrandedDomainsResponse {
    QStringList bsds;
    static constexpr bool isBitlyReply = true;
    static BrandedDomainsResponse fromJson(const QJsonValue &value);
};

struct TagsResponse {
    QStringList tags;
    static constexpr bool isBitlyReply = true;
    static TagsResponse fromJson(const QJsonValue &value);
};

struct BitlinksResponse {
    struct Link {
        QString id;    // "bit.ly/abc": domain and hash of the link itself
        QString link;  // its short address
        QString longUrl;
        std::optional<QString> title;
        QDateTime createdAt;
        QStringList tags;            // empty when Bitly leaves it out
        QStringList customBitlinks;  // custom short addresses of the link; may be left out

        static constexpr bool isBitlyReply = true;

        static Link fromJson(const QJsonValue &value);
    };
    QList<Link> links;
    static constexpr bool isBitlyReply = true;
    static BitlinksResponse fromJson(const QJsonValue &value);
};

struct CreateCustomBitlinkResponse {
    QString customBitlink;
    BitlinksResponse::Link bitlink;
    static constexpr bool isBitlyReply = true;
    static CreateCustomBitlinkResponse fromJson(const QJsonValue &value);
};

// Reply of DELETE bitlinks/{bitlink}: the links Bitly deleted.
struct LinkDeletionResponse {
    struct DeletedLink {
        QString id;  // "bit.ly/abc"
        static constexpr bool isBitlyReply = true;
        static DeletedLink fromJson(const QJsonValue &value);
    };
    QList<DeletedLink> linksDeleted;
    static constexpr bool isBitlyReply = true;
    static LinkDeletionResponse fromJson(const QJsonValue &value);
};

struct BitlinkClicksResponse {
    struct Click {
        qint64 clicks = 0;
        QDateTime date;
        static constexpr bool isBitlyReply = true;
        static Click fromJson(const QJsonValue &value);
    };
    // Echoes of the query, which Bitly may leave out.
    std::optional<QString> unitReference;
    std::optional<QString> unit;
    std::optional<qint64> units;
    QList<Click> linkClicks;
    static constexpr bool isBitlyReply = true;
    static BitlinkClicksResponse fromJson(const QJsonValue &value);
};

struct CountryMetricsResponse {
    struct Metric {
        qint64 clicks = 0;
        QString value;  // region code, as Bitly sends it
        static constexpr bool isBitlyReply = true;
        static Metric fromJson(const QJsonValue &value);
    };
    // Echoes of the query, which Bitly may leave out.
    std::optional<QString> unit;
    std::optional<qint64> units;
    std::optional<QString> facet;
    std::optional<QString> unitReference;
    QList<Metric> metrics;
    static constexpr bool isBitlyReply = true;
    static CountryMetricsResponse fromJson(const QJsonValue &value);
};

// Decoded as std::optional<UserInfoResponse>: a body of JSON null is no user.
struct UserInfoResponse {
    QString login;
    QString name;  // empty when the account has none
    std::optional<QString> defaultGroupGuid;
    static constexpr bool isBitlyReply = true;
    static UserInfoResponse fromJson(const QJsonValue &value);
};

struct OrganizationResponse {
    struct Organization {
        QString name;
        QString guid;
        static constexpr bool isBitlyReply = true;
        static Organization fromJson(const QJsonValue &value);
    };
    QList<Organization> organizations;
    static constexpr bool isBitlyReply = true;
    static OrganizationResponse fromJson(const QJsonValue &value);
};

struct GroupsResponse {
    struct Group {
        QString name;
        QString guid;
        std::optional<QString> organizationGuid;
        static constexpr bool isBitlyReply = true;
        static Group fromJson(const QJsonValue &value);
    };
    QList<Group> groups;
    static constexpr bool isBitlyReply = true;
    static GroupsResponse fromJson(const QJsonValue &value);
};

// Reply of the OAuth token exchange (the name is the one the stored format
// and the integration use).
struct AccessTokenResonse {
    QString accessToken;
    QString login;
    static constexpr bool isBitlyReply = true;
    static AccessTokenResonse fromJson(const QJsonValue &value);
};

}  // namespace tessa

namespace tessa::json {
// The replies only decode, so they are not Codable; this lets the JSON layer
// read them (lists, optionals, whole documents) all the same.
template <typename T>
requires(T::isBitlyReply) struct Coder<T> {
    static T decode(const QJsonValue &value) { return T::fromJson(value); }
};
}  // namespace tessa::json
