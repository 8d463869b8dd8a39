#include "TessalineKit/async/when_all.h"
#include "platform/clock/clock.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;
using tessa::FakeClock;
using tessa::whenAll;
using tessa::test::syncWait;

namespace {

// Finishes after `delay` on the fake clock with `value`, or throws when
// `error` is given; `finished` counts the ones that ran to their end.
QCoro::Task<std::string> after(FakeClock &clock, std::chrono::milliseconds delay, std::string value, int &finished,
                               std::string error = {}) {
    co_await clock.sleep(delay);
    ++finished;
    if (!error.empty()) throw std::runtime_error(error);
    co_return value;
}

QCoro::Task<> voidAfter(FakeClock &clock, std::chrono::milliseconds delay, int &finished, std::string error = {}) {
    co_await clock.sleep(delay);
    ++finished;
    if (!error.empty()) throw std::runtime_error(error);
}

// Awaits a whenAll group and reports the result or the error text.
QCoro::Task<std::string> outcome(QCoro::Task<std::vector<std::string>> group) {
    try {
        std::string joined;
        for (const auto &value : co_await group) joined += value + ",";
        co_return joined;
    } catch (const std::exception &e) {
        co_return std::string("error: ") + e.what();
    }
}

}  // namespace

TEST(WhenAll, RunsConcurrentlyAndKeepsInputOrder) {
    FakeClock clock;
    int finished = 0;
    std::vector<QCoro::Task<std::string>> tasks;
    tasks.push_back(after(clock, 30ms, "a", finished));
    tasks.push_back(after(clock, 10ms, "b", finished));
    tasks.push_back(after(clock, 20ms, "c", finished));
    auto group = outcome(whenAll(std::move(tasks)));
    clock.advance(30ms);  // all three sleeps at once: they run side by side
    ASSERT_TRUE(group.isReady());
    EXPECT_EQ(syncWait(std::move(group)), "a,b,c,");
    EXPECT_EQ(finished, 3);
}

TEST(WhenAll, AnEmptyGroupFinishesAtOnce) {
    EXPECT_TRUE(syncWait(whenAll(std::vector<QCoro::Task<std::string>>{})).empty());
    syncWait(whenAll(std::vector<QCoro::Task<>>{}));
}

TEST(WhenAll, WaitsForAllThenRethrowsTheFirstFailureInTime) {
    FakeClock clock;
    int finished = 0;
    std::vector<QCoro::Task<std::string>> tasks;
    tasks.push_back(after(clock, 20ms, "a", finished, "later failure"));
    tasks.push_back(after(clock, 10ms, "b", finished, "first failure"));
    tasks.push_back(after(clock, 30ms, "c", finished));
    auto group = outcome(whenAll(std::move(tasks)));
    clock.advance(20ms);
    EXPECT_FALSE(group.isReady()) << "must wait for the slowest task";
    clock.advance(10ms);
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(syncWait(std::move(group)), "error: first failure");
}

TEST(WhenAll, VoidGroupWaitsForAllAndRethrows) {
    FakeClock clock;
    int finished = 0;
    std::vector<QCoro::Task<>> tasks;
    tasks.push_back(voidAfter(clock, 10ms, finished, "failed"));
    tasks.push_back(voidAfter(clock, 20ms, finished));
    auto group = whenAll(std::move(tasks));
    clock.advance(10ms);
    EXPECT_FALSE(group.isReady());
    clock.advance(10ms);
    EXPECT_EQ(finished, 2);
    EXPECT_THROW(syncWait(std::move(group)), std::runtime_error);

    std::vector<QCoro::Task<>> fine;
    fine.push_back(voidAfter(clock, 5ms, finished));
    auto ok = whenAll(std::move(fine));
    clock.advance(5ms);
    EXPECT_NO_THROW(syncWait(std::move(ok)));
}
