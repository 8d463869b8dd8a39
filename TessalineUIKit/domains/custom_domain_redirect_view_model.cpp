/*
 * Edits the redirect address of one custom domain and saves it through the custom-domain service.
 * Setting a domain fills the text with its stored redirect; saveRedirect() compares and validates
 * the text, then spawns runSave(), which writes the domain returned by the service back into the
 * model. The loading flag goes up before the task starts and holds off a second save. Separately,
 * a subscription to the service's list replaces the domain when it changes there.
 */
#include "TessalineUIKit/domains/custom_domain_redirect_view_model.h"

#include "TessalineKit/async/published.h"
#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/domains/custom_domain_names.h"
#include "TessalineUIKit/domains/custom_domains.h"

#include <QPointer>

namespace tessa::ui {

CustomDomainRedirectViewModel::CustomDomainRedirectViewModel(std::optional<Domain> domain,
                                                             DependencyContainer &dependencies, QObject *parent)
    : ErrorAlertModel(parent), dependencies_(dependencies) {
    // Validity depends on the text and on what the domain stores.
    connect(this, &CustomDomainRedirectViewModel::redirectPageChanged, this,
            &CustomDomainRedirectViewModel::isRedirectValidChanged);
    connect(this, &CustomDomainRedirectViewModel::domainChanged, this,
            &CustomDomainRedirectViewModel::isRedirectValidChanged);
    if (domain) setDomain(std::move(domain));
    followDomainList();
}

void CustomDomainRedirectViewModel::followDomainList() {
    const std::shared_ptr<CustomDomainService> service = customDomainService(dependencies_);
    if (!service) return;
    // The list comes whole; the model's domain is looked up again in the
    // custom domains as they are when the change arrives.
    subscribeToLaterValues(service->customDomainsPublisher(), this, [this](const QList<Domain> &) {
        if (!domain_) return;
        std::optional<Domain> current = findCustomDomain(dependencies_, domain_->id());
        // A domain that has left the list is kept, so an open editor does not lose its subject.
        // The text is left alone as well, so a change arriving from the service does not overwrite
        // what is being typed.
        if (current && *current != *domain_) {
            domain_ = std::move(current);
            emit domainChanged();
        }
    });
}

void CustomDomainRedirectViewModel::setDomainID(const QString &id) {
    if (domain_ && domain_->id() == id) return;
    // An id that is not found clears the domain and, through setDomain(), the text.
    setDomain(findCustomDomain(dependencies_, id));
}

// A new domain to edit: its stored redirect is the text.
void CustomDomainRedirectViewModel::setDomain(std::optional<Domain> domain) {
    domain_ = std::move(domain);
    // Goes out while the old text is still in place. The text follows, with its own signal if it
    // differs, and validity is announced again with it.
    emit domainChanged();
    setRedirectPage(domain_ ? currentRedirect(*domain_) : QString());
}

void CustomDomainRedirectViewModel::setRedirectPage(const QString &text) {
    if (text == redirectPage_) return;
    redirectPage_ = text;
    emit redirectPageChanged();
}

bool CustomDomainRedirectViewModel::isRedirectValid() const {
    // What is stored can always be kept, also when set elsewhere under rules
    // that are not ours.
    if (domain_ && redirectPage_ == currentRedirect(*domain_)) return true;
    // A blank text is valid too: redirectAddress() returns an empty string for it, not nullopt.
    return CustomDomainNames::redirectAddress(redirectPage_).has_value();
}

void CustomDomainRedirectViewModel::setShowEditSheet(bool show) {
    if (show == showEditSheet_) return;
    showEditSheet_ = show;
    emit showEditSheetChanged();
}

void CustomDomainRedirectViewModel::setLoading(bool loading) {
    if (loading == isLoading_) return;
    isLoading_ = loading;
    emit isLoadingChanged();
}

void CustomDomainRedirectViewModel::saveRedirect(std::function<void()> completion) {
    if (!domain_ || isLoading_) return;
    const QString stored = currentRedirect(*domain_);
    // The way out when there is nothing to send: the text returns to its stored form, the sheet
    // closes and the completion runs as after a real save. The captures are references, so this
    // must not be called after saveRedirect() has returned.
    const auto keepStored = [&] {
        setRedirectPage(stored);
        setShowEditSheet(false);
        if (completion) completion();
    };
    // Before any validation: a stored address that today's rules refuse is
    // still kept as it is.
    if (redirectPage_ == stored) return keepStored();
    const std::optional<QString> address = CustomDomainNames::redirectAddress(redirectPage_);
    if (!address) {
        // The sheet stays open with the typed text and the completion does not run, so the address
        // can be corrected.
        setErrorTexts(
            AnyLocalizedError(localized(QStringLiteral("settings.custom-domains.redirect.invalid")), std::nullopt));
        return;
    }
    if (*address == stored) return keepStored();
    // Set before the task starts, so that a second press is refused at once.
    setLoading(true);
    // The task gets its own copies of the domain and the address, so text edited meanwhile does
    // not alter the running request.
    spawn(runSave(QPointer<CustomDomainRedirectViewModel>(this), customDomainService(dependencies_), *domain_, *address,
                  std::move(completion)),
          this, "custom-domain redirect");
}

void CustomDomainRedirectViewModel::save() {
    QPointer<CustomDomainRedirectViewModel> self(this);
    // The completion may run after the model is gone, hence the guarded pointer instead of this.
    saveRedirect([self] {
        if (self) emit self->saved();
    });
}

QCoro::Task<> CustomDomainRedirectViewModel::runSave(QPointer<CustomDomainRedirectViewModel> self,
                                                     std::shared_ptr<CustomDomainService> service, Domain domain,
                                                     QString address, std::function<void()> completion) {
    std::optional<Domain> updated;
    std::exception_ptr failure;
    try {
        if (!service) throw GenericError();
        updated = co_await service->updateDomain(std::move(domain), std::move(address));
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure leaves the typed text and the open sheet for another try, and the completion does
    // not run.
    if (failure) {
        if (!self) co_return;
        self->setErrorTexts(AnyLocalizedError::describing(failure));
        self->setLoading(false);
        co_return;
    }
    if (self) {
        // The optional holds a value here, because each failure has already returned above.
        self->domain_ = *updated;
        emit self->domainChanged();
        // What the service stored replaces what was typed.
        self->setRedirectPage(currentRedirect(*updated));
        self->setShowEditSheet(false);
    }
    // Runs even when the model is gone, since the service has stored the change by then. The
    // completion may itself destroy the model, so the pointer is tested once more. Loading ends
    // last, which means that a save started from within the completion is refused.
    if (completion) completion();
    if (self) self->setLoading(false);
}

// Reads no result itself: a changed domain reaches the model through the subscription made in
// followDomainList().
QCoro::Task<> CustomDomainRedirectViewModel::refreshDomain() {
    QPointer<CustomDomainRedirectViewModel> self(this);
    const std::shared_ptr<CustomDomainService> service = customDomainService(dependencies_);
    if (!service) co_return;
    try {
        co_await service->refreshDomains();
    } catch (...) {
        if (self) self->setErrorTexts(AnyLocalizedError::describing(std::current_exception()));
    }
}

}  // namespace tessa::ui
