#pragma once

#include "support/test_environment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>

namespace tessa::test {

namespace detail {
template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> &task, std::optional<T> &result, std::exception_ptr &error, bool &done,
                      QEventLoop &loop) {
    try {
        result.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> runVoid(QCoro::Task<> &task, std::exception_ptr &error, bool &done, QEventLoop &loop) {
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
}  // namespace detail

// Runs the event loop until the task finishes; returns its value or rethrows
// its exception (QCoro::waitFor swallows exceptions and hangs). A task still
// running after `timeout` ends the test process: it still refers to this
// frame, so there is no safe way to return.
template <typename T> T syncWait(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    timeout *= timeFactor();  // a sanitizer build runs far slower
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        auto runner = detail::runVoid(task, error, done, loop);
        if (!done) {
            QTimer::singleShot(timeout, &loop, [&] {
                if (!done) qFatal("syncWait: the task did not finish within %lld ms", qlonglong(timeout.count()));
            });
            loop.exec();
        }
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto runner = detail::runInto(task, result, error, done, loop);
        if (!done) {
            QTimer::singleShot(timeout, &loop, [&] {
                if (!done) qFatal("syncWait: the task did not finish within %lld ms", qlonglong(timeout.count()));
            });
            loop.exec();
        }
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

// Spins the event loop until `condition` holds or `timeout` passes (times
// the build's time factor: a sanitizer build runs far slower); returns
// whether it held.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const qint64 bound = timeout.count() * timeFactor();
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > bound) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Spins the event loop for `duration` of the clock, not stretched by the time
// factor: a pause that stands for another writer's or a user's pace must stay
// shorter than the product's own bounds, which a slow build does not stretch.
inline void pauseFor(std::chrono::milliseconds duration) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < duration.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace tessa::test
