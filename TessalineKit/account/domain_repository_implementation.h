#pragma once

// The service repository first: it brings the backend client, whose hashing
// helpers must not see the core library's qHash overloads.
#include "TessalineKit/services/service_repository.h"

#include "TessalineKit/account/domain_repository.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace tessa {

class AuthState;

// The domain repository of the running application. It owns no domains: the
// list is rebuilt from the services' published domain lists whenever one of
// them publishes, on a later turn of the main loop.
//
// The default domain is the domain whose id is stored under
// "selected-domain.id" when a current service offers it, else the link
// service's first domain, else the first domain of any service, else absent.
// Only setDefaultDomain() (the user's choice) writes the stored id: a
// rebuild that runs before the chosen domain's service has published falls
// back for the moment and restores the choice once that service publishes.
//
// Lives on the main thread. `authState` must outlive the repository.
class DomainRepositoryImplementation final : public DomainRepository {
    Q_OBJECT
public:
    DomainRepositoryImplementation(std::shared_ptr<ServiceRepository> serviceRepo, AuthState *authState,
                                   QObject *parent = nullptr);
    ~DomainRepositoryImplementation() override;

    QList<Domain> domains() const override { return domains_.value(); }
    Publisher<QList<Domain>> &domainsPublisher() override { return domains_; }

    std::optional<Domain> defaultDomain() const override { return defaultDomain_.value(); }
    // Publishes the domain, then stores its id.
    void setDefaultDomain(Domain domain) override;
    Publisher<std::optional<Domain>> &defaultDomainPublisher() override { return defaultDomain_; }

    // True exactly for a link-service domain while nobody is signed in; reads
    // the sign-in state at the moment of the call.
    bool authenticatedRequired(const Domain &domain) const override;

    // Refreshes every service's domains at once; a service that fails keeps
    // its domains and the failure is dropped. Afterwards the domains of
    // services no longer listed are removed. Never throws.
    QCoro::Task<> refreshDomains() override;

    // The services' domains concatenated, split into the link service's
    // domains and the rest, each group stably sorted by shown name (Unicode
    // scalars after NFC, no locale), the link service's group first.
    // Nothing is removed, not even duplicates.
    static QList<Domain> mergedDomains(const QList<ShortenerServicePtr> &services);
    // The default domain for these services and the stored id; reads the
    // stored id and writes nothing.
    static std::optional<Domain> resolveDefaultDomain(const QList<ShortenerServicePtr> &services);

private:
    static QCoro::Task<> refreshAll(QPointer<DomainRepositoryImplementation> self);

    void reloadDomains();
    void handleServicesUpdate(const QList<ShortenerServicePtr> &services);
    void subscribeToServiceDomains(const QList<ShortenerServicePtr> &services);
    void removeDomainsOfDepartedServices();
    void assignDomains(QList<Domain> domains);
    void assignDefaultDomain(std::optional<Domain> domain);

    std::shared_ptr<ServiceRepository> serviceRepo_;
    AuthState *authState_;
    Published<QList<Domain>> domains_;
    Published<std::optional<Domain>> defaultDomain_;
    // Context of the subscriptions to the current services' domain lists;
    // replaced (ending them all) with each new service list.
    std::unique_ptr<QObject> serviceSubscriptions_;
};

}  // namespace tessa
