#pragma once

#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace tessa {

// Monotonic time, sleeping and delayed calls, injectable so that tests of
// retries, polling and throttles run without waiting.
class Clock {
public:
    using Duration = std::chrono::milliseconds;
    // Milliseconds on a monotonic scale with an arbitrary origin.
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;
    // Resumes after `duration` on the calling thread's event loop.
    virtual QCoro::Task<> sleep(Duration duration) = 0;
    // Calls `callback` once after `delay`, on the thread of `context`, unless
    // `context` is gone by then. Returns an id for cancel().
    virtual quint64 callAfter(Duration delay, QObject *context, std::function<void()> callback) = 0;
    virtual void cancel(quint64 id) = 0;

    // The real monotonic clock.
    static Clock &system();
};

// A clock that moves only when told. sleep() and callAfter() wait for
// advance(); with autoAdvance on, a sleep or a delayed call moves the clock
// forward by its own duration at once and runs on the next turn of the event
// loop, so code that waits between retries runs instantly. Destroyed, it
// wakes the sleepers still waiting, as the real clock would in the end.
class FakeClock : public Clock {
public:
    explicit FakeClock(bool autoAdvance = false);
    ~FakeClock() override;

    TimePoint now() const override;
    QCoro::Task<> sleep(Duration duration) override;
    quint64 callAfter(Duration delay, QObject *context, std::function<void()> callback) override;
    void cancel(quint64 id) override;

    // Moves time forward, running every callback and resuming every sleeper
    // that falls due, in time order, each at its own due time.
    void advance(Duration by);
    void setAutoAdvance(bool on);
    // Every duration passed to sleep(), in call order.
    const std::vector<Duration> &sleeps() const;
    // Callbacks and sleepers still waiting.
    int pendingCount() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tessa
