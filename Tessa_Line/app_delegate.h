#pragma once

#include "Tessa_Line/background_shortener.h"
#include "Tessa_Line/onboarding_state.h"
#include "Tessa_Line/window_layer.h"
#include "TessalineKit/model/short_link.h"
#include "TessalineKit/navigation/navigation.h"
#include "platform/clock/clock.h"
#include "platform/hotkeys/global_hotkeys.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <QWindow>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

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
class SystemTray;
}  // namespace tessa::platform

namespace tessa::app {

class MenuBarTooltipWindowController;

// What the delegate works with besides the container. Every member left
// empty takes the production one, noted beside it; what is given is not
// owned and must outlive the delegate.
struct AppEnvironment {
    platform::DefaultsSuite *standardDefaults = nullptr;     // FileDefaultsSuite::standard()
    platform::GlobalHotkeys *hotkeys = nullptr;              // the desktop's route, of the delegate's own
    Clock *clock = nullptr;                                  // Clock::system()
    const platform::LegacyDataSource *legacyData = nullptr;  // the legacy folder, read on first need
    platform::CloudStore *cloudStore = nullptr;              // FileCloudStore::shared()
    platform::LoginItem *loginItem = nullptr;                // LaunchAtLogin::loginItem()
    BackgroundShortener::Reachability networkReachability;   // BackgroundShortener::systemNetworkReachability()
    // An interface-preview host runs without tray icon and onboarding;
    // unset: "XCODE_RUNNING_FOR_PREVIEWS" is "1" in the environment.
    std::optional<bool> previewHost;
    WindowLayerFactory windowLayer;              // windowLayerLibrary()
    platform::SystemTray *systemTray = nullptr;  // the session's, of the delegate's own
    // Started by the login item: the desktop's tray may still be on its way.
    bool launchedAtLogin = false;
};

// The message a further start without arguments hands to the running app:
// bring yourself forward.
inline const QString reopenMessage = QStringLiteral("--reopen");

// The spine of the running application: the tray icon and its pop-up panel,
// the tooltip, the clipboard shortening and the start-up; takes what other
// starts of the app hand over (addresses of our scheme, reopening). Windows
// are asked for through navigation() and made by windows(), the window
// layer, which is loaded when first needed (and listens to the navigation
// from then on).
class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class StatusItemClick { left, right };

    // The application over `dependencies` (which must outlive it): builds
    // the tooltip and the clipboard shortening; start() does the rest.
    explicit AppDelegate(DependencyContainer &dependencies, AppEnvironment environment = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    // Starts the application. Without a tray host says so on stderr and on
    // screen, opens the history window as the way in, and keeps running: the
    // icon shows up once a tray does. Started at login, it first waits up to
    // trayWaitAtLogin for a tray, and the icon and the launch message come
    // when one does; started by the user, only until the desktop has said
    // whether it has one. An enabled login item written by an older version is
    // brought up to date.
    void start();

    static constexpr Clock::Duration trayWaitAtLogin{30000};

    // The tray icon: none before start() and none in a preview host.
    QSystemTrayIcon *statusItem() const { return statusItem_.get(); }
    MenuBarTooltipWindowController *menuBarTooltip() const { return menuBarTooltip_.get(); }
    BackgroundShortener *backgroundShortener() const { return backgroundShortener_.get(); }
    // The container's: how anything asks for a window or to quit.
    Navigation &navigation();
    // The window layer, loaded on the first call.
    WindowLayer &windows();
    bool hasWindowLayer() const { return windows_ != nullptr; }

    // A click on the tray icon: hides the tooltip at once, then shortens the
    // clipboard (a right click with "rightClickToShorten" on and the pop-up
    // closed) or opens or closes the pop-up (WindowLayer::togglePopUp).
    void performStatusBarAction(StatusItemClick click);
    bool isPopUpVisible() const { return windows_ && windows_->isPopUpVisible(); }

    // The hotkeys' actions as the desktop names them ("quick-short"): other
    // programs ask for them over the session bus, and the desktop entry
    // lists them, so that a desktop that keeps global keys to itself can
    // bind them.
    static QStringList actionNames();
    // Runs what the hotkey of the action `name` runs when pressed; false,
    // and nothing runs, for a name not in actionNames().
    bool activateAction(const QString &name);

    // The app was started again while running: shows the history when no
    // window is open, else brings the latest window forward; always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // The app is about to become active: the link history may reload.
    void applicationWillBecomeActive();

public slots:
    // A message from another start of the app, or an argument of this one:
    // reopenMessage, or an address of our scheme, which is routed, after
    // which the latest open window comes forward.
    void handleIncoming(const QString &message);

signals:
    // The user asked to quit; whoever runs the event loop ends it.
    void quitRequested();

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
    void refreshLoginItem();
    void waitForTray();
    void endTrayWait();
    void registerStoredHotkeys();
    void logHotkeyRoute();
    // What keeps a stored hotkey from working, in a bubble.
    void tellHotkeyProblems();
    void subscribe();
    void scheduleLaunchTooltip();
    void windowCompleted(WindowKind kind);
    void finishOnboarding(OnboardingState state);
    void showLaunchTooltip();
    void updateStatusItemToolTip();
    QRect statusItemAnchor() const;
    OnboardingSources onboardingSources();
    const platform::LegacyDataSource &legacyData();
    static QCoro::Task<> reloadHistory(std::shared_ptr<LinkRepository> links);

    DependencyContainer &dependencies_;
    AppEnvironment environment_;
    std::unique_ptr<platform::GlobalHotkeys> ownedHotkeys_;
    std::unique_ptr<platform::LegacyDataSource> ownedLegacyData_;
    std::unique_ptr<platform::SystemTray> ownedSystemTray_;
    std::unique_ptr<platform::HotkeyStore> hotkeyStore_;
    std::optional<platform::HotkeyRoute> loggedHotkeyRoute_;
    QString loggedGrantedKeys_;

    std::unique_ptr<WindowLayer> windows_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    std::unique_ptr<MenuBarTooltipWindowController> menuBarTooltip_;
    std::unique_ptr<BackgroundShortener> backgroundShortener_;
    std::optional<OnboardingState> pendingOnboarding_;
    // Waiting for a tray at login: until the deadline's call, and whether
    // the launch message has come due meanwhile.
    bool waitingForTray_ = false;
    std::optional<quint64> trayDeadline_;
    bool launchMessageDue_ = false;
};

// What may be logged of an incoming message: an address without its query
// and fragment (an OAuth callback carries codes and tokens there), its
// unprintable characters escaped.
QString loggableIncoming(const QString &message);

}  // namespace tessa::app
