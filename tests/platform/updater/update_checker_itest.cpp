#include "fakes/fake_http_server.h"
#include "platform/clock/clock.h"
#include "platform/http/http_client.h"
#include "platform/updater/update_checker.h"
#include "support/sync_wait.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tessa::platform;
using namespace tessa::platform::updater;
using namespace tessa::test;
using namespace std::chrono_literals;
using tessa::FakeClock;

namespace {

constexpr auto feed = R"({"version":"1.5","build":"60","notes":"https://tessaline.example/releases/1.5"})";

class Updates : public ::testing::Test {
protected:
    FakeHttpServer server;
    NetworkHttpClient http;
    FakeClock clock;
};

TEST_F(Updates, ExplicitCheckTellsOfANewerReleaseOnly) {
    server.on("GET", "/feed.json", ScriptedResponse{200, feed});
    struct Case {
        const char *version, *build;
        bool newer;
    } cases[] = {{"1.4.9", "99", true}, {"1.5", "59", true}, {"1.5", "60", false}, {"1.5.1", "1", false}};
    for (const Case &c : cases) {
        UpdateChecker checker(server.url("/feed.json"), c.version, c.build, http, clock);
        QSignalSpy available(&checker, &UpdateChecker::updateAvailable);
        const std::optional<AppRelease> found = syncWait(checker.checkForUpdates());
        EXPECT_EQ(found.has_value(), c.newer) << c.version;
        ASSERT_EQ(available.count(), c.newer ? 1 : 0) << c.version;
        if (c.newer) {
            EXPECT_EQ(available[0][0].toString(), "1.5");
            EXPECT_EQ(available[0][1].toUrl(), QUrl("https://tessaline.example/releases/1.5"));
        }
    }
}

TEST_F(Updates, BadAnswersAreClearErrors) {
    UpdateChecker checker(server.url("/feed.json"), "1.0", "1", http, clock);
    server.enqueue(ScriptedResponse{500, "oops"});
    EXPECT_THROW(syncWait(checker.checkForUpdates()), UpdateFeedError);
    server.enqueue(ScriptedResponse{200, "<html>"});
    EXPECT_THROW(syncWait(checker.checkForUpdates()), UpdateFeedError);
    server.stop();
    try {
        syncWait(checker.checkForUpdates());
        FAIL() << "expected HttpTransportError";
    } catch (const HttpTransportError &error) {
        EXPECT_TRUE(error.isOfflineOrTimeout());
    }
}

TEST_F(Updates, AutomaticChecksRunEveryIntervalAndTellOncePerRelease) {
    server.on("GET", "/feed.json", ScriptedResponse{200, feed});
    UpdateChecker checker(server.url("/feed.json"), "1.4", "50", http, clock);
    QSignalSpy available(&checker, &UpdateChecker::updateAvailable);
    checker.setAutomaticallyChecksForUpdates(true);
    checker.setAutomaticallyNotifies(true);
    checker.setUpdateCheckInterval(86400s);
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(86399s);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 0u);
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return available.count() == 1 && clock.pendingCount() == 1; }));
    EXPECT_EQ(server.requestCount(), 1u);

    // The next one counts from the last check; the same release is not told again.
    clock.advance(86400s);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 2 && clock.pendingCount() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(available.count(), 1);

    // A failed check keeps the schedule.
    server.on("GET", "/feed.json", [](const RecordedRequest &) { return ScriptedResponse{503, ""}; });
    clock.advance(86400s);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 3 && clock.pendingCount() == 1; }));

    checker.setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(Updates, BackgroundCheckStaysQuietWithoutNotifying) {
    server.on("GET", "/feed.json", ScriptedResponse{200, feed});
    UpdateChecker checker(server.url("/feed.json"), "1.0", "1", http, clock);
    QSignalSpy available(&checker, &UpdateChecker::updateAvailable);
    checker.checkForUpdatesInBackground();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(available.count(), 0);
    EXPECT_EQ(clock.pendingCount(), 0);  // automatic checks are off
    checker.setAutomaticallyNotifies(true);
    checker.checkForUpdatesInBackground();
    ASSERT_TRUE(waitUntil([&] { return available.count() == 1; }));
}

}  // namespace
