#include "platform/clipboard/wayland_clipboard.h"

#include "support/sync_wait.h"
#include "support/test_environment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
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

// The app's clipboard in a session whose compositor offers data-control
// (platform_tests_desktop.on_kde and .on_sway): a copy Qt made on Xwayland,
// as a text field's Ctrl+C makes it, hides no Wayland program's later copy,
// which the compositor hands Xwayland only while an X11 window has the
// focus: it is told as a change, and read.
TEST(DataControlWaylandClipboard, AQtCopyOnXwaylandHidesNoWaylandProgramsLaterCopy) {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the app's platform, xcb, in a Wayland session";
    std::unique_ptr<WaylandClipboard> clipboard = WaylandClipboard::create();
    ASSERT_NE(clipboard, nullptr);
    ASSERT_TRUE(tessa::test::waitUntil([&] { return clipboard->throughDataControl(); }))
        << "the compositor offers no data-control";
    QGuiApplication::clipboard()->setText("copied in one of our fields");
    ASSERT_TRUE(QGuiApplication::clipboard()->ownsClipboard());
    // A later copy. sway takes an X11 copy once its owner has told its types
    // (KWin only while an X11 window has the focus): a Wayland copy made
    // before that, while this thread does not answer, is dropped for ours,
    // and the clipboard is left empty.
    if (qgetenv("XDG_CURRENT_DESKTOP") == "sway") {
        ASSERT_TRUE(tessa::test::waitUntil([&] {
            QSignalSpy read(clipboard.get(), &WaylandClipboard::contentsRead);
            clipboard->requestContents({});
            return read.wait(tessa::test::scaledWait(3000)) &&
                   read.first().first().value<ClipboardContents>().text == QString("copied in one of our fields");
        })) << "sway never took the copy made on Xwayland";
    }

    QSignalSpy changed(clipboard.get(), &WaylandClipboard::changed);
    QProcess copy;
    copy.start("wl-copy", {"--type", "text/plain", "https://example.org/copied-in-a-wayland-program"});
    ASSERT_TRUE(copy.waitForStarted(5000));
    ASSERT_TRUE(tessa::test::waitUntil([&] { return copy.state() == QProcess::NotRunning; }));
    EXPECT_TRUE(tessa::test::waitUntil([&] { return !changed.isEmpty(); }))
        << "the Wayland program's copy went unnoticed";
    QSignalSpy reports(clipboard.get(), &WaylandClipboard::contentsRead);
    clipboard->requestContents({});
    ASSERT_TRUE(tessa::test::waitUntil([&] { return !reports.isEmpty(); }));
    const auto contents = reports.first().first().value<ClipboardContents>();
    EXPECT_EQ(contents.state, ClipboardContents::State::read);
    EXPECT_EQ(contents.text, QString("https://example.org/copied-in-a-wayland-program"));
}
