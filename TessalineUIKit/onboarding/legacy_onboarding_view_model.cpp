#include "TessalineUIKit/onboarding/legacy_onboarding_view_model.h"

#include "TessalineKit/account/legacy_migration_repository.h"
#include "TessalineKit/model/analytics.h"

namespace tessa::ui {

LegacyOnboardingViewModel::LegacyOnboardingViewModel(std::shared_ptr<LegacyMigrationRepository> migration,
                                                     QObject *parent)
    : QObject(parent), migration_(std::move(migration)) {}

LegacyOnboardingViewModel::~LegacyOnboardingViewModel() = default;

void LegacyOnboardingViewModel::setStep(Step step) {
    const bool changed = step != step_;
    step_ = step;
    if (changed) emit stepChanged();
    Analytics::track(QStringLiteral("open_legacy_onboarding_step"),
                     {{QStringLiteral("step"),
                       step == Step::Walkthrough ? QStringLiteral("walkthrough") : QStringLiteral("finish")}});
}

void LegacyOnboardingViewModel::appeared() {
    if (migration_) migration_->runMigration();
    Analytics::track(QStringLiteral("open_legacy_onboarding"));
}

void LegacyOnboardingViewModel::finishCompleted() {
    if (completed_) return;
    completed_ = true;
    // The completion may close the window and destroy this model with it
    // (later); the event is reported without touching it.
    emit completion();
    Analytics::track(QStringLiteral("complete_legacy_onboarding"));
}

}  // namespace tessa::ui
