#pragma once

#include "Tessa_Line/background_shortener.h"
#include "Tessa_Line/onboarding_state.h"
#include "TessalineKit/model/short_link.h"
#include "platform/clock/clock.h"

#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tessa {
class DependencyContainer;
class LinkRepository;
}  // namespace tessa

namespace tessa::platform {
class CloudStore;
class DefaultsSuite;
class GlobalHotkeys;
class HotkeyStore;
class LegacyDataSource;
class LoginItem;
}  // namespace tessa::platform

namespace tessa::app {

class MenuBarTooltipWindowController;
class PlaceholderWindow;

// The settings tabs, in the order the settings window shows them.
enum class PreferencesTab { general, customDomains, integrations, autoShort, hotkeys, affiliate, about };

// What the delegate works with besides the container. Every member left
// empty takes the production one, noted beside it; what is given is not
// owned and must outlive the delegate.
struct AppEnvironment {
    platform::DefaultsSuite *standardDefaults = nullptr;     // FileDefaultsSuite::standard()
    platform::GlobalHotkeys *hotkeys = nullptr;              // X11 hotkeys of the delegate's own
    Clock *clock = nullptr;                                  // Clock::system()
    const platform::LegacyDataSource *legacyData = nullptr;  // the legacy folder, read on first need
    platform::CloudStore *cloudStore = nullptr;              // FileCloudStore::shared()
    platform::LoginItem *loginItem = nullptr;                // LaunchAtLogin::loginItem()
    BackgroundShortener::Reachability networkReachability;   // BackgroundShortener::systemNetworkReachability()
    // An interface-preview host runs without tray icon and onboarding;
    // unset: "XCODE_RUNNING_FOR_PREVIEWS" is "1" in the environment.
    std::optional<bool> previewHost;
};

// The spine of the running application: owns the tray icon, the pop-up, the
// tooltip, the clipboard shortening and the windows, and takes what other
// starts of the app hand over (addresses of our scheme).
//
// Built without a container it is the bare tray app: the icon with a menu
// holding Quit. Built with one, start() runs the whole start-up.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class StatusItemClick { left, right };

    explicit AppDelegate(QObject *parent = nullptr);
    // The full application over `dependencies` (which must outlive it):
    // builds the tooltip and the clipboard shortening; start() does the rest.
    explicit AppDelegate(DependencyContainer &dependencies, AppEnvironment environment = {},
                         QObject *parent = nullptr);
    ~AppDelegate() override;

    // Starts the application. Without a tray host says so on stderr and keeps
    // running: the icon shows up once a tray does.
    void start();

    // The tray icon; with a container none before start() and none in a
    // preview host.
    QSystemTrayIcon *statusItem() const { return statusItem_.get(); }
    // Without a container the tray icon's menu; with one the pop-up, none
    // before it is first needed.
    QMenu *statusMenu() const { return statusMenu_.get(); }
    MenuBarTooltipWindowController *menuBarTooltip() const { return menuBarTooltip_.get(); }
    BackgroundShortener *backgroundShortener() const { return backgroundShortener_.get(); }
    PlaceholderWindow *onboardingWindow() const { return onboardingWindow_.get(); }
    PlaceholderWindow *historyWindow() const { return historyWindow_.get(); }
    PlaceholderWindow *preferencesWindow() const { return preferencesWindow_.get(); }
    PlaceholderWindow *accountCredentialsWindow() const { return accountCredentialsWindow_.get(); }
    PlaceholderWindow *changelogWindow() const { return changelogWindow_.get(); }

    // With a container only. A click on the tray icon: hides the tooltip
    // at once, then shortens the clipboard (a right click with
    // "rightClickToShorten" on and the pop-up closed) or opens or closes
    // the pop-up.
    void performStatusBarAction(StatusItemClick click);
    void makePopUpIfNeeded();
    void togglePopUp();
    bool isPopUpVisible() const;

    void showSettings(PreferencesTab tab = PreferencesTab::general);
    void showHistory(const std::optional<ShortLink> &selecting = std::nullopt);
    void showAbout();

    // The app was started again while running: refreshes as on activation
    // and shows the history when no window is visible; always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // The app is about to become active: the link history may reload.
    void applicationWillBecomeActive();

public slots:
    // A message from another start of the app, or an argument of this one.
    void handleIncoming(const QString &message);

signals:
    // The user asked to quit; whoever runs the event loop ends it.
    void quitRequested();

    // What screens send to ask for windows.
    void openAnalytics(const tessa::ShortLink &link);
    void signUp();
    void showChangelogSubject();
    void openPreferencesSubject(tessa::app::PreferencesTab tab);

protected:
    // Start-up steps that reach process-wide services; overridden by tests.
    // The crash reporter and the usage analytics as adapters of the facades.
    virtual void registerAdapters();
    // The update checker.
    virtual void setUpUpdater();
    virtual void setUpStatusItem();
    virtual void presentOnboardingIfNeeded();

private:
    void setUpURLEvents();
    void registerStoredHotkeys();
    void subscribe();
    void scheduleLaunchTooltip();
    void finishOnboarding(OnboardingState state);
    void showLaunchTooltip();
    OnboardingSources onboardingSources();
    const platform::LegacyDataSource &legacyData();
    static QCoro::Task<> reloadHistory(std::shared_ptr<LinkRepository> links);

    DependencyContainer *dependencies_ = nullptr;
    AppEnvironment environment_;
    std::unique_ptr<platform::GlobalHotkeys> ownedHotkeys_;
    std::unique_ptr<platform::LegacyDataSource> ownedLegacyData_;
    std::unique_ptr<platform::HotkeyStore> hotkeyStore_;

    std::unique_ptr<QMenu> statusMenu_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    std::unique_ptr<MenuBarTooltipWindowController> menuBarTooltip_;
    std::unique_ptr<BackgroundShortener> backgroundShortener_;
    std::unique_ptr<PlaceholderWindow> onboardingWindow_;
    std::unique_ptr<PlaceholderWindow> historyWindow_;
    std::unique_ptr<PlaceholderWindow> preferencesWindow_;
    std::unique_ptr<PlaceholderWindow> accountCredentialsWindow_;
    std::unique_ptr<PlaceholderWindow> changelogWindow_;
};

// What may be logged of an incoming message: an address without its query
// and fragment (an OAuth callback carries codes and tokens there).
QString loggableIncoming(const QString &message);

}  // namespace tessa::app
