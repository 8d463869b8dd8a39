#pragma once

#include <QCoro/QCoroTask>

#include <concepts>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tessa {

namespace detail {

// One run of a SharedTask's factory and everyone waiting for it.
template <typename T> struct Flight {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void finish() {
        done = true;
        // A resumed waiter may start the next flight or drop the last
        // reference to its owner; the flight itself is kept by the caller.
        auto resumed = std::exchange(waiters, {});
        for (auto handle : resumed) handle.resume();
    }

    struct Awaiter {
        Flight *flight;
        bool await_ready() const noexcept { return flight->done; }
        void await_suspend(std::coroutine_handle<> handle) { flight->waiters.push_back(handle); }
        void await_resume() const {}
    };
};

// The factory is stored in this frame until the task it made has finished, so
// even a capturing coroutine lambda stays valid while it runs.
template <typename T, typename Factory> QCoro::Task<> runFlight(std::shared_ptr<Flight<T>> flight, Factory factory) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await factory();
            flight->value.emplace();
        } else {
            flight->value.emplace(co_await factory());
        }
    } catch (...) {
        flight->error = std::current_exception();
    }
    flight->finish();
}

template <typename T> QCoro::Task<T> awaitFlight(std::shared_ptr<Flight<T>> flight) {
    co_await typename Flight<T>::Awaiter{flight.get()};
    if (flight->error) std::rethrow_exception(flight->error);
    // An explicit copy: QCoro 0.8 moves from an lvalue handed to co_return,
    // which would leave the next awaiter an empty value.
    if constexpr (!std::is_void_v<T>) co_return T(*flight->value);
}

}  // namespace detail

// Lets several callers await one in-flight load. The first get() calls the
// factory and starts its task; calls while it runs await that same task and
// get a copy of its result, or its exception. Once it has finished, the next
// get() starts a new one: results are not cached.
//
// Destroying the SharedTask does not stop a running load; its awaiters still
// get the result. T must be copyable (every awaiter gets a copy).
template <typename T = void> class SharedTask {
public:
    template <typename Factory>
    requires std::same_as<std::invoke_result_t<Factory &>, QCoro::Task<T>> QCoro::Task<T> get(Factory factory) {
        if (!flight_ || flight_->done) {
            flight_ = std::make_shared<detail::Flight<T>>();
            // Runs eagerly; the flight may already be done when this returns.
            detail::runFlight<T>(flight_, std::move(factory));
        }
        return detail::awaitFlight<T>(flight_);
    }

    // Whether a load started by get() is still running.
    bool isRunning() const { return flight_ && !flight_->done; }

private:
    std::shared_ptr<detail::Flight<T>> flight_;
};

}  // namespace tessa
