#include "TessalineUIKit/onboarding/onboarding_finish_view_model.h"

namespace tessa::ui {

OnboardingFinishViewModel::OnboardingFinishViewModel(Clock &clock, QObject *parent) : QObject(parent), clock_(clock) {}

OnboardingFinishViewModel::~OnboardingFinishViewModel() { cancelTimer(); }

void OnboardingFinishViewModel::start() {
    if (!showContent_) {
        showContent_ = true;
        emit showContentChanged();
    }
    cancelTimer();
    if (completed_) return;
    // Held by this model: nothing fires once it has gone.
    timer_ = clock_.callAfter(completionDelay, this, [this] {
        timer_.reset();
        complete();
    });
}

void OnboardingFinishViewModel::complete() {
    if (completed_) return;
    completed_ = true;
    cancelTimer();
    // The host may close the page's window in here: nothing after it.
    emit completion();
}

void OnboardingFinishViewModel::cancelTimer() {
    if (timer_) clock_.cancel(*timer_);
    timer_.reset();
}

}  // namespace tessa::ui
