#pragma once

#include "TessalineKit/model/short_link.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

// The links the store benches fill a history with: a preset service's, with
// an address as long as a news article's.
namespace tessa::bench {

inline const QString tinyurlID = QStringLiteral("tinyurl.com");

inline Domain tinyurlDomain() {
    return Domain(tinyurlID, tinyurlID, DomainFeatures::tags, tinyurlID, std::nullopt, tinyurlID);
}

inline ShortLink tinyurlLink(const QString &slug, const QDateTime &date) {
    return ShortLink(
        QStringLiteral("https://tinyurl.com/%1").arg(slug), QUrl(QStringLiteral("https://tinyurl.com/%1").arg(slug)),
        QUrl(QStringLiteral("https://example.org/articles/2025/a-reasonably-long-title-%1?utm_source=news").arg(slug)),
        tinyurlDomain(), slug, date, {}, std::nullopt, std::nullopt);
}

}  // namespace tessa::bench
