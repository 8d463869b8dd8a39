#pragma once

#include "TessalineKit/model/o11y.h"
#include "platform/clock/clock.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace tessa {

namespace detail {
// Calls every callback in order with the value; a throwing callback is
// logged and does not stop the others.
template <typename T> void deliverToAll(const std::vector<std::function<void(const T &)>> &callbacks, const T &value) {
    for (const auto &callback : callbacks) {
        try {
            callback(value);
        } catch (...) {
            o11y::logError(std::current_exception());
        }
    }
}
}  // namespace detail

// Where in its window a Throttler delivers.
enum class ThrottleEdge {
    // At the window's end only.
    trailing,
    // At once when the window opens; what arrives within it goes out (the
    // latest only) when it ends, and opens the next window.
    leading,
};

// Delivers the latest value at most once per interval within a fixed
// window: the first value after a quiet period opens a window, later values
// only replace it. On the trailing edge the latest value goes out once when
// the window ends; on the leading edge the first value goes out at once, and
// the latest of those that came after it when the window ends. Deliveries
// run on the thread of `context` (the owner), and stop when the throttler or
// the context is destroyed. Use from the context's thread only.
template <typename T> class Throttler {
public:
    Throttler(Clock::Duration interval, QObject *context, Clock &clock = Clock::system(),
              ThrottleEdge edge = ThrottleEdge::trailing)
        : interval_(interval), context_(context), clock_(clock), edge_(edge) {}
    ~Throttler() {
        if (pending_) clock_.cancel(*pending_);
    }
    Throttler(const Throttler &) = delete;
    Throttler &operator=(const Throttler &) = delete;

    void receive(T value) {
        value_ = std::move(value);
        if (valueTimestamp_) {  // within a window: goes out at its end
            unsent_ = true;
            return;
        }
        openWindow();
        if (edge_ == ThrottleEdge::leading)
            sendValue();
        else
            unsent_ = true;
    }

    // Adds a receiver; receivers cannot be removed.
    void on(std::function<void(const T &)> callback) { callbacks_.push_back(std::move(callback)); }

    // The latest value received; kept after delivery.
    const std::optional<T> &value() const { return value_; }
    Clock::Duration interval() const { return interval_; }

private:
    void openWindow() {
        valueTimestamp_ = clock_.now();
        pending_ = clock_.callAfter(interval_, context_, [this] {
            pending_.reset();
            flush();
        });
    }
    void flush() {
        valueTimestamp_.reset();
        if (!unsent_) return;
        unsent_ = false;
        // A leading-edge delivery opens a window too, so that deliveries
        // stay an interval apart.
        if (edge_ == ThrottleEdge::leading) openWindow();
        sendValue();
    }
    void sendValue() {
        if (value_) detail::deliverToAll(callbacks_, *value_);
    }

    std::optional<T> value_;
    std::optional<Clock::TimePoint> valueTimestamp_;  // set exactly while a window is open
    bool unsent_ = false;                             // value_ is due at the window's end
    Clock::Duration interval_;
    QPointer<QObject> context_;
    Clock &clock_;
    ThrottleEdge edge_;
    std::vector<std::function<void(const T &)>> callbacks_;
    std::optional<quint64> pending_;
};

// Delivers a value once the interval has passed without a newer one. Each
// value restarts the wait; time is measured on the monotonic clock, so the
// last value of a burst is always delivered. Same threading as Throttler.
template <typename T> class Debouncer {
public:
    Debouncer(Clock::Duration interval, QObject *context, Clock &clock = Clock::system())
        : interval_(interval), context_(context), clock_(clock), valueTimestamp_(clock.now()) {}
    ~Debouncer() {
        if (pending_) clock_.cancel(*pending_);
    }
    Debouncer(const Debouncer &) = delete;
    Debouncer &operator=(const Debouncer &) = delete;

    void receive(T value) {
        value_ = std::move(value);
        schedule();
    }

    void on(std::function<void(const T &)> callback) { callbacks_.push_back(std::move(callback)); }

    const std::optional<T> &value() const { return value_; }
    Clock::Duration interval() const { return interval_; }

private:
    void schedule() {
        valueTimestamp_ = clock_.now();
        if (pending_) clock_.cancel(*pending_);
        pending_ = clock_.callAfter(interval_, context_, [this] {
            pending_.reset();
            fire();
        });
    }
    void fire() {
        if (clock_.now() - valueTimestamp_ >= interval_) sendValue();
    }
    void sendValue() {
        if (value_) detail::deliverToAll(callbacks_, *value_);
    }

    std::optional<T> value_;
    Clock::Duration interval_;
    QPointer<QObject> context_;
    Clock &clock_;
    Clock::TimePoint valueTimestamp_;
    std::vector<std::function<void(const T &)>> callbacks_;
    std::optional<quint64> pending_;
};

}  // namespace tessa
