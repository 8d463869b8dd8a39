#include "TessalineUIKit/history/history_list_model.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/url_helpers.h"
#include "TessalineUIKit/history/day_title.h"

#include <QHash>

#include <algorithm>
#include <iterator>

namespace tessa::ui {
namespace {

// Which of `target` (new positions, -1 for rows that go) form the longest
// run already in increasing order: those rows can stay where they are.
std::vector<bool> longestIncreasing(const std::vector<int> &target) {
    std::vector<int> tails;  // index into target of the smallest tail of each run length
    std::vector<int> before(target.size(), -1);
    for (int i = 0; i < int(target.size()); ++i) {
        if (target[std::size_t(i)] < 0) continue;
        const auto at = std::lower_bound(tails.begin(), tails.end(), target[std::size_t(i)],
                                         [&](int t, int value) { return target[std::size_t(t)] < value; });
        if (at != tails.begin()) before[std::size_t(i)] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<bool> keep(target.size(), false);
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = before[std::size_t(i)]) keep[std::size_t(i)] = true;
    return keep;
}

}  // namespace

HistoryListModel::HistoryListModel(QObject *parent) : QAbstractListModel(parent) {}

int HistoryListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant HistoryListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = rows_[std::size_t(index.row())];
    const ShortLink &link = row.link;
    switch (role) {
    case LinkIdRole: return link.id();
    case Qt::DisplayRole:
    case ShortURLRole: return formatShortURL(link.shortURL());
    case DestinationURLRole: return formatDestinationURL(link.destinationURL());
    case ClickCountRole: return link.clickCount() ? QVariant(*link.clickCount()) : QVariant();
    case ClickCountTextRole:
        return link.clickCount() ? localizedFormat(QStringLiteral("click-count"), {QString::number(*link.clickCount())})
                                 : QString();
    case TagsRole: {
        QStringList names;
        names.reserve(link.tags().size());
        for (const Tag &tag : link.tags()) names.append(tag.name());
        return names;
    }
    case SectionRole: return row.section;
    case SectionIdRole: return row.sectionId;
    case IsSectionStartRole: return row.isSectionStart;
    case IsSelectedRole: return isSelected(row);
    default: return {};
    }
}

QHash<int, QByteArray> HistoryListModel::roleNames() const {
    return {
        {LinkIdRole, "linkId"},
        {ShortURLRole, "shortURL"},
        {DestinationURLRole, "destinationURL"},
        {ClickCountRole, "clickCount"},
        {ClickCountTextRole, "clickCountText"},
        {TagsRole, "tags"},
        {SectionRole, "section"},
        {SectionIdRole, "sectionId"},
        {IsSectionStartRole, "isSectionStart"},
        {IsSelectedRole, "isSelected"},
    };
}

int HistoryListModel::rowOf(const ShortLink &link) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].link == link) return int(i);
    return -1;
}

bool HistoryListModel::isSelected(const Row &row) const { return selection_ && row.link == *selection_; }

std::vector<HistoryListModel::Row> HistoryListModel::rowsOf(const HistoryList &list) {
    std::vector<Row> rows;
    QHash<QString, int> seen;
    auto add = [&](const ShortLink &link, const QString &sectionId, const QString &section, bool isSectionStart) {
        // Ids are only unique within a service, and the merged history lists
        // a link once per service that reports it.
        QString key = link.id() + QChar(0x1f) + link.domain().serviceID();
        int &occurrence = seen[key];
        if (occurrence > 0) key += QChar(0x1e) + QString::number(occurrence);
        ++occurrence;
        rows.push_back(Row{link, std::move(key), sectionId, section, isSectionStart});
    };
    if (const ShortLinkList *sections = list.sections()) {
        rows.reserve(std::size_t(sections->linkCount()));
        seen.reserve(sections->linkCount());
        for (const ShortLinkList::Section &section : sections->sections()) {
            if (section.links().isEmpty()) continue;
            const QString title = dayTitle(section.date());
            bool first = true;
            for (const ShortLink &link : section.links()) add(link, section.id(), title, std::exchange(first, false));
        }
    } else if (const QList<ShortLink> *results = list.results()) {
        rows.reserve(std::size_t(results->size()));
        seen.reserve(results->size());
        for (const ShortLink &link : *results) add(link, QString(), QString(), false);
    }
    return rows;
}

void HistoryListModel::apply(const HistoryList &list) { applyRows(rowsOf(list)); }

void HistoryListModel::clear() { applyRows({}); }

void HistoryListModel::applyRows(std::vector<Row> next) {
    const int countBefore = count();

    QHash<QString, int> position;
    position.reserve(qsizetype(next.size()));
    for (std::size_t i = 0; i < next.size(); ++i) position.insert(next[i].key, int(i));
    std::vector<int> target(rows_.size(), -1);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto it = position.constFind(rows_[i].key);
        if (it != position.constEnd()) target[i] = *it;
    }
    const std::vector<bool> keep = longestIncreasing(target);

    // Removals, last rows first, a contiguous range at a time.
    for (int i = int(rows_.size()) - 1; i >= 0;) {
        if (keep[std::size_t(i)]) {
            --i;
            continue;
        }
        const int last = i;
        while (i >= 0 && !keep[std::size_t(i)]) --i;
        const int first = i + 1;
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
    }

    // The rows left are in their new order: walk the new rows, updating
    // those that stay and inserting each run of new ones before the next
    // row that stays.
    int changedFirst = -1;
    auto flushChanged = [&](int end) {
        if (changedFirst < 0) return;
        emit dataChanged(index(changedFirst), index(end - 1));
        changedFirst = -1;
    };
    std::size_t row = 0;
    std::size_t n = 0;
    while (n < next.size()) {
        if (row < rows_.size() && rows_[row].key == next[n].key) {
            Row &current = rows_[row];
            Row &incoming = next[n];
            if (current.link == incoming.link && current.sectionId == incoming.sectionId &&
                current.section == incoming.section && current.isSectionStart == incoming.isSectionStart) {
                flushChanged(int(row));
            } else {
                current = std::move(incoming);
                if (changedFirst < 0) changedFirst = int(row);
            }
            ++row;
            ++n;
            continue;
        }
        flushChanged(int(row));
        std::size_t end = n;
        while (end < next.size() && !(row < rows_.size() && rows_[row].key == next[end].key)) ++end;
        beginInsertRows({}, int(row), int(row + (end - n)) - 1);
        rows_.insert(rows_.begin() + std::ptrdiff_t(row), std::make_move_iterator(next.begin() + std::ptrdiff_t(n)),
                     std::make_move_iterator(next.begin() + std::ptrdiff_t(end)));
        endInsertRows();
        row += end - n;
        n = end;
    }
    flushChanged(int(row));

    if (count() != countBefore) emit countChanged();
}

void HistoryListModel::setSelection(const std::optional<ShortLink> &selection) {
    const std::optional<ShortLink> before = std::exchange(selection_, selection);
    int first = -1;
    auto flush = [&](int end) {
        if (first < 0) return;
        emit dataChanged(index(first), index(end - 1), {IsSelectedRole});
        first = -1;
    };
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const bool was = before && rows_[i].link == *before;
        if (was != isSelected(rows_[i])) {
            if (first < 0) first = int(i);
        } else {
            flush(int(i));
        }
    }
    flush(int(rows_.size()));
}

}  // namespace tessa::ui
