/*
 * Runs the actions on one short link and keeps track of which deletions are under way. Running
 * deletions are held as a set of link keys, not as a flag, so the answer for the shown link
 * follows from the set and the current link together, and changes when either does. A deletion
 * goes through deleteLink(), which checks that it may run, to remove(), which awaits the
 * repository and then reports to a model that may be gone by then.
 */
#include "TessalineUIKit/detail/link_actions_model.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/pasteboard_repository.h"
#include "TessalineKit/services/link_repository.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/keyed_rows.h"
#include "TessalineUIKit/design/screen_state.h"

#include <QUrlQuery>

namespace tessa::ui {

std::optional<ShortLink> shortLinkFrom(const QVariant &value) {
    // By its type: a link has no empty value to convert into.
    if (value.metaType() != QMetaType::fromType<ShortLink>()) return std::nullopt;
    // The exact type match above is what makes this cast valid; the link is copied out of the
    // variant.
    return *static_cast<const ShortLink *>(value.constData());
}

LinkActionsModel::LinkActionsModel(DependencyContainer &dependencies, QObject *parent)
    : ErrorAlertModel(parent), dependencies_(dependencies), opener_(new LinkOpener({}, dependencies, this)) {
    URLOpener::onBrowserAnswered(this, [this] { emit openInBrowserTitleChanged(); });
}

QString LinkActionsModel::openInBrowserTitle() const { return URLOpener::openInBrowserTitle(); }

void LinkActionsModel::setLink(std::optional<ShortLink> link) {
    if (link == link_) return;
    // Read before link_ changes, as the answer depends on it: moving from a link being deleted to
    // an idle one must notify, though the set stays the same.
    const bool wasDeleting = isDeletingLink();
    link_ = std::move(link);
    emit linkChanged();
    if (isDeletingLink() != wasDeleting) emit isDeletingLinkChanged();
}

QVariant LinkActionsModel::linkValue() const { return link_ ? QVariant::fromValue(*link_) : QVariant(); }

void LinkActionsModel::setLinkValue(const QVariant &value) { setLink(shortLinkFrom(value)); }

QString LinkActionsModel::shortURL() const { return link_ ? link_->shortURLText() : QString(); }

bool LinkActionsModel::canDeleteLink() const {
    return link_ && link_->domain().features().contains(DomainFeatures::linkDeletion);
}

bool LinkActionsModel::copyLink() {
    if (!link_) return false;
    Analytics::track(QStringLiteral("copy_short_link"), {{QStringLiteral("screen"), QStringLiteral("link_details")}});
    dependencies_.pasteboard()->copy(link_->shortURL());
    return true;
}

void LinkActionsModel::openLink() {
    // Recorded even when there is no link to open, unlike in copyLink().
    Analytics::track(QStringLiteral("open_link_in_browser"));
    if (link_) opener_->open(link_->destinationURL());
}

void LinkActionsModel::shareLink() {
    if (!link_) return;
    opener_->compose(platform::MailDraft(link_->shortURLText()));
}

void LinkActionsModel::recordQRCodeShown() { Analytics::track(QStringLiteral("view_qr_code")); }

bool LinkActionsModel::isDeletingLink() const { return link_ && deleting_.contains(linkKey(*link_)); }

void LinkActionsModel::setDeleting(const ShortLink &link, bool deleting) {
    // `link` need not be the one shown, so the signal is sent only if the shown link's own answer
    // flips.
    const bool wasDeleting = isDeletingLink();
    if (deleting)
        deleting_.insert(linkKey(link));
    else
        deleting_.remove(linkKey(link));
    if (isDeletingLink() != wasDeleting) emit isDeletingLinkChanged();
}

QCoro::Task<> LinkActionsModel::deleteLink() {
    // A link whose service cannot delete it stays; a second deletion of the
    // same link waits for the first one's outcome.
    if (!canDeleteLink() || isDeletingLink()) co_return;
    Analytics::track(QStringLiteral("delete_link"));
    // Hands over a copy of the link, so a setLink() during the deletion does not change what is
    // deleted.
    co_await remove(this, dependencies_.linkRepository(), *link_);
}

void LinkActionsModel::startDeleteLink() { spawn(deleteLink(), this, "delete link"); }

// Static, with its arguments held by value, so that after the await it reaches the model only
// through `self`, which turns null when the model is destroyed.
QCoro::Task<> LinkActionsModel::remove(QPointer<LinkActionsModel> self, std::shared_ptr<LinkRepository> repository,
                                       ShortLink link) {
    self->setErrorTexts(std::nullopt);
    self->setDeleting(link, true);
    std::optional<AnyLocalizedError> failure;
    try {
        co_await repository->deleteLink(link);
    } catch (...) {
        // Whatever went wrong, the link was not deleted: say so.
        failure = AnyLocalizedError::describing(std::current_exception());
    }
    if (!self) co_return;
    if (!failure) emit self->deleted(link);
    // A receiver of `deleted` may have destroyed the model, so it is checked again.
    if (!self) co_return;
    if (failure) self->setErrorTexts(failure);
    // Uses the key of the deleted link, not of link_, which may be another one by now.
    self->setDeleting(link, false);
}

}  // namespace tessa::ui
