#include "Tessa_Line/start_up.h"

#include "Tessa_Line/app_delegate.h"
#include "Tessa_Line/launch_at_login.h"
#include "Tessa_Line/quit_on_signals.h"
#include "Tessa_Line/url_event_handler.h"
#include "TessalineKit/account/router.h"
#include "TessalineKit/container/dependency_container.h"
#include "platform/hotkeys/desktop_global_hotkeys.h"
#include "platform/instance/single_instance.h"
#include "platform/url_events/application_bus_service.h"
#include "platform/url_opener/desktop_url_opener.h"
#include "platform/url_opener/xdg_default_browser.h"

#include <QApplication>

#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tessa::app {

using platform::SingleInstance;

std::optional<StartOutcome> claimOrForward(SingleInstance &channel, const QStringList &arguments, bool atLogin) {
    switch (channel.claim()) {
    case SingleInstance::Claim::Claimed: return std::nullopt;
    case SingleInstance::Claim::Failed:
        // Better one app too many than none: run without the channel.
        std::fprintf(stderr, "Tessa Line cannot tell whether it is already running: %s\n",
                     qPrintable(channel.errorString()));
        return std::nullopt;
    case SingleInstance::Claim::AlreadyRunning: break;
    }
    // A start at login finds the app running already: nothing to ask for.
    if (atLogin && arguments.isEmpty()) return StartOutcome{0, QString()};
    // Without addresses, starting the app again asks it to come forward.
    const QStringList messages = arguments.isEmpty() ? QStringList{reopenMessage} : arguments;
    if (!channel.send(messages))
        return StartOutcome{
            1, QStringLiteral("Tessa Line is already running but did not answer: %1").arg(channel.errorString())};
    return StartOutcome{0, QString()};
}

std::optional<QByteArray> sessionQtPlatform(const QProcessEnvironment &environment) {
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty()) return std::nullopt;
    if (!platform::isWaylandSession(environment) || environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return std::nullopt;
    return QByteArrayLiteral("xcb");
}

int run(int &argc, char **argv) {
#ifdef __GLIBC__
    // Fixed: glibc otherwise raises its threshold with every large buffer
    // freed, and a worker thread's heap then keeps up to twice that resident
    // after a large history is read (malloc_trim does not reach it).
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
    const std::optional<QByteArray> platform = sessionQtPlatform(QProcessEnvironment::systemEnvironment());
    if (platform) qputenv("QT_QPA_PLATFORM", *platform);
    QApplication application(argc, argv);
    // What the app starts (a browser, say) starts as the desktop starts it.
    if (platform) qunsetenv("QT_QPA_PLATFORM");
    QApplication::setOrganizationName(QStringLiteral("Tessa Line"));
    QApplication::setApplicationName(QStringLiteral("Tessa Line"));
    // A tray app: closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList arguments = QApplication::arguments().mid(1);
    // The login item's mark is no message for the app.
    const bool atLogin = LaunchAtLogin::wasLaunchedAtLogin(arguments);
    arguments.removeAll(QLatin1String(LaunchAtLogin::launchedAtLoginArgument));
    // Before anything else is built, so that a second start builds nothing.
    SingleInstance channel;
    if (const auto outcome = claimOrForward(channel, arguments, atLogin)) {
        if (!outcome->message.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(outcome->message));
        return outcome->exitCode;
    }

    // Said by the start that runs the app only. How the clipboard goes is
    // said once the compositor has told what it offers.
    if (platform)
        std::fprintf(stderr,
                     "Tessa Line runs through Xwayland (Qt platform %s) in this Wayland session, so that it places "
                     "its windows itself; set QT_QPA_PLATFORM to choose another platform.\n",
                     platform->constData());

    URLOpener::setPlatformOpener(std::make_shared<platform::DesktopUrlOpener>());
    // Looked up when a title first names it, never at start-up.
    URLOpener::setDefaultBrowser(std::make_shared<platform::XdgDefaultBrowser>());
    QuitOnSignals termination;
    QObject::connect(&termination, &QuitOnSignals::signalled, &application, &QApplication::quit);

    // The first access to the shared container builds the whole graph.
    AppEnvironment environment;
    environment.launchedAtLogin = atLogin;
    AppDelegate delegate(DependencyContainer::shared(), std::move(environment));
    QObject::connect(&delegate, &AppDelegate::quitRequested, &application, &QApplication::quit);
    QObject::connect(&channel, &SingleInstance::messageReceived, &delegate, &AppDelegate::handleIncoming);
    delegate.start();
    // Where the desktop entry is D-Bus activatable, the desktop hands
    // addresses (and the entry's actions) over the session bus rather than
    // on a command line.
    platform::ApplicationBusService bus(QLatin1String(URLEventHandler::applicationId));
    QObject::connect(&bus, &platform::ApplicationBusService::opened, &delegate, &AppDelegate::handleIncoming);
    QObject::connect(&bus, &platform::ApplicationBusService::activated, &delegate,
                     [&delegate] { delegate.handleIncoming(reopenMessage); });
    // The hotkeys' actions, for desktops where keys are bound in the
    // desktop's own settings.
    bus.setActions(AppDelegate::actionNames());
    QObject::connect(&bus, &platform::ApplicationBusService::actionActivated, &delegate,
                     [&delegate](const QString &name) { delegate.activateAction(name); });
    if (const QString problem = bus.registerOnSessionBus(); !problem.isEmpty())
        std::fprintf(stderr, "Tessa Line takes no addresses over the session bus: %s\n", qPrintable(problem));
    for (const QString &argument : arguments) delegate.handleIncoming(argument);

    const int exitCode = application.exec();
    // Its look-up process goes while the application still exists.
    URLOpener::setDefaultBrowser(nullptr);
    return exitCode;
}

}  // namespace tessa::app
