#include "Tessa_Line/menu_bar_tooltip.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include <chrono>

using tessa::FakeClock;
using tessa::app::MenuBarTooltipWindowController;
using tessa::app::MenuBarTooltipView;
using tessa::app::placeTooltip;
using tessa::app::TooltipPlacement;
using tessa::app::TooltipScreen;
using tessa::app::TooltipShape;
using namespace std::chrono_literals;

namespace {

// A 1280x800 screen with a 24-pixel panel at the top, a second one to its
// right with its panel at the bottom.
const TooltipScreen topPanelScreen{QRect(0, 0, 1280, 800), QRect(0, 24, 1280, 776)};
const TooltipScreen bottomPanelScreen{QRect(1280, 0, 1920, 1080), QRect(1280, 0, 1920, 1040)};

TEST(TooltipPlacement, CentresUnderTheIconOnItsScreenAndStaysInside) {
    struct Case {
        const char *what;
        std::optional<QRect> anchor;
        QList<TooltipScreen> screens;
        TooltipPlacement expected;
    };
    const QSize size(225, 50);
    const Case cases[] = {
        {"icon in the top panel: under the panel",
         QRect(600, 1, 22, 22),
         {topPanelScreen},
         {QRect(611 - 112, 24, 225, 50), true, 112}},
        {"icon at the right end of the top panel: clamped, the arrow as near the icon as it goes",
         QRect(1257, 1, 22, 22),
         {topPanelScreen},
         {QRect(1280 - 8 - 225, 24, 225, 50), true, 225 - 33}},
        {"icon at the left end: clamped to the left",
         QRect(0, 1, 22, 22),
         {topPanelScreen},
         {QRect(8, 24, 225, 50), true, 33}},
        {"icon in a bottom panel: above the panel, arrow down",
         QRect(2000, 1050, 22, 22),
         {topPanelScreen, bottomPanelScreen},
         {QRect(2011 - 112, 1040 - 50, 225, 50), false, 112}},
        {"icon on the second screen's top edge: that screen, below",
         QRect(2000, 0, 22, 22),
         {topPanelScreen, bottomPanelScreen},
         {QRect(2011 - 112, 22, 225, 50), true, 112}},
        {"no icon geometry: top right of the primary screen",
         std::nullopt,
         {topPanelScreen, bottomPanelScreen},
         {QRect(1280 - 8 - 225, 24 + 8, 225, 50), true, 112}},
        {"an icon on no screen: the primary one",
         QRect(5000, 5000, 22, 22),
         {bottomPanelScreen, topPanelScreen},
         {QRect(3200 - 8 - 225, 1040 - 50, 225, 50), false, 225 - 33}},
    };
    for (const Case &c : cases) {
        const TooltipPlacement placement = placeTooltip(size, c.anchor, c.screens);
        EXPECT_EQ(placement.frame, c.expected.frame) << c.what;
        EXPECT_EQ(placement.arrowUp, c.expected.arrowUp) << c.what;
        EXPECT_EQ(placement.arrowX, c.expected.arrowX) << c.what;
    }
}

// With no icon to point at, a message about a window goes under it, else
// above it, else at the bottom of its screen: never over its title bar and
// toolbar.
TEST(TooltipPlacement, AMessageAboutAWindowStaysClearOfItsTop) {
    struct Case {
        const char *what;
        QRect window;
        TooltipPlacement expected;
    };
    const QSize size(420, 90);
    const Case cases[] = {
        {"room under the window", QRect(200, 100, 800, 500), {QRect(390, 608, 420, 90), true, 210}},
        {"room above only", QRect(200, 300, 800, 480), {QRect(390, 202, 420, 90), false, 210}},
        {"a window filling the screen: the bottom, over its lowest part",
         QRect(0, 24, 1280, 776),
         {QRect(430, 800 - 8 - 90, 420, 90), true, 210}},
        {"a window at the left edge: centred on it, kept inside",
         QRect(-300, 24, 600, 500),
         {QRect(8, 532, 420, 90), true, 33}},
        {"on the second screen", QRect(1500, 100, 1000, 700), {QRect(1790, 808, 420, 90), true, 210}},
    };
    for (const Case &c : cases) {
        const TooltipPlacement placement =
            tessa::app::placeTooltipClearOf(size, c.window, {topPanelScreen, bottomPanelScreen});
        EXPECT_EQ(placement.frame, c.expected.frame) << c.what;
        EXPECT_EQ(placement.arrowUp, c.expected.arrowUp) << c.what;
        EXPECT_EQ(placement.arrowX, c.expected.arrowX) << c.what;
        // Clear of the title bar and toolbar.
        EXPECT_FALSE(placement.frame.intersects(QRect(c.window.topLeft(), QSize(c.window.width(), 100)))) << c.what;
    }
}

TEST(TooltipShape, IsAPillWithTheArrowOnTheChosenEdge) {
    const QRectF rect(0, 0, 225, 50);
    const QPainterPath up = TooltipShape::path(rect, 112);
    const QRectF bounds = up.boundingRect();
    EXPECT_EQ(bounds.left(), 0);
    EXPECT_EQ(bounds.right(), 225);
    EXPECT_EQ(bounds.bottom(), 50);
    EXPECT_LT(bounds.top(), 2);                  // the rounded arrow tip
    EXPECT_TRUE(up.contains(QPointF(112, 4)));   // inside the arrow
    EXPECT_FALSE(up.contains(QPointF(60, 4)));   // beside it, above the body
    EXPECT_TRUE(up.contains(QPointF(112, 46)));  // body
    const QPainterPath down = TooltipShape::path(rect, 180, false);
    EXPECT_TRUE(down.contains(QPointF(180, 46)));
    EXPECT_FALSE(down.contains(QPointF(112, 46)));
    EXPECT_TRUE(down.contains(QPointF(112, 4)));
}

class MenuBarTooltip : public testing::Test {
protected:
    MenuBarTooltip() : tooltip(clock) {
        tooltip.setScreensProvider([] { return QList<TooltipScreen>{topPanelScreen}; });
        tooltip.setAnchorProvider([this] { return anchor; });
    }
    bool visible() const { return tooltip.window()->isVisible(); }

    FakeClock clock;
    std::optional<QRect> anchor = QRect(600, 1, 22, 22);
    MenuBarTooltipWindowController tooltip;
};

TEST_F(MenuBarTooltip, AShortMessageIsTheSmallBubbleUnderTheIconWithoutTakingTheFocus) {
    tooltip.showTooltip("Shortening…");
    MenuBarTooltipView *window = tooltip.window();
    EXPECT_TRUE(visible());
    EXPECT_EQ(window->text(), "Shortening…");
    EXPECT_EQ(window->geometry(), QRect(611 - 112, 24, 225, 50));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(window->windowType(), Qt::ToolTip);
    EXPECT_NE(QApplication::activeWindow(), window);

    // It fades in, then stays: no duration, no end.
    EXPECT_EQ(window->opacity(), 0.0);
    clock.advance(200ms);
    EXPECT_EQ(window->opacity(), 1.0);
    clock.advance(1h);
    EXPECT_TRUE(tooltip.isShown());

    // Drawn: a black bubble on nothing, with white text on it.
    const QImage image = window->grab().toImage();
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
    EXPECT_EQ(image.pixelColor(30, 29), QColor(Qt::black));
    bool whiteText = false;
    for (int x = 60; x < 165 && !whiteText; ++x) {
        for (int y = 15; y < 45 && !whiteText; ++y) whiteText = image.pixelColor(x, y).value() > 200;
    }
    EXPECT_TRUE(whiteText);
}

// Assistive tools meet the bubble by what it says, and hear each new message.
TEST_F(MenuBarTooltip, AssistiveToolsNameTheBubbleByItsMessage) {
    tooltip.showTooltip("Shortening…");
    QAccessibleInterface *bubble = QAccessible::queryAccessibleInterface(tooltip.window());
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->text(QAccessible::Name), "Shortening…");
    tooltip.showTooltip("Copied https://tessaline.example/aB3", 3);
    EXPECT_EQ(bubble->text(QAccessible::Name), "Copied https://tessaline.example/aB3");
}

// What a screen reader is told unasked: each message, as a notification
// that shows, in the words drawn; one that replaces another hides the last
// one first, which still names what it said when a screen reader asks, and
// once the bubble went nothing of it is left to find.
TEST_F(MenuBarTooltip, AScreenReaderHearsEachMessageAsANotificationAsItShows) {
    const auto shownNotices = [this] {
        QAccessibleInterface *bubble = QAccessible::queryAccessibleInterface(tooltip.window());
        QStringList shown;
        for (int i = 0; bubble && i < bubble->childCount(); ++i) {
            QAccessibleInterface *notice = bubble->child(i);
            if (notice->role() == QAccessible::Notification && !notice->state().invisible)
                shown << notice->text(QAccessible::Name);
        }
        return shown;
    };
    const auto named = [this](const QString &text) {
        QAccessibleInterface *bubble = QAccessible::queryAccessibleInterface(tooltip.window());
        for (int i = 0; bubble && i < bubble->childCount(); ++i)
            if (bubble->child(i)->role() == QAccessible::Notification &&
                bubble->child(i)->text(QAccessible::Name) == text)
                return true;
        return false;
    };

    tooltip.showTooltip("Shortening…");
    EXPECT_EQ(shownNotices(), QStringList{"Shortening…"});
    clock.advance(1s);
    tooltip.showTooltip("Copied https://tessaline.example/aB3", 3);
    EXPECT_EQ(shownNotices(), QStringList{"Copied https://tessaline.example/aB3"});
    EXPECT_TRUE(named("Shortening…"));
    clock.advance(5s);
    ASSERT_FALSE(visible());
    EXPECT_EQ(shownNotices(), QStringList{});
    // Two lines drawn, two lines told.
    tooltip.showTooltip("The hotkey Ctrl+Alt+K is taken\nThe hotkey Ctrl+Alt+J is taken", 8);
    EXPECT_EQ(shownNotices(), QStringList{"The hotkey Ctrl+Alt+K is taken\nThe hotkey Ctrl+Alt+J is taken"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(named("Copied https://tessaline.example/aB3"));
    EXPECT_FALSE(named("Shortening…"));
}

// A warning is read before anything replaces it: what comes meanwhile shows
// after it (the last of the messages only, warnings first, in turn), and
// the bubble's own timing is as before.
TEST_F(MenuBarTooltip, AWarningStaysUntilItCouldBeRead) {
    const QString warning =
        "Your links and settings: recent link changes made on this computer may be lost; "
        "check your links in the Links window";
    const auto read = MenuBarTooltipWindowController::readingTime(warning);
    ASSERT_GT(read, 3s);
    ASSERT_LT(read, 10s);
    const auto text = [this] { return tooltip.isShown() ? tooltip.window()->text() : QString(); };

    // The launch message half a second after a warning at the start.
    tooltip.showWarning(warning, 10);
    clock.advance(500ms);
    tooltip.showTooltip("Tessa Line is running in the system tray.", 3);
    clock.advance(read - 500ms - 1ms);
    EXPECT_EQ(text(), warning);
    clock.advance(1ms);
    EXPECT_EQ(text(), "Tessa Line is running in the system tray.");
    clock.advance(2999ms);
    EXPECT_TRUE(tooltip.isShown());
    clock.advance(201ms);
    EXPECT_FALSE(visible());

    // A hotkey pressed while a warning is read: its last message comes after.
    tooltip.showWarning(warning, 10);
    clock.advance(1s);
    tooltip.showTooltip("Shortening…");
    tooltip.showTooltip("Copied https://tessaline.example/aB3", 3);
    EXPECT_EQ(text(), warning);
    clock.advance(read - 1s);
    EXPECT_EQ(text(), "Copied https://tessaline.example/aB3");
    clock.advance(3200ms);
    EXPECT_FALSE(visible());

    // Two warnings and a message: each warning read in turn, the message last.
    tooltip.showWarning(warning, 10);
    tooltip.showTooltip("Tessa Line is running in the system tray.", 3);
    tooltip.showWarning("The hotkey Ctrl+Alt+K is taken", 8);
    clock.advance(read);
    EXPECT_EQ(text(), "The hotkey Ctrl+Alt+K is taken");
    clock.advance(MenuBarTooltipWindowController::readingTime("The hotkey Ctrl+Alt+K is taken"));
    EXPECT_EQ(text(), "Tessa Line is running in the system tray.");

    // A warning alone keeps its own duration; hidden on request, nothing
    // that waited comes back.
    tooltip.hideTooltip(false);
    tooltip.showWarning(warning, 10);
    clock.advance(9999ms);
    EXPECT_EQ(text(), warning);
    clock.advance(201ms);
    EXPECT_FALSE(visible());
    tooltip.showWarning(warning, 10);
    tooltip.showTooltip("Tessa Line is running in the system tray.", 3);
    tooltip.hideTooltip(false);
    clock.advance(1min);
    EXPECT_FALSE(visible());
}

TEST_F(MenuBarTooltip, ATimedMessageFadesOutAfterItsDuration) {
    tooltip.showTooltip("Copied https://tessaline.example/aB3", 3);
    clock.advance(2999ms);
    EXPECT_TRUE(tooltip.isShown());
    clock.advance(1ms);
    EXPECT_FALSE(tooltip.isShown());  // fading out
    EXPECT_TRUE(visible());
    clock.advance(100ms);
    EXPECT_TRUE(visible());
    EXPECT_LT(tooltip.window()->opacity(), 1.0);
    clock.advance(100ms);
    EXPECT_FALSE(visible());
}

TEST_F(MenuBarTooltip, EachMessageSetsTheEndAnew) {
    // Persistent, then timed: gone after the timed one's duration.
    tooltip.showTooltip("Shortening…");
    clock.advance(5s);
    tooltip.showTooltip("Copied https://tessaline.example/aB3", 3);
    clock.advance(3200ms);
    EXPECT_FALSE(visible());

    // Timed, then persistent: the first timer no longer ends it.
    tooltip.showTooltip("Automatic shortening is on", 3);
    clock.advance(1s);
    tooltip.showTooltip("Shortening…");
    clock.advance(1min);
    EXPECT_TRUE(tooltip.isShown());
    EXPECT_EQ(tooltip.window()->text(), "Shortening…");

    // Hidden at once on request, even a persistent one.
    tooltip.hideTooltip(false);
    EXPECT_FALSE(visible());
    tooltip.hideTooltip(true);  // hiding a hidden tooltip does nothing
    EXPECT_FALSE(visible());
}

TEST_F(MenuBarTooltip, AMessageShownWhileTheLastOneFadesOutStays) {
    tooltip.showTooltip("Automatic shortening is on", 3);
    clock.advance(3100ms);  // halfway through the fade-out
    ASSERT_TRUE(visible());
    tooltip.showTooltip("Shortening…");
    clock.advance(1s);
    EXPECT_TRUE(tooltip.isShown());
    EXPECT_EQ(tooltip.window()->opacity(), 1.0);
    EXPECT_EQ(tooltip.window()->text(), "Shortening…");

    // The same for an explicit animated hide.
    tooltip.hideTooltip(true);
    clock.advance(150ms);
    tooltip.showTooltip("Copied https://tessaline.example/aB3", 3);
    clock.advance(2s);
    EXPECT_TRUE(tooltip.isShown());
    clock.advance(1200ms);
    EXPECT_FALSE(visible());
}

TEST_F(MenuBarTooltip, LongerTextWidensTheBubbleUpToTheScreenThenWraps) {
    tooltip.showTooltip("Copied https://tessaline.example/a-rather-long-slug-for-a-link");
    const QRect wide = tooltip.window()->geometry();
    EXPECT_GT(wide.width(), 225);
    EXPECT_EQ(wide.height(), 50);
    EXPECT_EQ(tooltip.window()->lineCount(), 1);
    EXPECT_LE(std::abs(wide.center().x() - 611), 1);  // still centred under the icon

    QString error = "The link service answered: ";
    for (int i = 0; i < 12; ++i) error += "the destination address is not allowed on this domain; ";
    error += "https://tessaline.example/" + QString(300, 'x');  // no place to break
    tooltip.showTooltip(error, 3);
    const QRect wrapped = tooltip.window()->geometry();
    EXPECT_GT(tooltip.window()->lineCount(), 2);
    EXPECT_GT(wrapped.height(), 50);
    EXPECT_GE(wrapped.left(), 8);
    EXPECT_LE(wrapped.right(), 1280 - 8);
    EXPECT_GT(wrapped.width(), 1000);

    // Short again: small again.
    tooltip.showTooltip("Shortening…");
    EXPECT_EQ(tooltip.window()->size(), QSize(225, 50));
}

TEST_F(MenuBarTooltip, OnAScreenWithABottomPanelTheBubbleGoesAboveTheIcon) {
    tooltip.setScreensProvider([] { return QList<TooltipScreen>{topPanelScreen, bottomPanelScreen}; });
    anchor = QRect(2000, 1050, 22, 22);
    tooltip.showTooltip("Shortening…");
    EXPECT_EQ(tooltip.window()->geometry(), QRect(2011 - 112, 990, 225, 50));
    EXPECT_FALSE(tooltip.window()->arrowUp());
}

TEST(MenuBarTooltipDesktop, ATrayIconWithoutGeometryPutsTheBubbleTopRight) {
    FakeClock clock;
    MenuBarTooltipWindowController tooltip(clock);
    QSystemTrayIcon icon;  // offscreen: no tray, so no geometry
    tooltip.setAnchor(&icon);
    tooltip.showTooltip("Tessa Line is running in the system tray.", 3);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = tooltip.window()->geometry();
    EXPECT_EQ(frame.right(), area.right() - 8);
    EXPECT_EQ(frame.top(), area.top() + 8);
}

}  // namespace
