#include "Tessa_Line/menu_bar_tooltip.h"

#include "support/sync_wait.h"

#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>
#include <gtest/gtest.h>

using tessa::FakeClock;
using tessa::app::MenuBarTooltipWindowController;
using tessa::test::waitUntil;

namespace {

TEST(MenuBarTooltipDesktop, HangsUnderTheRealTrayIcon) {
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    QSystemTrayIcon icon(QIcon(QStringLiteral(":/app/icons/tessaline.svg")));
    icon.show();
    // The icon first reports a geometry at 0,0, until the tray host (at the
    // top right) has taken it in.
    ASSERT_TRUE(waitUntil([&] { return icon.geometry().left() > 640; }));

    FakeClock clock;
    MenuBarTooltipWindowController tooltip(clock);
    tooltip.setAnchor(&icon);
    tooltip.showTooltip(QStringLiteral("Shortening…"));
    ASSERT_TRUE(
        waitUntil([&] { return tooltip.window()->windowHandle() && tooltip.window()->windowHandle()->isExposed(); }));

    const QRect anchor = icon.geometry();
    const QRect frame = tooltip.window()->frameGeometry();
    EXPECT_EQ(frame.top(), anchor.bottom() + 1);
    EXPECT_LT(frame.left(), anchor.right());  // reaches under the icon,
    EXPECT_GT(frame.right(), anchor.left());
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(frame));  // and stays on the screen
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);                         // nothing of ours took the focus
}

}  // namespace
