#include "platform/windowing/anchored_placement.h"

#include <gtest/gtest.h>

using tessa::platform::AnchorAlignment;
using tessa::platform::placeAtAnchor;
using tessa::platform::ScreenArea;
using tessa::platform::screenOf;
using tessa::platform::trayIconAnchor;

namespace {

// A 1280x800 screen with a 24-pixel panel at the top, a second one to its
// right with its panel at the bottom.
const ScreenArea topPanelScreen{QRect(0, 0, 1280, 800), QRect(0, 24, 1280, 776)};
const ScreenArea bottomPanelScreen{QRect(1280, 0, 1920, 1080), QRect(1280, 0, 1920, 1040)};

TEST(PopUpPlacement, UnderTheIconLeftEdgesLinedUpInsideTheIconsScreen) {
    struct Case {
        const char *what;
        QRect anchor;
        QList<ScreenArea> screens;
        QSize size;
        QRect expected;
        bool below;
    };
    const QSize panel(300, 400);
    const Case cases[] = {
        {"icon in the middle of the top panel: under the panel",
         QRect(600, 1, 22, 22),
         {topPanelScreen},
         panel,
         QRect(600, 24, 300, 400),
         true},
        {"icon at the right end: moved left until the right edges meet",
         QRect(1250, 1, 22, 22),
         {topPanelScreen},
         panel,
         QRect(1280 - 300, 24, 300, 400),
         true},
        {"anchor left of the screen: moved right to its edge",
         QRect(-40, 1, 22, 22),
         {topPanelScreen},
         panel,
         QRect(0, 24, 300, 400),
         true},
        {"wider than the screen: the left edge wins",
         QRect(100, 1, 22, 22),
         {topPanelScreen},
         QSize(1400, 400),
         QRect(0, 24, 1400, 400),
         true},
        {"icon on the second screen: clamped to that screen, not the primary",
         QRect(3180, 1050, 22, 22),
         {topPanelScreen, bottomPanelScreen},
         panel,
         QRect(3200 - 300, 1040 - 400, 300, 400),
         false},
        {"bottom panel: above the panel",
         QRect(1500, 1045, 22, 22),
         {topPanelScreen, bottomPanelScreen},
         panel,
         QRect(1500, 640, 300, 400),
         false},
        {"just enough room below", QRect(100, 376, 22, 24), {topPanelScreen}, panel, QRect(100, 400, 300, 400), true},
        {"one pixel short of room below, none above: kept on the area",
         QRect(100, 377, 22, 24),
         {topPanelScreen},
         panel,
         QRect(100, 24, 300, 400),
         false},
        {"taller than the area (a scaled screen): its top on the area's",
         QRect(600, 1, 22, 22),
         {topPanelScreen},
         QSize(300, 900),
         QRect(600, 24, 300, 900),
         false},
        {"no icon geometry: a point at the pointer",
         QRect(700, 300, 1, 1),
         {topPanelScreen},
         panel,
         QRect(700, 301, 300, 400),
         true},
    };
    for (const Case &c : cases) {
        const auto screen = screenOf(c.anchor, c.screens);
        ASSERT_TRUE(screen.has_value()) << c.what;
        const auto placed = placeAtAnchor(c.size, c.anchor, *screen, AnchorAlignment::leading, 0);
        EXPECT_EQ(placed.frame, c.expected) << c.what;
        EXPECT_EQ(placed.below, c.below) << c.what;
    }
}

// Two 1280x800 monitors side by side, the left one primary, each with a
// 24-pixel panel at the top; and the same at 150 %, where Qt's monitors keep
// their corners and shrink, with a gap between them.
const QList<ScreenArea> twoMonitors{{QRect(0, 0, 1280, 800), QRect(0, 24, 1280, 776)},
                                    {QRect(1280, 0, 1280, 800), QRect(1280, 24, 1280, 776)}};
const QList<ScreenArea> twoMonitorsAt150{{QRect(0, 0, 853, 533), QRect(0, 16, 853, 517)},
                                         {QRect(1280, 0, 853, 533), QRect(1280, 16, 853, 517)}};

TEST(PopUpPlacement, OnTwoMonitorsThePanelOpensAtTheIconOrTheClickOnItsMonitorUnderItsPanel) {
    struct Case {
        const char *what;
        QRect reported;  // the tray icon's geometry as the tray tells it
        QPoint pointer;
        const QList<ScreenArea> &monitors;
        QRect expected;
    };
    const Case cases[] = {
        {"icon at the right monitor's right end", QRect(2537, 1, 22, 22), QPoint(2548, 12), twoMonitors,
         QRect(2260, 24, 300, 400)},
        {"icon at the left monitor's right end", QRect(1257, 1, 22, 22), QPoint(1268, 12), twoMonitors,
         QRect(980, 24, 300, 400)},
        {"the hotkey with the pointer on the other monitor: at the icon", QRect(2000, 1, 22, 22), QPoint(300, 300),
         twoMonitors, QRect(2000, 24, 300, 400)},
        {"icon on the right monitor at 150 %", QRect(2110, 1, 15, 15), QPoint(2115, 6), twoMonitorsAt150,
         QRect(1280 + 853 - 300, 16, 300, 400)},
        {"no geometry (a StatusNotifierItem host): at the click on the right monitor", QRect(), QPoint(2000, 12),
         twoMonitors, QRect(2000, 24, 300, 400)},
        {"no geometry, a click at the right monitor's right end", QRect(), QPoint(2555, 10), twoMonitors,
         QRect(2260, 24, 300, 400)},
        {"no geometry, the hotkey: at the pointer", QRect(), QPoint(300, 300), twoMonitors, QRect(300, 301, 300, 400)},
        {"a geometry on neither monitor: at the click", QRect(-600, 1, 22, 22), QPoint(2000, 12), twoMonitors,
         QRect(2000, 24, 300, 400)},
        {"a geometry in the gap between monitors at 150 %: at the click", QRect(1000, 1, 15, 15), QPoint(1500, 6),
         twoMonitorsAt150, QRect(1500, 16, 300, 400)},
    };
    for (const Case &c : cases) {
        const QRect anchor = trayIconAnchor(c.reported, c.pointer, c.monitors);
        const auto screen = screenOf(anchor, c.monitors);
        ASSERT_TRUE(screen.has_value()) << c.what;
        const QSize size = QSize(300, 400).boundedTo(screen->availableGeometry.size());
        EXPECT_EQ(placeAtAnchor(size, anchor, *screen, AnchorAlignment::leading, 0).frame, c.expected) << c.what;
    }
}

TEST(PopUpPlacement, TheAnchorsScreenIsTheOneHoldingItsCentreElseThePrimary) {
    const QList<ScreenArea> screens{topPanelScreen, bottomPanelScreen};
    EXPECT_EQ(screenOf(QRect(1300, 10, 22, 22), screens)->geometry, bottomPanelScreen.geometry);
    // Straddling the edge, mostly on the second screen.
    EXPECT_EQ(screenOf(QRect(1275, 10, 22, 22), screens)->geometry, bottomPanelScreen.geometry);
    EXPECT_EQ(screenOf(QRect(9000, 9000, 22, 22), screens)->geometry, topPanelScreen.geometry);
    EXPECT_EQ(screenOf(std::nullopt, screens)->geometry, topPanelScreen.geometry);
    EXPECT_FALSE(screenOf(QRect(0, 0, 22, 22), {}).has_value());
}

}  // namespace
