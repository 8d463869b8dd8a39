#include "Tessa_Line/windows/history_actions.h"

#include "Tessa_Line/windows/mini_history_view_model.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineUIKit/history/history_view_model.h"

namespace tessa::app {

HistoryActions::HistoryActions(DependencyContainer &dependencies, ui::HistoryViewModel &list, QObject *parent)
    : QObject(parent), list_(list), selection_(dependencies) {
    selection_.setLink(list_.selectedLink());
    connect(&list_, &ui::HistoryViewModel::selectedLinkChanged, this, [this] {
        selection_.setLink(list_.selectedLink());
        emit canDeleteSelectionChanged();
    });
    connect(&selection_, &ui::LinkActionsModel::errorChanged, this, &HistoryActions::errorChanged);
    // A deleted link that is still selected leaves the selection.
    connect(&selection_, &ui::LinkActionsModel::deleted, this, [this](const ShortLink &link) {
        if (list_.selectedLink() == link) list_.clearSelection();
    });
}

QString HistoryActions::openInBrowserTitle() { return MiniHistoryViewModel::openInBrowserTitle(); }

bool HistoryActions::canDeleteSelection() const { return selection_.canDeleteLink(); }

void HistoryActions::setError(const QVariant &error) { selection_.setError(error); }

void HistoryActions::openLink() { selection_.openLink(); }

void HistoryActions::copyLink() {
    // Recorded also without a selection, as the window's copy command.
    if (!selection_.copyLink())
        Analytics::track(QStringLiteral("copy_short_link"),
                         {{QStringLiteral("screen"), QStringLiteral("link_details")}});
}

void HistoryActions::deleteLink() { selection_.startDeleteLink(); }

}  // namespace tessa::app
