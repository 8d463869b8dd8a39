#include "platform/hotkeys/x11_global_hotkeys.h"

#include "support/sync_wait.h"

#include <QKeyEvent>
#include <QProcess>
#include <QRasterWindow>
#include <QStringList>
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
// Xlib's macros would reach the sources compiled after this one.
#undef Bool
#undef None
#undef Status
#undef True
#undef False
#undef Success
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose
#undef Always
#undef CursorShape
#undef Unsorted

#include <chrono>
#include <cstdlib>

using tessa::platform::HotkeyError;
using tessa::platform::quickShortHotkey;
using tessa::platform::toggleAutoShortHotkey;
using tessa::platform::X11GlobalHotkeys;
using tessa::test::pauseFor;
using tessa::test::waitUntil;
using namespace std::chrono_literals;

namespace {

QKeySequence keys(const char *text) { return QKeySequence::fromString(QString::fromLatin1(text)); }

void xdotool(const QStringList &arguments) {
    QProcess tool;
    tool.start("xdotool", arguments);
    ASSERT_TRUE(tool.waitForFinished(10000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

// Whether NumLock (Mod2) is locked now, as the X server tells any client.
bool numLockIsOn() {
    Display *display = XOpenDisplay(nullptr);
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    XCloseDisplay(display);
    return state.locked_mods & Mod2Mask;
}

// Lets events that would have arrived by now be handled.
void settle() { pauseFor(300ms); }

TEST(X11GlobalHotkeysDesktop, ARegisteredCombinationFiresWithAndWithoutNumLock) {
    X11GlobalHotkeys hotkeys;
    ASSERT_TRUE(hotkeys.isAvailable());
    int quick = 0;
    int toggle = 0;
    QObject context;
    hotkeys.onKeyDown(quickShortHotkey, &context, [&] { ++quick; });
    hotkeys.onKeyDown(toggleAutoShortHotkey, &context, [&] { ++toggle; });
    hotkeys.registerHotkey(quickShortHotkey, keys("Ctrl+Alt+K"));
    hotkeys.registerHotkey(toggleAutoShortHotkey, keys("Ctrl+Shift+F7"));

    xdotool({"key", "ctrl+alt+k"});
    EXPECT_TRUE(waitUntil([&] { return quick == 1; }));
    xdotool({"key", "ctrl+k"});
    xdotool({"key", "alt+k"});
    settle();
    EXPECT_EQ(quick, 1);

    ASSERT_FALSE(numLockIsOn());
    xdotool({"key", "Num_Lock"});
    ASSERT_TRUE(numLockIsOn());
    xdotool({"key", "ctrl+alt+k"});
    xdotool({"key", "ctrl+shift+F7"});
    EXPECT_TRUE(waitUntil([&] { return quick == 2 && toggle == 1; }));
    xdotool({"key", "Num_Lock"});

    // Unregistered, the combination reaches nobody.
    hotkeys.unregisterHotkey(quickShortHotkey);
    xdotool({"key", "ctrl+alt+k"});
    settle();
    EXPECT_EQ(quick, 2);
}

TEST(X11GlobalHotkeysDesktop, AHeldCombinationIsOneKeyDown) {
    X11GlobalHotkeys hotkeys;
    int presses = 0;
    QObject context;
    hotkeys.onKeyDown(toggleAutoShortHotkey, &context, [&] { ++presses; });
    hotkeys.registerHotkey(toggleAutoShortHotkey, keys("Ctrl+Alt+T"));

    xdotool({"keydown", "ctrl+alt+t"});
    pauseFor(1200ms);  // long enough for the key to repeat
    xdotool({"keyup", "ctrl+alt+t"});
    settle();
    EXPECT_EQ(presses, 1);

    xdotool({"key", "ctrl+alt+t"});
    EXPECT_TRUE(waitUntil([&] { return presses == 2; }));
}

// Another X client, as another program on the same desktop.
class OtherProgram {
public:
    OtherProgram() : display_(XOpenDisplay(nullptr)), connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~OtherProgram() {
        xcb_disconnect(connection_);
        XCloseDisplay(display_);
    }
    bool grab(KeySym keysym, quint16 modifiers) {
        const xcb_keycode_t keycode = XKeysymToKeycode(display_, keysym);
        auto cookie =
            xcb_grab_key_checked(connection_, 0, root_, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t *error = xcb_request_check(connection_, cookie);
        std::free(error);
        return error == nullptr;
    }
    void release(KeySym keysym, quint16 modifiers) {
        xcb_ungrab_key(connection_, XKeysymToKeycode(display_, keysym), root_, modifiers);
        xcb_flush(connection_);
        xcb_aux_sync();
    }

private:
    void xcb_aux_sync() {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    Display *display_;
    xcb_connection_t *connection_;
    xcb_window_t root_;
};

HotkeyError::Kind failureOf(X11GlobalHotkeys &hotkeys, const QKeySequence &sequence, QString *message = nullptr) {
    try {
        hotkeys.registerHotkey(quickShortHotkey, sequence);
    } catch (const HotkeyError &error) {
        if (message) *message = QString::fromStdString(error.what());
        return error.kind();
    }
    ADD_FAILURE() << "registering " << sequence.toString().toStdString() << " did not fail";
    return HotkeyError::Kind::UnsupportedKey;
}

TEST(X11GlobalHotkeysDesktop, ACombinationAnotherProgramOwnsIsReportedAndLeftToIt) {
    constexpr quint16 controlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    OtherProgram other;
    ASSERT_TRUE(other.grab(XK_j, controlAlt));

    X11GlobalHotkeys hotkeys;
    QString message;
    EXPECT_EQ(failureOf(hotkeys, keys("Ctrl+Alt+J"), &message), HotkeyError::Kind::Taken);
    EXPECT_EQ(message, "Ctrl+Alt+J is already used by another program.");
    EXPECT_TRUE(hotkeys.hotkey(quickShortHotkey).isEmpty());

    // Owning only the NumLock variant is owning it too; what we did get is
    // given back.
    other.release(XK_j, controlAlt);
    ASSERT_TRUE(other.grab(XK_j, controlAlt | XCB_MOD_MASK_2));
    EXPECT_EQ(failureOf(hotkeys, keys("Ctrl+Alt+J")), HotkeyError::Kind::Taken);
    EXPECT_TRUE(other.grab(XK_j, controlAlt));
    EXPECT_TRUE(other.grab(XK_j, controlAlt | XCB_MOD_MASK_LOCK));

    // Once the other program lets go, the combination is ours, and then the
    // other program is the one refused.
    other.release(XK_j, controlAlt);
    other.release(XK_j, controlAlt | XCB_MOD_MASK_2);
    other.release(XK_j, controlAlt | XCB_MOD_MASK_LOCK);
    ASSERT_NO_THROW(hotkeys.registerHotkey(quickShortHotkey, keys("Ctrl+Alt+J")));
    EXPECT_FALSE(other.grab(XK_j, controlAlt));
}

// A window of ours with the focus, as the shortcut recorder's.
class RecorderWindow : public QRasterWindow {
public:
    QList<QKeyCombination> pressed;

protected:
    void keyPressEvent(QKeyEvent *event) override { pressed << event->keyCombination(); }
    void paintEvent(QPaintEvent *) override {}
};

TEST(X11GlobalHotkeysDesktop, WhileSuspendedACombinationAnotherProgramOwnsReachesOurWindow) {
    constexpr quint16 controlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    OtherProgram other;
    ASSERT_TRUE(other.grab(XK_t, controlAlt));
    X11GlobalHotkeys hotkeys;
    RecorderWindow window;
    window.resize(200, 100);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window.isActive(); }));

    // The modifiers reach the window in any case; the combination's key is
    // the other program's unless we hold the keyboard.
    const QKeyCombination combination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_T);
    hotkeys.suspend();
    xdotool({"key", "ctrl+alt+t"});
    EXPECT_TRUE(waitUntil([&] { return window.pressed.contains(combination); }));

    // Resumed, the keyboard is the desktop's again: the other program's
    // combination is its own, and ours cannot have it.
    hotkeys.resume();
    window.pressed.clear();
    xdotool({"key", "ctrl+alt+t"});
    settle();
    EXPECT_FALSE(window.pressed.contains(combination));
    EXPECT_EQ(failureOf(hotkeys, keys("Ctrl+Alt+T")), HotkeyError::Kind::Taken);
    // A plain key still reaches the window.
    window.pressed.clear();
    xdotool({"key", "a"});
    EXPECT_TRUE(waitUntil([&] { return !window.pressed.isEmpty(); }));
}

}  // namespace
