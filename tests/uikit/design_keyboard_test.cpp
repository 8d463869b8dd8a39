// The design system by keyboard: every focusable control draws the focus it
// holds as one ring, whether the keyboard or a click gave it, Return and Space
// press a focused button, an alert closes by its keys, a closed sheet gives
// the focus back to its opener, and a scrolled view follows the focus.
#include "support/message_trap.h"
#include "support/sync_wait.h"
#include "uikit/design_document.h"
#include "uikit/screen_harness.h"

#include "TessalineUIKit/design/color_catalog.h"

#include <QQmlProperty>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace tessa::test {
namespace {

QQuickItem *focused(ScreenHarness &harness) { return harness.window()->activeFocusItem(); }

// One focusable control of the design system in a padded box; `target` is
// the item the keyboard focuses (the control, or its text input).
struct FocusableControl {
    const char *name;
    const char *qml;
    const char *target;
};

const std::vector<FocusableControl> &focusableControls() {
    static const std::vector<FocusableControl> list{
        {"primary button",
         R"(StatefulButton { objectName: "control"; width: 160; appearance: StatefulButton.Primary; text: "Create link" })",
         "control"},
        {"secondary button",
         R"(StatefulButton { objectName: "control"; width: 160; appearance: StatefulButton.Secondary; text: "Cancel" })",
         "control"},
        {"tertiary button",
         R"(StatefulButton { objectName: "control"; appearance: StatefulButton.Tertiary; text: "Delete" })", "control"},
        {"icon button", R"(StatefulButton { objectName: "control"; iconName: "edit-copy-symbolic"; iconSize: 16 })",
         "control"},
        {"custom-label button",
         R"(StatefulButton { objectName: "control"; Text { text: "Bitly"; color: Theme.foregroundPrimary } })",
         "control"},
        {"inline button", R"(InlineButton { objectName: "control"; text: "Paste" })", "control"},
        {"copy button", R"(CopyButton { objectName: "control"; width: 120; shortcutEnabled: false })", "control"},
        {"option button", R"(OptionSelectionButton { objectName: "control"; width: 110; text: "Allow list" })",
         "control"},
        {"styled navigation link",
         R"(StyledNavigationLink { objectName: "control"; width: 160; appearance: StatefulButton.Primary; text: "Continue" })",
         "control"},
        {"navigation link",
         R"(HapticNavigationLink { objectName: "control"; Text { text: "Next page"; color: Theme.foregroundAccent } })",
         "control"},
        {"toolbar item", R"(TappableToolbarItem { objectName: "control"; text: "Done" })", "control"},
        {"styled text field",
         R"(StyledTextField { objectName: "control"; width: 200; text: "https://example.com"; input.cursorVisible: false; input.cursorDelegate: Item {} })",
         "input"},
        {"plain text field",
         R"(NoFocusTextField { objectName: "control"; width: 200; text: "search"; hasResignedFocus: true; cursorDelegate: Item {} })",
         "control"},
    };
    return list;
}

QQuickItem *focusTarget(ScreenHarness &harness, const FocusableControl &c) {
    QQuickItem *control = harness.find("control");
    if (!control || QLatin1String(c.target) == QLatin1String("control")) return control;
    return control->property(c.target).value<QQuickItem *>();
}

// Focused by the keyboard, each control draws something it does not draw
// unfocused, in both schemes; the gallery shows each one focused.
TEST(KeyboardFocus, EveryFocusableControlShowsTheKeyboardFocus) {
    for (const auto &c : focusableControls()) {
        SCOPED_TRACE(c.name);
        MessageTrap trap;
        ScreenHarness harness;
        QQuickItem *root = harness.load(doc(QStringLiteral(R"(Rectangle {
            color: Theme.backgroundPrimary
            implicitWidth: box.implicitWidth + 24; implicitHeight: box.implicitHeight + 24
            Item { id: box; x: 12; y: 12; implicitWidth: childrenRect.width; implicitHeight: childrenRect.height
                %1 }
        })")
                                                .arg(QLatin1String(c.qml))));
        ASSERT_NE(root, nullptr);
        QQuickItem *target = focusTarget(harness, c);
        ASSERT_NE(target, nullptr);
        const QImage unfocused = harness.grab();
        target->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(target->hasActiveFocus());
        EXPECT_NE(harness.grab(), unfocused);
        harness.render(QStringLiteral("Focused-%1").arg(QString::fromLatin1(c.name).replace(' ', '-')));
    }
}

// A click focuses a button too (Space and Return then press it), and it
// shows the ring as focus from the keyboard does.
TEST(KeyboardFocus, AClickedButtonShowsItsRing) {
    MessageTrap trap;
    ScreenHarness harness;
    QQuickItem *root = harness.load(doc(R"(Rectangle {
        color: Theme.backgroundPrimary; width: 200; height: 60
        StatefulButton { objectName: "button"; x: 20; y: 14; width: 160
                         appearance: StatefulButton.Secondary; text: "Cancel"
                         Behavior on opacity { enabled: false } }
    })"));
    ASSERT_NE(root, nullptr);
    QQuickItem *button = harness.find("button");
    QQuickItem *ring = harness.findAll("focusRing").value(0);
    ASSERT_NE(ring, nullptr);
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, button->mapToScene({80, 10}).toPoint());
    EXPECT_TRUE(button->hasActiveFocus());
    EXPECT_TRUE(ring->isVisible());
    root->forceActiveFocus();
    EXPECT_FALSE(ring->isVisible());
    button->forceActiveFocus(Qt::BacktabFocusReason);
    EXPECT_TRUE(ring->isVisible());
}

// Whether the focus colour is drawn just outside each side of `box`, where
// the ring lies, whatever the control's own fill and border.
bool ringAround(const QImage &image, const QRect &box) {
    const QColor ring = ui::ColorCatalog::color("border-focused", false);
    const int d = 3;  // the ring's offset and half its thickness
    const QList<QPoint> points{{box.center().x(), box.top() - d},
                               {box.center().x(), box.top() + box.height() - 1 + d},
                               {box.left() - d, box.center().y()},
                               {box.left() + box.width() - 1 + d, box.center().y()}};
    for (const QPoint &p : points) {
        const QColor c = image.pixelColor(p);
        if (std::abs(c.red() - ring.red()) > 40 || std::abs(c.green() - ring.green()) > 40 ||
            std::abs(c.blue() - ring.blue()) > 40)
            return false;
    }
    return true;
}

// Every kind of control shows the same ring outside its edge, focused by
// the keyboard or by a click: a switch that is on (its track as blue as the
// ring), a selected segment, a row's menu button and a panel button too.
TEST(KeyboardFocus, EveryControlShowsTheSameRingHoweverFocused) {
    struct Case {
        const char *name;
        const char *qml;
        const char *target;
    };
    const std::vector<Case> cases{
        {"switch on", R"(SettingsSwitch { objectName: "control"; checked: true })", "control"},
        {"switch off", R"(SettingsSwitch { objectName: "control" })", "control"},
        {"selected segment", R"(SegmentedPicker { labels: ["Block list", "Allow list"] })", "segment0"},
        {"other segment", R"(SegmentedPicker { labels: ["Block list", "Allow list"] })", "segment1"},
        {"row menu button", R"(RowMenuButton { objectName: "control"; Accessible.name: "More" })", "control"},
        {"panel button",
         R"(PanelButton { objectName: "control"; iconName: "view-more-horizontal-symbolic"; text: "More" })",
         "control"},
        {"secondary button",
         R"(StatefulButton { objectName: "control"; appearance: StatefulButton.Secondary; text: "Cancel" })",
         "control"},
    };
    for (const Case &c : cases) {
        for (const Qt::FocusReason reason : {Qt::TabFocusReason, Qt::MouseFocusReason, Qt::OtherFocusReason}) {
            SCOPED_TRACE(testing::Message() << c.name << ", focus reason " << reason);
            MessageTrap trap;
            ScreenHarness harness;
            QQuickItem *root = harness.load(doc(QStringLiteral(R"(Rectangle {
                color: Theme.backgroundPrimary
                implicitWidth: box.width + 40; implicitHeight: box.height + 40
                Item { id: box; x: 20; y: 20; width: childrenRect.width; height: childrenRect.height
                    %1 }
            })")
                                                    .arg(QLatin1String(c.qml))));
            ASSERT_NE(root, nullptr);
            QQuickItem *target = harness.findAll(QLatin1String(c.target)).value(0);
            ASSERT_NE(target, nullptr);
            const QRect box = target->mapRectToScene(target->boundingRect()).toAlignedRect();
            EXPECT_FALSE(ringAround(harness.grab(), box));
            target->forceActiveFocus(reason);
            ASSERT_TRUE(target->hasActiveFocus());
            EXPECT_TRUE(ringAround(harness.grab(), box));
            if (reason == Qt::TabFocusReason)
                harness.render(QStringLiteral("Ring-%1").arg(QString::fromLatin1(c.name).replace(' ', '-')));
        }
    }
}

// Return, Enter and Space press a focused button of each kind once; Return
// with a modifier is left to the screen (Ctrl+Return submits a form).
TEST(KeyboardFocus, ReturnAndSpacePressTheFocusedButton) {
    struct Case {
        const char *name;
        const char *qml;
    };
    const std::vector<Case> cases{
        {"stateful button",
         R"(StatefulButton { objectName: "button"; appearance: StatefulButton.Primary; text: "Go"; onClicked: root.presses++ })"},
        {"inline button", R"(InlineButton { objectName: "button"; text: "Paste"; onClicked: root.presses++ })"},
        {"copy button",
         R"(CopyButton { objectName: "button"; shortcutEnabled: false; onCopyRequested: root.presses++ })"},
        {"navigation link",
         R"(HapticNavigationLink { objectName: "button"; onClicked: root.presses++; Text { text: "Next" } })"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageTrap trap;
        ScreenHarness harness;
        QQuickItem *root = harness.load(doc(QStringLiteral(R"(Item {
            id: root
            width: 200; height: 60
            property int presses: 0
            property int submissions: 0
            Keys.onPressed: (event) => { if (event.key === Qt.Key_Return && (event.modifiers & Qt.ControlModifier)) root.submissions++ }
            Column { %1 }
        })")
                                                .arg(QLatin1String(c.qml))));
        ASSERT_NE(root, nullptr);
        QQuickItem *button = harness.find("button");
        button->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasActiveFocus());
        QTest::keyClick(harness.window(), Qt::Key_Return);
        EXPECT_EQ(prop(root, "presses").toInt(), 1);
        QTest::keyClick(harness.window(), Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(prop(root, "presses").toInt(), 2);
        QTest::keyClick(harness.window(), Qt::Key_Space);
        EXPECT_EQ(prop(root, "presses").toInt(), 3);
        QTest::keyClick(harness.window(), Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(prop(root, "presses").toInt(), 3);
        EXPECT_EQ(prop(root, "submissions").toInt(), 1);
    }
}

// On a screen with a default action for Return, Return presses the focused
// button, as Space does; the default runs from a text field or while no
// button has the focus. A button that handles Return itself keeps it, and a
// sheet's buttons do not reach the screen behind the sheet.
TEST(KeyboardFocus, ReturnPressesTheFocusedButtonAndTheDefaultRunsElsewhere) {
    MessageTrap trap;
    ScreenHarness harness;
    QQuickItem *root = harness.load(doc(R"(
import QtQuick.Controls.Basic as Controls
FocusScope {
    id: root
    width: 300; height: 200
    property int presses: 0
    property int defaults: 0
    property int sheetPresses: 0
    Keys.onReturnPressed: root.defaults++
    Column {
        StyledTextField { objectName: "field"; width: 200 }
        StatefulButton { objectName: "option"; text: "Option"; onClicked: root.presses++ }
        StatefulButton { objectName: "cancel"; text: "Cancel"; onClicked: root.presses++
                         Keys.onReturnPressed: root.presses += 10 }
        HapticNavigationLink { objectName: "link"; onClicked: root.presses += 100; Text { text: "Next" } }
    }
    Controls.Popup {
        id: sheet
        objectName: "sheet"
        focus: true
        StatefulButton { objectName: "inSheet"; text: "Choose"; onClicked: root.sheetPresses++ }
    }
})"));
    ASSERT_NE(root, nullptr);
    root->forceActiveFocus();
    QTest::keyClick(harness.window(), Qt::Key_Return);
    EXPECT_EQ(prop(root, "defaults").toInt(), 1);
    QQuickItem *field = prop(harness.find("field"), "input").value<QQuickItem *>();
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Return);
    EXPECT_EQ(prop(root, "defaults").toInt(), 2);
    EXPECT_EQ(prop(root, "presses").toInt(), 0);

    harness.find("option")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Return);
    EXPECT_EQ(prop(root, "presses").toInt(), 1);
    QTest::keyClick(harness.window(), Qt::Key_Space);
    EXPECT_EQ(prop(root, "presses").toInt(), 2);
    // Focus a click left behind is the focus all the same.
    harness.find("option")->forceActiveFocus(Qt::MouseFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Return);
    EXPECT_EQ(prop(root, "presses").toInt(), 3);

    harness.find("cancel")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Return);
    EXPECT_EQ(prop(root, "presses").toInt(), 13);

    harness.find("link")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Return);
    EXPECT_EQ(prop(root, "presses").toInt(), 113);
    EXPECT_EQ(prop(root, "defaults").toInt(), 2);

    auto *sheet = harness.find<QObject>("sheet");
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(waitUntil([&] { return prop(sheet, "opened").toBool(); }));
    QQuickItem *inSheet = nullptr;
    for (QQuickItem *i : harness.windowItems())
        if (i->objectName() == "inSheet") inSheet = i;
    ASSERT_NE(inSheet, nullptr);
    inSheet->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Return);
    EXPECT_EQ(prop(root, "sheetPresses").toInt(), 1);
    EXPECT_EQ(prop(root, "defaults").toInt(), 2);
}

// The alert's one button has the focus while it shows: Return, Space and
// Escape each close it, and the focus is back where it was.
TEST(KeyboardFocus, AnAlertClosesByItsKeys) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape}) {
        // QTest::toString hands over a copy the caller deletes.
        const std::unique_ptr<char[]> keyName(QTest::toString(key));
        SCOPED_TRACE(keyName.get());
        MessageTrap trap;
        ScreenHarness harness;
        QQuickItem *root = harness.load(doc(R"(Item {
            width: 400; height: 300
            property var error: null
            property int dismissals: 0
            StatefulButton { objectName: "opener"; text: "Save" }
            ErrorAlert { objectName: "alert"; error: parent.error
                         onDismissed: { parent.error = null; parent.dismissals++ } }
        })"));
        ASSERT_NE(root, nullptr);
        QQuickItem *opener = harness.find("opener");
        opener->forceActiveFocus(Qt::TabFocusReason);
        QObject *alert = harness.find<QObject>("alert");
        root->setProperty("error", QVariantMap{{"errorDescription", "is.gd is already connected."}});
        ASSERT_TRUE(waitUntil([&] { return prop(alert, "opened").toBool(); }));
        QQuickItem *ok = focused(harness);
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->objectName(), "okButton");
        EXPECT_TRUE(prop(ok, "showsFocus").toBool());
        QTest::keyClick(harness.window(), key);
        ASSERT_TRUE(waitUntil([&] { return !prop(alert, "visible").toBool(); }));
        EXPECT_EQ(prop(root, "dismissals").toInt(), 1);
        EXPECT_TRUE(opener->hasActiveFocus());
    }
}

// A sheet closed by any way gives the focus back to the control that had it
// when the sheet opened, which shows it however it was opened. An opener
// gone meanwhile gets nothing.
TEST(KeyboardFocus, AClosedSheetGivesTheFocusBackToItsOpener) {
    MessageTrap trap;
    ScreenHarness harness;
    QQuickItem *root = harness.load(doc(R"(
import QtQuick.Controls.Basic as Controls
Item {
    width: 400; height: 300
    Column {
        StatefulButton { objectName: "first"; text: "First"; focus: true }
        StatefulButton { objectName: "opener"; text: "Open"; onClicked: sheet.open() }
    }
    Controls.Popup {
        id: sheet
        objectName: "sheet"
        modal: true
        focus: true
        StatefulButton { objectName: "inside"; text: "Inside"; focus: true; onClicked: sheet.close() }
        FocusReturn { popup: sheet }
    }
})"));
    ASSERT_NE(root, nullptr);
    QQuickItem *opener = harness.find("opener");
    auto *sheet = harness.find<QObject>("sheet");

    opener->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return prop(sheet, "opened").toBool(); }));
    EXPECT_NE(focused(harness), opener);
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !prop(sheet, "visible").toBool(); }));
    EXPECT_EQ(focused(harness), opener);
    EXPECT_TRUE(prop(opener, "showsFocus").toBool());

    // Opened by a click, closed by its own button: the focus and its ring.
    harness.find("first")->forceActiveFocus(Qt::TabFocusReason);
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, opener->mapToScene({10, 5}).toPoint());
    ASSERT_TRUE(waitUntil([&] { return prop(sheet, "opened").toBool(); }));
    QTest::keyClick(harness.window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !prop(sheet, "visible").toBool(); }));
    EXPECT_EQ(focused(harness), opener);
    EXPECT_TRUE(prop(opener, "showsFocus").toBool());

    // The opener hidden while the sheet is open.
    opener->forceActiveFocus(Qt::TabFocusReason);
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(waitUntil([&] { return prop(sheet, "opened").toBool(); }));
    opener->setVisible(false);
    QMetaObject::invokeMethod(sheet, "close");
    ASSERT_TRUE(waitUntil([&] { return !prop(sheet, "visible").toBool(); }));
    EXPECT_NE(focused(harness), opener);
}

// A sheet whose content focuses none of its controls gives the keys to its
// first text field that takes typing; hidden, disabled and read-only ones
// are passed over. A content without a field keeps Return for its default
// action (no control takes the keys), and one that chose its own control
// keeps it.
TEST(KeyboardFocus, ASheetOpensWithTheKeysOnItsFirstField) {
    struct Case {
        const char *name;
        const char *content;
        const char *expected;
        // Given the keys as the sheet opens, before its own placing.
        const char *placed = nullptr;
    };
    const std::vector<Case> cases{
        {"a field after a button",
         R"(StatefulButton { objectName: "help"; text: "Help" }
            StyledTextField { objectName: "name"; width: 200 }
            StyledTextField { objectName: "address"; width: 200 })",
         "name"},
        {"buttons only",
         R"(Text { text: "Three steps" }
            StatefulButton { objectName: "ok"; text: "OK" }
            StatefulButton { objectName: "cancel"; text: "Cancel" })",
         ""},
        {"hidden, disabled and read-only fields",
         R"(StyledTextField { objectName: "hidden"; width: 200; visible: false }
            StyledTextField { objectName: "disabled"; width: 200; enabled: false }
            TextInput { objectName: "readOnly"; width: 200; text: "CNAME"; readOnly: true; activeFocusOnTab: true }
            StatefulButton { objectName: "ok"; text: "OK" }
            StyledTextField { objectName: "last"; width: 200 })",
         "last"},
        {"its own choice",
         R"(StyledTextField { objectName: "name"; width: 200 }
            StatefulButton { objectName: "ok"; text: "OK"; focus: true })",
         "ok"},
        {"keys put on an item that is no Tab stop as it opens",
         R"(StyledTextField { objectName: "name"; width: 200 }
            Rectangle { objectName: "chip"; width: 40; height: 20 })",
         "chip", "chip"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageTrap trap;
        ScreenHarness harness;
        QQuickItem *root = harness.load(doc(QStringLiteral(R"(Item {
            id: root
            width: 400; height: 400
            property var shown: null
            StatefulButton { objectName: "opener"; text: "Open"; focus: true }
            Sheet {
                objectName: "sheet"
                item: root.shown
                content: Component { FocusScope {
                    focus: true
                    implicitWidth: 300; implicitHeight: column.implicitHeight
                    Column { id: column; %1 }
                } }
            }
        })")
                                                .arg(QLatin1String(c.content))));
        ASSERT_NE(root, nullptr);
        harness.find("opener")->forceActiveFocus(Qt::TabFocusReason);
        root->setProperty("shown", 1);
        if (c.placed) harness.find(c.placed)->forceActiveFocus(Qt::OtherFocusReason);
        auto *sheet = harness.find<QObject>("sheet");
        ASSERT_TRUE(waitUntil([&] { return prop(sheet, "opened").toBool(); }));
        if (c.placed) QTest::qWait(50);  // the sheet's own placing has run
        const auto holder = [&]() -> QString {
            for (QQuickItem *i = focused(harness); i; i = i->parentItem())
                if (!i->objectName().isEmpty()) return i->objectName();
            return "nothing";
        };
        if (QLatin1String(c.expected).isEmpty()) {
            QTest::qWait(50);
            EXPECT_FALSE(focused(harness) && focused(harness)->activeFocusOnTab()) << holder().toStdString();
        } else {
            EXPECT_TRUE(waitUntil([&] { return holder() == QLatin1String(c.expected); })) << holder().toStdString();
        }
    }
}

// Tab through a scrolled column brings each focused control fully into view,
// above a band drawn over the bottom; going back scrolls up again.
TEST(KeyboardFocus, AScrolledViewFollowsTheFocus) {
    MessageTrap trap;
    ScreenHarness harness;
    QQuickItem *root = harness.load(doc(R"(Item {
        width: 200; height: 200
        Flickable {
            id: scroller
            objectName: "scroller"
            anchors.fill: parent
            contentHeight: column.height + 48  // room to show the last one above the band
            Column {
                id: column
                spacing: 60
                Repeater {
                    model: 6
                    StatefulButton { objectName: "button" + index; required property int index; width: 150; height: 30; text: "Copy " + index }
                }
            }
        }
        KeepsFocusInView { flickable: scroller; bottomInset: 40 }
    })"));
    ASSERT_NE(root, nullptr);
    auto *scroller = harness.find<QObject>("scroller");
    QQuickItem *flickable = harness.find("scroller");
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        QQuickItem *button = harness.findAll(QStringLiteral("button%1").arg(i)).value(0);
        ASSERT_NE(button, nullptr);
        if (i == 0)
            button->forceActiveFocus(Qt::TabFocusReason);
        else
            QTest::keyClick(harness.window(), Qt::Key_Tab);
        ASSERT_TRUE(button->hasActiveFocus());
        const QRectF shown = button->mapRectToItem(flickable, button->boundingRect());
        EXPECT_GE(shown.top(), 0);
        EXPECT_LE(shown.bottom(), flickable->height() - 40);
    }
    EXPECT_GT(prop(scroller, "contentY").toReal(), 0);
    harness.findAll("button0").value(0)->forceActiveFocus(Qt::BacktabFocusReason);
    EXPECT_EQ(prop(scroller, "contentY").toReal(), 0);
}

}  // namespace
}  // namespace tessa::test
