#include "platform/clock/clock.h"

#include <QMetaObject>
#include <QMutex>
#include <QTimer>
#include <QCoro/QCoroTimer>

#include <algorithm>
#include <coroutine>
#include <map>
#include <variant>

namespace tessa {
namespace {

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now()); }

    QCoro::Task<> sleep(Duration duration) override { return QCoro::sleepFor(duration); }

    quint64 callAfter(Duration delay, QObject *context, std::function<void()> callback) override {
        // Parented to the context, the timer dies with it and the callback never runs.
        auto *timer = new QTimer(context);
        timer->setSingleShot(true);
        // Coarse timers may fire up to 5% early; a delayed call must not.
        timer->setTimerType(Qt::PreciseTimer);
        quint64 id;
        {
            QMutexLocker lock(&mutex_);
            id = ++lastId_;
            timers_.emplace(id, timer);
        }
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, callback = std::move(callback)] {
            forget(id);
            timer->deleteLater();
            callback();
        });
        QObject::connect(timer, &QObject::destroyed, [this, id] { forget(id); });
        timer->start(delay);
        return id;
    }

    void cancel(quint64 id) override {
        QPointer<QTimer> timer;
        {
            QMutexLocker lock(&mutex_);
            auto it = timers_.find(id);
            if (it == timers_.end()) return;
            timer = it->second;
            timers_.erase(it);
        }
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    void forget(quint64 id) {
        QMutexLocker lock(&mutex_);
        timers_.erase(id);
    }

    QMutex mutex_;
    quint64 lastId_ = 0;
    std::map<quint64, QPointer<QTimer>> timers_;
};

}  // namespace

Clock &Clock::system() {
    static SystemClock clock;
    return clock;
}

// ---- FakeClock

struct FakeClock::State {
    struct Callback {
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> function;
    };
    using Action = std::variant<Callback, std::coroutine_handle<>>;
    // Keyed by due time, then by id, so equal due times keep call order.
    using Key = std::pair<TimePoint, quint64>;

    TimePoint now{};
    bool autoAdvance = false;
    std::vector<Duration> sleeps;
    std::map<Key, Action> pending;
    quint64 lastId = 0;
    // Context of the queued resumptions of auto-advanced sleeps; dies with the clock.
    QObject anchor;

    static bool isLive(const Action &action) {
        const auto *callback = std::get_if<Callback>(&action);
        return !callback || !callback->hasContext || callback->context;
    }

    quint64 add(TimePoint due, Action action) {
        const quint64 id = ++lastId;
        pending.emplace(Key{due, id}, std::move(action));
        return id;
    }

    // Runs everything due by `until`, earliest first. Each one sees now() at
    // its own due time; what it schedules within the window runs too.
    void runUntil(TimePoint until) {
        while (!pending.empty() && pending.begin()->first.first <= until) {
            auto node = pending.extract(pending.begin());
            now = std::max(now, node.key().first);
            run(node.mapped());
        }
        now = std::max(now, until);
    }

    // Wakes every sleeper still waiting, earliest first, as the rest of time
    // would; one that sleeps again wakes too. Delayed calls are dropped.
    void wakeSleepers() {
        const auto isSleeper = [](const auto &entry) {
            return std::holds_alternative<std::coroutine_handle<>>(entry.second);
        };
        for (auto it = std::find_if(pending.begin(), pending.end(), isSleeper); it != pending.end();
             it = std::find_if(pending.begin(), pending.end(), isSleeper)) {
            auto node = pending.extract(it);
            now = std::max(now, node.key().first);
            run(node.mapped());
        }
    }

    // Moves time to `due` at once and runs what is due on the next turn of
    // the event loop, so a retry loop neither waits nor recurses.
    void autoAdvanceTo(TimePoint due) {
        now = std::max(now, due);
        QMetaObject::invokeMethod(
            &anchor, [this] { runUntil(now); }, Qt::QueuedConnection);
    }

    static void run(Action &action) {
        if (auto *handle = std::get_if<std::coroutine_handle<>>(&action)) {
            handle->resume();
            return;
        }
        auto &callback = std::get<Callback>(action);
        if (callback.hasContext && !callback.context) return;
        callback.function();
    }
};

namespace {

struct FakeSleep {
    FakeClock::TimePoint due;
    std::function<void(std::coroutine_handle<>)> enqueue;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { enqueue(handle); }
    void await_resume() const noexcept {}
};

QCoro::Task<> fakeSleep(FakeSleep sleep) { co_await sleep; }

}  // namespace

FakeClock::FakeClock(bool autoAdvance) : state_(std::make_unique<State>()) { state_->autoAdvance = autoAdvance; }

// A sleeper left waiting would never be resumed, and its coroutine frames,
// with those of everything awaiting it, never freed; the real clock wakes it
// in the end too.
FakeClock::~FakeClock() { state_->wakeSleepers(); }

Clock::TimePoint FakeClock::now() const { return state_->now; }

QCoro::Task<> FakeClock::sleep(Duration duration) {
    State *state = state_.get();
    state->sleeps.push_back(duration);
    const TimePoint due = state->now + std::max(duration, Duration::zero());
    if (!state->autoAdvance) {
        return fakeSleep({due, [state, due](std::coroutine_handle<> handle) { state->add(due, handle); }});
    }
    // Time jumps at once; the sleeper, and anything else now due, runs on the
    // next turn of the event loop.
    state->now = due;
    return fakeSleep({due, [state, due](std::coroutine_handle<> handle) {
                          state->add(due, handle);
                          state->autoAdvanceTo(due);
                      }});
}

quint64 FakeClock::callAfter(Duration delay, QObject *context, std::function<void()> callback) {
    const TimePoint due = state_->now + std::max(delay, Duration::zero());
    const quint64 id = state_->add(due, State::Callback{context, context != nullptr, std::move(callback)});
    if (state_->autoAdvance) state_->autoAdvanceTo(due);
    return id;
}

void FakeClock::cancel(quint64 id) {
    auto &pending = state_->pending;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (it->first.second == id && std::holds_alternative<State::Callback>(it->second)) {
            pending.erase(it);
            return;
        }
    }
}

void FakeClock::advance(Duration by) { state_->runUntil(state_->now + std::max(by, Duration::zero())); }

void FakeClock::setAutoAdvance(bool on) { state_->autoAdvance = on; }

const std::vector<Clock::Duration> &FakeClock::sleeps() const { return state_->sleeps; }

int FakeClock::pendingCount() const {
    return int(std::count_if(state_->pending.begin(), state_->pending.end(),
                             [](const auto &entry) { return State::isLive(entry.second); }));
}

}  // namespace tessa
