/*
 * Runs the adding of a custom domain as a stack of steps: the typed names and the usage feed the
 * checks, createDomain() starts a coroutine, and its success pushes the DNS step, from which the
 * redirect step takes the same domain. navigationPath_ holds the steps after the domain entry, so
 * an empty list stands for the first page, and currentPage() guards the moves between steps. The
 * page models are made in push() with this object as parent. finish() reaches close() only through
 * the completion of the redirect's save.
 */
#include "TessalineUIKit/domains/custom_domain_setup_view_model.h"

#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/domains/custom_domain_names.h"
#include "TessalineUIKit/domains/custom_domains.h"

#include <QVariantMap>

namespace tessa::ui {

namespace {

CustomDomainSetupViewModel::Page pageOf(const CustomDomainSetupStep &step) {
    switch (step.kind) {
    case CustomDomainSetupStep::Kind::subdomain: return CustomDomainSetupViewModel::Page::Subdomain;
    case CustomDomainSetupStep::Kind::dnsSetup: return CustomDomainSetupViewModel::Page::DnsSetup;
    case CustomDomainSetupStep::Kind::redirect: return CustomDomainSetupViewModel::Page::Redirect;
    }
    return CustomDomainSetupViewModel::Page::DomainEntry;
}

// Takes the service by value, so the coroutine's frame keeps it alive across the wait without
// needing the view model.
QCoro::Task<> refreshQuietly(std::shared_ptr<CustomDomainService> service) {
    try {
        co_await service->refreshDomains();
    } catch (...) {
        // The flow closes regardless; the list shows what it has.
    }
}

}  // namespace

CustomDomainSetupViewModel::CustomDomainSetupViewModel(DependencyContainer &dependencies,
                                                       std::function<void()> closeAction, QObject *parent)
    : ErrorAlertModel(parent), dependencies_(dependencies), closeAction_(std::move(closeAction)) {}

void CustomDomainSetupViewModel::setDomain(const QString &text) {
    if (text == domain_) return;
    domain_ = text;
    emit domainChanged();
    emit canContinueChanged();
}

void CustomDomainSetupViewModel::setSubdomain(const QString &text) {
    if (text == subdomain_) return;
    subdomain_ = text;
    emit subdomainChanged();
    emit canContinueChanged();
}

void CustomDomainSetupViewModel::setLoading(bool loading) {
    if (loading == isLoading_) return;
    isLoading_ = loading;
    emit isLoadingChanged();
    // canContinueChanged also notifies showsDomainProgress, which depends on isLoading_.
    emit canContinueChanged();
}

QVariantList CustomDomainSetupViewModel::path() const {
    QVariantList out;
    for (const CustomDomainSetupStep &step : navigationPath_) out.append(int(pageOf(step)));
    return out;
}

CustomDomainSetupViewModel::Page CustomDomainSetupViewModel::currentPage() const {
    return navigationPath_.isEmpty() ? Page::DomainEntry : pageOf(navigationPath_.last());
}

bool CustomDomainSetupViewModel::allowsInteractiveDismissal() const {
    const Page page = currentPage();
    return page == Page::DomainEntry || page == Page::Subdomain;
}

bool CustomDomainSetupViewModel::canContinueDomain() const {
    return usage_ != Usage::None && CustomDomainNames::domainHost(domain_).has_value();
}

bool CustomDomainSetupViewModel::canContinueSubdomain() const {
    return CustomDomainNames::subdomainLabels(subdomain_).has_value() && fullName().has_value();
}

// While the text is not a valid host, the raw text follows the dot; a host of example.com gives
// ".example.com".
QString CustomDomainSetupViewModel::subdomainSuffix() const {
    return u'.' + CustomDomainNames::domainHost(domain_).value_or(domain_);
}

QString CustomDomainSetupViewModel::subdomainMessage() const {
    return localizedFormat(QStringLiteral("settings.custom-domains.subdomain.message"),
                           {CustomDomainNames::domainHost(domain_).value_or(domain_)});
}

// With usage Website, both parts must be valid and are joined. Unused and None both give the bare
// host; that a usage was chosen is checked in canContinueDomain().
std::optional<QString> CustomDomainSetupViewModel::fullName() const {
    const std::optional<QString> host = CustomDomainNames::domainHost(domain_);
    if (!host) return std::nullopt;
    // A subdomain typed before the user chose an unused domain is not used.
    if (usage_ != Usage::Website) return host;
    const std::optional<QString> labels = CustomDomainNames::subdomainLabels(subdomain_);
    if (!labels) return std::nullopt;
    return CustomDomainNames::fullName(*labels, *host);
}

void CustomDomainSetupViewModel::onAppear() { Analytics::track(QStringLiteral("open_custom_domain_setup")); }

void CustomDomainSetupViewModel::selectUsage(Usage usage) {
    if (usage == Usage::None) return;
    Analytics::track(
        QStringLiteral("custom_domain_usage_selected"),
        {{QStringLiteral("usage"), usage == Usage::Unused ? QStringLiteral("unused") : QStringLiteral("website")}});
    // Comes after the tracking, so pressing the option already chosen is recorded but emits no
    // change.
    if (usage == usage_) return;
    usage_ = usage;
    emit usageChanged();
    emit canContinueChanged();
}

void CustomDomainSetupViewModel::normalizeDomain() {
    if (const std::optional<QString> host = CustomDomainNames::domainHost(domain_)) setDomain(*host);
}

void CustomDomainSetupViewModel::continueFromDomain() {
    // Runs before the checks, so the field shows the normalised host even when the step is then
    // refused, for example because no usage is chosen.
    normalizeDomain();
    // The page check keeps a repeated press from pushing a second subdomain step. Past this line
    // the usage is Unused or Website, as canContinueDomain() rules out None.
    if (!canContinueDomain() || isLoading_ || currentPage() != Page::DomainEntry) return;
    if (usage_ == Usage::Unused)
        createDomain();
    else
        push({CustomDomainSetupStep::Kind::subdomain, std::nullopt});
}

void CustomDomainSetupViewModel::createDomain() {
    if (isLoading_) return;
    const std::optional<QString> name = fullName();
    if (!name) return;
    Analytics::track(QStringLiteral("create_custom_domain_attempt"));
    // Set before the task starts, so that a second press is refused at once.
    setLoading(true);
    // The coroutine is static and gets the service and the name by value, so nothing it uses while
    // waiting belongs to the model.
    spawn(runCreation(QPointer<CustomDomainSetupViewModel>(this), customDomainService(dependencies_), *name), this,
          "custom-domain creation");
}

QCoro::Task<> CustomDomainSetupViewModel::runCreation(QPointer<CustomDomainSetupViewModel> self,
                                                      std::shared_ptr<CustomDomainService> service, QString name) {
    std::optional<Domain> created;
    std::exception_ptr failure;
    try {
        // Thrown inside the try, so a container without the service ends in the same error path as
        // a failed request.
        if (!service) throw GenericError();
        created = co_await service->createDomain(std::move(name));
    } catch (...) {
        // Kept until after the handler, so that one check of `self` covers both success and
        // failure.
        failure = std::current_exception();
    }
    // The model may have been destroyed during the wait; the outcome is then dropped, with no
    // step, error text or event.
    if (!self) co_return;
    if (failure) {
        self->setErrorTexts(AnyLocalizedError::describing(failure));
        Analytics::track(QStringLiteral("create_custom_domain_error"));
    } else {
        self->push({CustomDomainSetupStep::Kind::dnsSetup, *created});
        Analytics::track(QStringLiteral("create_custom_domain_success"));
    }
    // Cleared after the push, so a createDomain() called from a navigationPathChanged handler is
    // still refused.
    self->setLoading(false);
}

void CustomDomainSetupViewModel::continueFromDns() {
    if (currentPage() != Page::DnsSetup) return;
    // The last step is the DNS step here, and it carries the created domain, so the redirect
    // applies to that same domain.
    push({CustomDomainSetupStep::Kind::redirect, navigationPath_.last().domain});
}

void CustomDomainSetupViewModel::finish() {
    if (currentPage() != Page::Redirect || !redirect_) return;
    // The completion can run before saveRedirect() returns, or after this model is gone, hence the
    // guarded pointer. It does not run after a failed save, so the flow then stays open on the
    // redirect step.
    QPointer<CustomDomainSetupViewModel> self(this);
    redirect_->saveRedirect([self] {
        if (self) self->close();
    });
}

void CustomDomainSetupViewModel::push(CustomDomainSetupStep step) {
    // The step's page model, made once per domain: going back to the DNS
    // records and on again keeps a typed redirect.
    if (step.kind == CustomDomainSetupStep::Kind::dnsSetup && (!dns_ || dns_->domain() != step.domain)) {
        // Deleted later rather than at once, since the page shown may still be bound to the old
        // model until control returns to the event loop.
        if (dns_) dns_->deleteLater();
        dns_ = new CustomDomainDNSViewModel(step.domain, dependencies_, this);
    }
    if (step.kind == CustomDomainSetupStep::Kind::redirect && (!redirect_ || redirect_->domain() != step.domain)) {
        if (redirect_) redirect_->deleteLater();
        redirect_ = new CustomDomainRedirectViewModel(step.domain, dependencies_, this);
    }
    // Appended after the page models are set, because dnsViewModel and redirectViewModel notify
    // through navigationPathChanged and must already return the new objects when it is emitted.
    navigationPath_.append(std::move(step));
    emit navigationPathChanged();
}

void CustomDomainSetupViewModel::goBack() {
    const Page page = currentPage();
    // Both accepted pages come from a pushed step, so the list cannot be empty at removeLast().
    if (page != Page::Subdomain && page != Page::Redirect) return;
    navigationPath_.removeLast();
    emit navigationPathChanged();
}

void CustomDomainSetupViewModel::close() {
    if (const std::shared_ptr<CustomDomainService> service = customDomainService(dependencies_))
        spawn(refreshQuietly(service), nullptr, "custom-domain refresh after set-up");
    // The close action may destroy this model, so closed() is emitted only if it still exists.
    QPointer<CustomDomainSetupViewModel> self(this);
    if (closeAction_) closeAction_();
    if (self) emit closed();
}

}  // namespace tessa::ui
