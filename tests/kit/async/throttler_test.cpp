#include "TessalineKit/async/throttler.h"
#include "support/sync_wait.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace tessa;
using namespace std::chrono_literals;

namespace {

class ThrottlerTest : public testing::Test {
protected:
    FakeClock clock;
    QObject owner;
    std::vector<QString> delivered;
    std::function<void(const QString &)> record() {
        return [this](const QString &value) { delivered.push_back(value); };
    }
};

}  // namespace

TEST_F(ThrottlerTest, DeliversOnceAtTheEndOfTheWindowNotBefore) {
    Throttler<QString> throttler(500ms, &owner, clock);
    throttler.on(record());
    throttler.receive("a");
    clock.advance(499ms);
    EXPECT_TRUE(delivered.empty());
    clock.advance(1ms);
    EXPECT_EQ(delivered, (std::vector<QString>{"a"}));
    clock.advance(5s);
    EXPECT_EQ(delivered.size(), 1u);
    // The value is kept after delivery.
    EXPECT_EQ(throttler.value(), "a");
}

TEST_F(ThrottlerTest, LatestValueOfAWindowWinsAndLaterValuesDoNotMoveTheEnd) {
    Throttler<QString> throttler(500ms, &owner, clock);
    throttler.on(record());
    throttler.receive("a");
    clock.advance(200ms);
    throttler.receive("b");
    clock.advance(250ms);
    throttler.receive("c");
    clock.advance(50ms);  // 500 ms after "a"
    EXPECT_EQ(delivered, (std::vector<QString>{"c"}));

    // The next value opens a new window.
    throttler.receive("d");
    clock.advance(499ms);
    EXPECT_EQ(delivered.size(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(delivered, (std::vector<QString>{"c", "d"}));
}

TEST_F(ThrottlerTest, CallbacksAddedDuringTheWindowGetTheDeliveryInOrder) {
    Throttler<QString> throttler(500ms, &owner, clock);
    throttler.on([this](const QString &v) { delivered.push_back("1:" + v); });
    throttler.receive("a");
    clock.advance(100ms);
    throttler.on([](const QString &) { throw std::runtime_error("receiver failed"); });
    throttler.on([this](const QString &v) { delivered.push_back("2:" + v); });
    clock.advance(400ms);
    EXPECT_EQ(delivered, (std::vector<QString>{"1:a", "2:a"}));
}

TEST_F(ThrottlerTest, NothingIsDeliveredAfterTheThrottlerOrItsOwnerIsGone) {
    auto throttler = std::make_unique<Throttler<QString>>(500ms, &owner, clock);
    throttler->on(record());
    throttler->receive("a");
    throttler.reset();
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(1s);

    auto context = std::make_unique<QObject>();
    Throttler<QString> orphan(500ms, context.get(), clock);
    orphan.on(record());
    orphan.receive("b");
    context.reset();
    clock.advance(1s);
    EXPECT_TRUE(delivered.empty());
}

TEST_F(ThrottlerTest, LeadingEdgeDeliversAtOnceThenTheLatestOfTheWindowAtItsEnd) {
    Throttler<QString> throttler(500ms, &owner, clock, ThrottleEdge::leading);
    throttler.on(record());
    throttler.receive("a");
    EXPECT_EQ(delivered, (std::vector<QString>{"a"}));
    clock.advance(500ms);
    EXPECT_EQ(delivered.size(), 1u) << "a lone value goes out once";

    // A burst: its first at once, its latest when the window ends.
    throttler.receive("b");
    clock.advance(100ms);
    throttler.receive("c");
    clock.advance(300ms);
    throttler.receive("d");
    EXPECT_EQ(delivered, (std::vector<QString>{"a", "b"}));
    clock.advance(100ms);
    EXPECT_EQ(delivered, (std::vector<QString>{"a", "b", "d"}));

    // That delivery opened a window: the next value waits for its end.
    clock.advance(200ms);
    throttler.receive("e");
    clock.advance(299ms);
    EXPECT_EQ(delivered.size(), 3u);
    clock.advance(1ms);
    EXPECT_EQ(delivered, (std::vector<QString>{"a", "b", "d", "e"}));

    // After a quiet window, at once again.
    clock.advance(1s);
    throttler.receive("f");
    EXPECT_EQ(delivered.back(), "f");
    EXPECT_EQ(delivered.size(), 5u);
}

TEST_F(ThrottlerTest, DebouncerWaitsForQuiet) {
    Debouncer<QString> debouncer(500ms, &owner, clock);
    debouncer.on(record());
    for (const char *value : {"a", "b", "c", "d"}) {
        debouncer.receive(value);
        clock.advance(300ms);
    }
    EXPECT_TRUE(delivered.empty());
    clock.advance(199ms);
    EXPECT_TRUE(delivered.empty());
    // Exactly the interval after the last value: delivered, not lost.
    clock.advance(1ms);
    EXPECT_EQ(delivered, (std::vector<QString>{"d"}));
    clock.advance(5s);
    EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(ThrottlerTest, DebouncerReleasedBeforeTheQuietEndsDeliversNothing) {
    auto debouncer = std::make_unique<Debouncer<QString>>(500ms, &owner, clock);
    debouncer->on(record());
    debouncer->receive("a");
    debouncer.reset();
    clock.advance(1s);
    EXPECT_TRUE(delivered.empty());
}

TEST(ThrottlerOnTheEventLoop, DeliversOnTheOwnersThreadAfterTheInterval) {
    QObject owner;
    Throttler<int> throttler(100ms, &owner);
    std::vector<int> delivered;
    QElapsedTimer elapsed;
    qint64 deliveredAfter = -1;
    throttler.on([&](const int &value) {
        EXPECT_EQ(QThread::currentThread(), owner.thread());
        delivered.push_back(value);
        deliveredAfter = elapsed.elapsed();
    });
    elapsed.start();
    throttler.receive(1);
    throttler.receive(2);
    ASSERT_TRUE(tessa::test::waitUntil([&] { return !delivered.empty(); }, 5s));
    EXPECT_EQ(delivered, (std::vector<int>{2}));
    EXPECT_GE(deliveredAfter, 100);
}
