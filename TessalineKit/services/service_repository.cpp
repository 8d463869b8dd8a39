#include "TessalineKit/services/service_repository.h"

#include "TessalineKit/integrations/integration_repository.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/shortener_service.h"
#include "TessalineKit/services/tessaline_service.h"

#include <QMetaObject>
#include <QStringList>
#include <QVariantMap>

namespace tessa {

ServiceRepositoryImplementation::ServiceRepositoryImplementation(AuthState *authState, api::Client client,
                                                                 IntegrationRepository &integrations, Clock *clock,
                                                                 QObject *parent)
    : ServiceRepository(parent),
      integrations_(integrations),
      authState_(authState),
      client_(std::move(client)),
      clock_(clock) {
    linkService_ = makeLinkService();
    QList<ShortenerServicePtr> initial{linkService_};
    initial.append(integrations_.services());
    services_.set(std::move(initial));

    // The first delivery is the list just used. Later ones are taken on the
    // next loop turn; with `this` as context, nothing arrives once it is gone.
    auto first = std::make_shared<bool>(true);
    integrations_.servicesPublisher().subscribe(this, [this, first](const QList<ShortenerServicePtr> &list) {
        if (*first) {
            *first = false;
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, list] { updateIntegrationServices(list); }, Qt::QueuedConnection);
    });
}

ServiceRepositoryImplementation::~ServiceRepositoryImplementation() = default;

std::shared_ptr<TessalineService> ServiceRepositoryImplementation::makeLinkService() const {
    return std::make_shared<TessalineService>(authState_, client_, clock_);
}

std::shared_ptr<CustomDomainService> ServiceRepositoryImplementation::customDomainsService() const {
    return linkService_;
}

void ServiceRepositoryImplementation::updateIntegrationServices(const QList<ShortenerServicePtr> &integrationServices) {
    QStringList ids;
    for (const auto &service : integrationServices) ids.append(service->id());
    o11y::logEvent(QStringLiteral("service-repo"), QStringLiteral("Updating Integration Services List"),
                   QVariantMap{{QStringLiteral("services"), ids}});

    linkService_ = makeLinkService();
    QList<ShortenerServicePtr> list{linkService_};
    list.append(integrationServices);
    list.append(storageServices_);
    assign(std::move(list));
}

void ServiceRepositoryImplementation::importStorageService(ShortenerServicePtr service) {
    storageServices_.append(service);
    QList<ShortenerServicePtr> list = services_.value();
    list.append(std::move(service));
    assign(std::move(list));
}

void ServiceRepositoryImplementation::removeStorageService(ShortenerServicePtr service) {
    const QString id = service->id();
    // The list always ends with the storage services; only that tail is
    // matched, so an id shared with the link service or an integration
    // service cannot drop one of those.
    QList<ShortenerServicePtr> list = services_.value();
    list.resize(list.size() - storageServices_.size());
    storageServices_.removeIf([&id](const ShortenerServicePtr &stored) { return stored->id() == id; });
    list.append(storageServices_);
    assign(std::move(list));
}

void ServiceRepositoryImplementation::assign(QList<ShortenerServicePtr> services) {
    services_.set(std::move(services));
    Q_EMIT servicesChanged();
}

}  // namespace tessa
