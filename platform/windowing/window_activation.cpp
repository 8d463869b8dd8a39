#include "platform/windowing/window_activation.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include "platform/windowing/xcb_atom.h"

#include <xcb/xcb.h>
// Xlib last: its macros (None, Status, KeyPress, ...) clash with Qt's names.
#include <X11/Xlib.h>
#undef Expose

#include <cstdlib>
#include <cstring>
#include <optional>

namespace tessa::platform {
namespace {

constexpr quint32 sourceApplication = 1;

bool windowManagerSupports(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t wanted) {
    const xcb_atom_t supported = xcbAtom(connection, "_NET_SUPPORTED");
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr);
    bool found = false;
    if (reply && reply->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count && !found; ++i) found = atoms[i] == wanted;
    }
    std::free(reply);
    return found;
}

std::optional<xcb_window_t> windowProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property) {
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr);
    std::optional<xcb_window_t> result;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        result = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return result;
}

// The X server's time now: the time stamp of a property change made for the
// purpose, on a connection of our own so that Qt's event reader does not take
// the event.
std::optional<xcb_timestamp_t> serverTime(const char *display) {
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(display, &screenNumber);
    std::optional<xcb_timestamp_t> time;
    if (!xcb_connection_has_error(connection)) {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        if (screens.rem) {
            const xcb_window_t window = xcb_generate_id(connection);
            const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
            xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                                nullptr);
            xcb_flush(connection);
            while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
                const bool notify = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
                if (notify) time = reinterpret_cast<xcb_property_notify_event_t *>(event)->time;
                std::free(event);
                if (notify) break;
            }
        }
    }
    xcb_disconnect(connection);
    return time;
}

void activateOnX11(QWindow *window, xcb_connection_t *connection, Display *display) {
    const xcb_window_t root = DefaultRootWindow(display);
    const xcb_atom_t activeWindow = xcbAtom(connection, "_NET_ACTIVE_WINDOW");
    if (!windowManagerSupports(connection, root, activeWindow)) {
        // No window manager to ask: Qt sets the input focus itself.
        window->requestActivate();
        return;
    }
    const xcb_timestamp_t time = serverTime(DisplayString(display)).value_or(XCB_CURRENT_TIME);
    const auto id = xcb_window_t(window->winId());
    // Qt may keep the user time on a window of its own, named by this property.
    const xcb_window_t timeWindow =
        windowProperty(connection, id, xcbAtom(connection, "_NET_WM_USER_TIME_WINDOW")).value_or(id);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, timeWindow, xcbAtom(connection, "_NET_WM_USER_TIME"),
                        XCB_ATOM_CARDINAL, 32, 1, &time);

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = activeWindow;
    message.data.data32[0] = sourceApplication;
    message.data.data32[1] = time;
    message.data.data32[2] = XCB_WINDOW_NONE;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

// Activates a window that was just shown once the window manager has put it
// on screen: before that it ignores requests for it.
class ActivateWhenExposed : public QObject {
public:
    static constexpr char name[] = "tessaline-activate-when-exposed";

    ActivateWhenExposed(QWindow *window, xcb_connection_t *connection, Display *display)
        : QObject(window), connection_(connection), display_(display) {
        setObjectName(QLatin1String(name));
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *window = static_cast<QWindow *>(watched);
        if (event->type() == QEvent::Expose && window->isExposed()) {
            window->removeEventFilter(this);
            activateOnX11(window, connection_, display_);
            deleteLater();
        }
        return false;
    }

private:
    xcb_connection_t *connection_;
    Display *display_;
};

}  // namespace

bool reportsFocusLossLate() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

void bringToFront(QWindow *window) {
    if (!window) return;
    window->show();
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !x11->display()) {
        // Elsewhere the compositor stacks what it activates.
        window->requestActivate();
        return;
    }
    window->raise();
    auto *display = static_cast<Display *>(x11->display());
    if (window->isExposed())
        activateOnX11(window, x11->connection(), display);
    else if (!window->findChild<QObject *>(QLatin1String(ActivateWhenExposed::name), Qt::FindDirectChildrenOnly))
        new ActivateWhenExposed(window, x11->connection(), display);
}

}  // namespace tessa::platform
