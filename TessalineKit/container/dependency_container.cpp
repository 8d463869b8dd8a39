#include "TessalineKit/container/dependency_container.h"

#include "TessalineKit/account/affiliate_repository.h"
#include "TessalineKit/account/auth_repository.h"
#include "TessalineKit/account/domain_repository.h"
#include "TessalineKit/account/legacy_migration_repository.h"
#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/integrations/integration_repository.h"
#include "TessalineKit/model/link_validator.h"
#include "TessalineKit/model/pasteboard_repository.h"
#include "TessalineKit/services/link_repository.h"
#include "TessalineKit/services/service_repository.h"

#include <QtGlobal>

namespace tessa {

DependencyContainer::DependencyContainer(std::shared_ptr<AuthRepository> authRepository,
                                         std::shared_ptr<ServiceRepository> servicesRepository,
                                         std::shared_ptr<DomainRepository> domainRepository,
                                         std::shared_ptr<LinkRepository> linkRepository,
                                         std::shared_ptr<PasteboardRepository> pasteboard,
                                         std::shared_ptr<LinkValidator> linkValidator,
                                         std::shared_ptr<IntegrationRepository> integrationRepository,
                                         std::shared_ptr<AffiliateRepository> affiliateRepository,
                                         std::shared_ptr<LegacyMigrationRepository> migrationRepository,
                                         std::shared_ptr<SignalSubject> appRefreshSubject)
    : authRepository_(std::move(authRepository)),
      servicesRepository_(std::move(servicesRepository)),
      domainRepository_(std::move(domainRepository)),
      linkRepository_(std::move(linkRepository)),
      pasteboard_(std::move(pasteboard)),
      linkValidator_(std::move(linkValidator)),
      integrationRepository_(std::move(integrationRepository)),
      affiliateRepository_(std::move(affiliateRepository)),
      migrationRepository_(std::move(migrationRepository)),
      appRefreshSubject_(std::move(appRefreshSubject)) {}

DependencyContainer::~DependencyContainer() = default;

DependencyContainer &DependencyContainer::shared() {
    // The production graph is wired in one place once every repository
    // exists; until then the process has none.
    qFatal("The production container is not available in this build");
}

}  // namespace tessa
