#pragma once

#include "TessalineKit/account/affiliate_repository.h"
#include "TessalineKit/account/auth_repository.h"
#include "TessalineKit/account/domain_repository.h"
#include "TessalineKit/account/legacy_migration_repository.h"
#include "TessalineKit/async/published.h"
#include "TessalineKit/container/preview_container.h"
#include "TessalineKit/integrations/integration_repository.h"
#include "TessalineKit/services/custom_domain_service.h"
#include "TessalineKit/services/link_repository.h"
#include "TessalineKit/services/service_repository.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

// In-memory doubles of the repositories for screen previews, screenshots and
// screen tests: fixed sample data, no network, keychain or stored data. An
// operation a double does not simulate returns at once, succeeds and changes
// nothing. Each double takes the environment of its container (see
// DependencyContainer::stub()); one built alone gets an environment of its
// own. Main thread only.
namespace tessa {

// A double was destroyed while one of its operations waited; the operation
// changed nothing.
class StubOperationCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "The operation was cancelled."; }
};

// Signed out unless built with an account; never has credentials unless a
// caller sets them. Every sign-in flow signs in at once.
class AuthRepositoryStub : public AuthRepository {
    Q_OBJECT
public:
    // Stands in for a session token.
    static constexpr auto placeholderToken = "token";

    explicit AuthRepositoryStub(std::optional<Account> account = std::nullopt,
                                StubEnvironmentPtr environment = makeStubEnvironment(), QObject *parent = nullptr);

    std::optional<Account> account() const override { return account_.value(); }
    Publisher<std::optional<Account>> &accountPublisher() { return account_; }
    void setAccount(std::optional<Account> account);
    bool hasCredentials() const override { return hasCredentials_.value(); }
    Publisher<bool> &hasCredentialsPublisher() { return hasCredentials_; }
    void setHasCredentials(bool hasCredentials);

    QCoro::Task<QString> getToken() override;
    // Signs in as a placeholder person with this address.
    QCoro::Task<> signIn(QString email) override;
    QCoro::Task<> signUp(QString email, QString firstName, QString lastName) override;
    // Accepts any code: signs in with an empty address.
    QCoro::Task<bool> submitVerificationCode(QString code) override;
    QCoro::Task<bool> signIn(ThirdPartyAuthentication provider) override;
    // Keeps the account.
    QCoro::Task<> signOut() override;

private:
    Account placeholderAccount(const QString &email) const;

    StubEnvironmentPtr environment_;
    Published<std::optional<Account>> account_;
    Published<bool> hasCredentials_{false};
};

// The sample history and tags. Creating a link takes 2 seconds and puts it
// first in the newest section; updating takes 1 second and changes nothing.
class LinkRepositoryStub : public LinkRepository {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds createDelay{2000};
    static constexpr std::chrono::milliseconds updateDelay{1000};

    explicit LinkRepositoryStub(StubEnvironmentPtr environment = makeStubEnvironment(), QObject *parent = nullptr);

    ShortLinkList list() const override { return list_.value(); }
    Publisher<ShortLinkList> &listPublisher() override { return list_; }
    QList<Tag> tags() const override { return tags_.value(); }
    Publisher<QList<Tag>> &tagsPublisher() override { return tags_; }

    QCoro::Task<> reloadHistory() override;
    // Finds nothing, whatever the query.
    QCoro::Task<QList<ShortLink>> searchLink(QString query, QList<Tag> tags) override;
    // The new link's short address ends in "/abc" whatever slug was asked
    // for. Afterwards the list holds one section only: the newest, with the
    // new link first and then all former links.
    QCoro::Task<ShortLink> createLink(CreateLinkRequest request) override;
    // A new link on the link service's short host with the given destination
    // and tags; the list is not changed.
    QCoro::Task<ShortLink> updateLink(ShortLink link, QString destinationURL, QStringList tags) override;
    // Every content type, with a timeframe selection, for every link.
    AnalyticsSupport analyticsSupport(const ShortLink &link) const override;
    // sample::analytics() of the timeframe, every part filled.
    QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink link, TimeframeSelection timeframe,
                                                  QList<AnalyticsContentType> contentTypes) override;
    QCoro::Task<> deleteLink(ShortLink link) override;

private:
    StubEnvironmentPtr environment_;
    Published<ShortLinkList> list_;
    Published<QList<Tag>> tags_;
};

// One domain, the link service's sample domain, which is also the default.
class DomainRepositoryStub : public DomainRepository {
    Q_OBJECT
public:
    explicit DomainRepositoryStub(StubEnvironmentPtr environment = makeStubEnvironment(), QObject *parent = nullptr);

    QList<Domain> domains() const override { return domains_.value(); }
    Publisher<QList<Domain>> &domainsPublisher() override { return domains_; }
    void setDomains(QList<Domain> domains);
    std::optional<Domain> defaultDomain() const override { return defaultDomain_.value(); }
    void setDefaultDomain(Domain domain) override;
    Publisher<std::optional<Domain>> &defaultDomainPublisher() override { return defaultDomain_; }

    bool authenticatedRequired(const Domain &domain) const override;
    QCoro::Task<> refreshDomains() override;

private:
    Published<QList<Domain>> domains_;
    Published<std::optional<Domain>> defaultDomain_;
};

// Offers every integration of the product; holds the configurations added
// in memory and never has services. The integrations it hands out keep their
// secrets in memory and have no network: they must not outlive the double.
class IntegrationRepositoryStub : public IntegrationRepository {
    Q_OBJECT
public:
    explicit IntegrationRepositoryStub(QObject *parent = nullptr);
    ~IntegrationRepositoryStub() override;

    // New instances on every read.
    QList<IntegrationPtr> supportedIntegrations() const override;
    QList<IntegrationConfigurationPtr> configurations() const override { return configurations_.value(); }
    Publisher<QList<IntegrationConfigurationPtr>> &configurationsPublisher() override { return configurations_; }
    void setConfigurations(QList<IntegrationConfigurationPtr> configurations);
    QList<ShortenerServicePtr> services() const override { return services_.value(); }
    Publisher<QList<ShortenerServicePtr>> &servicesPublisher() override { return services_; }
    void setServices(QList<ShortenerServicePtr> services);

    // Appends, whatever the id; never fails.
    void addConfiguration(IntegrationConfigurationPtr configuration) override;
    void updateConfiguration(IntegrationConfigurationPtr configuration) override;
    void removeConfiguration(IntegrationConfigurationPtr configuration) override;

private:
    struct Backends;
    std::unique_ptr<Backends> backends_;
    Published<QList<IntegrationConfigurationPtr>> configurations_;
    Published<QList<ShortenerServicePtr>> services_;
};

// No affiliate accounts, and no merchant for any address.
class AffiliateRepositoryStub : public AffiliateRepository {
    Q_OBJECT
public:
    explicit AffiliateRepositoryStub(QObject *parent = nullptr);

    QList<AffiliateAccount> accounts() const override { return accounts_.value(); }
    Publisher<QList<AffiliateAccount>> &accountsPublisher() { return accounts_; }
    void setAccounts(QList<AffiliateAccount> accounts);

    void addAccount(const AffiliateAccount &account) override;
    void updateAccount(const AffiliateAccount &account) override;
    void removeAccount(const AffiliateAccount &account) override;
    std::optional<AffiliateMerchant> merchant(const QUrl &url) const override;
    std::optional<AffiliateAccount> account(AffiliateMerchant merchant) const override;

private:
    Published<QList<AffiliateAccount>> accounts_;
};

// Migrates nothing.
class MigrationRepositoryStub : public LegacyMigrationRepository {
    Q_OBJECT
public:
    explicit MigrationRepositoryStub(QObject *parent = nullptr);

    QList<ShortenerServicePtr> legacyStorageServices() const { return legacyStorageServices_.value(); }
    Publisher<QList<ShortenerServicePtr>> &legacyStorageServicesPublisher() { return legacyStorageServices_; }
    void setLegacyStorageServices(QList<ShortenerServicePtr> services);

    void runMigration() override;

private:
    Published<QList<ShortenerServicePtr>> legacyStorageServices_;
};

// No services; its custom-domain service is an in-memory one with the
// sample custom domains unless a caller replaces it.
class ServicesRepositoryStub : public ServiceRepository {
    Q_OBJECT
public:
    explicit ServicesRepositoryStub(StubEnvironmentPtr environment = makeStubEnvironment(), QObject *parent = nullptr);

    QList<ShortenerServicePtr> services() const override { return services_.value(); }
    Publisher<QList<ShortenerServicePtr>> &servicesPublisher() override { return services_; }
    void setServices(QList<ShortenerServicePtr> services);
    std::shared_ptr<CustomDomainService> customDomainsService() const override { return customDomainsService_; }
    void setCustomDomainsService(std::shared_ptr<CustomDomainService> service);

    void importStorageService(ShortenerServicePtr service) override;
    void removeStorageService(ShortenerServicePtr service) override;

private:
    Published<QList<ShortenerServicePtr>> services_;
    std::shared_ptr<CustomDomainService> customDomainsService_;
};

// Custom domains in memory, starting with the three sample ones. Creating a
// domain returns it without adding it; nothing else changes anything.
class CustomDomainServiceImplementation : public CustomDomainService {
public:
    explicit CustomDomainServiceImplementation(StubEnvironmentPtr environment = makeStubEnvironment());

    // A new domain on the sample DNS host on every call, with a fresh id and
    // the verification error "Example Error".
    static Domain customDomain(StubEnvironment &environment);

    QList<Domain> customDomains() const override { return customDomains_.value(); }
    Publisher<QList<Domain>> &customDomainsPublisher() override { return customDomains_; }
    void setCustomDomains(QList<Domain> domains) { customDomains_.set(std::move(domains)); }

    QCoro::Task<Domain> createDomain(QString name) override;
    // The domain unchanged; the redirect address is ignored.
    QCoro::Task<Domain> updateDomain(Domain domain, QString redirectURL) override;
    QCoro::Task<> deleteDomain(Domain domain) override;
    QCoro::Task<> refreshDomains() override;

private:
    StubEnvironmentPtr environment_;
    Published<QList<Domain>> customDomains_;
};

}  // namespace tessa
