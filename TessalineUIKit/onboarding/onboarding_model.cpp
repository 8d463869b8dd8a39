#include "TessalineUIKit/onboarding/onboarding_model.h"

#include "TessalineKit/account/auth_repository.h"
#include "TessalineKit/model/analytics.h"

namespace tessa::ui {

OnboardingModel::OnboardingModel(std::shared_ptr<AuthRepository> authRepository, QObject *parent)
    : QObject(parent), authRepository_(std::move(authRepository)) {
    if (!authRepository_) return;
    connect(authRepository_.get(), &AuthRepository::accountChanged, this,
            [this](const std::optional<Account> &account) { accountChanged(account); });
    // The current account first, as a subscriber of the repository gets it:
    // with no sign-in asked for yet, it ends nothing.
    accountChanged(authRepository_->account());
}

OnboardingModel::~OnboardingModel() = default;

void OnboardingModel::setPresentingSignUp(bool presenting) {
    if (presenting == isPresentingSignUp_) return;
    isPresentingSignUp_ = presenting;
    emit isPresentingSignUpChanged();
}

void OnboardingModel::setPresentingSignIn(bool presenting) {
    if (presenting == isPresentingSignIn_) return;
    isPresentingSignIn_ = presenting;
    emit isPresentingSignInChanged();
}

void OnboardingModel::setNavigationPath(const QVariantList &path) {
    const bool changed = path != navigationPath_;
    navigationPath_ = path;
    // Whatever moved the path, a sign-in asked for before no longer ends the
    // onboarding.
    finishAfterSignIn_ = false;
    if (changed) emit navigationPathChanged();
}

void OnboardingModel::presentSignUp() {
    Analytics::track(QStringLiteral("open_signup"));
    setPresentingSignUp(true);
}

void OnboardingModel::presentSignIn() {
    Analytics::track(QStringLiteral("open_signin"));
    setPresentingSignIn(true);
    finishAfterSignIn_ = true;
}

void OnboardingModel::navigate(OnboardingStep::Kind step) {
    QVariantList path = navigationPath_;
    path << int(step);
    setNavigationPath(path);
}

void OnboardingModel::landingPageAppeared() { Analytics::track(QStringLiteral("open_onboarding")); }

void OnboardingModel::accountChanged(const std::optional<Account> &account) {
    if (!finishAfterSignIn_ || !account) return;
    // Cleared first: a later publication (a refresh, a profile change) must
    // not end the onboarding again.
    finishAfterSignIn_ = false;
    finish();
}

void OnboardingModel::finish() {
    if (finished_) return;
    finished_ = true;
    emit completion();
    // The host may have closed the window (and with it this model's owner)
    // in there; a static call is safe.
    Analytics::track(QStringLiteral("finish_onboarding"));
}

}  // namespace tessa::ui
