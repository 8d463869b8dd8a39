#include "Tessa_Line/windows/history_actions.h"

#include "Tessa_Line/windows/mini_history_view_model.h"
#include "TessalineKit/account/router.h"
#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/pasteboard_repository.h"
#include "TessalineKit/services/link_repository.h"
#include "TessalineUIKit/design/screen_state.h"
#include "TessalineUIKit/history/history_view_model.h"

namespace tessa::app {

HistoryActions::HistoryActions(DependencyContainer &dependencies, ui::HistoryViewModel &list, QObject *parent)
    : QObject(parent), dependencies_(dependencies), list_(list) {
    connect(&list_, &ui::HistoryViewModel::selectedLinkChanged, this, &HistoryActions::canDeleteSelectionChanged);
}

QString HistoryActions::openInBrowserTitle() { return MiniHistoryViewModel::openInBrowserTitle(); }

bool HistoryActions::canDeleteSelection() const {
    const std::optional<ShortLink> &link = list_.selectedLink();
    return link && link->domain().features().contains(DomainFeatures::linkDeletion);
}

void HistoryActions::setError(const QVariant &error) {
    if (error_ == error) return;
    error_ = error;
    emit errorChanged();
}

void HistoryActions::openLink() {
    Analytics::track(QStringLiteral("open_link_in_browser"));
    if (const std::optional<ShortLink> &link = list_.selectedLink()) URLOpener::open(link->destinationURL());
}

void HistoryActions::copyLink() {
    Analytics::track(QStringLiteral("copy_short_link"), {{QStringLiteral("screen"), QStringLiteral("link_details")}});
    if (const std::optional<ShortLink> &link = list_.selectedLink()) dependencies_.pasteboard()->copy(link->shortURL());
}

void HistoryActions::deleteLink() {
    if (!canDeleteSelection()) return;
    Analytics::track(QStringLiteral("delete_link"));
    spawn(remove(this, dependencies_.linkRepository(), *list_.selectedLink()), this, "delete link");
}

QCoro::Task<> HistoryActions::remove(QPointer<HistoryActions> self, std::shared_ptr<LinkRepository> repository,
                                     ShortLink link) {
    try {
        co_await repository->deleteLink(std::move(link));
    } catch (...) {
        if (self) self->setError(QVariant::fromValue(ui::AnyLocalizedError::from(std::current_exception())));
    }
}

}  // namespace tessa::app
