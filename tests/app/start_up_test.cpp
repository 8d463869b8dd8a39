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
