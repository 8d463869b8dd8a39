#pragma once

#include "TessalineKit/model/short_link.h"
#include "TessalineUIKit/detail/link_actions_model.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace tessa {
class DependencyContainer;
}  // namespace tessa

namespace tessa::ui {
class HistoryViewModel;
}

namespace tessa::app {

// What the history window's toolbar does with the list's selection: open it
// in the browser, copy it, delete it. Each does nothing without a selection
// (the usage event of opening and copying is still recorded). Deletion goes
// through the selection's LinkActionsModel, and a deleted link leaves the
// selection.
class HistoryActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the history window")
    Q_PROPERTY(QString openInBrowserTitle READ openInBrowserTitle CONSTANT)
    // A link is selected and its domain lets its links be deleted.
    Q_PROPERTY(bool canDeleteSelection READ canDeleteSelection NOTIFY canDeleteSelectionChanged)
    // The last deletion's failure (an anyLocalizedError), null when none.
    Q_PROPERTY(QVariant error READ error WRITE setError NOTIFY errorChanged)
    // The actions of the selection (its link follows the selection).
    Q_PROPERTY(tessa::ui::LinkActionsModel *selectionActions READ selectionActions CONSTANT)

public:
    // `dependencies` and `list` must outlive the actions.
    HistoryActions(DependencyContainer &dependencies, ui::HistoryViewModel &list, QObject *parent);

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

    ui::LinkActionsModel *selectionActions() { return &selection_; }

signals:
    void canDeleteSelectionChanged();
    void errorChanged();

private:
    ui::HistoryViewModel &list_;
    ui::LinkActionsModel selection_;
};

}  // namespace tessa::app
