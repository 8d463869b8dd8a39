#pragma once

#include "TessalineKit/model/domain.h"
#include "TessalineKit/services/custom_domain_service.h"

#include <QString>

#include <memory>
#include <optional>

namespace tessa {
class DependencyContainer;
}

namespace tessa::ui {

// The container's custom-domain service as it is now (the link service is
// replaced over time, so it is read at each use); null in a container
// without services.
std::shared_ptr<CustomDomainService> customDomainService(const DependencyContainer &dependencies);

// The custom domain with this id in the service's current list.
std::optional<Domain> findCustomDomain(const DependencyContainer &dependencies, const QString &id);

// Where the bare domain sends its visitors; empty when it has no redirect.
QString currentRedirect(const Domain &domain);

}  // namespace tessa::ui
