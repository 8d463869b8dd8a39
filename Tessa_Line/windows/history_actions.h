#pragma once

#include "TessalineKit/model/short_link.h"
#include "TessalineUIKit/detail/link_actions_model.h"
#include "platform/clock/clock.h"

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
// through the selection's LinkActionsModel, which the detail pane's delete
// button shares; a deleted link leaves the selection while it is selected.
// A copy that put a link on the clipboard shows its check mark for a second
// (`showCopyConfirmation`), the same from the button and Ctrl+C.
class HistoryActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the history window")
    Q_PROPERTY(QString openInBrowserTitle READ openInBrowserTitle NOTIFY openInBrowserTitleChanged)
    // A link is selected and its domain lets its links be deleted.
    Q_PROPERTY(bool canDeleteSelection READ canDeleteSelection NOTIFY canDeleteSelectionChanged)
    // The actions of the selection (its link follows the selection); a
    // failed deletion is its `error`.
    Q_PROPERTY(bool showCopyConfirmation READ showCopyConfirmation NOTIFY showCopyConfirmationChanged)
    Q_PROPERTY(tessa::ui::LinkActionsModel *selectionActions READ selectionActions CONSTANT)

public:
    static constexpr Clock::Duration copyConfirmationDuration{1000};

    // `dependencies`, `list` and `clock` must outlive the actions.
    HistoryActions(DependencyContainer &dependencies, ui::HistoryViewModel &list, Clock &clock, QObject *parent);

    QString openInBrowserTitle() const { return selection_.openInBrowserTitle(); }
    bool canDeleteSelection() const;
    bool showCopyConfirmation() const { return showCopyConfirmation_; }

    // Records "open_link_in_browser", then opens the selection's destination.
    Q_INVOKABLE void openLink();
    // Records "copy_short_link", then puts the selection's short link on the
    // clipboard and confirms it.
    Q_INVOKABLE void copyLink();
    // Deletes the selection (already confirmed by the user) where its domain
    // allows it, recording "delete_link".
    Q_INVOKABLE void deleteLink();

    ui::LinkActionsModel *selectionActions() { return &selection_; }

signals:
    void canDeleteSelectionChanged();
    void openInBrowserTitleChanged();
    void showCopyConfirmationChanged();

private:
    void setShowCopyConfirmation(bool show);

    ui::HistoryViewModel &list_;
    Clock &clock_;
    ui::LinkActionsModel selection_;
    bool showCopyConfirmation_ = false;
    std::optional<quint64> confirmationReset_;
};

}  // namespace tessa::app
