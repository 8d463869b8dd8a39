#include "TessalineKit/container/repository_stubs.h"

#include "TessalineKit/container/sample_data.h"
#include "TessalineKit/integrations/custom_service.h"
#include "TessalineKit/integrations/preset_services.h"
#include "TessalineKit/services/bitly/bitly_integration.h"
#include "TessalineKit/services/rebrandly/rebrandly_integration.h"
#include "TessalineKit/services/tinycc/tinycc_dot_com_integration.h"
#include "TessalineKit/services/tinycc/tinycc_integration.h"
#include "platform/cloud/memory_cloud_store.h"
#include "platform/http/http_client.h"
#include "platform/keychain/memory_keychain.h"

#include <QPointer>

namespace tessa {

// ---- AuthRepositoryStub

AuthRepositoryStub::AuthRepositoryStub(std::optional<Account> account, StubEnvironmentPtr environment, QObject *parent)
    : AuthRepository(parent), environment_(std::move(environment)), account_(std::move(account)) {}

void AuthRepositoryStub::setAccount(std::optional<Account> account) {
    account_.set(std::move(account));
    emit accountChanged(account_.value());
}

void AuthRepositoryStub::setHasCredentials(bool hasCredentials) {
    hasCredentials_.set(hasCredentials);
    emit hasCredentialsChanged(hasCredentials);
}

Account AuthRepositoryStub::placeholderAccount(const QString &email) const {
    return Account(environment_->freshId(), email, environment_->now(), QStringLiteral("John"), QStringLiteral("Doe"));
}

QCoro::Task<QString> AuthRepositoryStub::getToken() { co_return QString::fromLatin1(placeholderToken); }

QCoro::Task<> AuthRepositoryStub::signIn(QString email) {
    setAccount(placeholderAccount(email));
    co_return;
}

QCoro::Task<> AuthRepositoryStub::signUp(QString, QString, QString) { co_return; }

QCoro::Task<bool> AuthRepositoryStub::submitVerificationCode(QString) {
    setAccount(placeholderAccount(QString()));
    co_return true;
}

QCoro::Task<bool> AuthRepositoryStub::signIn(ThirdPartyAuthentication) {
    setAccount(placeholderAccount(QString()));
    co_return true;
}

QCoro::Task<> AuthRepositoryStub::signOut() { co_return; }

// ---- LinkRepositoryStub

LinkRepositoryStub::LinkRepositoryStub(StubEnvironmentPtr environment, QObject *parent)
    : LinkRepository(parent),
      environment_(std::move(environment)),
      list_(sample::history(*environment_)),
      tags_(sample::tags(*environment_)) {}

QCoro::Task<> LinkRepositoryStub::reloadHistory() { co_return; }

QCoro::Task<QList<ShortLink>> LinkRepositoryStub::searchLink(QString, QList<Tag>) { co_return QList<ShortLink>(); }

QCoro::Task<ShortLink> LinkRepositoryStub::createLink(CreateLinkRequest request) {
    QPointer<LinkRepositoryStub> self(this);
    // The environment outlives this double if it is destroyed while waiting.
    const StubEnvironmentPtr environment = environment_;
    const std::chrono::milliseconds delay = createDelay;
    co_await environment->clock().sleep(delay);
    if (!self) throw StubOperationCancelled();

    QList<Tag> tags;
    for (const QString &name : request.tags()) tags << Tag(environment->freshId(), name);
    const QDateTime now = environment->now();
    const ShortLink link(environment->freshId(), QUrl(QStringLiteral("https://%1/abc").arg(request.domain().name())),
                         QUrl(request.destinationURL()), request.domain(), request.slug(), now, tags, 0, std::nullopt);

    // One section, the newest (or a new one), holding the new link and then
    // every former link in order: folding the older days into it must not
    // drop their links from the preview.
    const QList<ShortLinkList::Section> sections = self->list_.value().sections();
    ShortLinkList::Section first = sections.isEmpty() ? ShortLinkList::Section(environment->freshId(), now, {})
                                                      : sections.first();
    QList<ShortLink> links{link};
    for (const ShortLinkList::Section &section : sections) links << section.links();
    first.setLinks(links);
    self->list_.set(ShortLinkList({first}));
    emit self->listChanged();
    co_return ShortLink(link);
}

QCoro::Task<ShortLink> LinkRepositoryStub::updateLink(ShortLink link, QString destinationURL, QStringList tagNames) {
    QPointer<LinkRepositoryStub> self(this);
    const StubEnvironmentPtr environment = environment_;
    const std::chrono::milliseconds delay = updateDelay;
    co_await environment->clock().sleep(delay);
    if (!self) throw StubOperationCancelled();

    QList<Tag> tags;
    for (const QString &name : std::as_const(tagNames)) tags << Tag(environment->freshId(), name);
    const QString host = QString::fromLatin1(sample::shortHost);
    co_return ShortLink(link.id(), QUrl(QStringLiteral("https://%1/abc").arg(host)), QUrl(destinationURL),
                        sample::linkServiceDomain(*environment, DomainFeatures(0)), QStringLiteral("abc"),
                        environment->now(), tags, 0, std::nullopt);
}

AnalyticsSupport LinkRepositoryStub::analyticsSupport(const ShortLink &) const {
    return AnalyticsSupport::timelineSelection({AnalyticsContentType::timeline, AnalyticsContentType::countries,
                                                AnalyticsContentType::devices, AnalyticsContentType::regions,
                                                AnalyticsContentType::referrers});
}

QCoro::Task<ShortLinkAnalytics> LinkRepositoryStub::loadAnalytics(ShortLink, TimeframeSelection timeframe,
                                                                  QList<AnalyticsContentType>) {
    co_return sample::analytics(timeframe, *environment_);
}

QCoro::Task<> LinkRepositoryStub::deleteLink(ShortLink) { co_return; }

// ---- DomainRepositoryStub

DomainRepositoryStub::DomainRepositoryStub(StubEnvironmentPtr environment, QObject *parent) : DomainRepository(parent) {
    const Domain domain = sample::linkServiceDomain(*environment);
    domains_.set({domain});
    defaultDomain_.set(domain);
}

void DomainRepositoryStub::setDomains(QList<Domain> domains) {
    domains_.set(std::move(domains));
    emit domainsChanged();
}

void DomainRepositoryStub::setDefaultDomain(Domain domain) {
    defaultDomain_.set(std::move(domain));
    emit defaultDomainChanged();
}

bool DomainRepositoryStub::authenticatedRequired(const Domain &) const { return false; }

QCoro::Task<> DomainRepositoryStub::refreshDomains() { co_return; }

// ---- IntegrationRepositoryStub

namespace {

// The integrations' services would reach the providers through it: a
// preview has no network.
class OfflineHttpClient final : public platform::HttpClient {
public:
    QCoro::Task<platform::HttpResponse> send(platform::HttpRequest) override {
        throw platform::HttpTransportError(platform::HttpTransportError::Kind::NotConnected,
                                           QStringLiteral("Previews have no network."));
        co_return platform::HttpResponse();
    }
};

}  // namespace

struct IntegrationRepositoryStub::Backends {
    platform::MemoryCloudStore store;
    platform::MemoryKeychain keychain;
    OfflineHttpClient http;
};

IntegrationRepositoryStub::IntegrationRepositoryStub(QObject *parent)
    : IntegrationRepository(parent), backends_(std::make_unique<Backends>()) {}

IntegrationRepositoryStub::~IntegrationRepositoryStub() = default;

QList<IntegrationPtr> IntegrationRepositoryStub::supportedIntegrations() const {
    platform::CloudStore &store = backends_->store;
    platform::Keychain &keychain = backends_->keychain;
    platform::HttpClient &http = backends_->http;
    return {std::make_shared<BitlyIntegration>(keychain, &http),
            std::make_shared<RebrandlyIntegration>(RebrandlyContext{http, keychain, {}}),
            std::make_shared<TinyccDotComIntegration>(keychain, http),
            std::make_shared<TinyccIntegration>(keychain, http),
            std::make_shared<WeiboIntegration>(store, http),
            std::make_shared<TinyURLIntegration>(store, http),
            std::make_shared<IsGdIntegration>(store, http),
            std::make_shared<VgdIntegration>(store, http),
            std::make_shared<CustomServiceIntegration>(store, http, keychain)};
}

void IntegrationRepositoryStub::setConfigurations(QList<IntegrationConfigurationPtr> configurations) {
    configurations_.set(std::move(configurations));
    emit configurationsChanged();
}

void IntegrationRepositoryStub::setServices(QList<ShortenerServicePtr> services) {
    services_.set(std::move(services));
    emit servicesChanged();
}

void IntegrationRepositoryStub::addConfiguration(IntegrationConfigurationPtr configuration) {
    QList<IntegrationConfigurationPtr> configurations = configurations_.value();
    configurations << std::move(configuration);
    setConfigurations(std::move(configurations));
}

void IntegrationRepositoryStub::updateConfiguration(IntegrationConfigurationPtr) {}

void IntegrationRepositoryStub::removeConfiguration(IntegrationConfigurationPtr) {}

// ---- AffiliateRepositoryStub

AffiliateRepositoryStub::AffiliateRepositoryStub(QObject *parent) : AffiliateRepository(parent) {}

void AffiliateRepositoryStub::setAccounts(QList<AffiliateAccount> accounts) {
    accounts_.set(std::move(accounts));
    emit accountsChanged(accounts_.value());
}

void AffiliateRepositoryStub::addAccount(const AffiliateAccount &) {}

void AffiliateRepositoryStub::updateAccount(const AffiliateAccount &) {}

void AffiliateRepositoryStub::removeAccount(const AffiliateAccount &) {}

std::optional<AffiliateMerchant> AffiliateRepositoryStub::merchant(const QUrl &) const { return std::nullopt; }

std::optional<AffiliateAccount> AffiliateRepositoryStub::account(AffiliateMerchant) const { return std::nullopt; }

// ---- MigrationRepositoryStub

MigrationRepositoryStub::MigrationRepositoryStub(QObject *parent) : LegacyMigrationRepository(parent) {}

void MigrationRepositoryStub::setLegacyStorageServices(QList<ShortenerServicePtr> services) {
    legacyStorageServices_.set(std::move(services));
}

void MigrationRepositoryStub::runMigration() {}

// ---- ServicesRepositoryStub

ServicesRepositoryStub::ServicesRepositoryStub(StubEnvironmentPtr environment, QObject *parent)
    : ServiceRepository(parent),
      customDomainsService_(std::make_shared<CustomDomainServiceImplementation>(std::move(environment))) {}

void ServicesRepositoryStub::setServices(QList<ShortenerServicePtr> services) {
    services_.set(std::move(services));
    emit servicesChanged();
}

void ServicesRepositoryStub::setCustomDomainsService(std::shared_ptr<CustomDomainService> service) {
    customDomainsService_ = std::move(service);
}

void ServicesRepositoryStub::importStorageService(ShortenerServicePtr) {}

void ServicesRepositoryStub::removeStorageService(ShortenerServicePtr) {}

// ---- CustomDomainServiceImplementation

CustomDomainServiceImplementation::CustomDomainServiceImplementation(StubEnvironmentPtr environment)
    : environment_(std::move(environment)), customDomains_(sample::customDomains(*environment_)) {}

Domain CustomDomainServiceImplementation::customDomain(StubEnvironment &environment) {
    const QString host = QString::fromLatin1(sample::dnsHost);
    return sample::customDomain(environment, host, host, {QStringLiteral("Example Error")});
}

QCoro::Task<Domain> CustomDomainServiceImplementation::createDomain(QString name) {
    co_return sample::customDomain(*environment_, name, name);
}

QCoro::Task<Domain> CustomDomainServiceImplementation::updateDomain(Domain domain, QString) {
    co_return Domain(domain);
}

QCoro::Task<> CustomDomainServiceImplementation::deleteDomain(Domain) { co_return; }

QCoro::Task<> CustomDomainServiceImplementation::refreshDomains() { co_return; }

}  // namespace tessa
