#pragma once

#include "TessalineKit/model/short_link.h"
#include "TessalineUIKit/history/history_list.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace tessa::ui {

// The rows of the history list: one row per link, in the order shown. A new
// HistoryList is applied as the difference to the rows shown (removals,
// insertions and changes of rows, matched by link), never as a reset, so
// that the view keeps its scroll position and animates what moved.
//
// Roles, by their QML names:
//   linkId          the link's id
//   shortURL        the short address as shown (host and path)
//   destinationURL  the destination as shown (host, port, path and query)
//   clickCount      the number of clicks, or undefined when the service
//                   gives none
//   clickCountText  "click-count" filled with the count; empty without one
//   tags            the tag names, in the link's order
//   section         the day header of the row's section ("May 1, 2024");
//                   empty for search results, which have no headers
//   sectionId       the repository's id of that day section; empty likewise
//   isSectionStart  the row is the first of its day: its header goes above
//                   it (never for search results)
//   isSelected      the row's link equals the selection in every field
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The list of a HistoryViewModel")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        LinkIdRole = Qt::UserRole + 1,
        ShortURLRole,
        DestinationURLRole,
        ClickCountRole,
        ClickCountTextRole,
        TagsRole,
        SectionRole,
        SectionIdRole,
        IsSectionStartRole,
        IsSelectedRole,
    };
    Q_ENUM(Role)

    explicit HistoryListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(rows_.size()); }
    const ShortLink &linkAt(int row) const { return rows_[std::size_t(row)].link; }
    // The first row whose link equals `link` in every field; -1 when none.
    int rowOf(const ShortLink &link) const;

    // Shows `list`: rows of links no longer listed go, rows of new links
    // come, rows whose link or day changed are updated in place. Rows are
    // matched by the link's id and service (a link both lists hold twice is
    // matched occurrence by occurrence). Rows out of their new order are
    // taken out and put back where they belong.
    void apply(const HistoryList &list);
    // Shows no row.
    void clear();

    // Which rows read as selected.
    void setSelection(const std::optional<ShortLink> &selection);

signals:
    void countChanged();

private:
    struct Row {
        ShortLink link;
        QString key;
        QString sectionId;
        QString section;
        bool isSectionStart = false;
        friend bool operator==(const Row &, const Row &) = default;
    };
    template <typename R, typename M> friend void applyKeyedRows(M &, std::vector<R> &, std::vector<R>);

    static std::vector<Row> rowsOf(const HistoryList &list);
    void applyRows(std::vector<Row> next);
    bool isSelected(const Row &row) const;

    std::vector<Row> rows_;
    std::optional<ShortLink> selection_;
};

}  // namespace tessa::ui
