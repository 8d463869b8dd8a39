#pragma once

#include "TessalineKit/model/short_link.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/detail/link_actions_model.h"
#include "TessalineUIKit/history/history_view_model.h"
#include "platform/clock/clock.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// What the history window's toolbar does with the selection of its `list`:
// open it in the browser, copy it, delete it. Each does nothing without a
// selection (or a list)
// (the usage event of opening and copying is still recorded). Deletion goes
// through the selection's LinkActionsModel, which the detail pane's delete
// button shares; a deleted link that is still selected hands the selection
// to the row now in its place.
// A copy that put a link on the clipboard shows its check mark for a second
// (`showCopyConfirmation`), the same from the button and Ctrl+C.
class HistoryActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The list whose selection the actions act on; set once.
    Q_PROPERTY(tessa::ui::HistoryViewModel *list READ list WRITE setList NOTIFY listChanged REQUIRED)
    Q_PROPERTY(QString openInBrowserTitle READ openInBrowserTitle NOTIFY openInBrowserTitleChanged)
    // A link is selected and its domain lets its links be deleted.
    Q_PROPERTY(bool canDeleteSelection READ canDeleteSelection NOTIFY canDeleteSelectionChanged)
    Q_PROPERTY(bool showCopyConfirmation READ showCopyConfirmation NOTIFY showCopyConfirmationChanged)
    // The actions of the selection (its link follows the selection); a
    // failed deletion is its `error`.
    Q_PROPERTY(tessa::ui::LinkActionsModel *selectionActions READ selectionActions CONSTANT)

public:
    static constexpr Clock::Duration copyConfirmationDuration{1000};

    // `dependencies` and the list must outlive the actions; the check mark
    // runs on the clock of the app's stores.
    explicit HistoryActions(HistoryViewModel *list = nullptr,
                            DependencyContainer &dependencies = AppServices::container(), QObject *parent = nullptr);

    HistoryViewModel *list() const { return list_; }
    void setList(HistoryViewModel *list);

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

    LinkActionsModel *selectionActions() { return &selection_; }

signals:
    void listChanged();
    void canDeleteSelectionChanged();
    void openInBrowserTitleChanged();
    void showCopyConfirmationChanged();

private:
    void setShowCopyConfirmation(bool show);

    QPointer<HistoryViewModel> list_;
    Clock &clock_;
    LinkActionsModel selection_;
    bool showCopyConfirmation_ = false;
    std::optional<quint64> confirmationReset_;
};

}  // namespace tessa::ui
