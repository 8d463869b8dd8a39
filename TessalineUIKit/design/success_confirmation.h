#pragma once

#include "platform/clock/clock.h"

#include <QObject>

#include <functional>
#include <optional>

namespace tessa::ui {

// The few seconds a button shows its success ("Saved!") before it rests
// again, timed on the injected clock. start() runs it (again from the
// start when it runs); stop() ends it without `onEnd`; `onEnd` is called
// when it runs out. Owned by the model whose button it times (`context`).
class SuccessConfirmation {
public:
    static constexpr Clock::Duration duration{3000};

    SuccessConfirmation(Clock &clock, QObject *context, std::function<void()> onEnd);
    ~SuccessConfirmation();
    SuccessConfirmation(const SuccessConfirmation &) = delete;
    SuccessConfirmation &operator=(const SuccessConfirmation &) = delete;

    void start();
    void stop();
    bool isRunning() const { return pending_.has_value(); }

private:
    Clock &clock_;
    QObject *context_;
    std::function<void()> onEnd_;
    std::optional<quint64> pending_;
};

}  // namespace tessa::ui
