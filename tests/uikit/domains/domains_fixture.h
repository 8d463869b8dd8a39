#pragma once

#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/container/repository_stubs.h"
#include "TessalineKit/model/account.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/services/custom_domain_service.h"
#include "support/recording_analytics.h"
#include "uikit/domains/domain_setup_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include <memory>
#include <optional>

namespace tessa::test {

// Lets queued deliveries and resumed tasks run.
inline void settleDomainEvents() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A custom domain of the link service; without `status`, one the service
// has told nothing about yet (no metadata).
inline Domain customDomain(const QString &id, const QString &name,
                           std::optional<CustomDomainMetadata::Status> status = CustomDomainMetadata::Status::pending,
                           QStringList verificationErrors = {}, std::optional<QString> displayName = std::nullopt) {
    std::optional<CustomDomainMetadata> metadata;
    if (status)
        metadata = CustomDomainMetadata(std::nullopt, *status,
                                        {DNSRecord(DNSRecord::Name(name, std::nullopt), "A", "192.0.2.1")},
                                        std::move(verificationErrors));
    return Domain(id, name, DomainFeatures::customSlug, "tessaline", std::move(metadata), std::move(displayName));
}

// One of the service's own domains, which its whole list also holds.
inline Domain sharedDomain() {
    return Domain("shared", "tessa.example", DomainFeatures::customSlug, "tessaline", std::nullopt, std::nullopt);
}

// The container of the domain screens: a signed-out account, the scripted
// custom-domain service publishing `domains`, and recorded usage events.
struct DomainsFixture {
    explicit DomainsFixture(QList<Domain> domains = {})
        : auth(std::make_shared<AuthRepositoryStub>()),
          services(std::make_shared<ServicesRepositoryStub>()),
          service(std::make_shared<domains::ScriptedDomainService>()),
          container(auth, services, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
          analytics(std::make_shared<RecordingAnalytics>()) {
        service->publish(std::move(domains));
        services->setCustomDomainsService(service);
        Analytics::resetForTesting();
        Analytics::registerAdapter(analytics);
    }
    ~DomainsFixture() { Analytics::resetForTesting(); }

    // Lets every waiting call of the service answer, and what follows run.
    void release() {
        service->release();
        settleDomainEvents();
    }
    void signIn() { auth->setAccount(Account("user", "a@b.example", QDateTime::currentDateTimeUtc(), "A", "B")); }

    std::shared_ptr<AuthRepositoryStub> auth;
    std::shared_ptr<ServicesRepositoryStub> services;
    std::shared_ptr<domains::ScriptedDomainService> service;
    DependencyContainer container;
    std::shared_ptr<RecordingAnalytics> analytics;
};

}  // namespace tessa::test
