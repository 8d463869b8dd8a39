#pragma once

#include "platform/clock/clock.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <random>

namespace tessa {

// What DependencyContainer::stub() and the preview doubles take time and
// randomness from. Screenshots and screen tests pass a fake clock, a fixed
// start date and a seed, and get the same sample data (ids, dates, click
// counts) on every run.
struct StubOptions {
    static constexpr quint64 defaultSeed = 0x7e55a11e5eedULL;

    // Every simulated wait sleeps on it, and "now" advances with it. Must
    // outlive the doubles built with these options.
    Clock *clock = &Clock::system();
    // "now" when the doubles are built; the current time when absent.
    std::optional<QDateTime> startDate;
    // Seeds the fresh ids and the drawn click counts.
    quint64 seed = defaultSeed;
};

// One source of "now", waits and random draws, shared by the doubles of one
// preview container so that their fresh ids never repeat within it. Main
// thread only.
class StubEnvironment {
public:
    explicit StubEnvironment(StubOptions options = {});

    Clock &clock() const { return *clock_; }
    // The start date moved on by the time passed on the clock since then.
    QDateTime now() const;
    // A fresh random UUID in its canonical upper-case form.
    QString freshId();
    // A whole number from `lowest` to `highest`, both included.
    qint64 uniform(qint64 lowest, qint64 highest);

private:
    Clock *clock_;
    QDateTime startDate_;
    Clock::TimePoint startTick_;
    std::mt19937_64 engine_;
};

using StubEnvironmentPtr = std::shared_ptr<StubEnvironment>;

inline StubEnvironmentPtr makeStubEnvironment(StubOptions options = {}) {
    return std::make_shared<StubEnvironment>(std::move(options));
}

}  // namespace tessa
