#pragma once

#include "TessalineKit/services/service_repository.h"
#include "TessalineKit/services/shortener_service.h"

namespace tessa::test {

// A service repository over a list the test sets.
class ListServiceRepository : public ServiceRepository {
public:
    explicit ListServiceRepository(QList<ShortenerServicePtr> services = {}) { services_.set(std::move(services)); }

    QList<ShortenerServicePtr> services() const override { return services_.value(); }
    Publisher<QList<ShortenerServicePtr>> &servicesPublisher() override { return services_; }
    std::shared_ptr<CustomDomainService> customDomainsService() const override { return nullptr; }
    void importStorageService(ShortenerServicePtr service) override {
        auto services = services_.value();
        services.append(std::move(service));
        setServices(std::move(services));
    }
    void removeStorageService(ShortenerServicePtr service) override {
        auto services = services_.value();
        services.removeIf([&](const ShortenerServicePtr &s) { return s->id() == service->id(); });
        setServices(std::move(services));
    }

    void setServices(QList<ShortenerServicePtr> services) {
        services_.set(std::move(services));
        emit servicesChanged();
    }

private:
    Published<QList<ShortenerServicePtr>> services_;
};

}  // namespace tessa::test
