/*
 * Checks the clock that tests drive by hand and the real one that runs on the event loop. Small
 * coroutines and callbacks wait on a clock and write a label with the clock's time into a log, so
 * one comparison covers both order and due time. A manual fake clock moves only through advance(),
 * while an auto-advancing one jumps as soon as something waits and resumes it when the event loop
 * turns. Fake times are compared exactly, real ones with some slack.
 */
#include "platform/clock/clock.h"
#include "support/sync_wait.h"

#include <QElapsedTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace std::chrono_literals;
using tessa::Clock;
using tessa::FakeClock;
using tessa::test::syncWait;
using tessa::test::waitUntil;

namespace {

using Log = std::vector<std::pair<std::string, long long>>;

// The count is in the clock's own tick, so sums such as start + 10 hold only while that tick is a
// millisecond.
long long ms(const Clock &clock) { return clock.now().time_since_epoch().count(); }

// A QCoro task runs at once up to its first suspension, so the sleep is registered before the call
// returns. The name is taken by value because the frame outlives the caller's temporary; clock and
// log are references and must outlive the wait.
QCoro::Task<> sleeper(FakeClock &clock, Clock::Duration duration, std::string name, Log &log) {
    co_await clock.sleep(duration);
    log.emplace_back(std::move(name), ms(clock));
}

// Sleeps between failed attempts the way the backend refreshes do.
QCoro::Task<int> retry(Clock &clock, int failures) {
    for (int attempt = 0;; ++attempt) {
        if (attempt >= failures) co_return attempt;
        // With 4 failures the waits are 2500, 4000, 5500 and 7000 ms, 19000 ms in all.
        co_await clock.sleep(std::chrono::milliseconds((attempt + 1) * 1500 + 1000));
    }
}

}  // namespace

TEST(FakeClock, RunsSleepersAndCallbacksInDueOrderEachAtItsDueTime) {
    FakeClock clock;
    const long long start = ms(clock);
    Log log;
    QObject context;
    clock.callAfter(30ms, &context, [&] { log.emplace_back("call 30", ms(clock)); });
    auto sleeping = sleeper(clock, 10ms, "sleep 10", log);
    clock.callAfter(20ms, nullptr, [&] {
        log.emplace_back("call 20", ms(clock));
        // Scheduled from inside the window: still runs in this advance.
        clock.callAfter(2ms, &context, [&] { log.emplace_back("call 22", ms(clock)); });
    });
    clock.callAfter(20ms, &context, [&] { log.emplace_back("second call 20", ms(clock)); });
    // A sleeping coroutine counts as pending just like the three callbacks.
    EXPECT_EQ(clock.pendingCount(), 4);

    clock.advance(25ms);
    EXPECT_EQ(log, (Log{{"sleep 10", start + 10},
                        {"call 20", start + 20},
                        {"second call 20", start + 20},
                        {"call 22", start + 22}}));
    EXPECT_EQ(ms(clock), start + 25);
    EXPECT_TRUE(sleeping.isReady());
    EXPECT_EQ(clock.pendingCount(), 1);

    clock.advance(5ms);
    EXPECT_EQ(log.back(), (std::pair<std::string, long long>{"call 30", start + 30}));
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_EQ(clock.sleeps(), std::vector<Clock::Duration>{10ms});
}

TEST(FakeClock, SkipsCallbacksOfDeadContextsAndCancelledOnes) {
    FakeClock clock;
    // Each callback adds a different power of ten, so the sum tells which ones ran.
    int calls = 0;
    auto context = std::make_unique<QObject>();
    clock.callAfter(10ms, context.get(), [&] { ++calls; });
    const quint64 cancelled = clock.callAfter(10ms, nullptr, [&] { calls += 10; });
    clock.callAfter(10ms, nullptr, [&] { calls += 100; });
    context.reset();
    clock.cancel(cancelled);
    clock.cancel(cancelled);  // twice is harmless
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(10ms);
    EXPECT_EQ(calls, 100);
}

TEST(FakeClock, WithoutAdvanceNothingResumes) {
    FakeClock clock;
    Log log;
    // Even a zero-length sleep suspends until advance() is called, here with 0 ms.
    auto sleeping = sleeper(clock, 0ms, "zero", log);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.empty());
    clock.advance(0ms);
    EXPECT_EQ(log.size(), 1u);
}

TEST(FakeClock, AutoAdvanceRunsARetryLoopWithoutRealWaiting) {
    FakeClock clock(true);
    const long long start = ms(clock);
    QElapsedTimer real;
    real.start();
    EXPECT_EQ(syncWait(retry(clock, 4)), 4);
    EXPECT_LT(real.elapsed(), 1000);
    EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{2500ms, 4000ms, 5500ms, 7000ms}));
    EXPECT_EQ(ms(clock), start + 19000);
}

TEST(FakeClock, AutoAdvanceMovesTimeAtOnceAndResumesOnTheNextTurn) {
    FakeClock clock(true);
    const long long start = ms(clock);
    Log log;
    auto sleeping = sleeper(clock, 3s, "slept", log);
    // The time has already moved when sleep() suspends, before any event is processed.
    EXPECT_EQ(ms(clock), start + 3000);
    EXPECT_TRUE(log.empty());  // not resumed inside sleep()
    ASSERT_TRUE(waitUntil([&] { return !log.empty(); }));
    EXPECT_EQ(log.front().second, start + 3000);

    clock.setAutoAdvance(false);
    auto manual = sleeper(clock, 1s, "manual", log);
    QCoreApplication::processEvents();
    EXPECT_EQ(log.size(), 1u);
    clock.advance(1s);
    EXPECT_EQ(log.size(), 2u);
}

TEST(FakeClock, AutoAdvanceRunsADelayedCallOnTheNextTurn) {
    FakeClock clock(true);
    const long long start = ms(clock);
    Log log;
    QObject context;
    clock.callAfter(100ms, &context, [&] { log.emplace_back("call", ms(clock)); });
    EXPECT_EQ(ms(clock), start + 100);
    EXPECT_TRUE(log.empty()) << "not called inside callAfter()";
    ASSERT_TRUE(waitUntil([&] { return !log.empty(); }));
    EXPECT_EQ(log, (Log{{"call", start + 100}}));
    EXPECT_TRUE(clock.sleeps().empty()) << "a delayed call is no sleep";
}

TEST(FakeClock, DestroyedItWakesItsSleepersAndDropsItsCalls) {
    Log log;
    int calls = 0;
    // Declared outside the block, after the log, so the tasks outlive the clock and can still
    // write when its destruction resumes them.
    std::optional<QCoro::Task<>> first, second;
    long long start = 0;
    {
        FakeClock clock;
        start = ms(clock);
        first.emplace(sleeper(clock, 2s, "2 s", log));
        second.emplace(sleeper(clock, 1s, "1 s", log));
        clock.callAfter(1s, nullptr, [&] { ++calls; });
    }
    // Left waiting, each sleeper's frame, and its awaiters', would never be freed.
    EXPECT_EQ(log, (Log{{"1 s", start + 1000}, {"2 s", start + 2000}}));
    EXPECT_TRUE(first->isReady() && second->isReady());
    EXPECT_EQ(calls, 0);
}

TEST(SystemClock, SleepsAndCallsAfterOnTheEventLoop) {
    Clock &clock = Clock::system();
    const auto before = clock.now();
    syncWait(clock.sleep(30ms));
    EXPECT_GE(clock.now() - before, 25ms);  // timers may fire a little early

    int calls = 0;
    auto dying = std::make_unique<QObject>();
    QObject living;
    clock.callAfter(5ms, dying.get(), [&] { calls += 1; });
    const quint64 cancelled = clock.callAfter(5ms, &living, [&] { calls += 10; });
    clock.callAfter(5ms, &living, [&] { calls += 100; });
    clock.callAfter(5ms, nullptr, [&] { calls += 1000; });
    // Both happen before the event loop runs again, so no 5 ms timer can have fired yet.
    dying.reset();
    clock.cancel(cancelled);
    // At least, not exactly, 1100: a wrong extra call also ends the wait, and the further 20 ms
    // sleep gives a late one time to show up in the exact check.
    ASSERT_TRUE(waitUntil([&] { return calls >= 1100; }));
    syncWait(clock.sleep(20ms));
    EXPECT_EQ(calls, 1100);
}
