#pragma once

#include "TessalineUIKit/design/app_services.h"
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <memory>

#include "TessalineKit/account/auth_repository.h"
#include "TessalineKit/account/sign_in_error.h"
#include "TessalineUIKit/design/error_alert_model.h"
#include "TessalineUIKit/design/link_opener.h"

namespace tessa::ui {

// One run of the account flow: the user types an address (and, signing up,
// two names), receives a one-time code by e-mail and types it in, or signs
// in with Apple or Google. Holds the texts as typed (nothing is trimmed or
// validated), the step, the running operation, the last failure to show and
// whether the flow completed. Made afresh for each presentation of the
// screen and never reused.
//
// One operation at a time: while one runs, submit() and signIn() send
// nothing, so Return in a field cannot start a second attempt that would
// replace the pending one (and with it the code just e-mailed); submit()
// while a provider's sign-in waits still says what is missing. Every outcome ends with
// `loadingState` back at Idle. A refusal by the identity service or a
// network failure shows as a SignInError that says what to do (no account,
// wrong or expired code, too many tries, offline, service unavailable); a
// failure that has no text of its own shows nothing and is only logged.
//
// A press that finds a field the step needs empty sends nothing and says
// which: `missingFields` holds it from that press on, follows the fields
// as they are filled and clears once none is missing; each such press is
// told with submittedIncomplete(), for screen readers to hear it again.
class AccountCredentialsViewModel : public tessa::ui::ErrorAlertModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LoadingState loadingState READ loadingState NOTIFY loadingStateChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool isCompleted READ isCompleted NOTIFY isCompletedChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString firstName READ firstName WRITE setFirstName NOTIFY firstNameChanged)
    Q_PROPERTY(QString lastName READ lastName WRITE setLastName NOTIFY lastNameChanged)
    Q_PROPERTY(QString verificationCode READ verificationCode WRITE setVerificationCode NOTIFY verificationCodeChanged)
    // Chosen when the model is made (QML: at creation); fixed once an
    // operation has started.
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    // Under the title in the code step ("We sent a code to …"); empty before.
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged)
    // The provider's page of a sign-in under way that no browser opened,
    // with its address to copy; null until then.
    Q_PROPERTY(tessa::ui::LinkOpener *providerPage READ providerPage NOTIFY providerPageChanged)
    // What the last press found missing, as the form says it; empty when
    // nothing is.
    Q_PROPERTY(QString missingFields READ missingFields NOTIFY missingFieldsChanged)

public:
    enum class Mode { SignIn = 0, SignUp = 1 };
    Q_ENUM(Mode)
    enum class LoadingState { Idle, Manual, Apple, Google };
    Q_ENUM(LoadingState)
    enum class State { Credentials, VerficationCode };
    Q_ENUM(State)

    explicit AccountCredentialsViewModel(
        std::shared_ptr<AuthRepository> repo = AppServices::container().authRepository(), Mode mode = Mode::SignIn,
        QObject *parent = nullptr);
    ~AccountCredentialsViewModel() override;

    LoadingState loadingState() const { return loadingState_; }
    State state() const { return state_; }
    bool isCompleted() const { return isCompleted_; }
    QString email() const { return email_; }
    void setEmail(const QString &email);
    QString firstName() const { return firstName_; }
    void setFirstName(const QString &name);
    QString lastName() const { return lastName_; }
    void setLastName(const QString &name);
    QString verificationCode() const { return verificationCode_; }
    void setVerificationCode(const QString &code);
    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    QString subtitle() const;
    LinkOpener *providerPage() const { return providerPage_; }
    QString missingFields() const { return missingFields_; }
    const std::shared_ptr<AuthRepository> &repo() const { return repo_; }

    // The form's primary action: the address step or the code step, by the
    // step showing. Returns at once.
    Q_INVOKABLE void submit();
    // Sign-in through the provider's page. Returns at once.
    void signIn(ThirdPartyAuthentication provider);
    Q_INVOKABLE void signInWithApple() { signIn(ThirdPartyAuthentication::apple); }
    Q_INVOKABLE void signInWithGoogle() { signIn(ThirdPartyAuthentication::google); }

    // What a press of the step's button says of the fields it needs that
    // are empty, in the form's order ("Enter your first name and email
    // address."): the names and the address to sign up, the address to sign
    // in, the code in the code step. Empty when none is.
    static QString missingFieldsMessage(Mode mode, State state, const QString &email, const QString &firstName,
                                        const QString &lastName, const QString &verificationCode);

    // The two steps of the e-mail flow, awaitable for tests. An incomplete
    // form or an empty code ends them, saying what is missing; they throw
    // what the repository throws.
    QCoro::Task<> submitCredentials();
    QCoro::Task<> submitVerificationCode();

signals:
    void loadingStateChanged();
    void stateChanged();
    void isCompletedChanged();
    void emailChanged();
    void firstNameChanged();
    void lastNameChanged();
    void verificationCodeChanged();
    void modeChanged();
    void providerPageChanged();
    void missingFieldsChanged();
    // A press sent nothing: `missingFields` says why.
    void submittedIncomplete();

private:
    static QCoro::Task<> runSubmit(QPointer<AccountCredentialsViewModel> self);
    static QCoro::Task<> runSignIn(QPointer<AccountCredentialsViewModel> self, ThirdPartyAuthentication provider);
    void fail(std::exception_ptr error, SignInError::Step step, const char *what);
    void setLoadingState(LoadingState state);
    void setState(State state);
    void setCompleted(bool completed);
    QString missingNow() const;
    // What is missing, shown and told; false when nothing is.
    bool sayMissing();
    // After a press found fields missing: what is still missing.
    void updateMissingFields();
    void setMissingFields(const QString &missing);

    std::shared_ptr<AuthRepository> repo_;
    Mode mode_;
    bool started_ = false;
    LoadingState loadingState_ = LoadingState::Idle;
    State state_ = State::Credentials;
    bool isCompleted_ = false;
    QString email_;
    QString firstName_;
    QString lastName_;
    QString verificationCode_;
    LinkOpener *providerPage_ = nullptr;
    QString missingFields_;
};

}  // namespace tessa::ui
