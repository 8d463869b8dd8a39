#pragma once

#include "TessalineKit/model/account.h"
#include "TessalineUIKit/design/app_services.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tessa {
class AuthRepository;
}  // namespace tessa

namespace tessa::ui {

// The steps of the new-user onboarding that its navigation path holds; the
// landing page is the root, so as a pushed step it shows nothing.
namespace OnboardingStep {
Q_NAMESPACE
QML_ELEMENT
enum Kind { LandingPage, GetStarted, Finish };
Q_ENUM_NS(Kind)
}  // namespace OnboardingStep

// The new-user onboarding flow: its navigation path (steps pushed on the
// landing page), the sign-up and sign-in sheets' flags, and its end.
//
// A sign-in asked for on the landing page ends the onboarding as soon as an
// account arrives, unless the path changed in between: every assignment of
// the path clears that wish. An account present when the model is made, or
// a sign-up, never ends it.
//
// The onboarding ends (completion, then the usage event "finish_onboarding")
// once only, whether through the finish page or a sign-in, and whatever the
// account repository publishes later while the model lives.
class OnboardingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        bool isPresentingSignUp READ isPresentingSignUp WRITE setPresentingSignUp NOTIFY isPresentingSignUpChanged)
    Q_PROPERTY(
        bool isPresentingSignIn READ isPresentingSignIn WRITE setPresentingSignIn NOTIFY isPresentingSignInChanged)
    // OnboardingStep values, the last one showing; QML reads it (the pages
    // follow it) and moves it only through navigate().
    Q_PROPERTY(QVariantList navigationPath READ navigationPath NOTIFY navigationPathChanged)

public:
    explicit OnboardingModel(std::shared_ptr<AuthRepository> authRepository = AppServices::container().authRepository(),
                             QObject *parent = nullptr);
    ~OnboardingModel() override;

    bool isPresentingSignUp() const { return isPresentingSignUp_; }
    void setPresentingSignUp(bool presenting);
    bool isPresentingSignIn() const { return isPresentingSignIn_; }
    void setPresentingSignIn(bool presenting);
    QVariantList navigationPath() const { return navigationPath_; }
    void setNavigationPath(const QVariantList &path);
    bool finishAfterSignIn() const { return finishAfterSignIn_; }
    bool isFinished() const { return finished_; }

    // What the pages ask for.
    Q_INVOKABLE void presentSignUp();
    Q_INVOKABLE void presentSignIn();
    Q_INVOKABLE void navigate(tessa::ui::OnboardingStep::Kind step);
    // Each time the landing page shows.
    Q_INVOKABLE void landingPageAppeared();
    // Ends the onboarding (the finish page's completion); once only.
    Q_INVOKABLE void finish();

signals:
    void isPresentingSignUpChanged();
    void isPresentingSignInChanged();
    void navigationPathChanged();
    // The host's completion action: the onboarding is over.
    void completion();

private:
    void accountChanged(const std::optional<Account> &account);

    std::shared_ptr<AuthRepository> authRepository_;
    bool isPresentingSignUp_ = false;
    bool isPresentingSignIn_ = false;
    QVariantList navigationPath_;
    bool finishAfterSignIn_ = false;
    bool finished_ = false;
};

}  // namespace tessa::ui
