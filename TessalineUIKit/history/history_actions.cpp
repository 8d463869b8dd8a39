#include "TessalineUIKit/history/history_actions.h"

#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineUIKit/popup/mini_history_view_model.h"

namespace tessa::ui {

HistoryActions::HistoryActions(HistoryViewModel *list, DependencyContainer &dependencies, QObject *parent)
    : QObject(parent), selection_(dependencies) {
    connect(&selection_, &LinkActionsModel::errorChanged, this, &HistoryActions::errorChanged);
    // A deleted link that is still selected leaves the selection.
    connect(&selection_, &LinkActionsModel::deleted, this, [this](const ShortLink &link) {
        if (list_ && list_->selectedLink() == link) list_->clearSelection();
    });
    setList(list);
}

void HistoryActions::setList(HistoryViewModel *list) {
    if (list == list_) return;
    if (list_) disconnect(list_, nullptr, this, nullptr);
    list_ = list;
    const auto follow = [this] {
        selection_.setLink(list_ ? list_->selectedLink() : std::nullopt);
        emit canDeleteSelectionChanged();
    };
    if (list_) connect(list_, &HistoryViewModel::selectedLinkChanged, this, follow);
    follow();
    emit listChanged();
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

}  // namespace tessa::ui
