#pragma once

#include "TessalineKit/model/short_link.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/keyed_rows.h"
#include "TessalineUIKit/design/link_opener.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// The newest links of the history, at most three, for the pop-up panel: the
// first links of the history's sections in order. It follows the link
// repository: the list it starts with is read at once, every later one
// arrives in a later turn of the event loop. Rows keep their identity (the
// link's id and service) across updates, so a new link is inserted at the
// top and the former third is removed at the bottom.
//
// Roles: linkId, shortURL (host and path), destinationURL (host, port, path
// and query), clickCountText (empty without a click count), tags (names),
// copyName and menuName (what assistive tools read for the row's buttons:
// each names its link).
class MiniHistoryViewModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString openInBrowserTitle READ openInBrowserTitle NOTIFY openInBrowserTitleChanged)
    // What openInBrowser() and shareByEmail() open, for the alert that says
    // when nothing opened it.
    Q_PROPERTY(tessa::ui::LinkOpener *opener READ opener CONSTANT)

public:
    static constexpr int maximumCount = 3;

    enum Role {
        LinkIdRole = Qt::UserRole + 1,
        ShortURLRole,
        DestinationURLRole,
        ClickCountTextRole,
        TagsRole,
        CopyNameRole,
        MenuNameRole,
    };

    // `dependencies` must outlive the model.
    explicit MiniHistoryViewModel(DependencyContainer &dependencies = AppServices::container(),
                                  QObject *parent = nullptr);

    // The links shown, in order.
    QList<ShortLink> links() const;
    int count() const { return int(rows_.size()); }
    // The title of openInBrowser() in a menu.
    QString openInBrowserTitle() const;
    LinkOpener *opener() const { return opener_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The list is shown: the history reloads, unless it is empty (then the
    // list shows nothing). A failed reload changes nothing.
    Q_INVOKABLE void onAppear();

    // The short link of `row` to the clipboard, remembered as the app's own copy.
    Q_INVOKABLE void copy(int row);
    // The history window, on the link of `row`.
    Q_INVOKABLE void openAnalytics(int row);
    Q_INVOKABLE void openInBrowser(int row);
    // A new e-mail with the short link of `row`.
    Q_INVOKABLE void shareByEmail(int row);

    // The first `maximumCount` links of `list`, section by section.
    static QList<ShortLink> newestLinks(const ShortLinkList &list);

signals:
    void openInBrowserTitleChanged();
    void countChanged();

private:
    struct Row {
        ShortLink link;
        QString key;
        friend bool operator==(const Row &, const Row &) = default;
    };
    template <typename R, typename M> friend void ui::applyKeyedRows(M &, std::vector<R> &, std::vector<R>);

    static std::vector<Row> rowsOf(const QList<ShortLink> &links);
    void setLinks(const QList<ShortLink> &links);
    const ShortLink *linkAt(int row) const;

    DependencyContainer &dependencies_;
    std::vector<Row> rows_;
    LinkOpener *opener_;
};

}  // namespace tessa::ui
