// The hotkeys against the desktop's real services on the throwaway desktop's
// session bus: KDE's kglobalaccel5 (as KWin runs it, it reports a key press
// as the component's globalShortcutPressed; invokeShortcut makes one), and a
// stand-in of the desktop portal's global shortcuts (also one that answers
// late, refuses, or a program that holds a service's name and never answers).
#include "TessalineKit/model/localization.h"
#include "TessalineUIKit/settings/hotkey_recorder_model.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/hotkeys/desktop_global_hotkeys.h"
#include "platform/hotkeys/hotkey_store.h"
#include "support/sync_wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <memory>

using namespace tessa;
using platform::DesktopGlobalHotkeys;
using platform::HotkeyRoute;
using platform::HotkeyStore;
using tessa::test::waitUntil;

namespace {

// The services know the hotkeys under this id: it is the component name at kglobalaccel, so
// ourAction() and getComponent have to use the same one.
const QString appId = QStringLiteral("example.tessaline.RoutesTest");
// An int because kglobalaccel takes a shortcut as one number, the modifiers combined with the key.
const int ctrlAlt = int(Qt::ControlModifier | Qt::AltModifier);

// A Wayland session, so that X11 grabs are never the route.
QProcessEnvironment waylandSession() {
    // Starts out empty instead of copying the system's, so the DISPLAY of the test's own desktop
    // does not get in and offer X11.
    QProcessEnvironment environment;
    environment.insert("WAYLAND_DISPLAY", "wayland-test");
    return environment;
}

// An X11 session: with no desktop service, X11 grabs are the route.
QProcessEnvironment x11Session() {
    QProcessEnvironment environment;
    // The real display of the test run, since grabbing keys needs an X server that answers.
    environment.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
    environment.insert("XDG_SESSION_TYPE", "x11");
    return environment;
}

// Far below the 4 s a late portal takes to answer, far above a start that
// waits for nothing.
constexpr qint64 atOnceMs = 1500;

DesktopGlobalHotkeys::Identity identity() {
    // The action names here are the ones the tests look for at the services, and the component's
    // title has to match the one in ourAction().
    return {appId,
            "Routes Test",
            {{platform::quickShortHotkey, "Shorten the clipboard"},
             {platform::openPopUpHotkey, "Open the pop-up"},
             {platform::toggleAutoShortHotkey, "Turn automatic shortening on or off"}}};
}

bool hasOwner(const QString &name) {
    // Asks the bus itself, not the service, so it gets an answer even where the holder of the name
    // answers no calls.
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

// A program of the desktop, started for one test and ended with it.
class Service {
public:
    Service(const QString &program, const QStringList &arguments, const QString &busName,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
        process_.setProgram(program);
        process_.setArguments(arguments);
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        // A running process may not have claimed its name yet, and a test that went on then would
        // find no service. started() is true once both have happened.
        started_ = process_.waitForStarted(10000) && waitUntil([&] { return hasOwner(busName); });
        busName_ = busName;
    }
    ~Service() { stop(); }
    bool started() const { return started_; }
    void stop() {
        // Makes a second call harmless: a test may stop the service itself, and the destructor
        // then calls this again.
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        // Asks politely first and kills after 5 s, so a program that ignores the request cannot
        // hold up the run.
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
        // The name has to be free before the next test or the next service can claim it.
        waitUntil([&] { return !hasOwner(busName_); });
    }

private:
    QProcess process_;
    QString busName_;
    bool started_ = false;
};

std::unique_ptr<Service> startKGlobalAccel() {
    // Extends the system's environment instead of starting empty, so the service finds the same
    // session bus as the test.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");  // it needs no compositor to keep and report shortcuts
    return std::make_unique<Service>("kglobalaccel5", QStringList(), "org.kde.kglobalaccel", environment);
}

std::unique_ptr<Service> startPortal(const QStringList &arguments = {}) {
    return std::make_unique<Service>(QStringLiteral(TESSALINE_STAND_IN_PORTAL), arguments,
                                     "org.freedesktop.portal.Desktop");
}

// A program that holds `busName` and never answers a call.
std::unique_ptr<Service> startSilentClaimant(const QString &busName) {
    return std::make_unique<Service>(QStringLiteral(TESSALINE_STAND_IN_PORTAL), QStringList{"--silent", busName},
                                     busName);
}

bool routeIs(const DesktopGlobalHotkeys &hotkeys, HotkeyRoute route,
             std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // The route changes as services come, go and answer, so it is polled while events run. Tests
    // with slow services pass a longer limit than the 10 s.
    return waitUntil([&] { return hotkeys.route() == route; }, timeout);
}

// The recorder shows keys in the platform's own spelling, so expected texts are made the same way
// instead of being written out.
QString native(const char *keys) { return QKeySequence(keys).toString(QKeySequence::NativeText); }

QDBusMessage callOn(const QDBusConnection &bus, const QString &service, const QString &path, const QString &interface,
                    const QString &method, const QVariantList &arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // Blocks for up to 5 s without running the event loop. A failure comes back as a message of
    // another type, which callers that depend on the call check.
    return bus.call(message, QDBus::Block, 5000);
}

// kglobalaccel's own view of an action: the keys it holds for it.
QList<int> keysAtService(const QStringList &actionId) {
    // Qt can read a list of ints from a reply only once the type is registered; doing it again has
    // no effect.
    qDBusRegisterMetaType<QList<int>>();
    const QDBusMessage reply = callOn(QDBusConnection::sessionBus(), "org.kde.kglobalaccel", "/kglobalaccel",
                                      "org.kde.KGlobalAccel", "shortcut", {actionId});
    // A failed call must not look like an action without keys. An empty list means that the
    // service holds none, and tests wait for just that, so an error gives -1, which is no key in
    // use.
    if (reply.type() != QDBusMessage::ReplyMessage) return {-1};
    return qdbus_cast<QList<int>>(reply.arguments().value(0));
}

// Another program's shortcut on Ctrl+Alt+T, from its own connection; its
// action.
QStringList otherProgramHoldsCtrlAltT() {
    // A named connection of its own makes the service see another client rather than the test's
    // session connection.
    const QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other-program");
    const QStringList otherAction{"other.program", "grab", "Other Program", "Grab"};
    qDBusRegisterMetaType<QList<int>>();
    // The action has to be registered before a key can be set for it.
    callOn(other, "org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel", "doRegister", {otherAction});
    callOn(other, "org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel", "setShortcut",
           {otherAction, QVariant::fromValue(QList<int>{ctrlAlt | Qt::Key_T}), 6u});
    // Returned so that a test can ask later whether this program still holds its key.
    return otherAction;
}

// The four parts are the component's id, the action's id and the titles of both. The action's
// title stays empty here, as the ids are what identify it.
QStringList ourAction(const char *action) { return {appId, QString::fromLatin1(action), "Routes Test", QString()}; }

QDBusMessage portalControl(const QString &method, const QVariantList &arguments = {}) {
    return callOn(QDBusConnection::sessionBus(), "org.freedesktop.portal.Desktop",
                  "/org/freedesktop/portal/desktop/control", "example.tessaline.StandInPortal", method, arguments);
}

// Hotkey names with the trigger bound for each, in the portal's spelling: quick-short with
// Ctrl+Alt+K reads CTRL+ALT+k.
QMap<QString, QString> boundAtPortal() {
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QDBusMessage reply = portalControl("Bound");
    return qdbus_cast<QMap<QString, QString>>(reply.arguments().value(0));
}

class HotkeyRoutes : public ::testing::Test {
protected:
    // Kept in memory, so no test reads or changes real settings. The store works on it and has to
    // stay declared after it.
    platform::MemoryDefaultsSuite defaults;
    HotkeyStore store{defaults};
};

TEST_F(HotkeyRoutes, KDERegistersTheRecordedKeysAndItsPressesReachTheActions) {
    auto kglobalaccel = startKGlobalAccel();
    ASSERT_TRUE(kglobalaccel->started());
    // Stored before the hotkeys object exists, as after an earlier run of the app; registerAll()
    // then brings all three to the service.
    store.setShortcut(platform::quickShortHotkey, QKeySequence("Ctrl+Alt+K"));
    store.setShortcut(platform::openPopUpHotkey, QKeySequence("Ctrl+Alt+O"));
    store.setShortcut(platform::toggleAutoShortHotkey, QKeySequence("Ctrl+Shift+F7"));

    DesktopGlobalHotkeys hotkeys(QDBusConnection::sessionBus(), identity(), waylandSession());
    ASSERT_TRUE(routeIs(hotkeys, HotkeyRoute::kglobalaccel));
    EXPECT_TRUE(store.registerAll(hotkeys).isEmpty());
    // The registration reaches the service while the event loop runs, so its view is polled
    // instead of read once.
    EXPECT_TRUE(waitUntil([] { return keysAtService(ourAction("quick-short")) == QList<int>{ctrlAlt | Qt::Key_K}; }));
    EXPECT_EQ(keysAtService(ourAction("open-pop-up")), QList<int>{ctrlAlt | Qt::Key_O});
    EXPECT_TRUE(waitUntil([] {
        return keysAtService(ourAction("toggle-auto-short")) ==
               QList<int>{int(Qt::ControlModifier | Qt::ShiftModifier) | Qt::Key_F7};
    }));

    // All three names append to one list, so the check below also shows that a press of one hotkey
    // does not set off another.
    QStringList pressed;
    QObject context;
    for (const QString &name : HotkeyStore::names())
        hotkeys.onKeyDown(name, &context, [&pressed, name] { pressed << name; });
    // As KWin does on a key press.
    const QDBusMessage path = callOn(QDBusConnection::sessionBus(), "org.kde.kglobalaccel", "/kglobalaccel",
                                     "org.kde.KGlobalAccel", "getComponent", {appId});
    ASSERT_EQ(path.type(), QDBusMessage::ReplyMessage) << path.errorMessage().toStdString();
    // The service gives each component an object of its own, and the shortcut is invoked on that
    // object rather than on the main one.
    const QString component = path.arguments().value(0).value<QDBusObjectPath>().path();
    callOn(QDBusConnection::sessionBus(), "org.kde.kglobalaccel", component, "org.kde.kglobalaccel.Component",
           "invokeShortcut", {QString("quick-short"), QString("default")});
    ASSERT_TRUE(waitUntil([&] { return !pressed.isEmpty(); }));
    EXPECT_EQ(pressed, QStringList{platform::quickShortHotkey});

    // Cleared: the service holds no key for it any more.
    store.record(hotkeys, platform::openPopUpHotkey, QKeySequence());
    // Empty means that the service answered and holds no key; a failed call would give -1 and keep
    // this waiting.
    EXPECT_TRUE(waitUntil([] { return keysAtService(ourAction("open-pop-up")).isEmpty(); }));
}

TEST_F(HotkeyRoutes, KDERefusesAKeyAnotherComponentHoldsAndTheRecorderSaysSoAndKeepsTheOldKey) {
    auto kglobalaccel = startKGlobalAccel();
    ASSERT_TRUE(kglobalaccel->started());
    // Set up before our hotkeys, so the service already has an owner for Ctrl+Alt+T when the
    // recorder asks for it.
    const QStringList otherAction = otherProgramHoldsCtrlAltT();

    DesktopGlobalHotkeys hotkeys(QDBusConnection::sessionBus(), identity(), waylandSession());
    ASSERT_TRUE(routeIs(hotkeys, HotkeyRoute::kglobalaccel));
    // An accepted key comes first, so there is an old one to fall back to when the next is
    // refused.
    store.record(hotkeys, platform::quickShortHotkey, QKeySequence("Ctrl+Alt+Q"));
    ui::HotkeysSettingsModel model(hotkeys, store);
    ui::HotkeyRecorderModel *recorder = model.recorder(platform::quickShortHotkey);
    EXPECT_EQ(model.routeText(), localized("hotkeys.route.kglobalaccel"));
    ASSERT_TRUE(waitUntil([&] { return recorder->shortcutText() == native("Ctrl+Alt+Q"); }));

    recorder->startRecording();
    // The recorder takes the key and the modifiers as a key event delivers them; this completes
    // Ctrl+Alt+T and starts the attempt.
    recorder->keyPressed(Qt::Key_T, int(Qt::ControlModifier | Qt::AltModifier));
    EXPECT_TRUE(waitUntil([&] {
        return recorder->errorMessage() == localizedFormat("settings.hotkeys.error.taken", {native("Ctrl+Alt+T")});
    })) << recorder->errorMessage().toStdString();
    // The refused key leaves no trace in three places: the text shown, the stored setting and the
    // service itself, checked in turn.
    EXPECT_EQ(recorder->shortcutText(), native("Ctrl+Alt+Q"));
    EXPECT_EQ(defaults.string(platform::quickShortHotkey), "Ctrl+Alt+Q");
    EXPECT_TRUE(waitUntil([] { return keysAtService(ourAction("quick-short")) == QList<int>{ctrlAlt | Qt::Key_Q}; }));
    EXPECT_EQ(keysAtService(otherAction), QList<int>{ctrlAlt | Qt::Key_T}) << "the other program keeps its key";
}

TEST_F(HotkeyRoutes, TheRouteFollowsTheServicesThatComeAndGo) {
    DesktopGlobalHotkeys hotkeys(QDBusConnection::sessionBus(), identity(), waylandSession());
    // No service holds its name yet, and on Wayland X11 grabs are no fallback.
    ASSERT_EQ(hotkeys.route(), HotkeyRoute::none);
    // Recording needs a route and throws without one, while setShortcut() below just stores the
    // key, ready for when a service appears.
    EXPECT_THROW(store.record(hotkeys, platform::quickShortHotkey, QKeySequence("Ctrl+Alt+K")), platform::HotkeyError);
    store.setShortcut(platform::quickShortHotkey, QKeySequence("Ctrl+Alt+K"));
    ui::HotkeysSettingsModel model(hotkeys, store);
    EXPECT_FALSE(model.isAvailable());
    EXPECT_EQ(model.routeText(), localized("hotkeys.route.none"));
    int routeChanges = 0;
    QObject::connect(&hotkeys, &platform::GlobalHotkeys::routeChanged, &model, [&] {
        ++routeChanges;
        // Without this the stored key would not reach a service that appears later; the test
        // relies on it for both services.
        store.registerAll(hotkeys);  // as the app does
    });

    auto kglobalaccel = startKGlobalAccel();
    ASSERT_TRUE(kglobalaccel->started());
    ASSERT_TRUE(routeIs(hotkeys, HotkeyRoute::kglobalaccel));
    EXPECT_TRUE(model.isAvailable());
    EXPECT_EQ(model.routeText(), localized("hotkeys.route.kglobalaccel"));
    EXPECT_TRUE(waitUntil([] { return keysAtService(ourAction("quick-short")) == QList<int>{ctrlAlt | Qt::Key_K}; }));

    kglobalaccel->stop();
    ASSERT_TRUE(waitUntil([&] { return hotkeys.route() == HotkeyRoute::none; }));
    EXPECT_TRUE(hotkeys.hotkey(platform::quickShortHotkey).isEmpty()) << "no hotkey is claimed";
    // One change from none to kglobalaccel and one back to none. The portal below would add a
    // third.
    EXPECT_EQ(routeChanges, 2);

    auto portal = startPortal();
    ASSERT_TRUE(portal->started());
    ASSERT_TRUE(waitUntil([&] { return hotkeys.route() == HotkeyRoute::portal; }));
    // The same stored key is now bound at the other service, without having been recorded again.
    EXPECT_TRUE(waitUntil([] { return boundAtPortal().value("quick-short") == "CTRL+ALT+k"; }));
}

TEST_F(HotkeyRoutes, ThePortalsActivatedReachesTheApp) {
    auto portal = startPortal();
    ASSERT_TRUE(portal->started());
    DesktopGlobalHotkeys hotkeys(QDBusConnection::sessionBus(), identity(), waylandSession());
    ASSERT_TRUE(routeIs(hotkeys, HotkeyRoute::portal));
    store.record(hotkeys, platform::openPopUpHotkey, QKeySequence("Ctrl+Alt+O"));
    store.record(hotkeys, platform::quickShortHotkey, QKeySequence("Ctrl+Alt+K"));
    // Both bindings have to be there before the activation, or the portal might not know the
    // hotkey yet.
    ASSERT_TRUE(waitUntil([] { return boundAtPortal().size() == 2; }));
    EXPECT_EQ(boundAtPortal().value("open-pop-up"), "CTRL+ALT+o") << "the recorded key is the preferred trigger";

    QStringList pressed;
    QObject context;
    for (const QString &name : HotkeyStore::names())
        hotkeys.onKeyDown(name, &context, [&pressed, name] { pressed << name; });
    // Plays the desktop reporting a press. Two hotkeys are bound, so the check below also shows
    // that the right one was picked.
    portalControl("Activate", {QString("open-pop-up")});
    ASSERT_TRUE(waitUntil([&] { return !pressed.isEmpty(); }));
    EXPECT_EQ(pressed, QStringList{platform::openPopUpHotkey});
}

// A portal that takes the hotkeys and grants none of them a key (KDE
// 5.27's answers so): the pane gives the commands to bind and says that
// none was granted, rather than empty keys under "the key the desktop
// granted".
TEST_F(HotkeyRoutes, WhereThePortalGrantedNoKeyThePaneGivesTheCommands) {
    // Refuses exactly the key recorded below, so the bind succeeds but grants the hotkey no
    // trigger.
    auto portal = startPortal({"--refuse", "CTRL+ALT+k"});
    ASSERT_TRUE(portal->started());
    DesktopGlobalHotkeys hotkeys(QDBusConnection::sessionBus(), identity(), waylandSession());
    ASSERT_TRUE(routeIs(hotkeys, HotkeyRoute::portal));
    ui::HotkeysSettingsModel model(hotkeys, store);
    // Nothing was granted at this point either, but no answer has come; the commands appear only
    // after one that grants no key.
    EXPECT_FALSE(model.property("showsCommands").toBool()) << "before the desktop answered";
    store.record(hotkeys, platform::quickShortHotkey, QKeySequence("Ctrl+Alt+K"));
    EXPECT_TRUE(waitUntil([&] { return model.property("showsCommands").toBool(); }));
    EXPECT_EQ(model.routeText(), localized("hotkeys.route.none-granted"));
    // Ctrl+Alt+K was recorded, yet the recorder shows what was granted, and that is nothing.
    EXPECT_TRUE(model.recorder(platform::quickShortHotkey)->shortcutText().isEmpty());
}

TEST_F(HotkeyRoutes, TheRecorderShowsOnlyTheTriggersThePortalGranted) {
    // The desktop gives quick-short another key and refuses Ctrl+Alt+T.
    auto portal = startPortal({"--assign", "quick-short=CTRL+ALT+j", "--refuse", "CTRL+ALT+t"});
    ASSERT_TRUE(portal->started());
    DesktopGlobalHotkeys hotkeys(QDBusConnection::sessionBus(), identity(), waylandSession());
    ASSERT_TRUE(routeIs(hotkeys, HotkeyRoute::portal));
    store.setShortcut(platform::quickShortHotkey, QKeySequence("Ctrl+Alt+K"));
    store.setShortcut(platform::toggleAutoShortHotkey, QKeySequence("Ctrl+Alt+T"));
    // One call takes both stored keys to the portal. The count of binds at the end of the test
    // depends on its being a single bind.
    store.registerAll(hotkeys);
    ui::HotkeysSettingsModel model(hotkeys, store);
    ui::HotkeyRecorderModel *quickShort = model.recorder(platform::quickShortHotkey);
    ui::HotkeyRecorderModel *toggle = model.recorder(platform::toggleAutoShortHotkey);
    EXPECT_EQ(model.routeText(), localized("hotkeys.route.portal"));

    // Ctrl+Alt+K was the wish and Ctrl+Alt+J the answer, so the text has to come from the portal
    // rather than from the store.
    ASSERT_TRUE(waitUntil([&] { return quickShort->shortcutText() == native("Ctrl+Alt+J"); }))
        << quickShort->shortcutText().toStdString();
    EXPECT_TRUE(toggle->shortcutText().isEmpty()) << "never a key the desktop did not grant";

    // The user changes it in the desktop's settings.
    portalControl("ChangeTrigger", {QString("quick-short"), QString("CTRL+SHIFT+m")});
    // No key was recorded in between: the portal's report of the change alone updates the text.
    EXPECT_TRUE(waitUntil([&] { return quickShort->shortcutText() == native("Ctrl+Shift+M"); }))
        << quickShort->shortcutText().toStdString();

    // Recording again binds anew, in a new session, with the new preference.
    quickShort->startRecording();
    quickShort->keyPressed(Qt::Key_U, int(Qt::ControlModifier | Qt::AltModifier));
    // The new wish is stored as soon as the key is pressed, before the portal has answered.
    EXPECT_EQ(defaults.string(platform::quickShortHotkey), "Ctrl+Alt+U");
    // The first bind came from registerAll(), the second from this recording. The change made in
    // the desktop's settings must not have caused one.
    EXPECT_TRUE(waitUntil(
        [&] { return portalControl("Calls").arguments().value(0).toStringList().count("BindShortcuts") == 2; }));
}

// A portal still starting (as at login) holds nothing up: the grabs come at
// once, and the hotkeys go over to the portal when it answers.
TEST_F(HotkeyRoutes, APortalThatAnswersLateTakesTheHotkeysWhenItAnswersAndNothingWaitsForIt) {
    auto portal = startPortal({"--answer-after", "4000"});
    ASSERT_TRUE(portal->started());
    store.setShortcut(platform::quickShortHotkey, QKeySequence("Ctrl+Alt+K"));
    QElapsedTimer clock;
    // Started before the hotkeys object is built, so the time covers its construction as well as
    // the registration.
    clock.start();
    DesktopGlobalHotkeys hotkeys(QDBusConnection::sessionBus(), identity(), x11Session());
    EXPECT_TRUE(store.registerAll(hotkeys).isEmpty());
    // With the portal silent for 4000 ms, any wait for its answer in the constructor or in
    // registerAll() would push this past 1500.
    EXPECT_LT(clock.elapsed(), atOnceMs);
    EXPECT_EQ(hotkeys.route(), HotkeyRoute::x11);
    EXPECT_EQ(hotkeys.trigger(platform::quickShortHotkey), native("Ctrl+Alt+K")) << "grabbed at once";

    // The usual 10 s are raised to 15 to leave room for the 4 s of silence and the session that
    // follows.
    ASSERT_TRUE(routeIs(hotkeys, HotkeyRoute::portal, std::chrono::seconds(15)));
    // Allows 500 ms of slack below the 4000, and still rules out a move that did not wait for the
    // answer.
    EXPECT_GE(clock.elapsed(), 3500) << "moved only once the portal answered";
    EXPECT_TRUE(waitUntil([] { return boundAtPortal().value("quick-short") == "CTRL+ALT+k"; }))
        << "the hotkey went along";
}

// A desktop whose portal refuses the session or the bind, or never answers
// either once its bound has passed: the pane gives the commands and says
// why; a new portal is asked again.
TEST_F(HotkeyRoutes, APortalThatRefusesLeavesTheCommandsAndANewOneIsAskedAgain) {
    // Two portals say no, to the session and to the bind, and two stay silent at the same two
    // steps, so both ways of failing are covered at both.
    const QStringList refusals[] = {{"--refuse-session"},
                                    {"--refuse-bind"},
                                    {"--no-response", "CreateSession"},
                                    {"--no-response", "BindShortcuts"}};
    for (const QStringList &refusal : refusals) {
        SCOPED_TRACE(refusal.join(' ').toStdString());
        store.setShortcut(platform::quickShortHotkey, QKeySequence("Ctrl+Alt+K"));
        auto portal = startPortal(refusal);
        ASSERT_TRUE(portal->started());
        DesktopGlobalHotkeys hotkeys(QDBusConnection::sessionBus(), identity(), waylandSession());
        // Shortened so that the silent portals are given up on well within the 10 s of routeIs().
        hotkeys.setPortalResponseBounds({std::chrono::seconds(2), std::chrono::seconds(2)});
        QObject context;
        QObject::connect(&hotkeys, &platform::GlobalHotkeys::routeChanged, &context,
                         [&] { store.registerAll(hotkeys); });  // as the app does
        ui::HotkeysSettingsModel model(hotkeys, store);
        // The portal is taken as the route first and dropped once it has refused or run out of
        // time, so both states are awaited in this order.
        ASSERT_TRUE(routeIs(hotkeys, HotkeyRoute::portal));
        ASSERT_TRUE(routeIs(hotkeys, HotkeyRoute::none));
        // Tells this state apart from a desktop without any service, which has the same route but
        // no refusal to explain.
        EXPECT_TRUE(hotkeys.isRefusedByDesktop());
        EXPECT_FALSE(model.isAvailable()) << "the pane gives the commands";
        EXPECT_EQ(model.routeText(), localized("hotkeys.route.none"));
        EXPECT_EQ(model.refusedText(), localized("hotkeys.route.refused"));

        // Its name has to be gone first; the second portal claims the same one, and its arrival is
        // what makes the hotkeys ask again.
        portal->stop();
        auto another = startPortal();
        ASSERT_TRUE(another->started());
        ASSERT_TRUE(routeIs(hotkeys, HotkeyRoute::portal));
        EXPECT_TRUE(model.refusedText().isEmpty());
        // The key stored at the start of the pass arrives through registerAll() on the route
        // change, so the earlier refusal did not cost the user the setting.
        EXPECT_TRUE(waitUntil([] { return boundAtPortal().value("quick-short") == "CTRL+ALT+k"; }));
    }
}

// A program holding KDE's service name that never answers holds nothing up;
// once its bound has passed the route is the next one.
TEST_F(HotkeyRoutes, AKDEServiceThatNeverAnswersHoldsNothingUpAndThePortalServes) {
    // Started before the hotkeys object, so the name of the preferred service is taken from the
    // outset although nothing answers behind it.
    auto claimant = startSilentClaimant("org.kde.kglobalaccel");
    ASSERT_TRUE(claimant->started());
    auto portal = startPortal();
    ASSERT_TRUE(portal->started());
    store.setShortcut(platform::quickShortHotkey, QKeySequence("Ctrl+Alt+K"));
    QElapsedTimer clock;
    clock.start();
    // An X11 session, so that grabs can serve while the silent service is still being waited for.
    DesktopGlobalHotkeys hotkeys(QDBusConnection::sessionBus(), identity(), x11Session());
    QObject context;
    QObject::connect(&hotkeys, &platform::GlobalHotkeys::routeChanged, &context,
                     [&] { store.registerAll(hotkeys); });  // as the app does
    store.registerAll(hotkeys);
    EXPECT_LT(clock.elapsed(), atOnceMs);
    // The grabs serve first, although a portal that does answer is already running.
    EXPECT_EQ(hotkeys.route(), HotkeyRoute::x11);
    ASSERT_TRUE(routeIs(hotkeys, HotkeyRoute::portal, std::chrono::seconds(15)));
    // The stored key has moved on from the grab to the portal through registerAll() on the route
    // change.
    EXPECT_TRUE(waitUntil([] { return boundAtPortal().value("quick-short") == "CTRL+ALT+k"; }));
}

// KDE: a stored key another component holds at the start shows as none,
// with the refusal beside its recorder; what is stored stays.
TEST_F(HotkeyRoutes, KDEsRefusalOfAStoredKeyAtTheStartShowsAsNoKeyWithTheRefusal) {
    auto kglobalaccel = startKGlobalAccel();
    ASSERT_TRUE(kglobalaccel->started());
    // Claims the key first, so the refusal meets a stored key at registration instead of one just
    // pressed.
    otherProgramHoldsCtrlAltT();
    store.setShortcut(platform::toggleAutoShortHotkey, QKeySequence("Ctrl+Alt+T"));
    // A second key that nobody else holds shows that the refusal of one hotkey leaves the others
    // working.
    store.setShortcut(platform::quickShortHotkey, QKeySequence("Ctrl+Alt+K"));

    DesktopGlobalHotkeys hotkeys(QDBusConnection::sessionBus(), identity(), waylandSession());
    ASSERT_TRUE(routeIs(hotkeys, HotkeyRoute::kglobalaccel));
    store.registerAll(hotkeys);
    ui::HotkeysSettingsModel model(hotkeys, store);
    ui::HotkeyRecorderModel *toggle = model.recorder(platform::toggleAutoShortHotkey);
    ui::HotkeyRecorderModel *quickShort = model.recorder(platform::quickShortHotkey);
    EXPECT_TRUE(waitUntil([&] {
        return toggle->errorMessage() == localizedFormat("settings.hotkeys.error.taken", {native("Ctrl+Alt+T")});
    })) << toggle->errorMessage().toStdString();
    EXPECT_TRUE(toggle->shortcutText().isEmpty()) << toggle->shortcutText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return quickShort->shortcutText() == native("Ctrl+Alt+K"); }));
    EXPECT_TRUE(quickShort->errorMessage().isEmpty());
    // The setting survives the refusal, though the recorder shows no key, so what the user chose
    // is not lost.
    EXPECT_EQ(defaults.string(platform::toggleAutoShortHotkey), "Ctrl+Alt+T");
    // The service's own view confirms it: our action does not hold the other program's key.
    EXPECT_NE(keysAtService(ourAction("toggle-auto-short")), QList<int>{ctrlAlt | Qt::Key_T});
}

// KDE: a key changed in System Settings › Shortcuts (which sets it as a
// foreign shortcut, from another connection) reaches the pane and the store.
TEST_F(HotkeyRoutes, KDEsSystemSettingsChangingOurKeyReachesThePaneAndTheStoredSetting) {
    auto kglobalaccel = startKGlobalAccel();
    ASSERT_TRUE(kglobalaccel->started());
    store.setShortcut(platform::quickShortHotkey, QKeySequence("Ctrl+Alt+K"));
    DesktopGlobalHotkeys hotkeys(QDBusConnection::sessionBus(), identity(), waylandSession());
    ASSERT_TRUE(routeIs(hotkeys, HotkeyRoute::kglobalaccel));
    QObject context;
    // Connects the store to changes made at the service. The checks on the stored setting below
    // depend on it; the recorder's text alone would not show that the change was kept.
    store.follow(hotkeys, &context);
    store.registerAll(hotkeys);
    ui::HotkeysSettingsModel model(hotkeys, store);
    ui::HotkeyRecorderModel *quickShort = model.recorder(platform::quickShortHotkey);
    // Our own key has to be in place before the change, or the late registration could be mistaken
    // for it or overwrite it.
    ASSERT_TRUE(waitUntil([&] { return quickShort->shortcutText() == native("Ctrl+Alt+K"); }));

    // A separate connection, so that the change comes from another client, as it does from the
    // settings program.
    const QDBusConnection settings = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "system-settings");
    qDBusRegisterMetaType<QList<int>>();
    const QDBusMessage set = callOn(settings, "org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel",
                                    "setForeignShortcut",
                                    {ourAction("quick-short"), QVariant::fromValue(QList<int>{ctrlAlt | Qt::Key_L})});
    // Checked here because a failed call would otherwise show only as a timeout further down,
    // without the service's message.
    ASSERT_EQ(set.type(), QDBusMessage::ReplyMessage) << set.errorMessage().toStdString();
    EXPECT_TRUE(waitUntil([&] { return quickShort->shortcutText() == native("Ctrl+Alt+L"); }))
        << quickShort->shortcutText().toStdString();
    EXPECT_EQ(defaults.string(platform::quickShortHotkey), "Ctrl+Alt+L");

    // Cleared there: none here either.
    callOn(settings, "org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel", "setForeignShortcut",
           {ourAction("quick-short"), QVariant::fromValue(QList<int>{})});
    EXPECT_TRUE(waitUntil([&] { return quickShort->shortcutText().isEmpty(); }));
    // Clearing removes the stored value altogether; an empty text left in its place would fail
    // here.
    EXPECT_FALSE(defaults.string(platform::quickShortHotkey).has_value());
}

}  // namespace
