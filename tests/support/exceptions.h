#pragma once

#include "support/sync_wait.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <utility>

namespace tessa::test {

// Whether `error` holds an exception of type E (or one derived from it);
// false for no error.
template <typename E> bool holds(const std::exception_ptr &error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
}

// What `call` throws; nothing when it returns.
template <typename F> std::exception_ptr failureOf(F &&call) {
    try {
        std::forward<F>(call)();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// What `task` fails with, run to its end; nothing when it succeeds.
template <typename T> std::exception_ptr failureOf(QCoro::Task<T> task) {
    return failureOf([&task] { syncWait(std::move(task)); });
}

}  // namespace tessa::test
