#include "platform/clipboard/wayland_clipboard.h"

#include "support/sync_wait.h"
#include "support/test_environment.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

using tessa::platform::ClipboardContents;
using tessa::platform::WaylandClipboard;

// The app's clipboard on Xwayland in mutter (platform_tests_desktop.on_mutter),
// which offers no data-control and hands Xwayland every copy: a clipboard
// nobody holds is empty, not a copy out of reach.
TEST(WaylandClipboardOnMutter, AClipboardNobodyHoldsReadsAsEmpty) {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the app's platform, xcb, in a Wayland session";
    std::unique_ptr<WaylandClipboard> clipboard = WaylandClipboard::create();
    ASSERT_NE(clipboard, nullptr);
    QSignalSpy reports(clipboard.get(), &WaylandClipboard::contentsRead);
    // Until the compositor has said what it is, the read may still say
    // otherwise.
    ClipboardContents last;
    EXPECT_TRUE(tessa::test::waitUntil([&] {
        clipboard->requestContents({});
        if (!reports.wait(tessa::test::scaledWait(3000))) return false;
        last = reports.last().first().value<ClipboardContents>();
        return last.state == ClipboardContents::State::read;
    })) << "the last read was "
        << int(last.state);
    EXPECT_EQ(last.text, std::nullopt);
    EXPECT_FALSE(clipboard->throughDataControl());
}
