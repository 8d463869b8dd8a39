#pragma once

#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/model/short_link.h"
#include "TessalineKit/services/tinycc/tinycc_wire_types.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Steps both Tinycc services take alike. Each service keeps its own way of
// turning a listed link into a ShortLink (its domains differ), passed in as
// `link`: a callable from tinycc_wire::TinyccURL to std::optional<ShortLink>.
namespace tessa::tinycc_detail {

// Whether a refresh done at `last` still holds. A date in the future (a
// clock that was set ahead) counts as stale, or it would stop every refresh
// until that time.
bool isFresh(const std::optional<QDateTime> &last, const QDateTime &now, int interval);

// The listed links the service can show; the others are left out.
template <typename MakeLink> QList<ShortLink> linksOf(const QList<tinycc_wire::TinyccURL> &urls, const MakeLink &link) {
    QList<ShortLink> links;
    for (const auto &url : urls) {
        if (auto made = link(url)) links << *made;
    }
    return links;
}

// The link a create or update reply returns: the provider's error of its
// first entry is thrown; an empty or incomplete reply is a GenericError
// (logged under `category`).
template <typename MakeLink>
ShortLink checkedLink(const tinycc_wire::ShortenURLResponse &reply, const MakeLink &link, const QString &category,
                      const QString &host) {
    if (reply.urls.isEmpty()) throw GenericError();
    const auto &first = reply.urls.first();
    if (first.error.code() != 0) throw first.error;
    std::optional<ShortLink> made;
    if (first.created && first.hash && first.shortUrl && first.longUrl && first.totalClicks)
        made = link(tinycc_wire::TinyccURL{
            *first.created, *first.hash, *first.shortUrl, *first.longUrl, *first.totalClicks, {}});
    if (!made) {
        o11y::logEvent(category, QStringLiteral("Received invalid response from ") + host);
        throw GenericError();
    }
    return *made;
}

// The link `linkID` of the history; GenericError when it is not there.
ShortLink linkInHistory(const QList<ShortLink> &history, const QString &linkID);

// The history with the link `linkID` replaced by `updated`.
QList<ShortLink> withLinkReplaced(QList<ShortLink> history, const QString &linkID, const ShortLink &updated);

}  // namespace tessa::tinycc_detail
