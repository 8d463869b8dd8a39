#include "platform/hotkeys/x11_global_hotkeys.h"

#include "platform/hotkeys/x11_key_mapping.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
// Xlib last: its macros (None, Status, KeyPress, ...) clash with Qt's names.
#include <X11/Xlib.h>

#include <cstdlib>
#include <vector>

namespace tessa::platform {
namespace {

constexpr quint8 badAccess = 10;
constexpr quint16 coreModifierBits = 0x00ff;  // the rest of a key event's state are mouse buttons

}  // namespace

class X11GlobalHotkeys::EventFilter : public QAbstractNativeEventFilter {
public:
    explicit EventFilter(X11GlobalHotkeys *owner) : owner_(owner) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const quint8 type = event->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
        // Release events have the same layout.
        const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
        if (key->event != owner_->root_) return false;
        const quint8 keycode = key->detail;
        if (type == XCB_KEY_RELEASE) {
            owner_->releasedAt_.insert(keycode, key->time);
            return true;
        }
        // A held key repeats, as presses each after a release of the same
        // time stamp; one press of a hotkey is one key-down.
        const auto released = owner_->releasedAt_.constFind(keycode);
        if (released != owner_->releasedAt_.constEnd() && *released == key->time) return true;
        const quint16 state = key->state;
        // Handlers run from the event loop, not inside Qt's event dispatch.
        QTimer::singleShot(0, owner_, [owner = owner_, keycode, state] { owner->keyPressed(keycode, state); });
        return true;
    }

private:
    X11GlobalHotkeys *owner_;
};

X11GlobalHotkeys::X11GlobalHotkeys(QObject *parent) : GlobalHotkeys(parent) {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !x11->display()) return;
    connection_ = x11->connection();
    display_ = x11->display();
    root_ = DefaultRootWindow(static_cast<Display *>(display_));
    filter_ = std::make_unique<EventFilter>(this);
    qGuiApp->installNativeEventFilter(filter_.get());
}

X11GlobalHotkeys::~X11GlobalHotkeys() {
    if (!connection_ || !qGuiApp) return;  // without the application its connection is gone
    qGuiApp->removeNativeEventFilter(filter_.get());
    for (const Grab &grab : std::as_const(grabs_)) ungrab(grab);
    if (holdsKeyboard_) xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

bool X11GlobalHotkeys::isAvailable() const { return connection_ != nullptr; }

void X11GlobalHotkeys::grab(const QString &, QKeyCombination combination) {
    const QString text = QKeySequence(combination).toString(QKeySequence::NativeText);
    if (!connection_) {
        if (!warnedUnavailable_) {
            warnedUnavailable_ = true;
            qWarning(
                "Global hotkeys are unavailable: they need an X11 session, and this one has none "
                "(platform \"%s\").",
                qPrintable(QGuiApplication::platformName()));
        }
        throw HotkeyError(HotkeyError::Kind::Unavailable,
                          QStringLiteral("Global hotkeys are unavailable on this desktop session."));
    }
    const auto key = x11KeyGrab(combination);
    const quint8 keycode = key ? XKeysymToKeycode(static_cast<Display *>(display_), key->keysym) : 0;
    if (!keycode)
        throw HotkeyError(HotkeyError::Kind::UnsupportedKey,
                          QStringLiteral("%1 cannot be used as a global hotkey.").arg(text));

    std::vector<xcb_void_cookie_t> cookies;
    for (quint16 variant : x11LockVariants) {
        cookies.push_back(xcb_grab_key_checked(connection_, 0, root_, key->modifiers | variant, keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool failed = false;
    bool taken = false;
    for (xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(connection_, cookie)) {
            failed = true;
            taken = taken || error->error_code == badAccess;
            std::free(error);
        }
    }
    const Grab grabbed{keycode, key->modifiers, combination};
    if (failed) {
        ungrab(grabbed);  // the variants we did get
        xcb_flush(connection_);
        if (taken)
            throw HotkeyError(HotkeyError::Kind::Taken,
                              QStringLiteral("%1 is already used by another program.").arg(text));
        throw HotkeyError(HotkeyError::Kind::UnsupportedKey,
                          QStringLiteral("The X server refused %1 as a global hotkey.").arg(text));
    }
    grabs_.append(grabbed);
}

void X11GlobalHotkeys::release(const QString &, QKeyCombination combination) {
    for (qsizetype i = 0; i < grabs_.size(); ++i) {
        if (grabs_[i].combination == combination) {
            ungrab(grabs_.takeAt(i));
            xcb_flush(connection_);
            return;
        }
    }
}

// A combination another program grabbed goes to that program, not to the
// focused window: a recorder would wait for it in vain. While the keyboard is
// actively grabbed no passive grab fires, so every key comes to us. The grab
// is on the window with the focus (the recorder's), reporting to our own
// windows as usual, so that no focus change is seen.
void X11GlobalHotkeys::holdKeyboard() {
    if (!connection_ || holdsKeyboard_) return;
    xcb_window_t window = root_;
    if (xcb_get_input_focus_reply_t *focus =
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)) {
        if (focus->focus != XCB_NONE && focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT) window = focus->focus;
        std::free(focus);
    }
    xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(
        connection_,
        xcb_grab_keyboard(connection_, 1, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    // Another client's active grab (a menu, a screen locker) wins; the
    // recorder then gets what reaches the window anyway.
    holdsKeyboard_ = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
}

void X11GlobalHotkeys::releaseKeyboard() {
    if (!holdsKeyboard_) return;
    holdsKeyboard_ = false;
    xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

void X11GlobalHotkeys::ungrab(const Grab &grab) {
    for (quint16 variant : x11LockVariants) xcb_ungrab_key(connection_, grab.keycode, root_, grab.modifiers | variant);
}

void X11GlobalHotkeys::keyPressed(quint8 keycode, quint16 state) {
    const quint16 modifiers = state & coreModifierBits & ~(x11LockMask | x11NumLockMask);
    for (const Grab &grab : std::as_const(grabs_)) {
        if (grab.keycode == keycode && grab.modifiers == modifiers) {
            pressed(grab.combination);
            return;
        }
    }
}

}  // namespace tessa::platform
