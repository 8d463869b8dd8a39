#include "Tessa_Line/app_delegate.h"
#include "platform/text/printable.h"

#include "Tessa_Line/crash_reporting_adapter.h"
#include "Tessa_Line/direct_distribution_manager.h"
#include "Tessa_Line/launch_at_login.h"
#include "Tessa_Line/mac_migration_repository.h"
#include "Tessa_Line/menu_bar_tooltip.h"
#include "Tessa_Line/url_event_handler.h"
#include "Tessa_Line/usage_analytics_adapter.h"
#include "TessalineKit/account/legacy_migration_repository.h"
#include "TessalineKit/account/router.h"
#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/app_version.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/services/hotkey_words.h"
#include "TessalineKit/services/journal_notice.h"
#include "TessalineKit/services/link_repository.h"
#include "platform/autostart/login_item.h"
#include "platform/cloud/file_cloud_store.h"
#include "platform/defaults/file_defaults_suite.h"
#include "platform/hotkeys/desktop_global_hotkeys.h"
#include "platform/hotkeys/hotkey_store.h"
#include "platform/legacy/legacy_data.h"
#include "platform/telemetry/telemetry_configuration.h"
#include "platform/tray/desktop_system_tray.h"
#include "platform/url_events/scheme_registration.h"
#include "platform/windowing/anchored_placement.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QIcon>
#include <QLoggingCategory>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <vector>

namespace tessa::app {

Q_LOGGING_CATEGORY(lcApp, "tessaline.app")

namespace {

constexpr Clock::Duration launchTooltipDelay{500};
constexpr double launchTooltipDuration = 3;
constexpr Clock::Duration hotkeyProblemDelay{4000};
constexpr double hotkeyProblemDuration = 8;
// Long enough to read a file path.
constexpr double storageErrorDuration = 10;
constexpr double routeLostDuration = 10;
// Long enough to read what to do without a tray.
constexpr double noTrayMessageDuration = 10;

QString launchTooltipText() { return localized(QStringLiteral("app-launch-menubar-notification")); }

// What a hotkey does, titled as in the hotkeys pane; the desktop's own
// settings and the desktop entry's actions list it so.
QString hotkeyTitle(const QString &hotkey) {
    return localized(QStringLiteral("settings.hotkeys.") + platform::hotkeyActionName(hotkey));
}
QHash<QString, QString> hotkeyDescriptions() {
    QHash<QString, QString> titles;
    for (const QString &hotkey : platform::HotkeyStore::names()) titles.insert(hotkey, hotkeyTitle(hotkey));
    return titles;
}

QString runningRelease() {
    const AppVersion version = AppVersion::current();
    return QStringLiteral("%1 (%2)").arg(version.releaseVersion, version.bundleVersion);
}

}  // namespace

AppDelegate::AppDelegate(DependencyContainer &dependencies, AppEnvironment environment, QObject *parent)
    : QObject(parent), dependencies_(dependencies), environment_(std::move(environment)) {
    AppEnvironment &env = environment_;
    if (!env.standardDefaults) env.standardDefaults = &platform::FileDefaultsSuite::standard();
    if (!env.hotkeys) {
        ownedHotkeys_ = std::make_unique<platform::DesktopGlobalHotkeys>(
            QDBusConnection::sessionBus(),
            platform::DesktopGlobalHotkeys::Identity{QLatin1String(URLEventHandler::applicationId),
                                                     QStringLiteral("Tessa Line"), hotkeyDescriptions()});
        env.hotkeys = ownedHotkeys_.get();
    }
    if (env.hotkeys->applicationId().isEmpty())
        env.hotkeys->setApplicationId(QLatin1String(URLEventHandler::applicationId));
    if (!env.clock) env.clock = &Clock::system();
    if (!env.cloudStore) env.cloudStore = &platform::FileCloudStore::shared();
    if (!env.loginItem) env.loginItem = &LaunchAtLogin::loginItem();
    if (!env.networkReachability) env.networkReachability = BackgroundShortener::systemNetworkReachability();
    if (!env.previewHost) env.previewHost = qEnvironmentVariable("XCODE_RUNNING_FOR_PREVIEWS") == QLatin1String("1");
    if (!env.windowLayer) env.windowLayer = windowLayerLibrary();
    if (!env.systemTray) {
        ownedSystemTray_ = std::make_unique<platform::DesktopSystemTray>(QDBusConnection::sessionBus());
        env.systemTray = ownedSystemTray_.get();
    }
    hotkeyStore_ = std::make_unique<platform::HotkeyStore>(*env.standardDefaults);

    menuBarTooltip_ = std::make_unique<MenuBarTooltipWindowController>(*env.clock);
    // The first use of the container: with the shared one, the whole object
    // graph is built here.
    backgroundShortener_ = std::make_unique<BackgroundShortener>(dependencies, *env.hotkeys, *env.standardDefaults,
                                                                 *env.clock, env.networkReachability);
}

AppDelegate::~AppDelegate() = default;

Navigation &AppDelegate::navigation() { return dependencies_.navigation(); }

WindowLayer &AppDelegate::windows() {
    if (!windows_) {
        // What the settings screens change.
        dependencies_.setAppStores({environment_.standardDefaults, environment_.hotkeys, hotkeyStore_.get(),
                                    &LaunchAtLogin::Observable::shared(),
                                    [this] { backgroundShortener_->reloadSettings(); }, environment_.clock, nullptr,
                                    environment_.cloudStore});
        windows_ = environment_.windowLayer({dependencies_, [this](WindowKind kind) { windowCompleted(kind); }});
    }
    return *windows_;
}

void AppDelegate::start() {
    registerAdapters();
    setUpURLEvents();
    AppVersion::saveFirstLaunchedVersionIfNeeded(*environment_.standardDefaults, AppVersion::bundled());
    setUpUpdater();
    if (!*environment_.previewHost) {
        // At every start: a step that could not finish (offline, say) is
        // tried again until it is done; done steps only log.
        if (const auto &repository = dependencies_.migrationRepository()) repository->runMigration();
        refreshLoginItem();
        const platform::SystemTray &tray = *environment_.systemTray;
        if (!tray.isAvailable() && (environment_.launchedAtLogin || tray.isDeciding()))
            waitForTray();
        else
            setUpStatusItem();
        environment_.hotkeys->onKeyDown(platform::openPopUpHotkey, this, [this] {
            Analytics::track(QStringLiteral("keyboard_shortcut_open_pop_up"));
            windows().togglePopUp(statusItemAnchor());
        });
        presentOnboardingIfNeeded();
        registerStoredHotkeys();
    }
    spawn(reloadHistory(dependencies_.linkRepository()), this, "initial history load");
    subscribe();
    scheduleLaunchTooltip();
}

void AppDelegate::registerAdapters() {
    using namespace platform::telemetry;
    CrashReportingAdapter::startClientIfNeeded(
        CrashReportClient::shared(),
        CrashReportingAdapter::startOptions(TelemetryConfiguration::read(*environment_.standardDefaults),
                                            runningRelease()));
    auto crashReporting = std::make_shared<CrashReportingAdapter>();
    o11y::registerAdapter(crashReporting);
    Analytics::registerAdapter(crashReporting);
    Analytics::registerAdapter(std::make_shared<UsageAnalyticsAdapter>());
}

void AppDelegate::setUpUpdater() {
    const AppVersion version = AppVersion::current();
    DirectDistributionManager::setUp(version.releaseVersion, version.bundleVersion);
}

void AppDelegate::setUpURLEvents() {
    URLEventHandler::global().addListener(&Router::global());
    // Browsers hand our scheme's addresses (OAuth callbacks) to whatever the
    // desktop has registered for it: over the session bus where it can.
    platform::SchemeRegistration registration;
    registration.desktopFileName = QLatin1String(URLEventHandler::desktopFileName);
    registration.appName = QStringLiteral("Tessa Line");
    registration.executable = QCoreApplication::applicationFilePath();
    registration.scheme = QLatin1String(URLEventHandler::scheme);
    registration.dbusActivatable = true;
    registration.formerDesktopFileNames = {QStringLiteral("tessaline.desktop")};
    for (const QString &hotkey : platform::HotkeyStore::names())
        registration.actions.append({platform::hotkeyActionName(hotkey), hotkeyTitle(hotkey)});
    const QString problem = platform::registerScheme(registration);
    if (!problem.isEmpty())
        qCWarning(lcApp).noquote() << "Cannot register the tessa-line: address scheme:" << platform::printable(problem);
}

void AppDelegate::setUpStatusItem() {
    statusItem_ = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/app/icons/tessaline.svg")));
    updateStatusItemToolTip();
    connect(backgroundShortener_.get(), &BackgroundShortener::isWatchingChanged, this,
            &AppDelegate::updateStatusItemToolTip);
    // No context menu: a right click arrives as Context and may shorten.
    connect(statusItem_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Every press counts: the second of two quick clicks (which arrives
        // as a double click) closes what the first opened.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            performStatusBarAction(StatusItemClick::left);
        else if (reason == QSystemTrayIcon::Context)
            performStatusBarAction(StatusItemClick::right);
    });
    if (!environment_.systemTray->isAvailable()) {
        std::fputs(
            "No system tray is available; Tessa Line keeps running, opens its Links window "
            "instead, and its icon appears when a tray does.\n",
            stderr);
    }
    statusItem_->show();
    menuBarTooltip_->setAnchor(statusItem_.get());
}

// The entry's command line tells a start at login from the user's; an entry
// an older version wrote may lack it. One the user switched off stays off.
void AppDelegate::refreshLoginItem() {
    platform::LoginItem &item = *environment_.loginItem;
    if (!item.isEnabled()) return;
    try {
        item.registerItem();
    } catch (const platform::LoginItemError &error) {
        qCWarning(lcApp).noquote() << "Cannot bring the autostart entry up to date:"
                                   << platform::printable(error.message());
    }
}

// At login the panel's tray can register after the autostarted apps: the
// icon is made once it has (Qt picks the tray kind when the icon is made),
// and only a wait without one decides there is none.
// A start by the user waits only for the desktop's answer.
void AppDelegate::waitForTray() {
    waitingForTray_ = true;
    const bool atLogin = environment_.launchedAtLogin;
    if (atLogin) {
        qCInfo(lcApp) << "Started at login without a tray: waiting for one";
        trayDeadline_ = environment_.clock->callAfter(trayWaitAtLogin, this, [this] {
            trayDeadline_.reset();
            endTrayWait();
        });
    }
    connect(environment_.systemTray, &platform::SystemTray::availabilityChanged, this, [this, atLogin] {
        const platform::SystemTray &tray = *environment_.systemTray;
        if (tray.isAvailable() || (!atLogin && !tray.isDeciding())) endTrayWait();
    });
}

void AppDelegate::endTrayWait() {
    if (!std::exchange(waitingForTray_, false)) return;
    if (trayDeadline_) environment_.clock->cancel(*std::exchange(trayDeadline_, std::nullopt));
    disconnect(environment_.systemTray, &platform::SystemTray::availabilityChanged, this, nullptr);
    setUpStatusItem();
    // After the icon has had a moment to take its place in the tray.
    if (std::exchange(launchMessageDue_, false))
        environment_.clock->callAfter(launchTooltipDelay, this, [this] { showLaunchTooltip(); });
}

// A look at the icon tells whether copies are being shortened, and, until
// it is mended, that no journal of new links can be written.
void AppDelegate::updateStatusItemToolTip() {
    if (!statusItem_) return;
    QString text = localized(backgroundShortener_->isWatching() ? QStringLiteral("status-item.tooltip.auto-short-on")
                                                                : QStringLiteral("status-item.tooltip.auto-short-off"));
    if (const QString notice = journalNotice(environment_.cloudStore); !notice.isEmpty())
        text += QLatin1Char('\n') + notice;
    statusItem_->setToolTip(text);
}

void AppDelegate::registerStoredHotkeys() {
    platform::GlobalHotkeys &hotkeys = *environment_.hotkeys;
    // The desktop's own settings may change a key; the stored one follows.
    hotkeyStore_->follow(hotkeys, this);
    // A refusal can come after the registration, where the desktop answers
    // later; each is logged, at the start and after.
    connect(&hotkeys, &platform::GlobalHotkeys::refused, this, [this](const QString &name) {
        if (const auto refusal = environment_.hotkeys->refusal(name))
            qCWarning(lcApp).noquote() << "The hotkey" << name << "is not available:" << refusal->message;
    });
    const auto registerAll = [this] {
        // Until the desktop's services have answered, having no route yet
        // says nothing of the desktop; a route that stays is said once.
        const bool tell = !environment_.hotkeys->isDeciding() && loggedHotkeyRoute_ != environment_.hotkeys->route();
        for (const auto &failure : hotkeyStore_->registerAll(*environment_.hotkeys)) {
            if (failure.kind == platform::HotkeyError::Kind::Unavailable && tell)
                qCWarning(lcApp).noquote() << "The hotkey" << failure.name << "is not available:" << failure.message;
        }
        if (tell) logHotkeyRoute();
    };
    registerAll();
    // The desktop's shortcut service answered, came or went: the stored
    // hotkeys go to the route it leaves, and the log says which, once per
    // change.
    connect(&hotkeys, &platform::GlobalHotkeys::routeChanged, this, registerAll);
    connect(&hotkeys, &platform::GlobalHotkeys::decided, this, registerAll);
    connect(&hotkeys, &platform::GlobalHotkeys::triggersChanged, this, [this] {
        if (!environment_.hotkeys->isDeciding()) logHotkeyRoute();
    });
    // Said once, after the launch message, as things are then (the desktop's
    // services have answered by then, as a rule): a hotkey that silently
    // does nothing looks like a broken app.
    environment_.clock->callAfter(hotkeyProblemDelay, this, [this] { tellHotkeyProblems(); });
}

void AppDelegate::tellHotkeyProblems() {
    platform::GlobalHotkeys &hotkeys = *environment_.hotkeys;
    // A service still starting (a portal at login) may yet take the hotkeys:
    // said once it has answered, as things are then.
    if (hotkeys.isDeciding()) {
        auto connections = std::make_shared<std::vector<QMetaObject::Connection>>();
        const auto answered = [this, connections] {
            if (environment_.hotkeys->isDeciding()) return;
            for (const QMetaObject::Connection &connection : *connections) disconnect(connection);
            tellHotkeyProblems();
        };
        connections->push_back(connect(&hotkeys, &platform::GlobalHotkeys::decided, this, answered));
        connections->push_back(connect(&hotkeys, &platform::GlobalHotkeys::routeChanged, this, answered));
        return;
    }
    QStringList problems;
    bool stored = false;
    for (const QString &name : platform::HotkeyStore::names()) {
        if (!hotkeyStore_->shortcut(name)) continue;
        stored = true;
        if (const auto refusal = hotkeys.refusal(name)) problems << refusal->message;
    }
    if (stored && !hotkeys.isAvailable()) problems = QStringList{localized(QStringLiteral("hotkeys.unavailable"))};
    if (!problems.isEmpty()) menuBarTooltip_->showWarning(problems.join(QLatin1Char('\n')), hotkeyProblemDuration);
}

// The route once it is known, and where the desktop grants the keys itself
// (a portal), what it granted: its words wait for its answer, as it may
// grant no key at all.
void AppDelegate::logHotkeyRoute() {
    const platform::GlobalHotkeys &hotkeys = *environment_.hotkeys;
    const platform::HotkeyRoute route = hotkeys.route();
    const bool portal = route == platform::HotkeyRoute::portal;
    const QString granted = portal ? grantedKeysText(hotkeys) : QString();
    if (portal && granted.isEmpty()) return;
    QStringList lines;
    if (loggedHotkeyRoute_ != route) {
        loggedHotkeyRoute_ = route;
        lines << hotkeyRouteText(hotkeys);
    }
    if (granted != loggedGrantedKeys_) {
        loggedGrantedKeys_ = granted;
        if (!granted.isEmpty() && !lines.contains(granted)) lines << granted;
    }
    for (const QString &line : std::as_const(lines)) qCInfo(lcApp).noquote() << line;
}

QCoro::Task<> AppDelegate::reloadHistory(std::shared_ptr<LinkRepository> links) {
    try {
        co_await links->reloadHistory();
    } catch (...) {
        // The history shows what it has; a later refresh tries again.
    }
}

void AppDelegate::subscribe() {
    // Delivered from the main loop, never inside the shortener's own call.
    connect(
        backgroundShortener_.get(), &BackgroundShortener::notificationSubject, this,
        [this](const QString &text, std::optional<double> duration) { menuBarTooltip_->showTooltip(text, duration); },
        Qt::QueuedConnection);
    // A save that failed (it is retried) or a file moved aside is said where
    // the user looks, not only in the log.
    const auto tellStorageError = [this](const QString &message) {
        menuBarTooltip_->showWarning(localizedFormat(QStringLiteral("storage.error"), {platform::printable(message)}),
                                     storageErrorDuration);
    };
    connect(environment_.cloudStore, &platform::CloudStore::storageError, this, tellStorageError, Qt::QueuedConnection);
    // Said once as it starts, and kept on the icon (and in the panel) until mended.
    connect(
        environment_.cloudStore, &platform::CloudStore::writingDownChanged, this,
        [this] {
            updateStatusItemToolTip();
            if (const QString notice = journalNotice(environment_.cloudStore); !notice.isEmpty())
                menuBarTooltip_->showWarning(notice, storageErrorDuration);
        },
        Qt::QueuedConnection);
    connect(environment_.standardDefaults, &platform::DefaultsSuite::storageError, this, tellStorageError,
            Qt::QueuedConnection);
    // The shared suite holds the integrations and the selected domain.
    if (platform::DefaultsSuite *shared = &sharedDefaults(); shared != environment_.standardDefaults)
        connect(shared, &platform::DefaultsSuite::storageError, this, tellStorageError, Qt::QueuedConnection);
    // Copies that no longer reach the app would look like a broken
    // automatic shortening.
    connect(
        dependencies_.pasteboard().get(), &PasteboardRepository::routeLost, this,
        [this] { menuBarTooltip_->showWarning(localized(QStringLiteral("clipboard.route-lost")), routeLostDuration); },
        Qt::QueuedConnection);
    // Queued: a menu that asked closes before the application winds down.
    connect(&navigation(), &Navigation::quit, this, &AppDelegate::quitRequested, Qt::QueuedConnection);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // The pop-up taking the focus is no activation: opening it has
        // refreshed already.
        if (state == Qt::ApplicationActive && !isPopUpVisible()) applicationWillBecomeActive();
    });
}

void AppDelegate::scheduleLaunchTooltip() {
    environment_.clock->callAfter(launchTooltipDelay, this, [this] {
        // While an onboarding is pending, its completion shows the tooltip.
        if (userState(onboardingSources()) == OnboardingState::none) showLaunchTooltip();
    });
}

void AppDelegate::showLaunchTooltip() {
    // Said when the wait for a tray is over, as the tray then is.
    if (waitingForTray_) {
        launchMessageDue_ = true;
        return;
    }
    if (!*environment_.previewHost && !environment_.systemTray->isAvailable()) {
        // No icon to click: the history window is the way in (settings are
        // one click from it), and the message says so instead of pointing at
        // a tray.
        windows();
        emit navigation().showHistory(std::nullopt);
        const QString text = localized(QStringLiteral("app-launch-no-tray-notification"));
        // In the window it speaks of, above its content: a bubble beside it
        // would lie over it (or another of ours) on a small screen.
        if (QWindow *links = windows().window(WindowKind::history))
            links->setProperty("notice", text);
        else
            menuBarTooltip_->showTooltip(text, noTrayMessageDuration);
        return;
    }
    if (!isPopUpVisible()) menuBarTooltip_->showTooltip(launchTooltipText(), launchTooltipDuration);
}

void AppDelegate::performStatusBarAction(StatusItemClick click) {
    menuBarTooltip_->hideTooltip(false);
    const bool rightClickToShorten = environment_.standardDefaults->boolValue(QStringLiteral("rightClickToShorten"));
    if (click == StatusItemClick::right && rightClickToShorten && !isPopUpVisible()) {
        Analytics::track(QStringLiteral("right_click_to_shorten"));
        backgroundShortener_->quickShort();
        return;
    }
    windows().togglePopUp(statusItemAnchor());
}

QRect AppDelegate::statusItemAnchor() const {
    return platform::trayIconAnchor(statusItem_ ? statusItem_->geometry() : QRect(), QCursor::pos(),
                                    platform::desktopScreens());
}

void AppDelegate::presentOnboardingIfNeeded() {
    const OnboardingState state = userState(onboardingSources());
    if (state == OnboardingState::none) return;
    const bool legacy = state == OnboardingState::legacyUser;
    pendingOnboarding_ = state;
    // Asked for with true, it is the introduction for a legacy user.
    windows().show(WindowKind::onboarding, legacy);
    if (legacy) {
        // What the legacy introduction does each time it opens: carry the
        // previous generation's hotkeys and login item over (each once).
        MacMigrationRepository migration(legacyData(), *hotkeyStore_, *environment_.loginItem);
        migration.migrateHotkeys();
        migration.migrateLaunchAtLogin();
    }
}

void AppDelegate::windowCompleted(WindowKind kind) {
    if (kind == WindowKind::onboarding && pendingOnboarding_) finishOnboarding(*pendingOnboarding_);
}

void AppDelegate::finishOnboarding(OnboardingState state) {
    markComplete(state, *environment_.standardDefaults);
    pendingOnboarding_.reset();
    windows().dismiss(WindowKind::onboarding);
    showLaunchTooltip();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    // Starting the app again is how the user brings it forward here; the
    // window coming forward activates the app, which refreshes.
    // The window layer hears the navigation once loaded.
    WindowLayer &layer = windows();
    if (!hasVisibleWindows)
        emit navigation().showHistory(std::nullopt);
    else
        layer.raiseLatest();
    return true;
}

QStringList AppDelegate::actionNames() {
    QStringList names;
    for (const QString &hotkey : platform::HotkeyStore::names()) names << platform::hotkeyActionName(hotkey);
    return names;
}

bool AppDelegate::activateAction(const QString &name) {
    for (const QString &hotkey : platform::HotkeyStore::names()) {
        if (platform::hotkeyActionName(hotkey) != name) continue;
        // The same handlers as a press of the hotkey, bound or not.
        emit environment_.hotkeys->keyDown(hotkey);
        return true;
    }
    return false;
}

void AppDelegate::applicationWillBecomeActive() { dependencies_.appRefreshSubject()->send(); }

OnboardingSources AppDelegate::onboardingSources() {
    return {*environment_.standardDefaults, environment_.cloudStore, &legacyData()};
}

const platform::LegacyDataSource &AppDelegate::legacyData() {
    if (environment_.legacyData) return *environment_.legacyData;
    ownedLegacyData_ = std::make_unique<platform::FileLegacyDataSource>();
    environment_.legacyData = ownedLegacyData_.get();
    return *ownedLegacyData_;
}

void AppDelegate::handleIncoming(const QString &message) {
    if (message == reopenMessage) {
        applicationShouldHandleReopen(windows_ && windows_->hasVisibleWindows());
        return;
    }
    qCInfo(lcApp).noquote() << "Received" << loggableIncoming(message);
    if (!URLEventHandler::global().handleEvent(message)) {
        qCInfo(lcApp).noquote() << "Ignored: not an address of the" << URLEventHandler::scheme << "scheme";
        return;
    }
    // The browser that handed the address over has the focus: the window the
    // user was in (or one the address asked for) comes forward again.
    if (windows_) windows_->raiseLatest();
}

QString loggableIncoming(const QString &message) {
    const QUrl url(message, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return QStringLiteral("a message of %1 characters that is not an address").arg(message.size());
    // QUrl encodes the ASCII controls but shows the others as they are: a
    // right-to-left override in a path would turn the log line around.
    QString text = platform::printable(url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo));
    if (url.hasQuery() || url.hasFragment()) text += QStringLiteral(" (query and fragment left out)");
    return text;
}

}  // namespace tessa::app
