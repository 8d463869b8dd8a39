#pragma once

#include <QObject>
#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <utility>

namespace tessa {

// Receives an exception that escaped a spawned task. `what` is the label given
// to spawn() (never null; "background task" when none was given).
using SpawnErrorHandler = std::function<void(const char *what, std::exception_ptr error)>;

// Sets the process-wide handler and returns the previous one. An empty handler
// restores the default, which logs a warning with the label and the error's
// what().
SpawnErrorHandler setSpawnErrorHandler(SpawnErrorHandler handler);

// The text of an exception for logs: what() of a std::exception (a service's
// own words, at times) with its unprintable characters escaped, else a fixed
// text.
QString describeException(std::exception_ptr error);

namespace detail {
void reportSpawnError(const char *what, std::exception_ptr error) noexcept;

template <typename T> QCoro::Task<> runSpawned(QCoro::Task<T> task, const char *what) {
    try {
        co_await task;
    } catch (...) {
        reportSpawnError(what, std::current_exception());
    }
}
}  // namespace detail

// Runs a task to its end without anyone awaiting it. An exception that escapes
// it goes to the spawn error handler instead of vanishing.
//
// The task is already running (QCoro tasks start eagerly); spawn() keeps it
// alive until it finishes: the runner's frame owns the task, and QCoro frees
// a discarded task's frame when it completes, so nothing leaks. A task that
// never resumes (its awaited object is gone) is never freed; awaiting objects
// that are deleted with their owner avoids that.
//
// `context` names the object the task works for. Nothing here touches it; a
// task whose owner may be destroyed while it is suspended must itself hold a
// QPointer to the owner and return as soon as it is null after each co_await:
//
//     static QCoro::Task<> refresh(QPointer<Model> self) {
//         auto data = co_await self->load();
//         if (!self) co_return;
//         self->apply(data);
//     }
//     spawn(refresh(this), this, "refresh");
//
// `what` must outlive the task (a string literal).
template <typename T> void spawn(QCoro::Task<T> task, QObject *context = nullptr, const char *what = nullptr) {
    Q_UNUSED(context);
    detail::runSpawned(std::move(task), what);
}

}  // namespace tessa
