#include "TessalineUIKit/design/success_confirmation.h"

namespace tessa::ui {

SuccessConfirmation::SuccessConfirmation(Clock &clock, QObject *context, std::function<void()> onEnd)
    : clock_(clock), context_(context), onEnd_(std::move(onEnd)) {}

SuccessConfirmation::~SuccessConfirmation() { stop(); }

void SuccessConfirmation::start() {
    stop();
    pending_ = clock_.callAfter(duration, context_, [this] {
        pending_.reset();
        if (onEnd_) onEnd_();
    });
}

void SuccessConfirmation::stop() {
    if (!pending_) return;
    clock_.cancel(*pending_);
    pending_.reset();
}

}  // namespace tessa::ui
