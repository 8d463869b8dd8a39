#include "Tessa_Line/app_delegate.h"
#include "Tessa_Line/start_up.h"
#include "platform/instance/single_instance.h"

#include "support/sync_wait.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <future>
#include <thread>

using tessa::app::claimOrForward;
using tessa::app::StartOutcome;
using tessa::platform::SingleInstance;
using namespace std::chrono_literals;

namespace {

// A later start as another process would make it. It blocks until the
// running instance confirms, and that one needs this thread's event loop.
std::optional<StartOutcome> laterStart(const QString &name, const QStringList &arguments, bool atLogin = false) {
    std::packaged_task<std::optional<StartOutcome>()> task([=] {
        SingleInstance channel(name);
        return claimOrForward(channel, arguments, atLogin);
    });
    auto result = task.get_future();
    std::thread(std::move(task)).detach();
    EXPECT_TRUE(tessa::test::waitUntil([&] { return result.wait_for(0ms) == std::future_status::ready; }));
    return result.get();
}

TEST(StartUp, AWaylandSessionWithXwaylandRunsTheAppOnXcbUnlessTheUserChoseAPlatform) {
    struct Case {
        const char *what;
        QStringList variables;
        std::optional<QByteArray> platform;
    };
    const Case cases[] = {
        {"Wayland with Xwayland", {"WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland", "DISPLAY=:0"}, "xcb"},
        {"the session type alone says Wayland", {"XDG_SESSION_TYPE=wayland", "DISPLAY=:0"}, "xcb"},
        {"the Wayland display alone", {"WAYLAND_DISPLAY=wayland-1", "DISPLAY=:1"}, "xcb"},
        {"the user chose wayland", {"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=wayland"}, {}},
        {"the user chose a list", {"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=wayland;xcb"}, {}},
        {"no Xwayland", {"WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland"}, {}},
        {"an X11 session", {"XDG_SESSION_TYPE=x11", "DISPLAY=:0"}, {}},
        {"no display at all", {}, {}},
    };
    for (const Case &c : cases) {
        QProcessEnvironment environment;
        for (const QString &variable : c.variables)
            environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
        EXPECT_EQ(tessa::app::sessionQtPlatform(environment), c.platform) << c.what;
    }
}

TEST(StartUp, FirstStartRunsAndLaterStartsAskItToComeForwardOrForwardTheirAddresses) {
    QTemporaryDir dir;
    const QString name = dir.filePath("tessaline.sock");
    SingleInstance first(name);
    ASSERT_FALSE(claimOrForward(first, {}).has_value());
    ASSERT_TRUE(first.isOwner());
    QStringList received;
    QObject::connect(&first, &SingleInstance::messageReceived, [&](const QString &m) { received << m; });

    const auto reopened = laterStart(name, {});
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(reopened->exitCode, 0);
    EXPECT_TRUE(reopened->message.isEmpty()) << reopened->message.toStdString();
    ASSERT_TRUE(tessa::test::waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received, QStringList{tessa::app::reopenMessage});
    received.clear();

    const QStringList addresses{"tessa-line://bitly/?code=abc", "tessa-line://rebrandly#code=x&state=y"};
    const auto forwarded = laterStart(name, addresses);
    ASSERT_TRUE(forwarded.has_value());
    EXPECT_EQ(forwarded->exitCode, 0);
    EXPECT_TRUE(forwarded->message.isEmpty()) << forwarded->message.toStdString();
    ASSERT_TRUE(tessa::test::waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, addresses);
    received.clear();

    // A start at login finds the app running: it ends and asks nothing.
    const auto atLogin = laterStart(name, {}, true);
    ASSERT_TRUE(atLogin.has_value());
    EXPECT_EQ(atLogin->exitCode, 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(tessa::test::waitUntil([&] { return !received.isEmpty(); }, 200ms));
}

}  // namespace
