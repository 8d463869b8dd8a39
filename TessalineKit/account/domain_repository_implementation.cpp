// The link service's mapping first: it brings the backend's schemas, whose
// hashing helpers must not see the core library's qHash overloads.
#include "TessalineKit/services/tessaline_service_mapping.h"

#include "TessalineKit/account/domain_repository_implementation.h"

#include "TessalineKit/account/auth_state.h"
#include "TessalineKit/async/spawn.h"
#include "TessalineKit/async/when_all.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/services/shortener_service.h"

#include <QLatin1String>
#include <QMetaObject>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace tessa {

namespace {

UserDefaultStorage<QString> selectedDomainStorage() {
    return UserDefaultStorage<QString>(QStringLiteral("selected-domain.id"));
}

bool isLinkServiceID(const QString &id) { return id == QLatin1String(tessaline::serviceID); }

// A failed refresh leaves the service's domains as they were; nobody is told.
QCoro::Task<> refreshQuietly(ShortenerServicePtr service) {
    try {
        co_await service->refreshDomains();
    } catch (...) {
    }
}

}  // namespace

DomainRepositoryImplementation::DomainRepositoryImplementation(std::shared_ptr<ServiceRepository> serviceRepo,
                                                               AuthState *authState, QObject *parent)
    : DomainRepository(parent),
      serviceRepo_(std::move(serviceRepo)),
      authState_(authState),
      domains_(mergedDomains(serviceRepo_->services())),
      defaultDomain_(resolveDefaultDomain(serviceRepo_->services())) {
    // Delivers the current list at once, so this already follows every
    // service and starts the first refresh.
    serviceRepo_->servicesPublisher().subscribe(
        this, [this](const QList<ShortenerServicePtr> &services) { handleServicesUpdate(services); });
}

DomainRepositoryImplementation::~DomainRepositoryImplementation() = default;

void DomainRepositoryImplementation::setDefaultDomain(Domain domain) {
    const QString id = domain.id();
    assignDefaultDomain(std::move(domain));
    selectedDomainStorage().setValue(id);
}

bool DomainRepositoryImplementation::authenticatedRequired(const Domain &domain) const {
    return isLinkServiceID(domain.serviceID()) && !authState_->isAuthenticated();
}

QCoro::Task<> DomainRepositoryImplementation::refreshDomains() { return refreshAll(this); }

QCoro::Task<> DomainRepositoryImplementation::refreshAll(QPointer<DomainRepositoryImplementation> self) {
    if (!self) co_return;
    std::vector<QCoro::Task<>> children;
    for (const ShortenerServicePtr &service : self->serviceRepo_->services())
        children.push_back(refreshQuietly(service));
    co_await whenAll(std::move(children));
    if (!self) co_return;
    self->removeDomainsOfDepartedServices();
}

QList<Domain> DomainRepositoryImplementation::mergedDomains(const QList<ShortenerServicePtr> &services) {
    QList<Domain> linkServiceDomains;
    QList<Domain> otherDomains;
    for (const ShortenerServicePtr &service : services) {
        for (const Domain &domain : service->domains())
            (isLinkServiceID(domain.serviceID()) ? linkServiceDomains : otherDomains).append(domain);
    }
    // Domain's order is its shown name's, by scalars after NFC.
    const auto byShownName = [](const Domain &a, const Domain &b) { return a < b; };
    std::stable_sort(linkServiceDomains.begin(), linkServiceDomains.end(), byShownName);
    std::stable_sort(otherDomains.begin(), otherDomains.end(), byShownName);
    linkServiceDomains.append(otherDomains);
    return linkServiceDomains;
}

std::optional<Domain> DomainRepositoryImplementation::resolveDefaultDomain(const QList<ShortenerServicePtr> &services) {
    // Each service's domains in its own order, not the merged order.
    if (const std::optional<QString> storedID = selectedDomainStorage().value()) {
        for (const ShortenerServicePtr &service : services) {
            for (const Domain &domain : service->domains())
                if (domain.id() == *storedID) return domain;
        }
    }
    for (const ShortenerServicePtr &service : services) {
        if (!isLinkServiceID(service->id())) continue;
        const QList<Domain> domains = service->domains();
        if (!domains.isEmpty()) return domains.first();
    }
    // Without the link service's domains, any domain beats none.
    for (const ShortenerServicePtr &service : services) {
        const QList<Domain> domains = service->domains();
        if (!domains.isEmpty()) return domains.first();
    }
    return std::nullopt;
}

void DomainRepositoryImplementation::reloadDomains() {
    const QList<ShortenerServicePtr> services = serviceRepo_->services();
    assignDomains(mergedDomains(services));
    // Published on every rebuild, but never stored: only the user's choice
    // is, so a choice whose service has not published yet survives.
    assignDefaultDomain(resolveDefaultDomain(services));
}

void DomainRepositoryImplementation::handleServicesUpdate(const QList<ShortenerServicePtr> &services) {
    subscribeToServiceDomains(services);
    // The refresh makes the services publish, and those publications
    // rebuild the list; the new service list itself is not merged here.
    spawn(refreshDomains(), this, "domain refresh");
}

void DomainRepositoryImplementation::subscribeToServiceDomains(const QList<ShortenerServicePtr> &services) {
    // Destroying the previous context ends the previous subscriptions.
    serviceSubscriptions_ = std::make_unique<QObject>();
    for (const ShortenerServicePtr &service : services) {
        auto first = std::make_shared<bool>(true);
        service->domainsPublisher().subscribe(serviceSubscriptions_.get(), [this, first](const QList<Domain> &) {
            // The list at subscription is already known.
            if (std::exchange(*first, false)) return;
            // The rebuild reads every service again, so the value is not passed.
            QMetaObject::invokeMethod(
                this, [this] { reloadDomains(); }, Qt::QueuedConnection);
        });
    }
}

void DomainRepositoryImplementation::removeDomainsOfDepartedServices() {
    QSet<QString> ids;
    for (const ShortenerServicePtr &service : serviceRepo_->services()) ids.insert(service->id());
    QList<Domain> kept = domains_.value();
    const auto removed = kept.removeIf([&ids](const Domain &domain) { return !ids.contains(domain.serviceID()); });
    if (removed > 0) assignDomains(std::move(kept));
}

void DomainRepositoryImplementation::assignDomains(QList<Domain> domains) {
    domains_.set(std::move(domains));
    Q_EMIT domainsChanged();
}

void DomainRepositoryImplementation::assignDefaultDomain(std::optional<Domain> domain) {
    defaultDomain_.set(std::move(domain));
    Q_EMIT defaultDomainChanged();
}

}  // namespace tessa
