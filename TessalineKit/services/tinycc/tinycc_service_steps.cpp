#include "TessalineKit/services/tinycc/tinycc_service_steps.h"

#include <algorithm>

namespace tessa::tinycc_detail {

bool isFresh(const std::optional<QDateTime> &last, const QDateTime &now, int interval) {
    return last && *last <= now && last->secsTo(now) < interval;
}

ShortLink linkInHistory(const QList<ShortLink> &history, const QString &linkID) {
    const auto found =
        std::find_if(history.begin(), history.end(), [&](const ShortLink &l) { return l.id() == linkID; });
    if (found == history.end()) throw GenericError();
    return *found;
}

QList<ShortLink> withLinkReplaced(QList<ShortLink> history, const QString &linkID, const ShortLink &updated) {
    for (auto &l : history) {
        if (l.id() == linkID) l = updated;
    }
    return history;
}

}  // namespace tessa::tinycc_detail
