#include "TessalineKit/container/dependency_container.h"

#include "TessalineKit/account/affiliate_repository.h"
#include "TessalineKit/account/auth_repository_implementation.h"
#include "TessalineKit/account/auth_state.h"
#include "TessalineKit/account/domain_repository_implementation.h"
#include "TessalineKit/account/legacy_migration_repository_implementation.h"
#include "TessalineKit/account/user_repository.h"
#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/container/network_client_factory.h"
#include "TessalineKit/integrations/integration_repository.h"
#include "TessalineKit/model/link_validator.h"
#include "TessalineKit/model/pasteboard_provider.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/navigation/navigation.h"
#include "TessalineKit/services/link_repository_implementation.h"
#include "TessalineKit/services/service_repository.h"
#include "platform/clipboard/qt_clipboard.h"
#include "platform/clipboard/wayland_clipboard.h"
#include "platform/clock/clock.h"
#include "platform/cloud/file_cloud_store.h"
#include "platform/defaults/file_defaults_suite.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/hotkeys/hotkey_store.h"
#include "platform/hotkeys/memory_global_hotkeys.h"
#include "platform/http/http_client.h"
#include "platform/keychain/qt_keychain.h"
#include "platform/legacy/legacy_data.h"
#include "platform/openapi/http_client_transport.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

namespace tessa {

DependencyContainer::DependencyContainer(
    std::shared_ptr<AuthRepository> authRepository, std::shared_ptr<ServiceRepository> servicesRepository,
    std::shared_ptr<DomainRepository> domainRepository, std::shared_ptr<LinkRepository> linkRepository,
    std::shared_ptr<PasteboardRepository> pasteboard, std::shared_ptr<LinkValidator> linkValidator,
    std::shared_ptr<IntegrationRepository> integrationRepository,
    std::shared_ptr<AffiliateRepository> affiliateRepository,
    std::shared_ptr<LegacyMigrationRepository> migrationRepository, std::shared_ptr<SignalSubject> appRefreshSubject)
    : authRepository_(std::move(authRepository)),
      servicesRepository_(std::move(servicesRepository)),
      domainRepository_(std::move(domainRepository)),
      linkRepository_(std::move(linkRepository)),
      pasteboard_(std::move(pasteboard)),
      linkValidator_(std::move(linkValidator)),
      integrationRepository_(std::move(integrationRepository)),
      affiliateRepository_(std::move(affiliateRepository)),
      migrationRepository_(std::move(migrationRepository)),
      appRefreshSubject_(std::move(appRefreshSubject)),
      navigation_(std::make_unique<Navigation>()) {}

void DependencyContainer::setAppStores(AppStores stores) {
    appStores_ = std::move(stores);
    appStoresComplete_ = false;
}

const AppStores &DependencyContainer::appStores() {
    if (appStoresComplete_) return appStores_;
    AppStores &stores = appStores_;
    if (!stores.standardDefaults) {
        if (!ownDefaults_) ownDefaults_ = std::make_unique<platform::MemoryDefaultsSuite>();
        stores.standardDefaults = ownDefaults_.get();
    }
    if (!stores.hotkeys) {
        if (!ownHotkeys_) ownHotkeys_ = std::make_unique<platform::MemoryGlobalHotkeys>();
        stores.hotkeys = ownHotkeys_.get();
    }
    if (!stores.hotkeyStore) {
        ownHotkeyStore_ = std::make_unique<platform::HotkeyStore>(*stores.standardDefaults);
        stores.hotkeyStore = ownHotkeyStore_.get();
    }
    if (!stores.reloadShortenerSettings) stores.reloadShortenerSettings = [] {};
    if (!stores.clock) stores.clock = &Clock::system();
    appStoresComplete_ = true;
    return appStores_;
}

DependencyContainer::~DependencyContainer() {
    // Users before what they use: the migration and link repositories hold
    // the others, the service repository holds the integrations.
    migrationRepository_.reset();
    linkRepository_.reset();
    pasteboard_.reset();
    linkValidator_.reset();
    domainRepository_.reset();
    servicesRepository_.reset();
    integrationRepository_.reset();
    affiliateRepository_.reset();
    authRepository_.reset();
    appRefreshSubject_.reset();
}

std::unique_ptr<DependencyContainer> DependencyContainer::make(const Platform &platform) {
    Q_ASSERT(platform.cloudStore && platform.http && platform.keychain && platform.clipboard && platform.legacyData &&
             platform.clock);
    const auto built = [&platform](const char *name) {
        if (platform.onBuilt) platform.onBuilt(QString::fromLatin1(name));
    };
    if (platform.sharedDefaults) setSharedDefaults(platform.sharedDefaults);
    constexpr TessalineEnvironment environment = TessalineEnvironment::production;

    auto appRefreshSubject = std::make_shared<SignalSubject>();
    built("SignalSubject");

    auto identityClient = platform.identityClient ? platform.identityClient
                                                  : makeIdentityClient(environment, platform.keychain);
    auto authRepository = std::make_shared<AuthRepositoryImplementation>(environment, identityClient);
    built("AuthRepositoryImplementation");

    auto authState = std::make_shared<AuthState>(authRepository.get());
    built("AuthState");

    auto transport = platform.apiTransport ? platform.apiTransport
                                           : std::make_shared<platform::openapi::HttpClientTransport>(platform.http);
    const api::Client client = NetworkClientFactory::makeClient(environment, authRepository.get(), transport);
    built("Client");

    auto integrationRepository = std::make_shared<IntegrationRepositoryImplementation>(
        defaultSupportedIntegrations(*platform.cloudStore, *platform.http, *platform.keychain));
    built("IntegrationRepositoryImplementation");

    auto serviceRepository = std::make_shared<ServiceRepositoryImplementation>(authState.get(), client,
                                                                               *integrationRepository, platform.clock);
    built("ServiceRepositoryImplementation");

    auto domainRepository = std::make_shared<DomainRepositoryImplementation>(serviceRepository, authState.get());
    built("DomainRepositoryImplementation");

    auto linkValidator = std::make_shared<LinkValidator>(domainRepository);
    built("LinkValidator");

    auto affiliateRepository = std::make_shared<AffiliateRepositoryImplementation>(*platform.cloudStore);
    built("AffiliateRepositoryImplementation");

    auto linkRepository = std::make_shared<LinkRepositoryImplementation>(serviceRepository, affiliateRepository,
                                                                         appRefreshSubject, *platform.clock);
    built("LinkRepositoryImplementation");

    auto pasteboard = std::make_shared<PasteboardProvider>(linkValidator, platform.clipboard, *platform.clock);
    built("PasteboardProvider");

    auto migrationRepository = std::make_shared<LegacyMigrationRepositoryImplementation>(
        *integrationRepository, *affiliateRepository, *serviceRepository, *domainRepository, authState.get(), client,
        *platform.legacyData, *platform.keychain, *platform.cloudStore, platform.http, platform.clock);
    built("LegacyMigrationRepositoryImplementation");

    auto container = std::make_unique<DependencyContainer>(
        std::move(authRepository), std::move(serviceRepository), std::move(domainRepository), std::move(linkRepository),
        std::move(pasteboard), std::move(linkValidator), std::move(integrationRepository),
        std::move(affiliateRepository), std::move(migrationRepository), std::move(appRefreshSubject));
    container->authState_ = std::move(authState);
    container->userRepository_ = std::make_shared<UserRepositoryImplementation>(client);
    built("DependencyContainer");
    return container;
}

DependencyContainer::Platform DependencyContainer::Platform::desktop() {
    // Never destroyed: members and pending calls may use it while the
    // process ends.
    static platform::QtKeychain *const keychain = new platform::QtKeychain;
    Platform platform;
    platform.sharedDefaults = &platform::FileDefaultsSuite::sharedGroup();
    platform.cloudStore = &platform::FileCloudStore::shared();
    platform.http = &platform::NetworkHttpClient::shared();
    platform.keychain = keychain;
    platform.clock = &Clock::system();
    return platform;
}

DependencyContainer &DependencyContainer::shared() {
    // Never destroyed: members may still be in use from static destructors
    // and pending tasks while the process ends.
    static DependencyContainer *const container = [] {
        Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),
                   "DependencyContainer::shared", "first access off the main thread");
        Platform platform = Platform::desktop();
        // Leaked with the container, so nothing of it outlives what it uses.
        // In a Wayland session, Wayland programs' copies are reached through
        // the compositor's data-control where it offers it.
        std::unique_ptr<platform::QtClipboard> clipboard;
        if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) clipboard = platform::WaylandClipboard::create();
        platform.clipboard = clipboard ? clipboard.release() : new platform::QtClipboard;
        platform.legacyData = new platform::FileLegacyDataSource;
        return make(platform).release();
    }();
    return *container;
}

}  // namespace tessa
