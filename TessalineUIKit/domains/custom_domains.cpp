/*
 * Reads custom domains through the container: findCustomDomain() asks customDomainService() for
 * the service anew on each call and searches its list, while currentRedirect() looks only at the
 * domain it is given.
 */
#include "TessalineUIKit/domains/custom_domains.h"

#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/services/service_repository.h"

namespace tessa::ui {

std::shared_ptr<CustomDomainService> customDomainService(const DependencyContainer &dependencies) {
    const std::shared_ptr<ServiceRepository> &services = dependencies.servicesRepository();
    return services ? services->customDomainsService() : nullptr;
}

std::optional<Domain> findCustomDomain(const DependencyContainer &dependencies, const QString &id) {
    const std::shared_ptr<CustomDomainService> service = customDomainService(dependencies);
    if (!service) return std::nullopt;
    // The first match wins; an unknown id gives nullopt, just as a missing service does.
    for (const Domain &domain : service->customDomains())
        if (domain.id() == id) return domain;
    return std::nullopt;
}

QString currentRedirect(const Domain &domain) {
    const std::optional<CustomDomainMetadata> &metadata = domain.customMetadata();
    return metadata && metadata->redirectURL() ? *metadata->redirectURL() : QString();
}

}  // namespace tessa::ui
