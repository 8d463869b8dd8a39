/*
 * Connects the toolbar's actions to the list's selection: each selection change is passed to
 * selection_, which carries out opening, copying and deleting. Its deleted signal goes back to the
 * list, and the copy confirmation is timed on the stores' clock.
 */
#include "TessalineUIKit/history/history_actions.h"

#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"

namespace tessa::ui {

HistoryActions::HistoryActions(HistoryViewModel *list, DependencyContainer &dependencies, QObject *parent)
    : QObject(parent), clock_(*dependencies.appStores().clock), selection_(dependencies) {
    connect(&selection_, &LinkActionsModel::openInBrowserTitleChanged, this,
            &HistoryActions::openInBrowserTitleChanged);
    // A deleted link that is still selected hands the selection on.
    connect(&selection_, &LinkActionsModel::deleted, this, [this](const ShortLink &link) {
        if (list_) list_->followDeletion(link);
    });
    // Without a list this returns at once, as list_ is still null.
    setList(list);
}

void HistoryActions::setList(HistoryViewModel *list) {
    if (list == list_) return;
    // Otherwise the previous list's selection changes would keep calling the handler.
    if (list_) disconnect(list_, nullptr, this, nullptr);
    list_ = list;
    // Reads list_ when it runs, so a null list clears the link.
    const auto follow = [this] {
        selection_.setLink(list_ ? list_->selectedLink() : std::nullopt);
        emit canDeleteSelectionChanged();
    };
    if (list_) connect(list_, &HistoryViewModel::selectedLinkChanged, this, follow);
    // The connection reports only later changes, so the present selection is taken over here.
    follow();
    emit listChanged();
}

bool HistoryActions::canDeleteSelection() const { return selection_.canDeleteLink(); }

void HistoryActions::openLink() { selection_.openLink(); }

void HistoryActions::copyLink() {
    if (!selection_.copyLink()) {
        // Recorded also without a selection, as the window's copy command.
        Analytics::track(QStringLiteral("copy_short_link"),
                         {{QStringLiteral("screen"), QStringLiteral("link_details")}});
        return;
    }
    // A second from the last copy.
    if (confirmationReset_) clock_.cancel(*confirmationReset_);
    setShowCopyConfirmation(true);
    confirmationReset_ = clock_.callAfter(copyConfirmationDuration, this, [this] {
        // The callback has run, so its id is dropped and a later copy does not try to cancel it.
        confirmationReset_.reset();
        setShowCopyConfirmation(false);
    });
}

void HistoryActions::setShowCopyConfirmation(bool show) {
    if (show == showCopyConfirmation_) return;
    showCopyConfirmation_ = show;
    emit showCopyConfirmationChanged();
}

void HistoryActions::deleteLink() { selection_.startDeleteLink(); }

}  // namespace tessa::ui
