#include "TessalineKit/async/spawn.h"
#include "platform/clock/clock.h"
#include "support/message_trap.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
using tessa::FakeClock;

namespace {

QCoro::Task<int> failLater(FakeClock &clock, std::shared_ptr<int> guard, std::string message) {
    co_await clock.sleep(10ms);
    ++*guard;
    throw std::runtime_error(message);
}

QCoro::Task<> finishLater(FakeClock &clock, std::shared_ptr<int> guard) {
    co_await clock.sleep(10ms);
    ++*guard;
}

QCoro::Task<> failAtOnce() {
    throw std::logic_error("before any suspension");
    co_return;
}

// What the default handler logs of a task labelled `label` that throws
// `message`.
QStringList loggedByDefault(const std::string &message, const char *label) {
    const auto previous = tessa::setSpawnErrorHandler(nullptr);
    tessa::test::MessageTrap trap;
    FakeClock clock;
    tessa::spawn(failLater(clock, std::make_shared<int>(0), message), nullptr, label);
    clock.advance(10ms);
    QStringList messages = trap.take();
    tessa::setSpawnErrorHandler(previous);
    return messages;
}

class Spawn : public testing::Test {
protected:
    void SetUp() override {
        previous_ = tessa::setSpawnErrorHandler([this](const char *what, std::exception_ptr error) {
            reported.emplace_back(what, tessa::describeException(error).toStdString());
        });
    }
    void TearDown() override { tessa::setSpawnErrorHandler(previous_); }

    std::vector<std::pair<std::string, std::string>> reported;

private:
    tessa::SpawnErrorHandler previous_;
};

}  // namespace

TEST_F(Spawn, RoutesAnEscapedExceptionToTheHandlerAndFreesTheTask) {
    FakeClock clock;
    QObject owner;
    auto guard = std::make_shared<int>(0);
    std::weak_ptr<int> frame = guard;
    tessa::spawn(failLater(clock, std::move(guard), "boom"), &owner, "refresh");
    tessa::spawn(failAtOnce());
    EXPECT_EQ(reported, (decltype(reported){{"background task", "before any suspension"}}));

    clock.advance(10ms);
    EXPECT_EQ(reported.back(), (std::pair<std::string, std::string>{"refresh", "boom"}));
    EXPECT_TRUE(frame.expired());  // the coroutine frame holding the guard is gone
}

TEST_F(Spawn, ASuccessfulTaskRunsToItsEndQuietly) {
    FakeClock clock;
    auto guard = std::make_shared<int>(0);
    std::weak_ptr<int> frame = guard;
    tessa::spawn(finishLater(clock, guard));
    guard.reset();
    EXPECT_FALSE(frame.expired());
    clock.advance(10ms);
    EXPECT_TRUE(frame.expired());
    EXPECT_TRUE(reported.empty());
}

TEST(SpawnDefaultHandler, LogsTheLabelAndTheError) {
    const QStringList messages = loggedByDefault("server gone", "refresh history");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.front().contains("refresh history")) << messages.front().toStdString();
    EXPECT_TRUE(messages.front().contains("server gone")) << messages.front().toStdString();
}

// A service's words in an error can neither start a line of their own in the
// log nor turn it around.
TEST(SpawnDefaultHandler, LogsTheErrorsUnprintableCharactersEscaped) {
    const QStringList messages = loggedByDefault("bad \u202etxt.exe\nFAKE line\u2066", "refresh");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.front().endsWith(QStringLiteral("bad \\u202etxt.exe\\nFAKE line\\u2066")))
        << messages.front().toStdString();
}

TEST_F(Spawn, AThrowingHandlerDoesNotEscape) {
    tessa::setSpawnErrorHandler([](const char *, std::exception_ptr) { throw std::runtime_error("handler"); });
    tessa::test::MessageTrap trap;
    tessa::spawn(failAtOnce(), nullptr, "task");
    EXPECT_EQ(trap.take().size(), 2);
}
