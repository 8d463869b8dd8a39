#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessa {

namespace detail {
// Shared by the watchers of one whenAll(); lives in its frame, which outlives them.
struct WhenAllErrors {
    std::exception_ptr first;  // the earliest failure in time
    void record(std::exception_ptr error) {
        if (!first) first = std::move(error);
    }
};

template <typename T> QCoro::Task<> watch(QCoro::Task<T> &task, std::optional<T> &value, WhenAllErrors &errors) {
    try {
        value.emplace(co_await task);
    } catch (...) {
        errors.record(std::current_exception());
    }
}

inline QCoro::Task<> watchVoid(QCoro::Task<> &task, WhenAllErrors &errors) {
    try {
        co_await task;
    } catch (...) {
        errors.record(std::current_exception());
    }
}
}  // namespace detail

// Awaits every task (they already run concurrently: QCoro tasks start
// eagerly) and returns their results in input order. When any fails, it still
// waits for all the others to finish, then rethrows the error that happened
// first.
template <typename T>
requires(!std::is_void_v<T>) QCoro::Task<std::vector<T>> whenAll(std::vector<QCoro::Task<T>> tasks) {
    std::vector<std::optional<T>> values(tasks.size());
    detail::WhenAllErrors errors;
    // One watcher per task records each outcome as it happens, so "first" is
    // the first failure in time, not in input order.
    std::vector<QCoro::Task<>> watchers;
    watchers.reserve(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) watchers.push_back(detail::watch(tasks[i], values[i], errors));
    for (auto &watcher : watchers) co_await watcher;
    if (errors.first) std::rethrow_exception(errors.first);
    std::vector<T> results;
    results.reserve(values.size());
    for (auto &value : values) results.push_back(std::move(*value));
    co_return results;
}

inline QCoro::Task<> whenAll(std::vector<QCoro::Task<>> tasks) {
    detail::WhenAllErrors errors;
    std::vector<QCoro::Task<>> watchers;
    watchers.reserve(tasks.size());
    for (auto &task : tasks) watchers.push_back(detail::watchVoid(task, errors));
    for (auto &watcher : watchers) co_await watcher;
    if (errors.first) std::rethrow_exception(errors.first);
}

}  // namespace tessa
