#include "TessalineUIKit/links/quick_short_view_model.h"

#include "TessalineKit/account/domain_repository.h"
#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/create_link_request.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/model/pasteboard_repository.h"
#include "TessalineKit/model/url_helpers.h"
#include "TessalineKit/services/link_repository.h"
#include "TessalineKit/services/shortening_failure.h"
#include "TessalineUIKit/design/app_services.h"
#include "platform/clock/clock.h"

#include <QPointer>

namespace tessa::ui {

QuickShortViewModel::QuickShortViewModel(DependencyContainer &dependencies, Clock &clock, QObject *parent)
    : QObject(parent), dependencies_(dependencies), clock_(clock) {}

QuickShortViewModel::~QuickShortViewModel() { cancelPendingDismissal(); }

QString QuickShortViewModel::shortURLText() const {
    return state_ == State::Success && link_ ? formatShortURL(link_->shortURL()) : QString();
}

QString QuickShortViewModel::destinationURLText() const {
    return state_ == State::Success && link_ ? formatDestinationURL(link_->destinationURL()) : QString();
}

void QuickShortViewModel::shortenURL(const QString &url) { spawn(shorten(url), this, "quick shortening"); }

QCoro::Task<> QuickShortViewModel::shorten(QString url) {
    const quint64 generation = ++generation_;
    cancelPendingDismissal();
    state_ = State::Working;
    link_.reset();
    errorDescription_.clear();
    emit stateChanged();

    QPointer<QuickShortViewModel> self(this);
    // Kept here so that the repositories outlive the request.
    const std::shared_ptr<LinkRepository> links = dependencies_.linkRepository();
    const std::shared_ptr<PasteboardRepository> pasteboard = dependencies_.pasteboard();
    const std::optional<Domain> domain = dependencies_.domainRepository()->defaultDomain();
    QString failure;
    const QString serviceName = domain ? shorteningServiceName(dependencies_.servicesRepository().get(), *domain)
                                       : QString();
    try {
        if (!domain) throw LocalizedErrorWithKey(QStringLiteral("background-shortener.no-domain"), std::nullopt);
        if (dependencies_.domainRepository()->authenticatedRequired(*domain)) throw SignInRequiredError();
        const ShortLink link = co_await links->createLink(CreateLinkRequest(url, QString(), *domain, QStringList()));
        if (!self || generation != self->generation_) co_return;
        pasteboard->copy(link.shortURL());
        link_ = link;
        state_ = State::Success;
        emit stateChanged();
        if (!self) co_return;
        pendingDismissal_ = clock_.callAfter(dismissDelay, this, [this, generation] {
            pendingDismissal_.reset();
            dismiss(generation);
        });
        co_return;
    } catch (const LinkNotStoredError &notStored) {
        // Shortened, but not kept in the history: the link is copied, and
        // only what went wrong is said.
        if (!self || generation != self->generation_) co_return;
        pasteboard->copy(notStored.link().shortURL());
        failure = notStored.text();
    } catch (const LocalizedError &error) {
        // Named after the service, and saying that nothing was shortened.
        failure = domain ? shorteningFailureText(std::current_exception(), serviceName) : error.localizedDescription();
    } catch (...) {
        // Anything else would leave the panel working for good.
        o11y::logError(std::current_exception());
        failure = shorteningFailureText(std::current_exception(), serviceName);
    }
    if (!self || generation != self->generation_) co_return;
    state_ = State::Error;
    errorDescription_ = failure;
    emit stateChanged();
}

void QuickShortViewModel::close() {
    if (state_ != State::Success && state_ != State::Error) return;
    cancelPendingDismissal();
    dismiss(generation_);
}

void QuickShortViewModel::dismiss(quint64 generation) {
    if (generation != generation_ || dismissedGeneration_ == generation) return;
    dismissedGeneration_ = generation;
    emit dismissed(state_ == State::Success ? link_ : std::nullopt);
}

void QuickShortViewModel::cancelPendingDismissal() {
    if (!pendingDismissal_) return;
    clock_.cancel(*pendingDismissal_);
    pendingDismissal_.reset();
}

}  // namespace tessa::ui
