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
//   other_program slow-owner DELAY-MS TEXT [secret]
//     copies TEXT (marked secret with "secret"), answering each request for
//     the contents DELAY-MS after it came, as a loaded or remote program
//     does; prints "copied" once it owns the clipboard and serves it until
//     another program copies, and "asked text" (or "asked types", "asked
//     other") as each request comes.
//   other_program busy-owner TEXT
//     takes the clipboard with TEXT a thousand times a second, answering
//     each request at once; prints "owning" once it owns it, and goes on
//     until it is ended.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include "support/xcb_client.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using tessa::test::xcbAtom;
using tessa::test::xcbHiddenWindow;
using tessa::test::xcbNotifySelection;
using tessa::test::xcbTakeSelection;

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
    if (!xcbTakeSelection(connection, xcbHiddenWindow(connection), xcbAtom(connection, "CLIPBOARD"))) return 1;
    std::printf("owning\n");
    std::fflush(stdout);
    // Requests for the contents come here and are never answered.
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) std::free(event);
    return 0;
}

// An owner of the clipboard written on plain xcb, so that it answers when
// and how often the test says, not when a toolkit would.
class Owner {
public:
    Owner(const std::string &text, bool secret) : text_(text), secret_(secret) {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        window_ = xcbHiddenWindow(connection_);
        clipboard_ = xcbAtom(connection_, "CLIPBOARD");
        targets_ = xcbAtom(connection_, "TARGETS");
        utf8_ = xcbAtom(connection_, "UTF8_STRING");
        plainUtf8_ = xcbAtom(connection_, "text/plain;charset=utf-8");
        hint_ = xcbAtom(connection_, "x-kde-passwordManagerHint");
    }
    ~Owner() { xcb_disconnect(connection_); }

    bool take() { return xcbTakeSelection(connection_, window_, clipboard_); }
    // Takes it again without waiting for the server.
    void takeAgain() {
        xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }

    // Serves requests, each `delay` after it came, until `until` passes;
    // false once another program took the clipboard.
    bool serve(std::chrono::milliseconds delay, std::chrono::steady_clock::time_point until) {
        using Clock = std::chrono::steady_clock;
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
                const int type = event->response_type & 0x7f;
                if (type == XCB_SELECTION_REQUEST) {
                    const auto &request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
                    pending_.push_back({Clock::now() + delay, request});
                    std::printf("asked %s\n", request.target == targets_ ? "types"
                                              : isText(request.target)   ? "text"
                                                                         : "other");
                    std::fflush(stdout);
                }
                const bool cleared = type == XCB_SELECTION_CLEAR;
                std::free(event);
                if (cleared) {
                    // Those waiting get their answer now, rather than never.
                    for (const Pending &pending : pending_) answer(pending.request);
                    pending_.clear();
                    xcb_flush(connection_);
                    return false;
                }
            }
            if (xcb_connection_has_error(connection_)) return false;
            while (!pending_.empty() && pending_.front().due <= Clock::now()) {
                answer(pending_.front().request);
                pending_.pop_front();
            }
            xcb_flush(connection_);
            Clock::time_point next = until;
            if (!pending_.empty() && pending_.front().due < next) next = pending_.front().due;
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
            if (next == until && wait.count() <= 0) return true;
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&fd, 1, int(std::max<long long>(0, wait.count())));
        }
    }

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        xcb_selection_request_event_t request;
    };

    bool isText(xcb_atom_t target) const {
        return target == utf8_ || target == plainUtf8_ || target == XCB_ATOM_STRING;
    }

    void answer(const xcb_selection_request_event_t &request) {
        // Old clients name no property: the target is used.
        const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
        bool served = true;
        if (request.target == targets_) {
            std::vector<xcb_atom_t> offered{targets_, utf8_, plainUtf8_, XCB_ATOM_STRING};
            if (secret_) offered.push_back(hint_);
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                offered.size(), offered.data());
        } else if (isText(request.target)) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                text_.size(), text_.data());
        } else if (request.target == hint_ && secret_) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, hint_, 8, 6, "secret");
        } else {
            served = false;
        }
        xcbNotifySelection(connection_, request, request.target, served ? property : xcb_atom_t(XCB_ATOM_NONE));
    }

    xcb_connection_t *connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = 0, targets_ = 0, utf8_ = 0, plainUtf8_ = 0, hint_ = 0;
    std::string text_;
    bool secret_;
    std::deque<Pending> pending_;
};

int slowOwner(int delayMs, const char *text, bool secret) {
    Owner owner(text, secret);
    if (!owner.take()) return 1;
    std::printf("copied\n");
    std::fflush(stdout);
    while (owner.serve(std::chrono::milliseconds(delayMs), std::chrono::steady_clock::now() + std::chrono::hours(1))) {
    }
    return 0;
}

int busyOwner(const char *text) {
    Owner owner(text, false);
    if (!owner.take()) return 1;
    std::printf("owning\n");
    std::fflush(stdout);
    // Taken back even from whoever copies meanwhile, as a runaway program does.
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        next += std::chrono::milliseconds(1);
        owner.serve(std::chrono::milliseconds(0), next);
        owner.takeAgain();
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "copy-secret") == 0) {
        QGuiApplication app(argc, argv);
        return copySecret(app, argv[2]);
    }
    if (argc == 2 && std::strcmp(argv[1], "grab-key") == 0) return grabKey();
    if (argc == 2 && std::strcmp(argv[1], "stuck-owner") == 0) return stuckOwner();
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "slow-owner") == 0)
        return slowOwner(std::atoi(argv[2]), argv[3], argc == 5 && std::strcmp(argv[4], "secret") == 0);
    if (argc == 3 && std::strcmp(argv[1], "busy-owner") == 0) return busyOwner(argv[2]);
    std::fprintf(stderr,
                 "usage: other_program copy-secret TEXT | grab-key | stuck-owner | slow-owner DELAY-MS TEXT [secret] |"
                 " busy-owner TEXT\n");
    return 2;
}
