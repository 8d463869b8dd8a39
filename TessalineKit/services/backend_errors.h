#pragma once

#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/services/service_errors.h"
#include "api/schemas/error_response.h"
#include "platform/clock/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace tessa {

// An error answer of the backend that carried no error code; its description
// is the backend's message as sent.
class RemoteError : public BackendMessageError {
public:
    using BackendMessageError::BackendMessageError;
};

using BackendErrorCode = api::schemas::ErrorResponseDTO::codePayload;

// The error value for a backend error answer: the coded errors for their
// codes, RemoteError without one. Each carries `errorDescription`.
std::exception_ptr backendError(std::optional<BackendErrorCode> code, const QString &errorDescription);
std::exception_ptr backendError(const api::schemas::ErrorResponseDTO &answer);

// Throws backendError(); a RemoteError is reported to o11y first, coded
// errors are not (they are expected conditions of the user's plan).
[[noreturn]] void throwBackendError(std::optional<BackendErrorCode> code, const QString &errorDescription);
[[noreturn]] void throwBackendError(const api::schemas::ErrorResponseDTO &answer);

// A retry loop stopped because the object it worked for went away.
class RetryCancelledError : public std::exception {
public:
    const char *what() const noexcept override { return "The refresh was cancelled."; }
};

// The wait after failed attempt n (from 0): (n + 1) × 1.5 + 1.0 seconds.
inline Clock::Duration refreshRetryDelay(int attempt) { return Clock::Duration((attempt + 1) * 1500 + 1000); }
inline constexpr int refreshMaxAttempts = 4;

namespace detail {
template <typename Fetch> using FetchResult = typename std::invoke_result_t<Fetch &>::value_type;
}

// Runs `fetch` (a callable returning a QCoro::Task) up to four times and
// returns the first success. After a failed attempt it waits 2.5, 4.0 and
// 5.5 s before the next one; the fourth failure is thrown at once, as there
// is nothing left to wait for. Every error is retried alike.
//
// With an `owner`, the loop stops with RetryCancelledError when the owner is
// gone after a wait (QCoro tasks cannot be cancelled from outside).
template <typename Fetch>
QCoro::Task<detail::FetchResult<Fetch>> refreshWithRetry(Fetch fetch, Clock *clock = &Clock::system(),
                                                         QPointer<QObject> owner = nullptr) {
    using T = detail::FetchResult<Fetch>;
    const bool guarded = !owner.isNull();
    for (int attempt = 0;; ++attempt) {
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await fetch();
                co_return;
            } else {
                T value = co_await fetch();
                co_return value;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (attempt + 1 >= refreshMaxAttempts) std::rethrow_exception(failure);
        co_await clock->sleep(refreshRetryDelay(attempt));
        if (guarded && owner.isNull()) throw RetryCancelledError();
    }
}

// Which backend (and identity-service instance) the app talks to.
class TessalineEnvironment {
public:
    enum Value { production, development, local };

    constexpr TessalineEnvironment(Value value) : value_(value) {}
    constexpr Value value() const { return value_; }
    constexpr bool operator==(const TessalineEnvironment &) const = default;

    // The environment of this build: always production.
    static constexpr TessalineEnvironment current() { return production; }

    friend std::size_t qHash(TessalineEnvironment environment, std::size_t seed = 0) {
        return ::qHash(int(environment.value_), seed);
    }

private:
    Value value_;
};

}  // namespace tessa
