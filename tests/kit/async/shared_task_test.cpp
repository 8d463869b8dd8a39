#include "TessalineKit/async/shared_task.h"
#include "TessalineKit/async/when_all.h"
#include "platform/clock/clock.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;
using tessa::FakeClock;
using tessa::SharedTask;
using tessa::test::syncWait;

namespace {

QCoro::Task<std::string> load(FakeClock &clock, int run, bool fail) {
    co_await clock.sleep(10ms);
    if (fail) throw std::runtime_error("load " + std::to_string(run) + " failed");
    co_return "result " + std::to_string(run);
}

QCoro::Task<std::string> describe(QCoro::Task<std::string> task) {
    try {
        co_return co_await task;
    } catch (const std::exception &e) {
        co_return std::string("error: ") + e.what();
    }
}

struct Loader {
    FakeClock clock;
    SharedTask<std::string> shared;
    int runs = 0;
    bool fail = false;

    QCoro::Task<std::string> get() {
        return describe(shared.get([this] { return load(clock, ++runs, fail); }));
    }
};

}  // namespace

TEST(SharedTask, ConcurrentCallersShareOneRun) {
    Loader loader;
    auto first = loader.get();
    auto second = loader.get();
    auto third = loader.get();
    EXPECT_TRUE(loader.shared.isRunning());
    loader.clock.advance(10ms);
    EXPECT_FALSE(loader.shared.isRunning());
    EXPECT_EQ(loader.runs, 1);
    for (auto *task : {&first, &second, &third}) EXPECT_EQ(syncWait(std::move(*task)), "result 1");
}

TEST(SharedTask, EveryAwaiterGetsTheError) {
    Loader loader;
    loader.fail = true;
    auto first = loader.get();
    auto second = loader.get();
    loader.clock.advance(10ms);
    EXPECT_EQ(syncWait(std::move(first)), "error: load 1 failed");
    EXPECT_EQ(syncWait(std::move(second)), "error: load 1 failed");
    EXPECT_EQ(loader.runs, 1);
}

TEST(SharedTask, StartsAgainAfterTheRunFinished) {
    Loader loader;
    loader.fail = true;
    auto failed = loader.get();
    loader.clock.advance(10ms);
    EXPECT_EQ(syncWait(std::move(failed)), "error: load 1 failed");

    loader.fail = false;
    auto retried = loader.get();
    loader.clock.advance(10ms);
    EXPECT_EQ(syncWait(std::move(retried)), "result 2");
    EXPECT_EQ(loader.runs, 2);
}

TEST(SharedTask, AFactoryThatFinishesAtOnceStillServesTheCaller) {
    SharedTask<int> shared;
    int runs = 0;
    auto immediate = [](int value) -> QCoro::Task<int> { co_return value; };
    EXPECT_EQ(syncWait(shared.get([&] { return immediate(++runs); })), 1);
    EXPECT_EQ(syncWait(shared.get([&] { return immediate(++runs); })), 2);
}

TEST(SharedTask, VoidLoadsAreSharedToo) {
    FakeClock clock;
    SharedTask<> shared;
    int runs = 0;
    auto pause = [](FakeClock &clock) -> QCoro::Task<> { co_await clock.sleep(5ms); };
    std::vector<QCoro::Task<>> callers;
    for (int i = 0; i < 3; ++i)
        callers.push_back(shared.get([&] {
            ++runs;
            return pause(clock);
        }));
    auto all = tessa::whenAll(std::move(callers));
    clock.advance(5ms);
    syncWait(std::move(all));
    EXPECT_EQ(runs, 1);
}
