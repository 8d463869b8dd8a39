#include "TessalineKit/services/tinycc/tinycc_wire_types.h"

#include "TessalineKit/json/json.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tessa::tinycc_wire {

namespace {

const auto date = [](const QJsonValue &v) { return decodeTinyccDate(v); };

// An address member: must parse, and keeps its exact text.
const auto addressText = [](const QJsonValue &v) {
    json::decode<QUrl>(v);
    return v.toString();
};

template <typename T, typename F> QList<T> list(const json::Reader &r, const QString &key, F &&element) {
    return r.required(key, [&](const QJsonValue &v) {
        if (!v.isArray()) throw json::JsonError(QStringLiteral("expected an array"));
        QList<T> out;
        const QJsonArray array = v.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            try {
                out.append(element(array.at(i)));
            } catch (const json::JsonError &e) {
                throw e.within(QStringLiteral("[%1]").arg(i));
            }
        }
        return out;
    });
}

TinyccError::Body errorBody(const json::Reader &r) {
    return r.required(QStringLiteral("error"), [](const QJsonValue &v) { return TinyccError::Body::fromJson(v); });
}

}  // namespace

QJsonValue ShortenURLRequest::TinyccURL::toJson() const {
    return json::Writer()
        .setIfPresent(QStringLiteral("customHash"), customHash)
        .set(QStringLiteral("longUrl"), longUrl);
}

QJsonValue ShortenURLRequest::toJson() const {
    QJsonArray array;
    for (const TinyccURL &url : urls) array.append(url.toJson());
    return json::Writer().setValue(QStringLiteral("urls"), array);
}

ShortenURLResponse::ShortenError ShortenURLResponse::ShortenError::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return ShortenError(r.required<qint64>(QStringLiteral("code")), r.required<QString>(QStringLiteral("message")),
                        r.optional<QString>(QStringLiteral("details")));
}

ShortenURLResponse::TinyccURL ShortenURLResponse::TinyccURL::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return TinyccURL{
        r.optional(QStringLiteral("created"), date),
        r.optional<QString>(QStringLiteral("hash")),
        r.optional<QString>(QStringLiteral("shortUrl")),
        r.optional(QStringLiteral("longUrl"), addressText),
        r.optional<qint64>(QStringLiteral("totalClicks")),
        r.required(QStringLiteral("error"), [](const QJsonValue &v) { return ShortenError::fromJson(v); })};
}

ShortenURLResponse ShortenURLResponse::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return ShortenURLResponse{list<TinyccURL>(r, QStringLiteral("urls"), TinyccURL::fromJson)};
}

TinyccURL TinyccURL::fromJson(const QJsonValue &value, bool requireTags) {
    const json::Reader r(value);
    TinyccURL url{r.required(QStringLiteral("created"), date),       r.required<QString>(QStringLiteral("hash")),
                  r.required<QString>(QStringLiteral("shortUrl")),   r.required(QStringLiteral("longUrl"), addressText),
                  r.required<qint64>(QStringLiteral("totalClicks")), {}};
    if (requireTags) {
        for (const QString &tag : r.required<QList<QString>>(QStringLiteral("tags"))) url.tags << tag;
    }
    return url;
}

ReadURLsResponse ReadURLsResponse::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return ReadURLsResponse{
        list<TinyccURL>(r, QStringLiteral("urls"), [](const QJsonValue &v) { return TinyccURL::fromJson(v, false); }),
        errorBody(r)};
}

AccountInfoResponse AccountInfoResponse::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return AccountInfoResponse{r.required(QStringLiteral("account"), [](const QJsonValue &v) {
        return Accout{json::Reader(v).required<QString>(QStringLiteral("username"))};
    })};
}

}  // namespace tessa::tinycc_wire

namespace tessa::tinycc_dot_com_wire {

ReadURLsResponse ReadURLsResponse::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return ReadURLsResponse{
        tinycc_wire::list<TinyccURL>(r, QStringLiteral("urls"),
                                     [](const QJsonValue &v) { return TinyccURL::fromJson(v, true); }),
        tinycc_wire::errorBody(r)};
}

DomainsResponse DomainsResponse::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return DomainsResponse{tinycc_wire::list<Domain>(r, QStringLiteral("domains"), [](const QJsonValue &v) {
        const json::Reader d(v);
        return Domain{d.required<QString>(QStringLiteral("domain")), d.required<QString>(QStringLiteral("status"))};
    })};
}

ClickStatsResponse ClickStatsResponse::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return ClickStatsResponse{tinycc_wire::list<Stats>(r, QStringLiteral("stats"), [](const QJsonValue &v) {
        const json::Reader s(v);
        Stats stats;
        stats.totalClicks = s.required<qint64>(QStringLiteral("totalClicks"));
        stats.dailyClicks = s.required(QStringLiteral("dailyClicks"), [](const QJsonValue &days) {
            if (!days.isObject()) throw json::JsonError(QStringLiteral("expected an object"));
            QMap<QString, Stats::Day> out;
            const QJsonObject object = days.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) {
                try {
                    out.insert(it.key(), Stats::Day{json::Reader(*it).required<qint64>(QStringLiteral("total"))});
                } catch (const json::JsonError &e) {
                    throw e.within(it.key());
                }
            }
            return out;
        });
        return stats;
    })};
}

}  // namespace tessa::tinycc_dot_com_wire
