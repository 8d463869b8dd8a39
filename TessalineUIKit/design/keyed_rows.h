#pragma once

#include "TessalineKit/model/short_link.h"

#include <QHash>
#include <QModelIndex>
#include <QString>

#include <iterator>
#include <utility>
#include <vector>

namespace tessa::ui {

// A link's identity in a list that merges services: ids are unique only
// within a service.
QString linkKey(const ShortLink &link);

// Hands out row keys in list order. A key met again gets its occurrence
// added, so a link listed twice is matched occurrence by occurrence.
class RowKeys {
public:
    QString next(const QString &key);
    void reserve(qsizetype keys) { seen_.reserve(keys); }

private:
    QHash<QString, int> seen_;
};

// Which of `target` (new positions, -1 for rows that go) form the longest
// run already in increasing order: those rows can stay where they are.
std::vector<bool> rowsInOrder(const std::vector<int> &target);

// Brings `rows`, the rows `model` shows, to `next` as removals, insertions
// and changes of rows matched by their `key` (unique per list), never as a
// reset, so views keep their scroll position and animate what changed.
// Rows out of their new order are taken out and put back where they belong;
// a kept row that is no longer equal is replaced and reported changed.
// `Model` is a QAbstractListModel that declares this function its friend.
template <typename Row, typename Model>
void applyKeyedRows(Model &model, std::vector<Row> &rows, std::vector<Row> next) {
    QHash<QString, int> position;
    position.reserve(qsizetype(next.size()));
    for (std::size_t i = 0; i < next.size(); ++i) position.insert(next[i].key, int(i));
    std::vector<int> target(rows.size(), -1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto it = position.constFind(rows[i].key);
        if (it != position.constEnd()) target[i] = *it;
    }
    const std::vector<bool> keep = rowsInOrder(target);

    // Removals, last rows first, a contiguous range at a time.
    for (int i = int(rows.size()) - 1; i >= 0;) {
        if (keep[std::size_t(i)]) {
            --i;
            continue;
        }
        const int last = i;
        while (i >= 0 && !keep[std::size_t(i)]) --i;
        const int first = i + 1;
        model.beginRemoveRows({}, first, last);
        rows.erase(rows.begin() + first, rows.begin() + last + 1);
        model.endRemoveRows();
    }

    // The rows left are in their new order: walk the new rows, updating
    // those that stay and inserting each run of new ones before the next
    // row that stays.
    int changedFirst = -1;
    auto flushChanged = [&](int end) {
        if (changedFirst < 0) return;
        emit model.dataChanged(model.index(changedFirst), model.index(end - 1));
        changedFirst = -1;
    };
    std::size_t row = 0;
    std::size_t n = 0;
    while (n < next.size()) {
        if (row < rows.size() && rows[row].key == next[n].key) {
            if (rows[row] == next[n]) {
                flushChanged(int(row));
            } else {
                rows[row] = std::move(next[n]);
                if (changedFirst < 0) changedFirst = int(row);
            }
            ++row;
            ++n;
            continue;
        }
        flushChanged(int(row));
        std::size_t end = n;
        while (end < next.size() && !(row < rows.size() && rows[row].key == next[end].key)) ++end;
        model.beginInsertRows({}, int(row), int(row + (end - n)) - 1);
        rows.insert(rows.begin() + std::ptrdiff_t(row), std::make_move_iterator(next.begin() + std::ptrdiff_t(n)),
                    std::make_move_iterator(next.begin() + std::ptrdiff_t(end)));
        model.endInsertRows();
        row += end - n;
        n = end;
    }
    flushChanged(int(row));
}

}  // namespace tessa::ui
