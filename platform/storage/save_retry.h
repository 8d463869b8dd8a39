#pragma once

#include "platform/clock/clock.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace tessa::platform {

// When a store whose save failed (a full disk, a folder gone read-only)
// tries again, on its own rather than at the user's next change: after 1 s,
// then twice as long each time, up to every 30 s, until a save succeeds.
// Only the first failure since the last success is for the user; the
// others are for the log.
class SaveRetry {
public:
    static constexpr Clock::Duration firstDelay = std::chrono::seconds(1);
    static constexpr Clock::Duration lastDelay = std::chrono::seconds(30);

    // `retry` runs on `context`'s thread, unless `context` is gone by then.
    SaveRetry(Clock &clock, QObject *context, std::function<void()> retry);
    ~SaveRetry();
    SaveRetry(const SaveRetry &) = delete;
    SaveRetry &operator=(const SaveRetry &) = delete;

    // A save failed: the next try is scheduled, unless one is already.
    // True when this is the first failure since the last success.
    bool failed();
    // A save succeeded: no try is pending, and the next failure is the
    // first again.
    void succeeded();
    // Whether the last save failed.
    bool isFailing() const { return failing_; }
    // Whether a try is scheduled.
    bool isPending() const { return timer_.has_value(); }

private:
    Clock &clock_;
    QObject *context_;
    std::function<void()> retry_;
    std::optional<quint64> timer_;
    Clock::Duration delay_{0};
    bool failing_ = false;
};

}  // namespace tessa::platform
