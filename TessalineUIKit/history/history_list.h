#pragma once

#include "TessalineKit/model/short_link.h"

#include <QList>


namespace tessa::ui {

// What the history list shows: the whole history in the repository's day
// sections, or the results of a search as one flat list in the order the
// repository returned them (newest first).
class HistoryList {
public:
    static HistoryList list(ShortLinkList sections) { return HistoryList(false, std::move(sections), {}); }
    static HistoryList search(QList<ShortLink> results) {
        return HistoryList(true, ShortLinkList({}), std::move(results));
    }

    bool isSearch() const { return isSearch_; }
    // The day sections; null for search results.
    const ShortLinkList *sections() const { return isSearch_ ? nullptr : &sections_; }
    // The search results; null for the whole history.
    const QList<ShortLink> *results() const { return isSearch_ ? &results_ : nullptr; }

private:
    // Not a std::variant: nested in the screen state's variant, it makes
    // GCC 12 warn about its destructor.
    HistoryList(bool isSearch, ShortLinkList sections, QList<ShortLink> results)
        : isSearch_(isSearch), sections_(std::move(sections)), results_(std::move(results)) {}

    bool isSearch_;
    ShortLinkList sections_;
    QList<ShortLink> results_;
};

}  // namespace tessa::ui
