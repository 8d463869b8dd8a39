#pragma once

#include "TessalineKit/container/preview_container.h"

#include <memory>

namespace tessa {

namespace platform {
class Clipboard;
}

class AffiliateRepository;
class AuthRepository;
class DomainRepository;
class IntegrationRepository;
class LegacyMigrationRepository;
class LinkRepository;
class LinkValidator;
class PasteboardRepository;
class ServiceRepository;
class SignalSubject;

// The process's repositories, built once and handed to whoever needs them,
// each behind its interface. Members never change after construction.
class DependencyContainer {
public:
    // Stores each member unchanged and does nothing else.
    DependencyContainer(std::shared_ptr<AuthRepository> authRepository,
                        std::shared_ptr<ServiceRepository> servicesRepository,
                        std::shared_ptr<DomainRepository> domainRepository,
                        std::shared_ptr<LinkRepository> linkRepository,
                        std::shared_ptr<PasteboardRepository> pasteboard,
                        std::shared_ptr<LinkValidator> linkValidator,
                        std::shared_ptr<IntegrationRepository> integrationRepository,
                        std::shared_ptr<AffiliateRepository> affiliateRepository,
                        std::shared_ptr<LegacyMigrationRepository> migrationRepository,
                        std::shared_ptr<SignalSubject> appRefreshSubject);
    ~DependencyContainer();
    DependencyContainer(const DependencyContainer &) = delete;
    DependencyContainer &operator=(const DependencyContainer &) = delete;

    // The process-wide container, built on first access on the main thread
    // and kept until the process ends.
    static DependencyContainer &shared();

    // A new container of in-memory doubles with sample data for previews,
    // screenshots and screen tests; two calls share nothing. The pasteboard
    // is the real one over `clipboard` (the desktop clipboard when null);
    // `clipboard` and `options.clock` must outlive the container.
    // Implemented in preview_container.cpp.
    static std::unique_ptr<DependencyContainer> stub(platform::Clipboard *clipboard = nullptr,
                                                     StubOptions options = {});

    const std::shared_ptr<AuthRepository> &authRepository() const { return authRepository_; }
    const std::shared_ptr<ServiceRepository> &servicesRepository() const { return servicesRepository_; }
    const std::shared_ptr<DomainRepository> &domainRepository() const { return domainRepository_; }
    const std::shared_ptr<LinkRepository> &linkRepository() const { return linkRepository_; }
    const std::shared_ptr<PasteboardRepository> &pasteboard() const { return pasteboard_; }
    const std::shared_ptr<LinkValidator> &linkValidator() const { return linkValidator_; }
    const std::shared_ptr<IntegrationRepository> &integrationRepository() const { return integrationRepository_; }
    const std::shared_ptr<AffiliateRepository> &affiliateRepository() const { return affiliateRepository_; }
    const std::shared_ptr<LegacyMigrationRepository> &migrationRepository() const { return migrationRepository_; }
    // Sent when the application is about to become active and when the
    // pop-up opens; the link repository reloads on it.
    const std::shared_ptr<SignalSubject> &appRefreshSubject() const { return appRefreshSubject_; }

private:
    std::shared_ptr<AuthRepository> authRepository_;
    std::shared_ptr<ServiceRepository> servicesRepository_;
    std::shared_ptr<DomainRepository> domainRepository_;
    std::shared_ptr<LinkRepository> linkRepository_;
    std::shared_ptr<PasteboardRepository> pasteboard_;
    std::shared_ptr<LinkValidator> linkValidator_;
    std::shared_ptr<IntegrationRepository> integrationRepository_;
    std::shared_ptr<AffiliateRepository> affiliateRepository_;
    std::shared_ptr<LegacyMigrationRepository> migrationRepository_;
    std::shared_ptr<SignalSubject> appRefreshSubject_;
};

}  // namespace tessa
