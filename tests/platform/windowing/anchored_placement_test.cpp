#include "platform/windowing/anchored_placement.h"

#include <gtest/gtest.h>

using tessa::platform::AnchorAlignment;
using tessa::platform::placeAtAnchor;
using tessa::platform::ScreenArea;
using tessa::platform::screenOf;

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
        {"icon in the middle of the top panel",
         QRect(600, 1, 22, 22),
         {topPanelScreen},
         panel,
         QRect(600, 23, 300, 400),
         true},
        {"icon at the right end: moved left until the right edges meet",
         QRect(1250, 1, 22, 22),
         {topPanelScreen},
         panel,
         QRect(1280 - 300, 23, 300, 400),
         true},
        {"anchor left of the screen: moved right to its edge",
         QRect(-40, 1, 22, 22),
         {topPanelScreen},
         panel,
         QRect(0, 23, 300, 400),
         true},
        {"wider than the screen: the left edge wins",
         QRect(100, 1, 22, 22),
         {topPanelScreen},
         QSize(1400, 400),
         QRect(0, 23, 1400, 400),
         true},
        {"icon on the second screen: clamped to that screen, not the primary",
         QRect(3180, 1050, 22, 22),
         {topPanelScreen, bottomPanelScreen},
         panel,
         QRect(3200 - 300, 1050 - 400, 300, 400),
         false},
        {"bottom panel: above the icon, bottom edges meeting",
         QRect(1500, 1045, 22, 22),
         {topPanelScreen, bottomPanelScreen},
         panel,
         QRect(1500, 645, 300, 400),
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
