#include "TessalineUIKit/history/history_container_model.h"

#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineUIKit/history/history_view_model.h"

namespace tessa::ui {

HistoryContainerModel::HistoryContainerModel(QObject *parent) : HistoryContainerModel(nullptr, parent) {}

HistoryContainerModel::HistoryContainerModel(std::shared_ptr<SignalSubject> signUpSubject, QObject *parent)
    : QObject(parent), signUpSubject_(std::move(signUpSubject)) {
    // Direct connections: a send has changed the model when it returns.
    connect(this, &HistoryContainerModel::editLinkRequested, this,
            [this](const std::optional<ShortLink> &link) { setEditingLink(link); });
    connect(this, &HistoryContainerModel::createLinkSucceeded, this, [this] { setShowingCreateLinkSheet(false); });
}

HistoryContainerModel::~HistoryContainerModel() = default;

void HistoryContainerModel::setSearchEnabledAfter(bool before) {
    if (isSearchEnabled() != before) emit isSearchEnabledChanged();
}

void HistoryContainerModel::setShowingCreateLinkSheet(bool showing) {
    const bool searchBefore = isSearchEnabled();
    const bool changed = showing != isShowingCreateLinkSheet_;
    isShowingCreateLinkSheet_ = showing;
    if (changed) emit isShowingCreateLinkSheetChanged();
    setSearchEnabledAfter(searchBefore);
    emit createLinkSheetAssigned(showing);
}

void HistoryContainerModel::setEditingLink(std::optional<ShortLink> link) {
    const bool searchBefore = isSearchEnabled();
    const bool changed = link != editingLink_;
    editingLink_ = std::move(link);
    if (changed) emit editingLinkChanged();
    setSearchEnabledAfter(searchBefore);
}

QVariant HistoryContainerModel::editingLinkValue() const {
    return editingLink_ ? QVariant::fromValue(*editingLink_) : QVariant();
}

void HistoryContainerModel::showCreateSheet() {
    Analytics::track(QStringLiteral("open_create_link_sheet"));
    setShowingCreateLinkSheet(true);
}

void HistoryContainerModel::hideCreateSheet() { setShowingCreateLinkSheet(false); }

void HistoryContainerModel::sendEditLink(const std::optional<ShortLink> &link) { emit editLinkRequested(link); }

void HistoryContainerModel::editSelectedLink(HistoryViewModel *list) {
    const std::optional<ShortLink> selection = list ? list->selectedLink() : std::nullopt;
    Analytics::track(
        QStringLiteral("open_edit_link"),
        {{QStringLiteral("service"), selection ? selection->domain().serviceID() : QStringLiteral("n/a")}});
    sendEditLink(selection);
}

void HistoryContainerModel::sendCreateLinkSuccess(const QUrl &shortURL) { emit createLinkSucceeded(shortURL); }

void HistoryContainerModel::requestSignUp() {
    emit signUpRequested();
    if (signUpSubject_) signUpSubject_->send();
}

void HistoryContainerModel::openSettings() { emit settingsRequested(); }

}  // namespace tessa::ui
