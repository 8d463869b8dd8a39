#pragma once

#include "TessalineKit/model/short_link.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/detail/link_actions_model.h"
#include "TessalineUIKit/history/history_view_model.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// What the history window's toolbar does with the selection of its `list`:
// open it in the browser, copy it, delete it. Each does nothing without a
// selection (or a list)
// (the usage event of opening and copying is still recorded). Deletion goes
// through the selection's LinkActionsModel, and a deleted link leaves the
// selection.
class HistoryActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The list whose selection the actions act on; set once.
    Q_PROPERTY(tessa::ui::HistoryViewModel *list READ list WRITE setList NOTIFY listChanged REQUIRED)
    Q_PROPERTY(QString openInBrowserTitle READ openInBrowserTitle CONSTANT)
    // A link is selected and its domain lets its links be deleted.
    Q_PROPERTY(bool canDeleteSelection READ canDeleteSelection NOTIFY canDeleteSelectionChanged)
    // The last deletion's failure (an anyLocalizedError), null when none.
    Q_PROPERTY(QVariant error READ error WRITE setError NOTIFY errorChanged)
    // The actions of the selection (its link follows the selection).
    Q_PROPERTY(tessa::ui::LinkActionsModel *selectionActions READ selectionActions CONSTANT)

public:
    // `dependencies` and the list must outlive the actions.
    explicit HistoryActions(HistoryViewModel *list = nullptr,
                            DependencyContainer &dependencies = AppServices::container(), QObject *parent = nullptr);

    HistoryViewModel *list() const { return list_; }
    void setList(HistoryViewModel *list);

    static QString openInBrowserTitle();
    bool canDeleteSelection() const;
    QVariant error() const { return selection_.error(); }
    void setError(const QVariant &error);

    // Records "open_link_in_browser", then opens the selection's destination.
    Q_INVOKABLE void openLink();
    // Records "copy_short_link", then puts the selection's short link on the
    // clipboard.
    Q_INVOKABLE void copyLink();
    // Deletes the selection (already confirmed by the user) where its domain
    // allows it, recording "delete_link"; a failure becomes `error`.
    Q_INVOKABLE void deleteLink();

    LinkActionsModel *selectionActions() { return &selection_; }

signals:
    void listChanged();
    void canDeleteSelectionChanged();
    void errorChanged();

private:
    QPointer<HistoryViewModel> list_;
    LinkActionsModel selection_;
};

}  // namespace tessa::ui
