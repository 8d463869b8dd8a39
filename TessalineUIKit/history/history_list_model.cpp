#include "TessalineUIKit/history/history_list_model.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/url_helpers.h"
#include "TessalineUIKit/design/day_title.h"
#include "TessalineUIKit/design/keyed_rows.h"

namespace tessa::ui {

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
    RowKeys keys;
    auto add = [&](const ShortLink &link, const QString &sectionId, const QString &section, bool isSectionStart) {
        rows.push_back(Row{link, keys.next(linkKey(link)), sectionId, section, isSectionStart});
    };
    if (const ShortLinkList *sections = list.sections()) {
        rows.reserve(std::size_t(sections->linkCount()));
        keys.reserve(sections->linkCount());
        for (const ShortLinkList::Section &section : sections->sections()) {
            if (section.links().isEmpty()) continue;
            const QString title = dayTitle(section.date());
            bool first = true;
            for (const ShortLink &link : section.links()) add(link, section.id(), title, std::exchange(first, false));
        }
    } else if (const QList<ShortLink> *results = list.results()) {
        rows.reserve(std::size_t(results->size()));
        keys.reserve(results->size());
        for (const ShortLink &link : *results) add(link, QString(), QString(), false);
    }
    return rows;
}

void HistoryListModel::apply(const HistoryList &list) { applyRows(rowsOf(list)); }

void HistoryListModel::clear() { applyRows({}); }

void HistoryListModel::applyRows(std::vector<Row> next) {
    const int countBefore = count();
    applyKeyedRows(*this, rows_, std::move(next));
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
