#include "platform/windowing/work_area.h"

#include <gtest/gtest.h>

using tessa::platform::ReportedWorkAreas;
using tessa::platform::screenWorkArea;

namespace {

// Two 1280x800 monitors side by side; Qt places a scaled screen at its
// corner in display pixels and counts each monitor whole as available.
TEST(ScreenWorkArea, IsTheDesktopsReportForTheScreensMonitorInQtsUnits) {
    struct Case {
        const char *what;
        QRect geometry;
        qreal ratio;
        QRect available;
        ReportedWorkAreas reported;
        QRect expected;
    };
    const QRect left(0, 0, 1280, 800), right(1280, 0, 1280, 800);
    const Case cases[] = {
        {"one monitor, nothing reported: Qt's", left, 1, QRect(0, 24, 1280, 776), {}, QRect(0, 24, 1280, 776)},
        {"the desktop's area over two monitors, a top panel on the right one: the right monitor's part",
         right,
         1,
         right,
         {QRect(0, 24, 2560, 776), {}},
         QRect(1280, 24, 1280, 776)},
        {"the same on the left monitor", left, 1, left, {QRect(0, 24, 2560, 776), {}}, QRect(0, 24, 1280, 776)},
        {"per-monitor areas win over the desktop's: a 28-pixel bottom panel on the right monitor only",
         right,
         1,
         right,
         {QRect(0, 0, 2560, 772), {QRect(0, 0, 1280, 800), QRect(1280, 0, 1280, 772)}},
         QRect(1280, 0, 1280, 772)},
        {"per-monitor areas: the left monitor keeps its whole height",
         left,
         1,
         left,
         {QRect(0, 0, 2560, 772), {QRect(0, 0, 1280, 800), QRect(1280, 0, 1280, 772)}},
         QRect(0, 0, 1280, 800)},
        {"at 150 %: the 28-pixel bottom panel takes 19 of the screen's 533 units, rounded inwards",
         QRect(1280, 0, 853, 533),
         1.5,
         QRect(1280, 0, 853, 533),
         {QRect(0, 0, 2560, 772), {}},
         QRect(1280, 0, 853, 514)},
        {"at 200 % with a 24-pixel top panel",
         QRect(1280, 0, 640, 400),
         2,
         QRect(1280, 0, 640, 400),
         {QRect(0, 24, 2560, 776), {}},
         QRect(1280, 12, 640, 388)},
        {"a report that misses the screen: Qt's", right, 1, right, {QRect(0, 0, 1000, 800), {}}, right},
        {"Qt's own area, where smaller, bounds the report",
         left,
         1,
         QRect(0, 30, 1280, 770),
         {QRect(0, 24, 2560, 776), {}},
         QRect(0, 30, 1280, 770)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(screenWorkArea(c.geometry, c.ratio, c.available, c.reported), c.expected);
    }
}

}  // namespace
