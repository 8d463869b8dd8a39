/*
 * Pins how a hotkey route is picked from what the desktop offers: KGlobalAccel comes before the
 * portal, the portal before X11 grabs, and none remains when nothing fits. The offers and the
 * process environment are passed in as values, so the expected results do not depend on the
 * session the tests run in.
 */
#include "platform/hotkeys/desktop_global_hotkeys.h"

#include <gtest/gtest.h>

using namespace tessa::platform;

namespace {

TEST(HotkeyRouteChoice, TheFirstRouteThatWorksAndNeverX11GrabsInAWaylandSession) {
    const struct {
        const char *name;
        // A row names only the offers that matter to it and leaves the rest at their defaults.
        HotkeyRouteOffers offers;
        HotkeyRoute expected;
    } cases[] = {
        {"KDE Plasma on Wayland",
         {.kglobalaccel = true, .portal = true, .waylandSession = true},
         HotkeyRoute::kglobalaccel},
        {"KDE Plasma on X11", {.kglobalaccel = true, .portal = true, .x11Connection = true}, HotkeyRoute::kglobalaccel},
        {"GNOME 48 on Wayland", {.portal = true, .waylandSession = true}, HotkeyRoute::portal},
        {"a portal on X11", {.portal = true, .x11Connection = true}, HotkeyRoute::portal},
        {"X11 without either", {.x11Connection = true}, HotkeyRoute::x11},
        {"Wayland through Xwayland", {.waylandSession = true, .x11Connection = true}, HotkeyRoute::none},
        {"sway", {.waylandSession = true}, HotkeyRoute::none},
        {"no display at all", {}, HotkeyRoute::none},
    };
    for (const auto &c : cases) EXPECT_EQ(chooseHotkeyRoute(c.offers), c.expected) << c.name;
}

TEST(HotkeyRouteChoice, AWaylandSessionIsADisplayOrWhatTheSessionSays) {
    // Either variable is enough alone: wayland-0 without a session type counts, and so does a
    // session type without a display, whether written wayland or Wayland.
    const struct {
        const char *waylandDisplay;
        const char *sessionType;
        bool wayland;
    } cases[] = {
        {"wayland-0", nullptr, true}, {nullptr, "wayland", true}, {nullptr, "Wayland", true},
        {"", "x11", false},           {nullptr, "tty", false},    {nullptr, nullptr, false},
    };
    for (const auto &c : cases) {
        QProcessEnvironment environment;
        // A null column leaves the variable out of the environment, which is not the same as
        // inserting it with an empty value.
        if (c.waylandDisplay) environment.insert("WAYLAND_DISPLAY", c.waylandDisplay);
        if (c.sessionType) environment.insert("XDG_SESSION_TYPE", c.sessionType);
        EXPECT_EQ(isWaylandSession(environment), c.wayland)
            << (c.waylandDisplay ? c.waylandDisplay : "-") << " " << (c.sessionType ? c.sessionType : "-");
    }
}

}  // namespace
