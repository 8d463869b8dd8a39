// Minimal stand-in so the throttling tests can run on this branch; the full
// clock comes with the async helpers.
#include "TessalineKit/async/clock.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <coroutine>
#include <map>

namespace tessa {
namespace {

class SystemClock : public Clock {
public:
    SystemClock() { elapsed_.start(); }
    TimePoint now() const override { return TimePoint(Duration(elapsed_.elapsed())); }
    QCoro::Task<> sleep(Duration duration) override {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        timer.start(duration);
        co_await timer;
    }
    quint64 callAfter(Duration delay, QObject *context, std::function<void()> callback) override {
        const quint64 id = ++nextId_;
        auto *timer = new QTimer(context);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, context, [this, id, timer, callback = std::move(callback)] {
            timers_.remove(id);
            timer->deleteLater();
            callback();
        });
        timers_.insert(id, timer);
        timer->start(delay);
        return id;
    }
    void cancel(quint64 id) override {
        if (QPointer<QTimer> timer = timers_.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    QElapsedTimer elapsed_;
    quint64 nextId_ = 0;
    QHash<quint64, QPointer<QTimer>> timers_;
};

}  // namespace

Clock &Clock::system() {
    static SystemClock clock;
    return clock;
}

struct FakeClock::State {
    struct Entry {
        TimePoint due;
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> callback;
    };
    bool autoAdvance = false;
    TimePoint now{};
    quint64 nextId = 0;
    std::map<quint64, Entry> entries;  // id order is registration order
    std::vector<Duration> sleeps;
};

FakeClock::FakeClock(bool autoAdvance) : state_(std::make_unique<State>()) { state_->autoAdvance = autoAdvance; }
FakeClock::~FakeClock() = default;

Clock::TimePoint FakeClock::now() const { return state_->now; }

QCoro::Task<> FakeClock::sleep(Duration duration) {
    state_->sleeps.push_back(duration);
    if (state_->autoAdvance) {
        advance(duration);
        co_return;
    }
    struct Awaiter {
        FakeClock *clock;
        Duration duration;
        bool await_ready() const noexcept { return duration.count() <= 0; }
        void await_suspend(std::coroutine_handle<> handle) {
            const quint64 id = ++clock->state_->nextId;
            clock->state_->entries.emplace(id, State::Entry{clock->state_->now + duration, nullptr, false,
                                                            [handle] { handle.resume(); }});
        }
        void await_resume() const noexcept {}
    };
    co_await Awaiter{this, duration};
}

quint64 FakeClock::callAfter(Duration delay, QObject *context, std::function<void()> callback) {
    const quint64 id = ++state_->nextId;
    state_->entries.emplace(id, State::Entry{state_->now + delay, context, context != nullptr, std::move(callback)});
    return id;
}

void FakeClock::cancel(quint64 id) { state_->entries.erase(id); }

void FakeClock::advance(Duration by) {
    const TimePoint end = state_->now + by;
    for (;;) {
        auto next = state_->entries.end();
        for (auto it = state_->entries.begin(); it != state_->entries.end(); ++it) {
            if (it->second.due <= end && (next == state_->entries.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == state_->entries.end()) break;
        State::Entry entry = std::move(next->second);
        state_->entries.erase(next);
        state_->now = std::max(state_->now, entry.due);
        if (entry.hasContext && !entry.context) continue;
        entry.callback();
    }
    state_->now = end;
}

void FakeClock::setAutoAdvance(bool on) { state_->autoAdvance = on; }
const std::vector<Clock::Duration> &FakeClock::sleeps() const { return state_->sleeps; }
int FakeClock::pendingCount() const { return int(state_->entries.size()); }

}  // namespace tessa
