#include "Tessa_Line/windows/history_actions.h"

#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineUIKit/design/keyed_rows.h"
#include "TessalineUIKit/history/history_view_model.h"

namespace tessa::app {

HistoryActions::HistoryActions(DependencyContainer &dependencies, ui::HistoryViewModel &list, Clock &clock,
                               QObject *parent)
    : QObject(parent), list_(list), clock_(clock), selection_(dependencies) {
    selection_.setLink(list_.selectedLink());
    connect(&list_, &ui::HistoryViewModel::selectedLinkChanged, this, [this] {
        selection_.setLink(list_.selectedLink());
        emit canDeleteSelectionChanged();
    });
    connect(&selection_, &ui::LinkActionsModel::openInBrowserTitleChanged, this,
            &HistoryActions::openInBrowserTitleChanged);
    // A deleted link that is still selected leaves the selection.
    connect(&selection_, &ui::LinkActionsModel::deleted, this, [this](const ShortLink &link) {
        const auto selected = list_.selectedLink();
        if (selected && ui::linkKey(*selected) == ui::linkKey(link)) list_.clearSelection();
    });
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

}  // namespace tessa::app
