/*
 * Spaces out retries of a failed save with one timer at a time; the next is set only when the
 * retry reports failed() again.
 */
#include "platform/storage/save_retry.h"

#include <algorithm>
#include <utility>

namespace tessa::platform {

SaveRetry::SaveRetry(Clock &clock, QObject *context, std::function<void()> retry)
    : clock_(clock), context_(context), retry_(std::move(retry)) {}

SaveRetry::~SaveRetry() {
    if (timer_) clock_.cancel(*timer_);
}

bool SaveRetry::failed() {
    const bool first = !std::exchange(failing_, true);
    if (timer_) return first;
    // Waits run 1, 2, 4, 8, 16, then 30 s, not 32.
    delay_ = delay_ == Clock::Duration(0) ? firstDelay : std::min(delay_ * 2, lastDelay);
    timer_ = clock_.callAfter(delay_, context_, [this] {
        // Cleared first, or a failed() call from within retry_() would return early and schedule
        // nothing.
        timer_.reset();
        retry_();
    });
    return first;
}

void SaveRetry::succeeded() {
    failing_ = false;
    delay_ = Clock::Duration(0);
    if (timer_) clock_.cancel(*std::exchange(timer_, std::nullopt));
}

}  // namespace tessa::platform
