#pragma once

#include "TessalineKit/container/preview_container.h"

#include <QString>

#include <functional>
#include <memory>

namespace tessa {

namespace platform {
class CloudStore;
class Clipboard;
class DefaultsSuite;
class GlobalHotkeys;
class HotkeyStore;
class HttpClient;
class IdentityClient;
class Keychain;
class LegacyDataSource;
namespace openapi {
class ClientTransport;
}
}  // namespace platform

class Clock;

class AffiliateRepository;
class AuthRepository;
class AuthState;
class DomainRepository;
class IntegrationRepository;
class LegacyMigrationRepository;
class LinkRepository;
class LinkValidator;
class Navigation;
class PasteboardRepository;
class ServiceRepository;
class SignalSubject;
class UserRepository;

// What the application holds outside the repositories and its screens
// work on: the settings store, the hotkeys and their store, the shared
// launch-at-login switch (a LaunchAtLogin::Observable), the clipboard
// shortening's reload, the clock and the shared app-group suite. Everything
// referenced outlives the container.
struct AppStores {
    platform::DefaultsSuite *standardDefaults = nullptr;
    platform::GlobalHotkeys *hotkeys = nullptr;
    platform::HotkeyStore *hotkeyStore = nullptr;
    QObject *launchAtLogin = nullptr;
    std::function<void()> reloadShortenerSettings;
    Clock *clock = nullptr;
    // Null: the process's shared suite (sharedDefaults()), which the
    // production container sets.
    platform::DefaultsSuite *sharedDefaults = nullptr;
    // The synced store, whose state the panel tells; none tells nothing.
    platform::CloudStore *cloudStore = nullptr;
};

// The process's repositories, built once and handed to whoever needs them,
// each behind its interface, and the navigation through which anything
// asks for a window. Members never change after construction, except the
// application's stores, given once (setAppStores).
class DependencyContainer {
public:
    // Stores each member unchanged and does nothing else.
    DependencyContainer(std::shared_ptr<AuthRepository> authRepository,
                        std::shared_ptr<ServiceRepository> servicesRepository,
                        std::shared_ptr<DomainRepository> domainRepository,
                        std::shared_ptr<LinkRepository> linkRepository,
                        std::shared_ptr<PasteboardRepository> pasteboard, std::shared_ptr<LinkValidator> linkValidator,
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

    // What the production graph stands on. shared() uses the desktop's
    // stores, keychain, network and clipboard; tests put in-memory fakes and
    // fake servers here. Everything referenced must outlive the container.
    struct Platform {
        // Becomes the shared settings suite of the core library.
        platform::DefaultsSuite *sharedDefaults = nullptr;
        platform::CloudStore *cloudStore = nullptr;
        platform::HttpClient *http = nullptr;
        platform::Keychain *keychain = nullptr;
        platform::Clipboard *clipboard = nullptr;
        platform::LegacyDataSource *legacyData = nullptr;
        Clock *clock = nullptr;
        // Null: the production identity client over `keychain`.
        std::shared_ptr<platform::IdentityClient> identityClient;
        // Null: the backend client sends through `http`.
        std::shared_ptr<platform::openapi::ClientTransport> apiTransport;
        // Told the name of each object of the graph as it is built.
        std::function<void(const QString &)> onBuilt;

        // The desktop's settings files, cloud store, network, keychain and
        // clock, made once and kept until the process ends; no clipboard
        // and no legacy data (shared() adds those).
        static Platform desktop();
    };
    // Builds the production graph over `platform` in its fixed order.
    static std::unique_ptr<DependencyContainer> make(const Platform &platform);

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
    // The account portal's address for the account section; built by
    // make(), none in other containers.
    const std::shared_ptr<UserRepository> &userRepository() const { return userRepository_; }

    // How anything asks for a window; the window layer listens.
    Navigation &navigation() const { return *navigation_; }

    // The application gives its stores before its first window. What it
    // leaves out (and everything, in containers without an application)
    // is a stand-in in memory that nothing else reads; the clock is then
    // the system's. The stand-ins are made on first use.
    void setAppStores(AppStores stores);
    const AppStores &appStores();

private:
    // Not a member, but the members built by make() use it; declared first
    // so that it goes last.
    std::shared_ptr<AuthState> authState_;
    std::shared_ptr<AuthRepository> authRepository_;
    std::shared_ptr<UserRepository> userRepository_;
    std::shared_ptr<ServiceRepository> servicesRepository_;
    std::shared_ptr<DomainRepository> domainRepository_;
    std::shared_ptr<LinkRepository> linkRepository_;
    std::shared_ptr<PasteboardRepository> pasteboard_;
    std::shared_ptr<LinkValidator> linkValidator_;
    std::shared_ptr<IntegrationRepository> integrationRepository_;
    std::shared_ptr<AffiliateRepository> affiliateRepository_;
    std::shared_ptr<LegacyMigrationRepository> migrationRepository_;
    std::shared_ptr<SignalSubject> appRefreshSubject_;
    std::unique_ptr<Navigation> navigation_;
    AppStores appStores_;
    bool appStoresComplete_ = false;
    // Stand-ins for the stores the application left out.
    std::unique_ptr<platform::DefaultsSuite> ownDefaults_;
    std::unique_ptr<platform::GlobalHotkeys> ownHotkeys_;
    std::unique_ptr<platform::HotkeyStore> ownHotkeyStore_;
};

}  // namespace tessa
