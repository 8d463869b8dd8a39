#include "Tessa_Line/windows/window_fit.h"

#include <gtest/gtest.h>

using tessa::app::fitWindow;
using tessa::app::frameReserve;
using tessa::app::WindowFit;

namespace {

constexpr QSize unbounded(16777215, 16777215);

TEST(WindowFit, AWindowKeepsItsSizeWhereItFitsWithItsFrameAndShrinksToTheAvailableAreaWhereItDoesNot) {
    struct Case {
        const char *what;
        QSize size, minimum, maximum;
        QRect area;
        QMargins frame;
        WindowFit expected;
    };
    // The history window's size and bounds, the settings window's, the
    // onboarding's (fixed).
    const QSize links(1030, 745), linksMin(773, 492), linksMax(1369, 990);
    const QSize settings(612, 650), settingsMin(612, 429), settingsMax(612, 864);
    const QSize onboarding(1030, 745);
    const QMargins openbox(1, 21, 1, 5);
    const Case cases[] = {
        {"1280x800 with a top panel: as asked, centred with its frame, no larger than fits",
         links,
         linksMin,
         linksMax,
         QRect(0, 24, 1280, 776),
         openbox,
         {QRect(125, 47, 1030, 745), linksMin, QSize(1278, 750)}},
        {"the same at 150 %: as large as fits, the title bar under the panel",
         links,
         linksMin,
         linksMax,
         QRect(0, 16, 853, 517),
         QMargins(1, 14, 1, 3),
         {QRect(1, 30, 851, 500), QSize(773, 492), QSize(851, 500)}},
        {"the same at 200 %: the minimum lowered to what fits",
         links,
         linksMin,
         linksMax,
         QRect(0, 12, 640, 388),
         QMargins(1, 11, 1, 3),
         {QRect(1, 23, 638, 374), QSize(638, 374), QSize(638, 374)}},
        {"a dock on the left: centred in what is left of the screen",
         settings,
         settingsMin,
         settingsMax,
         QRect(64, 0, 1216, 800),
         QMargins(4, 30, 4, 4),
         {QRect(366, 88, 612, 650), settingsMin, QSize(612, 766)}},
        {"settings at 200 %: shorter, its least height no more than fits",
         settings,
         settingsMin,
         settingsMax,
         QRect(0, 12, 640, 388),
         QMargins(1, 11, 1, 3),
         {QRect(14, 23, 612, 374), QSize(612, 374), QSize(612, 374)}},
        {"a fixed window on 1366x768 at 125 % with a top panel: fixed at what fits",
         onboarding,
         onboarding,
         onboarding,
         QRect(0, 27, 1093, 587),
         QMargins(2, 24, 2, 2),
         {QRect(31, 51, 1030, 561), QSize(1030, 561), QSize(1030, 561)}},
        {"on a second screen with a bottom panel",
         QSize(900, 700),
         QSize(900, 700),
         QSize(900, 700),
         QRect(1280, 0, 1920, 1040),
         QMargins(4, 30, 4, 4),
         {QRect(1790, 183, 900, 700), QSize(900, 700), QSize(900, 700)}},
        {"settings on the right of two monitors at 150 %, above its 28-pixel bottom panel",
         settings,
         settingsMin,
         settingsMax,
         QRect(1280, 0, 853, 514),
         QMargins(3, 20, 4, 4),
         {QRect(1400, 20, 612, 490), settingsMin, QSize(612, 490)}},
        {"Links on the right of two monitors at 100 %, under the tray's 24-pixel top panel",
         links,
         linksMin,
         linksMax,
         QRect(1280, 24, 1280, 776),
         openbox,
         {QRect(1405, 47, 1030, 745), linksMin, QSize(1278, 750)}},
        {"no frame (no window manager): the whole area",
         links,
         linksMin,
         unbounded,
         QRect(0, 0, 853, 533),
         QMargins(),
         {QRect(0, 0, 853, 533), QSize(773, 492), QSize(853, 533)}},
        {"a size below its minimum grows to it",
         QSize(100, 100),
         QSize(200, 150),
         unbounded,
         QRect(0, 0, 1000, 800),
         QMargins(),
         {QRect(400, 325, 200, 150), QSize(200, 150), QSize(1000, 800)}},
        {"an area smaller than the frame: the frame's corner stays on the area",
         QSize(308, 661),
         QSize(308, 661),
         QSize(308, 661),
         QRect(10, 20, 100, 20),
         QMargins(4, 30, 4, 4),
         {QRect(14, 50, 92, 1), QSize(92, 1), QSize(92, 1)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const WindowFit fit = fitWindow(c.size, c.minimum, c.maximum, c.area, c.frame);
        EXPECT_EQ(fit.geometry, c.expected.geometry);
        EXPECT_EQ(fit.minimumSize, c.expected.minimumSize);
        EXPECT_EQ(fit.maximumSize, c.expected.maximumSize);
        if (c.area.width() > c.frame.left() + c.frame.right() && c.area.height() > c.frame.top() + c.frame.bottom()) {
            EXPECT_TRUE(c.area.contains(fit.geometry.marginsAdded(c.frame))) << "off its screen";
        }
    }
}

TEST(WindowFit, TheFrameReservedBeforeMappingShrinksWithTheScreensScale) {
    const QMargins single = frameReserve(1);
    EXPECT_GT(single.top(), 20) << "a title bar";
    EXPECT_EQ(frameReserve(2), QMargins((single.left() + 1) / 2, (single.top() + 1) / 2, (single.right() + 1) / 2,
                                        (single.bottom() + 1) / 2));
    EXPECT_EQ(frameReserve(0), single) << "no ratio told";
}

}  // namespace
