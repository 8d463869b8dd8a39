#pragma once

// The backend client first: its hashing helpers must not see the core
// library's qHash overloads, which would hide Qt's.
#include "api/client/client.h"

#include "TessalineKit/account/auth_state.h"
#include "TessalineKit/async/published.h"
#include "TessalineKit/services/custom_domain_service.h"
#include "platform/clock/clock.h"

#include <QList>
#include <QObject>

#include <memory>

namespace tessa {

class IntegrationRepository;
class ShortenerService;
class TessalineService;

using ShortenerServicePtr = std::shared_ptr<ShortenerService>;

// The one list of shortener services the rest of the system works with: the
// link service first, then the services of the stored integration
// configurations, then the read-only storage services of carried-over
// histories.
//
// `services` is a published value: a subscriber gets the current list at
// once, then every assigned list, synchronously on the assigning thread.
// servicesChanged() follows each assignment. Service objects are replaced
// over time, so consumers follow the list instead of keeping a service.
class ServiceRepository : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QList<ShortenerServicePtr> services() const = 0;
    virtual Publisher<QList<ShortenerServicePtr>> &servicesPublisher() = 0;

    // The link service of the current list. It is replaced whenever the
    // integration services change: read this when the service is needed
    // rather than keeping an earlier one.
    virtual std::shared_ptr<CustomDomainService> customDomainsService() const = 0;

    // Appends a storage service at the end of the list (a service with the
    // same id may be listed twice).
    virtual void importStorageService(ShortenerServicePtr service) = 0;
    // Removes every storage service with the given service's id.
    virtual void removeStorageService(ShortenerServicePtr service) = 0;

Q_SIGNALS:
    void servicesChanged();
};

// Follows the integration repository: each change of its services is taken
// on a later turn of this object's (the main) event loop, with a new link
// service, so that the link service also starts again from its cache.
//
// Creation, import and removal run synchronously on the caller's thread,
// which must be the main thread. `authState`, `integrations` and `clock`
// must outlive the repository.
class ServiceRepositoryImplementation final : public ServiceRepository {
    Q_OBJECT
public:
    ServiceRepositoryImplementation(AuthState *authState, api::Client client, IntegrationRepository &integrations,
                                    Clock *clock = &Clock::system(), QObject *parent = nullptr);
    ~ServiceRepositoryImplementation() override;

    QList<ShortenerServicePtr> services() const override { return services_.value(); }
    Publisher<QList<ShortenerServicePtr>> &servicesPublisher() override { return services_; }
    std::shared_ptr<CustomDomainService> customDomainsService() const override;

    void importStorageService(ShortenerServicePtr service) override;
    void removeStorageService(ShortenerServicePtr service) override;

private:
    std::shared_ptr<TessalineService> makeLinkService() const;
    void updateIntegrationServices(const QList<ShortenerServicePtr> &integrationServices);
    void assign(QList<ShortenerServicePtr> services);

    Published<QList<ShortenerServicePtr>> services_;
    QList<ShortenerServicePtr> storageServices_;
    IntegrationRepository &integrations_;
    AuthState *authState_;
    api::Client client_;
    Clock *clock_;
    std::shared_ptr<TessalineService> linkService_;
};

}  // namespace tessa
