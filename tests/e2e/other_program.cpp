// Another program on the test desktop, for the end-to-end tests.
//   other_program copy-secret TEXT
//     copies TEXT as a password manager does (KeePassXC): marked secret for
//     clipboard managers; prints "copied" once it owns the clipboard and
//     serves it until another program copies.
//   other_program grab-key
//     takes Ctrl+Alt+T desktop-wide, as a terminal launcher does; prints
//     "grabbed" once it holds it, and holds it until it is ended.
//   other_program stuck-owner
//     takes the clipboard as a hung program holds it: prints "owning" once
//     it owns it, then never answers a request for its contents, until it
//     is ended.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int copySecret(QGuiApplication &app, const char *text) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    auto *mime = new QMimeData;
    mime->setText(QString::fromUtf8(text));
    mime->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    QObject::connect(clipboard, &QClipboard::dataChanged, &app, [clipboard] {
        if (!clipboard->ownsClipboard()) QCoreApplication::quit();
    });
    QTimer::singleShot(0, &app, [clipboard] {
        if (!clipboard->ownsClipboard()) QCoreApplication::exit(1);
        std::printf("copied\n");
        std::fflush(stdout);
    });
    return app.exec();
}

int grabKey() {
    Display *display = XOpenDisplay(nullptr);
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (!display || xcb_connection_has_error(connection)) return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_keycode_t keycode = XKeysymToKeycode(display, XK_t);
    // With and without NumLock and CapsLock, as every well-behaved grabber.
    for (const int lock : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2}) {
        const auto cookie = xcb_grab_key_checked(connection, 0, root,
                                                 quint16(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | lock), keycode,
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            std::free(error);
            return 1;
        }
    }
    std::printf("grabbed\n");
    std::fflush(stdout);
    // Key events come to us now; they are only drained.
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) std::free(event);
    return 0;
}

int stuckOwner() {
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) return 1;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_intern_atom_reply_t *clipboard =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 9, "CLIPBOARD"), nullptr);
    if (!clipboard) return 1;
    xcb_set_selection_owner(connection, window, clipboard->atom, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard->atom), nullptr);
    if (!owner || owner->owner != window) return 1;
    std::free(owner);
    std::free(clipboard);
    std::printf("owning\n");
    std::fflush(stdout);
    // Requests for the contents come here and are never answered.
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) std::free(event);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "copy-secret") == 0) {
        QGuiApplication app(argc, argv);
        return copySecret(app, argv[2]);
    }
    if (argc == 2 && std::strcmp(argv[1], "grab-key") == 0) return grabKey();
    if (argc == 2 && std::strcmp(argv[1], "stuck-owner") == 0) return stuckOwner();
    std::fprintf(stderr, "usage: other_program copy-secret TEXT | grab-key | stuck-owner\n");
    return 2;
}
