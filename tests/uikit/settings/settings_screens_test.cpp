// The settings panes offscreen: each loads without a QML warning, shows
// what its model holds, writes what the user changes back to it, names its
// controls; with TESSALINE_GALLERY_DIR set each renders in light and dark.
#include "support/message_trap.h"
#include "support/recording_url_opener.h"
#include "support/sync_wait.h"
#include "support/test_environment.h"
#include "uikit/assistive_tools.h"
#include "uikit/screen_harness.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/model/localization.h"
#include "TessalineUIKit/design/icons.h"
#include "TessalineUIKit/settings/about_settings_model.h"
#include "TessalineUIKit/settings/auto_short_settings_model.h"
#include "TessalineUIKit/settings/general_settings_model.h"
#include "TessalineUIKit/settings/hotkey_recorder_model.h"
#include "TessalineUIKit/settings/settings_window_model.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/hotkeys/hotkey_store.h"
#include "platform/hotkeys/memory_global_hotkeys.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QQuickItem>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

// The width makes hotkey commands wrap in the test that reads them line by line, and the height
// holds the whole general pane without scrolling. The scroll bar test asserts that fit, so a
// smaller height here can fail it.
const QSize paneSize(612, 580);

// Gives the QML for one pane with its model bound to the name paneModel, the key under which the
// tests hand their model to harness.load. The type goes in for %1, so pane("AboutSettingsView")
// ends in AboutSettingsView { objectName: "pane"; model: paneModel }.
QString pane(const QString &type) {
    return QStringLiteral("import QtQuick\nimport Tessaline.UI\n%1 { objectName: \"pane\"; model: paneModel }\n")
        .arg(type);
}

// A test fills `defaults`, builds a model over it, loads the pane that shows the model, then sends
// mouse and key events through the harness window. It checks both ends: the items found by
// objectName and what reached the model or `defaults`. GoogleTest makes a new fixture for each
// test, so nothing stored carries over from one test to the next.
class SettingsScreens : public ::testing::Test {
protected:
    // Where several items share a name, as the host fields do, this gives the first in findAll's
    // order; a test that needs the last or the count calls findAll itself. A name that is not
    // there gives null.
    QQuickItem *item(const QString &name) const {
        // Also items a repeater made, which only the visual tree holds.
        const QList<QQuickItem *> found = harness.findAll(name);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Sends the click through the window at the item's centre, so an item lying on top would get
    // it, as with a real mouse. A 40 by 20 item at scene position (100, 50) is clicked at (120,
    // 60). The ASSERT on a null target leaves only this helper, and the calling test runs on with
    // the failure recorded.
    void click(QQuickItem *target) {
        ASSERT_NE(target, nullptr);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centre.toPoint());
    }
    // Every control that takes the keyboard has a name for assistive tools.
    void expectNamedControls() {
        for (QQuickItem *child : harness.window()->contentItem()->findChildren<QQuickItem *>()) {
            // isVisible is the effective state, so controls inside a hidden parent are passed over
            // too. A test that wants the controls of another state named has to bring the pane
            // into that state before the call.
            if (!child->isVisible() || child->activeFocusOnTab() == false) continue;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(child);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << child->metaObject()->className();
        }
    }

    // Members are built in this order and destroyed in reverse, so the trap is in place before the
    // harness exists and stays until the harness and its QML are gone.
    MessageTrap trap;
    // Declared before the harness so that it outlives it. Models and hotkey stores take it by
    // reference, and the tests read it directly to see what was really stored.
    platform::MemoryDefaultsSuite defaults;
    ScreenHarness harness;
};

// Starts with the feature off and one host on the block list, switches it on, adds a host by
// typing, then changes to the allow list. The steps build on one another: the expected field
// counts depend on what the earlier steps stored.
TEST_F(SettingsScreens, AutoShortPaneDimsTheRuleWhileOffAndEditsTheHostList) {
    defaults.setStringList("autoShortBlacklist", {"example.com"});
    int reloads = 0;
    ui::AutoShortSettingsModel model(defaults, [&] { ++reloads; });
    QQuickItem *root =
        harness.load(pane("AutoShortSettingsView"), {{"paneModel", QVariant::fromValue(&model)}}, paneSize);
    ASSERT_NE(root, nullptr);
    QQuickItem *rules = item("ruleGroup");
    ASSERT_NE(rules, nullptr);
    EXPECT_FALSE(rules->isEnabled());
    EXPECT_DOUBLE_EQ(rules->opacity(), 0.5);
    // One field for the stored example.com and one empty row in which a further host can be typed.
    EXPECT_EQ(harness.findAll("hostField").size(), 2);
    expectNamedControls();
    harness.render("settings-auto-short-off");

    click(item("autoShortSwitch"));
    EXPECT_TRUE(model.autoShortEnabled());
    EXPECT_TRUE(rules->isEnabled());
    EXPECT_DOUBLE_EQ(rules->opacity(), 1.0);

    // Typing into the empty row stores the host and adds a row.
    QQuickItem *empty = harness.findAll("hostField").last();
    // The row's item is held by pointer through the typing, so the list has to grow around it. If
    // the rows were made anew at the first stored character, the later keys would lose their
    // target.
    empty->forceActiveFocus();
    // The host is stored as it is typed, with no Return and no change of focus. The spaces at both
    // ends are there to show that the stored entry is trimmed to "news.example".
    for (const char c : std::string(" news.example ")) QTest::keyClick(harness.window(), c);
    EXPECT_EQ(defaults.stringList("autoShortBlacklist"), (QStringList{"example.com", "news.example"}));
    // Two stored hosts, example.com and news.example, and a new empty row after them.
    EXPECT_EQ(harness.findAll("hostField").size(), 3);
    EXPECT_TRUE(empty->hasActiveFocus()) << "the row keeps the focus while the list grows";
    harness.render("settings-auto-short-on");

    click(item("segment1"));
    EXPECT_TRUE(model.whitelistRule());
    EXPECT_EQ(item("listName")->property("text").toString(), localized("settings.auto-short.rule.whitelist.list-name"));
    // The allow list is kept apart from the block list and nothing is stored in it here, so only
    // its empty row shows; the two hosts typed and stored above do not carry over.
    EXPECT_EQ(harness.findAll("hostField").size(), 1);
    harness.render("settings-auto-short-allow-list");
    // The QML points at `model`, a local that dies when the test body ends, while the harness is a
    // fixture member and lives longer. Unloading here takes the pane down while its model still
    // exists.
    harness.unload();
}

TEST_F(SettingsScreens, HotkeysPaneRecordsTheKeysPressedAndShowsARefusal) {
    platform::MemoryGlobalHotkeys hotkeys;
    platform::HotkeyStore store(defaults);
    // One hotkey is recorded before the model is built, so the pane is loaded and rendered with a
    // filled recorder beside empty ones.
    store.record(hotkeys, platform::openPopUpHotkey, QKeySequence("Ctrl+Alt+O"));
    // Makes Ctrl+Alt+T a combination that registration refuses, which brings up the error when it
    // is pressed below.
    hotkeys.setTakenByOtherProgram(QKeySequence("Ctrl+Alt+T"));
    ui::HotkeysSettingsModel model(hotkeys, store);
    QQuickItem *root =
        harness.load(pane("HotkeysSettingsView"), {{"paneModel", QVariant::fromValue(&model)}}, paneSize);
    ASSERT_NE(root, nullptr);
    expectNamedControls();
    harness.render("settings-hotkeys");

    QQuickItem *recorder = item("recorder-hotkeys.quick-short");
    click(recorder);
    EXPECT_TRUE(model.recorder(platform::quickShortHotkey)->isRecording());
    // The recorder must hold the keyboard focus as well as be in its recording state, since the
    // key events that follow are sent to the window and go to whichever item has the focus.
    EXPECT_TRUE(recorder->hasActiveFocus());
    harness.render("settings-hotkeys-recording");
    QTest::keyClick(harness.window(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(item("error-hotkeys.quick-short")->isVisible());
    harness.render("settings-hotkeys-refused");

    // After the refusal the same recorder is clicked again and given a free combination, which
    // must both be stored and take the error away.
    click(recorder);
    QTest::keyClick(harness.window(), Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
    // The store keeps the portable spelling, "Ctrl+Alt+Y", while the recorder shows the platform's
    // native one. The text is therefore compared with NativeText below, which can differ from the
    // stored string.
    EXPECT_EQ(defaults.string("hotkeys.quick-short"), "Ctrl+Alt+Y");
    EXPECT_FALSE(item("error-hotkeys.quick-short")->isVisible());
    EXPECT_EQ(recorder->findChild<QQuickItem *>("recorderText")->property("text").toString(),
              QKeySequence("Ctrl+Alt+Y").toString(QKeySequence::NativeText));

    // Escape while listening only stops listening.
    click(recorder);
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    EXPECT_FALSE(model.recorder(platform::quickShortHotkey)->isRecording());
    EXPECT_EQ(defaults.string("hotkeys.quick-short"), "Ctrl+Alt+Y");

    click(item("clear-hotkeys.quick-short"));
    // Clearing removes the key from the store altogether instead of leaving an empty string under
    // it, hence contains and not a comparison of the text.
    EXPECT_FALSE(defaults.contains("hotkeys.quick-short"));
    harness.unload();
}

// Where the desktop binds global keys itself: no recorder, the words that say
// so, and each hotkey's command with its copy button.
TEST_F(SettingsScreens, HotkeysPaneWhereTheDesktopBindsTheKeysGivesTheCommands) {
    platform::MemoryGlobalHotkeys hotkeys;
    // With global hotkeys unavailable the pane swaps its recorders for commands. The application
    // id set next is the part of each command that tells gapplication which program to address.
    hotkeys.setAvailable(false);
    hotkeys.setApplicationId("example.tessaline.TessaLine");
    platform::HotkeyStore store(defaults);
    ui::HotkeysSettingsModel model(hotkeys, store);
    QQuickItem *root =
        harness.load(pane("HotkeysSettingsView"), {{"paneModel", QVariant::fromValue(&model)}}, paneSize);
    ASSERT_NE(root, nullptr);
    expectNamedControls();
    harness.render("settings-hotkeys-desktop-binds");
    EXPECT_TRUE(item("hotkeyRouteAbove")->isVisible());
    EXPECT_EQ(item("hotkeyRouteAbove")->property("text").toString(), localized("hotkeys.route.none"));
    for (const QString &name : platform::HotkeyStore::names()) {
        SCOPED_TRACE(name.toStdString());
        // The recorder still exists and is only hidden, so the lookup finds it and its visibility
        // can be asked.
        EXPECT_FALSE(item("recorder-" + name)->isVisible()) << "no hotkey is claimed";
        EXPECT_TRUE(item("copy-" + name)->isVisible());
        EXPECT_EQ(item("command-" + name)->property("text").toString(),
                  "gapplication action example.tessaline.TessaLine " + platform::hotkeyActionName(name));
    }
    // Narrower than a command, the pane breaks each only between its words:
    // read in the order drawn, every line but the first follows a space.
    int lines = 0;
    for (const QString &name : platform::HotkeyStore::names()) {
        QList<QQuickItem *> pieces;
        // Walks the visual tree depth first, parents before children, and keeps the items that can
        // say where a character is drawn. The lambda receives itself as `self` because a lambda
        // cannot name itself. It works whether the command is one text item or is split over
        // several, as long as the child order is the reading order.
        const auto collect = [&](auto &self, QQuickItem *at) -> void {
            if (at->metaObject()->indexOfMethod("positionToRectangle(int)") >= 0) pieces.append(at);
            for (QQuickItem *child : at->childItems()) self(self, child);
        };
        collect(collect, item("command-" + name));
        QString drawn;
        qreal lastTop = -1;
        for (QQuickItem *piece : pieces) {
            const QString text = piece->property("text").toString();
            for (int i = 0; i < text.size(); ++i) {
                QRectF place;
                // Called by name because the Qt Quick text item classes are declared in private
                // headers. The rectangle is in the piece's own coordinates, so it is mapped to the
                // scene to compare characters from different pieces.
                QMetaObject::invokeMethod(piece, "positionToRectangle", Q_RETURN_ARG(QRectF, place), Q_ARG(int, i));
                const qreal top = piece->mapToScene(place.topLeft()).y();
                // A character whose top lies more than one pixel below the lowest top so far
                // begins a new line. Tops of 100, 100 and 118 count two lines: 100 exceeds -1 + 1,
                // the second 100 does not exceed 101, and 118 does. The pixel of slack absorbs
                // rounding.
                if (top > lastTop + 1) {
                    ++lines;
                    // At the first character of a command nothing has been drawn before it, so
                    // there is no preceding space to ask for.
                    if (!drawn.isEmpty())
                        EXPECT_TRUE(drawn.endsWith(u' ')) << "a line starts at \"" << text.mid(i).toStdString() << '"';
                }
                // Keeping the maximum means that a character drawn slightly higher on the same
                // line cannot lower the mark and make the next one look like a new line.
                lastTop = std::max(lastTop, top);
                drawn += text.at(i);
            }
        }
        // The characters gathered must spell the command exactly. This shows that no piece was
        // missed and that the pieces were visited in reading order, on which the check for spaces
        // rests.
        EXPECT_EQ(drawn, item("command-" + name)->property("text").toString());
    }
    // Each command counts at least one line, so a total equal to the number of names means that
    // none wrapped and the check for spaces never ran. With three commands, 3 would fail and 4
    // would mean one break.
    EXPECT_GT(lines, int(platform::HotkeyStore::names().size())) << "no command wrapped";
    harness.unload();
}

// On the desktop's own routes the recorders stay, whole beside their titles,
// and the words below them say which route carries the keys; the portal's
// recorder shows the key the desktop granted.
TEST_F(SettingsScreens, HotkeysPaneOnTheDesktopsRoutesKeepsItsRecordersAndNamesTheRoute) {
    const struct {
        const char *render;
        platform::HotkeyRoute route;
        const char *routeText;
    } cases[] = {
        {"settings-hotkeys-kglobalaccel", platform::HotkeyRoute::kglobalaccel, "hotkeys.route.kglobalaccel"},
        {"settings-hotkeys-portal", platform::HotkeyRoute::portal, "hotkeys.route.portal"},
    };
    // Each round has its own hotkeys, store and model, but `defaults` is shared by both rounds.
    // The pane is unloaded at the end of the round, before that round's model is destroyed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.render);
        platform::MemoryGlobalHotkeys hotkeys;
        hotkeys.setRoute(c.route);
        platform::HotkeyStore store(defaults);
        store.record(hotkeys, platform::openPopUpHotkey, QKeySequence("Ctrl+Alt+O"));
        // Differs on purpose from the recorded Ctrl+Alt+O, so the portal round can tell whether
        // the recorder shows the granted key or the stored one. Its four modifiers also make a
        // long text for the truncation check below.
        const QString granted = QKeySequence("Ctrl+Shift+Alt+Meta+O").toString(QKeySequence::NativeText);
        if (c.route == platform::HotkeyRoute::portal) hotkeys.setTrigger(platform::openPopUpHotkey, granted);
        ui::HotkeysSettingsModel model(hotkeys, store);
        QQuickItem *root =
            harness.load(pane("HotkeysSettingsView"), {{"paneModel", QVariant::fromValue(&model)}}, paneSize);
        ASSERT_NE(root, nullptr);
        expectNamedControls();
        QQuickItem *route = item("hotkeyRoute");
        EXPECT_TRUE(route->isVisible());
        EXPECT_EQ(route->property("text").toString(), localized(c.routeText));
        // The route text and the recorders have different parents, so both rectangles are taken to
        // scene coordinates before their edges are compared.
        const QRectF routePlace = route->mapRectToScene({0, 0, route->width(), route->height()});
        for (const QString &name : platform::HotkeyStore::names()) {
            SCOPED_TRACE(name.toStdString());
            QQuickItem *recorder = item("recorder-" + name);
            // The pointer is tested before isVisible is called on it. As an ASSERT it ends the
            // test, because the lines below dereference the recorder.
            ASSERT_TRUE(recorder && recorder->isVisible());
            EXPECT_FALSE(item("command-" + name)->isVisible());
            const QRectF place = recorder->mapRectToScene({0, 0, recorder->width(), recorder->height()});
            EXPECT_LE(place.bottom(), routePlace.top()) << "the route's words lie below the recorders";
            QQuickItem *shown = recorder->findChild<QQuickItem *>("recorderText");
            EXPECT_FALSE(shown->property("truncated").toBool()) << shown->property("text").toString().toStdString();
        }
        if (c.route == platform::HotkeyRoute::portal) {
            EXPECT_EQ(item("recorder-" + platform::openPopUpHotkey)
                          ->findChild<QQuickItem *>("recorderText")
                          ->property("text")
                          .toString(),
                      granted);
        }
        harness.render(c.render);
        harness.unload();
    }
}

// By keyboard alone: Return and Space both start a recorder; once a
// combination is recorded Tab goes on to the next recorder, never to a clear
// button that was not there before, so Space there records the next hotkey
// and keeps the first; Delete on a recorder clears it and the clear button,
// clicked, leaves the focus on its recorder.
TEST_F(SettingsScreens, HotkeysPaneByKeyboardKeepsANewCombinationAndItsTabOrder) {
    platform::MemoryGlobalHotkeys hotkeys;
    platform::HotkeyStore store(defaults);
    ui::HotkeysSettingsModel model(hotkeys, store);
    QQuickItem *root =
        harness.load(pane("HotkeysSettingsView"), {{"paneModel", QVariant::fromValue(&model)}}, paneSize);
    ASSERT_NE(root, nullptr);
    QQuickWindow *window = harness.window();
    QQuickItem *first = item("recorder-hotkeys.quick-short");
    QQuickItem *second = item("recorder-hotkeys.open-pop-up");
    ASSERT_TRUE(first && second);
    ui::HotkeyRecorderModel *quickShort = model.recorder(platform::quickShortHotkey);
    ui::HotkeyRecorderModel *openPopUp = model.recorder(platform::openPopUpHotkey);

    // The focus is given with the Tab reason, as if the user had come here by keyboard, so the
    // test starts without any mouse event.
    first->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(quickShort->isRecording()) << "Return presses the recorder";
    // keyClick sends a press and a release. The press has started the recorder, so the release
    // already arrives while it listens and must not be judged as a combination, which would leave
    // an error message.
    EXPECT_TRUE(quickShort->errorMessage().isEmpty()) << "the release of Return is not heard";
    QTest::keyClick(window, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(defaults.string("hotkeys.quick-short"), "Ctrl+Alt+Y");
    EXPECT_TRUE(first->hasActiveFocus());

    // Recording has just given the first hotkey something to clear. Tab must still go to the
    // second recorder, or the Space that follows would press the clear button and wipe the
    // combination just stored.
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_TRUE(second->hasActiveFocus()) << window->activeFocusItem()->objectName().toStdString();
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(openPopUp->isRecording());
    EXPECT_EQ(defaults.string("hotkeys.quick-short"), "Ctrl+Alt+Y") << "the new combination stays";
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(openPopUp->isRecording());

    // Delete on the first recorder clears it; it keeps the focus.
    QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(first->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Delete);
    EXPECT_FALSE(defaults.contains("hotkeys.quick-short"));
    EXPECT_FALSE(quickShort->isRecording());
    EXPECT_TRUE(first->hasActiveFocus());

    // The clear button, clicked, clears and leaves the focus on its recorder.
    openPopUp->startRecording();
    // The second hotkey is filled through its model instead of the window; the test only needs
    // something there for the clear button to remove.
    openPopUp->keyPressed(Qt::Key_O, int(Qt::ControlModifier | Qt::AltModifier));
    ASSERT_EQ(defaults.string("hotkeys.open-pop-up"), "Ctrl+Alt+O");
    // The focus is moved to the other recorder first, so the final check can pass only if the
    // click on the clear button brings it to the second.
    first->forceActiveFocus(Qt::TabFocusReason);
    click(item("clear-hotkeys.open-pop-up"));
    EXPECT_FALSE(defaults.contains("hotkeys.open-pop-up"));
    EXPECT_TRUE(second->hasActiveFocus());
    harness.unload();
}

// The app's launch-at-login switch object, as the pane sees it.
class SwitchObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled MEMBER enabled NOTIFY isEnabledChanged)
public:
    // Written through the isEnabled property, this field changes and isEnabledChanged is emitted
    // if the value differs. Assigned directly from C++ it changes silently, and the refused write
    // further down relies on that.
    bool enabled = false;
signals:
    void isEnabledChanged();
};

// The general pane over `paneModel`, a stand-in in its account slot.
QString generalPaneSource() {
    // The account section is a Component that the pane itself has to instantiate; its rectangle is
    // found by the name "account". The implicit height of 40 gives it room in the layout, and
    // being transparent it leaves no mark in the rendered images.
    return QStringLiteral(R"(import QtQuick
import Tessaline.UI
GeneralSettingsView {
    objectName: "pane"
    model: paneModel
    accountSection: Component { Rectangle { objectName: "account"; implicitHeight: 40; color: "transparent" } }
}
)");
}

TEST_F(SettingsScreens, GeneralPaneSwitchesAndItsAccountSlot) {
    SwitchObject launchAtLogin;
    ui::GeneralSettingsModel model(defaults, &launchAtLogin);
    const QString source = generalPaneSource();
    QQuickItem *root = harness.load(source, {{"paneModel", QVariant::fromValue(&model)}}, paneSize);
    ASSERT_NE(root, nullptr);
    EXPECT_NE(harness.findAll("account").size(), 0) << "the account section goes in its slot";
    expectNamedControls();
    harness.render("settings-general");

    click(item("launchAtLoginSwitch"));
    // The click has to travel from the switch through the model to the object's property; the next
    // check then sees that the switch itself shows the new state.
    EXPECT_TRUE(launchAtLogin.enabled);
    EXPECT_TRUE(item("launchAtLoginSwitch")->property("checked").toBool());
    click(item("rightClickSwitch"));
    EXPECT_TRUE(defaults.boolValue("rightClickToShorten"));
    harness.render("settings-general-on");
    harness.unload();
}

// Space on a switch tells a screen reader its new state once, on and off,
// and the state stored is the one told; a change the store refuses is told
// undone.
TEST_F(SettingsScreens, ASwitchPressedBySpaceTellsItsNewStateOnce) {
    SwitchObject launchAtLogin;
    ui::GeneralSettingsModel model(defaults, &launchAtLogin);
    ASSERT_NE(harness.load(generalPaneSource(), {{"paneModel", QVariant::fromValue(&model)}}, paneSize), nullptr);
    for (const char *name : {"launchAtLoginSwitch", "rightClickSwitch"}) {
        SCOPED_TRACE(name);
        QQuickItem *toggle = item(name);
        ASSERT_NE(toggle, nullptr);
        // Made before the first key press so that it counts from there. The count adds up over
        // both presses: 1 after switching on, 2 after switching off. A state told twice would
        // already give 2 at the first check.
        CheckedStates states(toggle);
        toggle->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(harness.window(), Qt::Key_Space);
        EXPECT_EQ(states.told(), 1);
        EXPECT_TRUE(states.checked());
        QTest::keyClick(harness.window(), Qt::Key_Space);
        EXPECT_EQ(states.told(), 2);
        EXPECT_FALSE(states.checked());
    }
    EXPECT_FALSE(launchAtLogin.enabled);
    EXPECT_FALSE(defaults.boolValue("rightClickToShorten"));

    // An autostart entry that cannot be written: the switch goes back.
    QQuickItem *toggle = item("launchAtLoginSwitch");
    CheckedStates states(toggle);
    // Stands for a refused write: as soon as the property turns true, the field is set back to
    // false. The direct assignment emits no second signal, so the handler does not call itself
    // again.
    QObject::connect(&launchAtLogin, &SwitchObject::isEnabledChanged, &launchAtLogin,
                     [&] { launchAtLogin.enabled = false; });
    toggle->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Space);
    EXPECT_FALSE(states.checked());
    // Whatever is told as on must be followed by a telling of off, so the count is even. Telling
    // nothing at all, 0, passes as well as telling on and then off, 2.
    EXPECT_EQ(states.told() % 2, 0) << "told back as it was";
    harness.unload();
}

// Each clear button says which hotkey it clears.
TEST_F(SettingsScreens, EachClearButtonNamesItsHotkey) {
    platform::MemoryGlobalHotkeys hotkeys;
    platform::HotkeyStore store(defaults);
    ui::HotkeysSettingsModel model(hotkeys, store);
    AssistiveTools tools;
    ASSERT_NE(harness.load(pane("HotkeysSettingsView"), {{"paneModel", QVariant::fromValue(&model)}}, paneSize),
              nullptr);
    QSet<QString> names;
    for (const QString &hotkey :
         {platform::quickShortHotkey, platform::openPopUpHotkey, platform::toggleAutoShortHotkey}) {
        QQuickItem *clear = item("clear-" + hotkey);
        // No hotkey is recorded in this test, yet the clear buttons are present as items and their
        // names can be read.
        ASSERT_NE(clear, nullptr) << hotkey.toStdString();
        const QString name = AssistiveTools::read(clear)->text(QAccessible::Name);
        EXPECT_TRUE(name.contains(model.recorder(hotkey)->title())) << name.toStdString();
        names << name;
    }
    // The names are gathered in a set, so two buttons with the same name would leave fewer than
    // three entries. Containing the title alone would not rule that out.
    EXPECT_EQ(names.size(), 3);
    harness.unload();
}

// A pane shows its scroll bar only while it has something to scroll, and
// Tab never stops on it; in a short window Tab brings each control into view.
TEST_F(SettingsScreens, APanesScrollBarShowsOnlyToScrollAndTakesNoTab) {
    SwitchObject launchAtLogin;
    ui::GeneralSettingsModel model(defaults, &launchAtLogin);
    const QString source = generalPaneSource();
    for (const QSize size : {paneSize, QSize(612, 140)}) {
        SCOPED_TRACE(size.height());
        QQuickItem *root = harness.load(source, {{"paneModel", QVariant::fromValue(&model)}}, size);
        ASSERT_NE(root, nullptr);
        QQuickItem *bar = item("paneScrollBar");
        ASSERT_NE(bar, nullptr);
        const bool scrolls = root->property("contentHeight").toReal() > root->height();
        // Guards the premise of the test: at the normal size the content fits, and at 140 high it
        // has to scroll. If the pane's content grew or shrank enough to change that, the loop
        // would no longer cover both cases.
        EXPECT_EQ(size == paneSize, !scrolls);
        EXPECT_EQ(bar->isVisible(), scrolls);

        item("launchAtLoginSwitch")->forceActiveFocus(Qt::TabFocusReason);
        // Checks the focused item before pressing Tab, so the switch it starts on is the first of
        // the six stops examined.
        for (int i = 0; i < 6; ++i) {
            QQuickItem *focus = harness.window()->activeFocusItem();
            ASSERT_NE(focus, nullptr);
            EXPECT_NE(focus, bar);
            // Asked by class name because the scroll bar's C++ class is private to Qt Quick
            // Controls. This also catches a scroll bar other than the one found above.
            EXPECT_FALSE(focus->inherits("QQuickScrollBar"));
            // Mapped into the pane's own frame, where 0 to its height is the part in view. A
            // control 30 high at content position 200 in the pane 140 high passes only if the pane
            // has scrolled by between 90 and 200.
            const QRectF shown = focus->mapRectToItem(root, focus->boundingRect());
            EXPECT_GE(shown.top(), 0) << focus->objectName().toStdString();
            EXPECT_LE(shown.bottom(), root->height()) << focus->objectName().toStdString();
            QTest::keyClick(harness.window(), Qt::Key_Tab);
        }
        harness.unload();
    }
}

TEST_F(SettingsScreens, AboutPaneShowsTheVersionAndCopyright) {
    ui::AboutSettingsModel model("5.0.1", [] { return QDate(2026, 12, 13); });
    QQuickItem *root = harness.load(pane("AboutSettingsView"), {{"paneModel", QVariant::fromValue(&model)}}, paneSize);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(item("versionText")->property("text").toString(), model.versionText());
    EXPECT_TRUE(item("copyrightText")->property("text").toString().contains("2026"));
    expectNamedControls();
    harness.render("settings-about");
    harness.unload();
}

// A page of the pane that no browser opens: the alert with its address.
TEST_F(SettingsScreens, AboutPagesThatNoBrowserOpensOfferTheirAddress) {
    auto opener = std::make_shared<RecordingUrlOpener>();
    // The opener is set for the whole process, not for this model, so it is taken out again at the
    // end of the test to keep it from the tests that run after it. The shared pointer is kept here
    // to steer it and to read what it was asked to open.
    URLOpener::setPlatformOpener(opener);
    ui::AboutSettingsModel model("5.0.1", [] { return QDate(2026, 12, 13); });
    ASSERT_NE(harness.load(pane("AboutSettingsView"), {{"paneModel", QVariant::fromValue(&model)}}, paneSize), nullptr);
    // The alert lies in the window's overlay, outside the pane.
    const auto alertAddress = [&]() -> QQuickItem * {
        // Visibility is checked as well as the name, since a closed alert may leave its items in
        // place.
        for (QQuickItem *i : harness.windowItems())
            if (i->objectName() == "unopenedAddress" && i->isVisible()) return i;
        return nullptr;
    };
    // Two clicks in a row would be a double click.
    const auto press = [&](const char *button) {
        click(item(button));
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    };
    const struct {
        const char *button;
        QUrl address;
    } pages[] = {{"websiteButton", model.websiteAddress()}, {"feedbackButton", model.feedbackAddress()}};
    for (const auto &page : pages) {
        // Set again for each page, because the previous round ended with the opener refusing.
        opener->opens = true;
        press(page.button);
        EXPECT_EQ(opener->opened.last(), page.address) << page.button;
        EXPECT_FALSE(alertAddress()) << page.button;

        // By keyboard: closed, the alert gives the focus back to the link.
        opener->opens = false;
        // The link must have the focus before Return is pressed, both to receive the key and to be
        // the item to which the alert gives the focus back.
        item(page.button)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(harness.window(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(alertAddress(), tessa::test::scaledWait(2000));
        // The alert shows the fully encoded form, so characters such as spaces appear
        // percent-encoded and the address can be copied as one piece.
        EXPECT_EQ(alertAddress()->property("text").toString(), page.address.toString(QUrl::FullyEncoded));
        QTest::keyClick(harness.window(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!alertAddress(), tessa::test::scaledWait(2000));
        // Polled, not checked once, because the focus may come back a little after the alert has
        // disappeared. The button is looked up anew at each try.
        EXPECT_TRUE(tessa::test::waitUntil([&] { return harness.window()->activeFocusItem() == item(page.button); }))
            << page.button << ": the focus went to " << qPrintable(harness.window()->activeFocusItem()->objectName());
    }
    URLOpener::setPlatformOpener(nullptr);
    harness.unload();
}

// The tab table: a row for every tab, in window order, with its label and
// glyph; selecting a tab shows its own pane and no other.
TEST_F(SettingsScreens, EveryTabShowsItsPane) {
    const struct {
        PreferencesTab tab;
        const char *pane;
    } rows[] = {{PreferencesTab::General, "generalPane"},
                {PreferencesTab::CustomDomains, "customDomainsPane"},
                {PreferencesTab::Integrations, "integrationsPane"},
                {PreferencesTab::AutoShort, "autoShortPane"},
                {PreferencesTab::Hotkeys, "hotkeysPane"},
                {PreferencesTab::Affiliate, "affiliatePane"},
                {PreferencesTab::About, "aboutPane"}};
    // Ties the table to the enum: a tab added there without a row here stops the test at once. The
    // later check of the model's size does the same for the model and keeps the indexing in the
    // loop within range.
    ASSERT_EQ(QMetaEnum::fromType<PreferencesTab>().keyCount(), int(std::size(rows)));
    QQuickItem *root = harness.load(
        QStringLiteral("import QtQuick\nimport Tessaline.UI\nSettingsWindowView { tabsModel: SettingsTabs {} }\n"), {},
        QSize(612, 650));
    ASSERT_NE(root, nullptr);
    // The QML creates this model itself, so the test takes it from the view's property and drives
    // the same object that the window shows.
    auto *tabs = qvariant_cast<ui::SettingsWindowModel *>(root->property("tabsModel"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->tabs().size(), qsizetype(std::size(rows)));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const ui::SettingsTab *row = tabs->tabs()[i];
        EXPECT_EQ(row->tab(), rows[i].tab) << i;
        // The label equals its key when the string table has no entry for it, so a difference
        // shows that the text was found.
        EXPECT_NE(row->label(), row->labelKey()) << "a label in the string table: " << i;
        EXPECT_FALSE(ui::IconItem::icon(row->icon()).isNull()) << row->icon().toStdString();
        tabs->selectTab(rows[i].tab);
        EXPECT_EQ(tabs->selectedIndex(), i);
        // Looks at every pane after every selection, so a pane left showing from the round before
        // is caught, not only a pane that fails to appear.
        for (int j = 0; j < int(std::size(rows)); ++j) {
            QQuickItem *pane = item(rows[j].pane);
            ASSERT_NE(pane, nullptr) << rows[j].pane;
            EXPECT_EQ(pane->isVisible(), i == j) << rows[i].pane << " selected, " << rows[j].pane;
        }
        EXPECT_EQ(item("tab" + QString::number(i))->property("selected"), true);
    }
    // A tab the window does not have selects the first.
    tabs->selectTab(PreferencesTab(42));
    EXPECT_EQ(tabs->selectedIndex(), 0);
    harness.unload();
}

// A screen reader reads the tabs as page tabs, the shown one selected, and
// its Press shows a tab as a click does.
TEST_F(SettingsScreens, AssistiveToolsReadAndPressTheTabs) {
    QQuickItem *root = harness.load(
        QStringLiteral("import QtQuick\nimport Tessaline.UI\nSettingsWindowView { tabsModel: SettingsTabs {} }\n"), {},
        QSize(612, 650));
    ASSERT_NE(root, nullptr);
    AssistiveTools tools;
    auto *tabs = qvariant_cast<ui::SettingsWindowModel *>(root->property("tabsModel"));
    ASSERT_NE(tabs, nullptr);
    // Reads the interface afresh at each call, so a check made after a change of tab sees the
    // present state.
    auto tab = [&](int i) { return AssistiveTools::read(item("tab" + QString::number(i))); };
    // Goes through every tab and expects exactly the given one to be selected, which also finds a
    // tab that stays marked after another was chosen.
    auto expectSelected = [&](int selected) {
        for (int i = 0; i < int(tabs->tabs().size()); ++i) {
            QAccessibleInterface *accessible = tab(i);
            ASSERT_NE(accessible, nullptr) << i;
            EXPECT_EQ(accessible->role(), QAccessible::PageTab) << i;
            EXPECT_EQ(accessible->text(QAccessible::Name), tabs->tabs()[i]->label());
            EXPECT_EQ(accessible->state().selected, i == selected) << i << " with " << selected << " selected";
        }
    };
    expectSelected(0);

    // The position that also appears in the item name "tab4". The check on the next line fails
    // first if the order of the tabs changes, before the wrong tab is pressed.
    const int hotkeys = 4;
    ASSERT_EQ(tabs->tabs()[hotkeys]->tab(), PreferencesTab::Hotkeys);
    ASSERT_TRUE(AssistiveTools::act(item("tab4"), QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(tabs->selectedIndex(), hotkeys);
    EXPECT_TRUE(item("hotkeysPane")->isVisible());
    expectSelected(hotkeys);
    // And back by a click: the pressed tab is not left selected.
    click(item("tab0"));
    expectSelected(0);
    harness.unload();
}

// The rule's two choices read as radio buttons, the one in force checked;
// each host field is named by its list, not by the example host.
TEST_F(SettingsScreens, AssistiveToolsReadTheRuleInForceAndTheHostFieldsByTheirList) {
    ui::AutoShortSettingsModel model(defaults, [] {});
    // Switched on before loading because the rule group is disabled while the feature is off, and
    // the click on a segment below would then have no effect.
    model.setAutoShortEnabled(true);
    QQuickItem *root =
        harness.load(pane("AutoShortSettingsView"), {{"paneModel", QVariant::fromValue(&model)}}, paneSize);
    ASSERT_NE(root, nullptr);
    AssistiveTools tools;
    // Checks the pair together: with allow true, segment1 must be checked and segment0 not, and
    // the host fields must carry the name of the allow list. Reading both segments finds a state
    // in which neither or both are in force.
    auto expectRule = [&](bool allow) {
        const struct {
            const char *segment;
            const char *label;
            bool checked;
        } rows[] = {{"segment0", "settings.auto-short.rule.blacklist.title", !allow},
                    {"segment1", "settings.auto-short.rule.whitelist.title", allow}};
        for (const auto &row : rows) {
            QAccessibleInterface *segment = AssistiveTools::read(item(row.segment));
            ASSERT_NE(segment, nullptr);
            EXPECT_EQ(segment->role(), QAccessible::RadioButton) << row.segment;
            EXPECT_EQ(segment->text(QAccessible::Name), localized(row.label));
            EXPECT_TRUE(segment->state().checkable) << row.segment;
            EXPECT_EQ(segment->state().checked, row.checked) << row.segment << (allow ? " with allow" : " with block");
        }
        tools.on();
        const QString list = localized(allow ? "settings.auto-short.rule.whitelist.list-name"
                                             : "settings.auto-short.rule.blacklist.list-name");
        // Even with no host stored the list has its empty row, so there is a field whose name can
        // be read.
        for (QQuickItem *field : harness.findAll("hostField"))
            EXPECT_EQ(AssistiveTools::read(field)->text(QAccessible::Name), list);
    };
    expectRule(false);
    click(item("segment1"));
    EXPECT_TRUE(model.whitelistRule());
    expectRule(true);
    // The first change of rule was made by mouse and the way back goes through the accessibility
    // interface, so both routes have to reach the model.
    ASSERT_TRUE(AssistiveTools::act(item("segment0"), QAccessibleActionInterface::pressAction()));
    EXPECT_FALSE(model.whitelistRule());
    expectRule(false);
    // The switches' Press and Toggle store what they show.
    ASSERT_TRUE(AssistiveTools::act(item("autoShortSwitch"), QAccessibleActionInterface::pressAction()));
    EXPECT_FALSE(model.autoShortEnabled());
    EXPECT_FALSE(AssistiveTools::read(item("autoShortSwitch"))->state().checked);
    // Press has just switched it off, so Toggle has to switch it on again; the two actions are
    // tried in opposite directions.
    ASSERT_TRUE(AssistiveTools::act(item("autoShortSwitch"), QAccessibleActionInterface::toggleAction()));
    EXPECT_TRUE(model.autoShortEnabled());
    EXPECT_TRUE(AssistiveTools::read(item("autoShortSwitch"))->state().checked);
    harness.unload();
}

// A screen reader's Press on a hotkey's recorder starts listening, as a
// click does.
TEST_F(SettingsScreens, AssistiveToolsPressARecorderToListen) {
    platform::MemoryGlobalHotkeys hotkeys;
    platform::HotkeyStore store(defaults);
    ui::HotkeysSettingsModel model(hotkeys, store);
    QQuickItem *root =
        harness.load(pane("HotkeysSettingsView"), {{"paneModel", QVariant::fromValue(&model)}}, paneSize);
    ASSERT_NE(root, nullptr);
    AssistiveTools tools;
    QQuickItem *recorder = item("recorder-hotkeys.quick-short");
    ASSERT_TRUE(AssistiveTools::act(recorder, QAccessibleActionInterface::pressAction()));
    EXPECT_TRUE(model.recorder(platform::quickShortHotkey)->isRecording());
    EXPECT_TRUE(recorder->hasActiveFocus());
    // The key goes to the focused item of the window, so it is recorded only because the press
    // action moved the focus to the recorder as well as starting it.
    QTest::keyClick(harness.window(), Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(defaults.string("hotkeys.quick-short"), "Ctrl+Alt+Y");
    harness.unload();
}

TEST_F(SettingsScreens, ListPanesHostTheScreenSetIntoTheirSlot) {
    // These three panes are loaded without a model: the test covers only the slot, which takes a
    // Component and must instantiate it exactly once.
    for (const char *type : {"IntegrationsSettingsView", "AffiliateAccountsSettingsView", "CustomDomainSettingsView"}) {
        const QString source = QStringLiteral(
                                   "import QtQuick\nimport Tessaline.UI\n%1 { list: Component { Rectangle { "
                                   "objectName: \"list\"; implicitHeight: 108; color: \"transparent\" } } }\n")
                                   .arg(QLatin1String(type));
        ASSERT_NE(harness.load(source, {}, paneSize), nullptr) << type;
        EXPECT_EQ(harness.findAll("list").size(), 1) << type;
        harness.unload();
    }
}

}  // namespace
}  // namespace tessa::test

#include "settings_screens_test.moc"
