#pragma once

#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/services/tinycc/tinycc_error.h"
#include "platform/http/http_client.h"

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The JSON messages of the two Tinycc APIs (v3), with lower camel-case field
// names; the request routine converts them to and from the wire's
// snake_case. Requests are only encoded, replies only decoded: a missing or
// null required member, or one of the wrong type, fails the whole reply;
// unknown members are ignored. Dates go through tinyccDateFormatter.
namespace tessa::tinycc_wire {

// Body of link creation and link update; always one element.
struct ShortenURLRequest {
    struct TinyccURL {
        std::optional<QString> customHash;  // left out when absent; "" is sent
        QString longUrl;
        QJsonValue toJson() const;
    };
    QList<TinyccURL> urls;
    QJsonValue toJson() const;
};

struct ShortenURLResponse {
    // The outcome for one submitted address, and the error thrown for it:
    // the message immediately followed by the details.
    class ShortenError : public LocalizedError {
    public:
        ShortenError(qint64 code, QString message, std::optional<QString> details)
            : code_(code), message_(std::move(message)), details_(std::move(details)) {}
        qint64 code() const { return code_; }
        const QString &message() const { return message_; }
        const std::optional<QString> &details() const { return details_; }
        QString errorDescription() const override { return message_ + details_.value_or(QString()); }
        QString localizedDescription() const override { return errorDescription(); }
        static ShortenError fromJson(const QJsonValue &value);

    private:
        qint64 code_;
        QString message_;
        std::optional<QString> details_;
    };

    struct TinyccURL {
        std::optional<QDateTime> created;
        std::optional<QString> hash;
        std::optional<QString> shortUrl;
        std::optional<QString> longUrl;  // the exact text; must parse as an address
        std::optional<qint64> totalClicks;
        ShortenError error;
        static TinyccURL fromJson(const QJsonValue &value);
    };

    QList<TinyccURL> urls;
    static constexpr qint64 maxAnswerBytes = platform::HttpRequest::singleItemMaxResponseBytes;
    static ShortenURLResponse fromJson(const QJsonValue &value);
};

// One link of a list reply; every member required. `tags` is read only
// when the API sends it (tinycc-dot-com requires it).
struct TinyccURL {
    QDateTime created;
    QString hash;
    QString shortUrl;  // the short address without its scheme
    QString longUrl;   // the exact text; must parse as an address
    qint64 totalClicks = 0;
    QStringList tags;
    static TinyccURL fromJson(const QJsonValue &value, bool requireTags);
};

// Reply of the link list and the search of the first Tinycc API: the
// whole history in one answer.
struct ReadURLsResponse {
    QList<TinyccURL> urls;
    TinyccError::Body error;
    static constexpr qint64 maxAnswerBytes = platform::HttpRequest::historyMaxResponseBytes;
    static ReadURLsResponse fromJson(const QJsonValue &value);
};

// Reply of the account check ("GET account") of both APIs.
struct AccountInfoResponse {
    struct Accout {
        QString username;
    };
    Accout account;
    static AccountInfoResponse fromJson(const QJsonValue &value);
};

}  // namespace tessa::tinycc_wire

namespace tessa::tinycc_dot_com_wire {

using tinycc_wire::AccountInfoResponse;
using tinycc_wire::ShortenURLRequest;
using tinycc_wire::ShortenURLResponse;
using tinycc_wire::TinyccURL;

// Reply of the link list and the search, the whole history in one answer;
// each link also requires "tags".
struct ReadURLsResponse {
    QList<TinyccURL> urls;
    TinyccError::Body error;
    static constexpr qint64 maxAnswerBytes = platform::HttpRequest::historyMaxResponseBytes;
    static ReadURLsResponse fromJson(const QJsonValue &value);
};

struct DomainsResponse {
    struct Domain {
        QString domain;
        QString status;  // decoded, not shown
    };
    QList<Domain> domains;
    static DomainsResponse fromJson(const QJsonValue &value);
};

struct ClickStatsResponse {
    struct Stats {
        struct Day {
            qint64 total = 0;
        };
        qint64 totalClicks = 0;
        // By day key "yyyy-MM-dd", as sent.
        QMap<QString, Day> dailyClicks;
    };
    QList<Stats> stats;
    static ClickStatsResponse fromJson(const QJsonValue &value);
};

}  // namespace tessa::tinycc_dot_com_wire
