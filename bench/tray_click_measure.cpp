// Times a click on a tray icon to the map of the window it opens, inside
// this one process: the click is sent through XTest and the map is read
// from the root window's events, so that no process starts between the two.
// Commands come on stdin, one a line; each answer is one line on stdout:
//
//   click X Y MATCH   clicks button 1 at root position X,Y and answers the
//                     milliseconds until a window mapped that holds a window
//                     matching MATCH (role:R, the WM_WINDOW_ROLE R; pid:N,
//                     the _NET_WM_PID N), or "timeout" after 10 s
//
// Windows mapped meanwhile that do not match (a tooltip) are skipped.
// libXtst is opened at run time: only its shared library need be installed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using FakeButton = int (*)(Display *, unsigned int, Bool, unsigned long);
using FakeMotion = int (*)(Display *, int, int, int, unsigned long);

struct Match {
    std::string role;
    std::optional<unsigned long> pid;
};

std::optional<Match> parseMatch(const std::string &text) {
    if (text.rfind("role:", 0) == 0) return Match{text.substr(5), std::nullopt};
    if (text.rfind("pid:", 0) == 0) return Match{{}, std::stoul(text.substr(4))};
    return std::nullopt;
}

std::string textProperty(Display *display, Window window, Atom property) {
    XTextProperty text{};
    if (!XGetTextProperty(display, window, &text, property) || !text.value) return {};
    std::string value(reinterpret_cast<char *>(text.value), text.nitems);
    XFree(text.value);
    return value;
}

std::optional<unsigned long> cardinal(Display *display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<unsigned long> value;
    if (count == 1 && format == 32) value = *reinterpret_cast<unsigned long *>(data);
    XFree(data);
    return value;
}

// Errors of windows that went away while being looked at are no news.
int ignoreErrors(Display *, XErrorEvent *) { return 0; }

// `window` or a window inside it (a window manager's frame holds the app's
// window a level or two down) matches.
bool holds(Display *display, Window window, const Match &match, int depth = 0) {
    static const Atom role = XInternAtom(display, "WM_WINDOW_ROLE", False);
    static const Atom pid = XInternAtom(display, "_NET_WM_PID", False);
    if (!match.role.empty() && textProperty(display, window, role) == match.role) return true;
    if (match.pid && cardinal(display, window, pid) == match.pid) return true;
    if (depth == 3) return false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) found = holds(display, children[i], match, depth + 1);
    if (children) XFree(children);
    return found;
}

// The milliseconds from the click to the matching map, or none.
std::optional<double> click(Display *display, FakeMotion motion, FakeButton button, int x, int y, const Match &match) {
    // Earlier maps are not this click's.
    XSync(display, False);
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
    }
    motion(display, -1, x, y, CurrentTime);
    XSync(display, False);
    const Clock::time_point start = Clock::now();
    button(display, 1, True, CurrentTime);
    button(display, 1, False, CurrentTime);
    XFlush(display);
    const Clock::time_point deadline = start + std::chrono::seconds(10);
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    while (Clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify) continue;
            const Clock::time_point mapped = Clock::now();
            if (holds(display, event.xmap.window, match))
                return std::chrono::duration<double, std::milli>(mapped - start).count();
        }
        poll(&connection, 1, 50);
    }
    return std::nullopt;
}

}  // namespace

int main() {
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("tray_click_measure: cannot open the display\n", stderr);
        return 1;
    }
    void *xtst = dlopen("libXtst.so.6", RTLD_NOW);
    const auto button = xtst ? reinterpret_cast<FakeButton>(dlsym(xtst, "XTestFakeButtonEvent")) : nullptr;
    const auto motion = xtst ? reinterpret_cast<FakeMotion>(dlsym(xtst, "XTestFakeMotionEvent")) : nullptr;
    if (!button || !motion) {
        std::fputs("tray_click_measure: libXtst.so.6 is not available\n", stderr);
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, matchText;
        int x = 0, y = 0;
        words >> command >> x >> y >> matchText;
        const std::optional<Match> match = parseMatch(matchText);
        if (command != "click" || !words || !match) {
            std::cout << "error: click X Y role:R|pid:N" << std::endl;
            continue;
        }
        const std::optional<double> elapsed = click(display, motion, button, x, y, *match);
        if (elapsed)
            std::printf("%.1f\n", *elapsed);
        else
            std::printf("timeout\n");
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
