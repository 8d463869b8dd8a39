/*
 * Runs the e-mail sign-in and sign-up form and the sign-in through Apple or Google. The e-mail
 * path has two steps, both started by submit(): the first sends the address, and its success moves
 * state_ on to the verification code, which the second sends. loadingState_ is the gate the flows
 * share: a request starts only from Idle, and each outcome that reaches a living object puts it
 * back to Idle. Failures of either flow end in fail(), which shows or logs them. The object may be
 * destroyed while a request runs, so the coroutines hold a QPointer to it and test that after
 * waiting.
 */
#include "TessalineUIKit/account/account_credentials_view_model.h"

#include "TessalineKit/account/auth_repository.h"
#include "TessalineKit/account/router.h"
#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/screen_state.h"

#include <QLoggingCategory>

namespace tessa::ui {

Q_LOGGING_CATEGORY(lcAccountCredentials, "tessaline.account")

AccountCredentialsViewModel::AccountCredentialsViewModel(std::shared_ptr<AuthRepository> repo, Mode mode,
                                                         QObject *parent)
    : ErrorAlertModel(parent), repo_(std::move(repo)), mode_(mode) {
    // The page is opened by the identity client, which only waits for the
    // browser's callback: a page that no browser took is told here.
    URLOpener::onUnopened(this, [this](const QUrl &url) {
        // Only a provider sign-in in progress has a page to open, so an address reported in any
        // other loading state is ignored here.
        if (loadingState_ != LoadingState::Apple && loadingState_ != LoadingState::Google) return;
        // Made at the first unopened page and kept for later ones, which only give it their new
        // address. As a child of this object it goes with it.
        if (!providerPage_) {
            providerPage_ = new LinkOpener(url, AppServices::container(), this);
            emit providerPageChanged();
        }
        providerPage_->setAddress(url);
        providerPage_->showUnopened();
    });
}

AccountCredentialsViewModel::~AccountCredentialsViewModel() = default;

// The new value is stored before updateMissingFields(), which reads the members again. Setting an
// equal value emits nothing, so a binding that writes back what it has just read does not loop.
// The setters below keep the same order.
void AccountCredentialsViewModel::setEmail(const QString &email) {
    if (email == email_) return;
    email_ = email;
    emit emailChanged();
    updateMissingFields();
}

void AccountCredentialsViewModel::setFirstName(const QString &name) {
    if (name == firstName_) return;
    firstName_ = name;
    emit firstNameChanged();
    updateMissingFields();
}

void AccountCredentialsViewModel::setLastName(const QString &name) {
    if (name == lastName_) return;
    lastName_ = name;
    emit lastNameChanged();
    updateMissingFields();
}

void AccountCredentialsViewModel::setVerificationCode(const QString &code) {
    if (code == verificationCode_) return;
    verificationCode_ = code;
    emit verificationCodeChanged();
    updateMissingFields();
}

// The first request sent sets started_, and from then on the mode stays as it was, also after that
// request failed.
void AccountCredentialsViewModel::setMode(Mode mode) {
    if (mode == mode_ || started_) return;
    mode_ = mode;
    emit modeChanged();
    updateMissingFields();
}

QString AccountCredentialsViewModel::subtitle() const {
    if (state_ != State::VerficationCode) return {};
    return localizedFormat(QStringLiteral("account-credentials.subtitle.verification-code"), {email_});
}

void AccountCredentialsViewModel::setLoadingState(LoadingState state) {
    if (state == loadingState_) return;
    loadingState_ = state;
    emit loadingStateChanged();
}

// The state decides which fields count as missing, so a message on show is worked out again for
// the new step.
void AccountCredentialsViewModel::setState(State state) {
    if (state == state_) return;
    state_ = state;
    emit stateChanged();
    updateMissingFields();
}

// Collects the empty fields of the current step and picks the sentence by their number. For a
// sign-up with only the last name filled in, the first name and the e-mail are missing, so the
// "two" text takes both names in that order. The code step yields one at most, a sign-up three. A
// field holding only spaces counts as filled in.
QString AccountCredentialsViewModel::missingFieldsMessage(Mode mode, State state, const QString &email,
                                                          const QString &firstName, const QString &lastName,
                                                          const QString &verificationCode) {
    QStringList missing;
    if (state == State::VerficationCode) {
        if (verificationCode.isEmpty())
            missing << localized(QStringLiteral("account-credentials.missing.verification-code"));
    } else {
        if (mode == Mode::SignUp && firstName.isEmpty())
            missing << localized(QStringLiteral("account-credentials.missing.first-name"));
        if (mode == Mode::SignUp && lastName.isEmpty())
            missing << localized(QStringLiteral("account-credentials.missing.last-name"));
        if (email.isEmpty()) missing << localized(QStringLiteral("account-credentials.missing.email"));
    }
    switch (missing.size()) {
    case 0: return {};
    case 1: return localizedFormat(QStringLiteral("account-credentials.missing.one"), missing);
    case 2: return localizedFormat(QStringLiteral("account-credentials.missing.two"), missing);
    default: return localizedFormat(QStringLiteral("account-credentials.missing.three"), missing);
    }
}

QString AccountCredentialsViewModel::missingNow() const {
    return missingFieldsMessage(mode_, state_, email_, firstName_, lastName_, verificationCode_);
}

// Only a message already on show is refreshed: it shrinks as fields are filled in and, once empty,
// stays so until sayMissing() sets one again. Typing alone never brings it up.
void AccountCredentialsViewModel::updateMissingFields() {
    if (!missingFields_.isEmpty()) setMissingFields(missingNow());
}

void AccountCredentialsViewModel::setMissingFields(const QString &missing) {
    if (missing == missingFields_) return;
    missingFields_ = missing;
    emit missingFieldsChanged();
}

void AccountCredentialsViewModel::setCompleted(bool completed) {
    if (completed == isCompleted_) return;
    isCompleted_ = completed;
    emit isCompletedChanged();
}

// submittedIncomplete is emitted at each incomplete press, even when the message is the same as
// before and missingFieldsChanged stays silent.
bool AccountCredentialsViewModel::sayMissing() {
    const QString missing = missingNow();
    if (missing.isEmpty()) return false;
    setMissingFields(missing);
    emit submittedIncomplete();
    return true;
}

QCoro::Task<> AccountCredentialsViewModel::submitCredentials() {
    // Tracked before the check for missing fields, so incomplete presses are counted too.
    Analytics::track(QStringLiteral("sign_in"), {{QStringLiteral("provider"), QStringLiteral("email")}});
    if (sayMissing()) co_return;
    started_ = true;
    setLoadingState(LoadingState::Manual);
    QPointer<AccountCredentialsViewModel> self(this);
    // This copy keeps the repository alive during the request even if the view model goes
    // meanwhile.
    const std::shared_ptr<AuthRepository> repo = repo_;
    if (!repo) throw GenericError();
    if (mode_ == Mode::SignUp)
        co_await repo->signUp(email_, firstName_, lastName_);
    else
        co_await repo->signIn(email_);
    if (!self) co_return;
    setLoadingState(LoadingState::Idle);
    setState(State::VerficationCode);
}

QCoro::Task<> AccountCredentialsViewModel::submitVerificationCode() {
    Analytics::track(QStringLiteral("submit_verification_code"));
    if (sayMissing()) co_return;
    started_ = true;
    setLoadingState(LoadingState::Manual);
    QPointer<AccountCredentialsViewModel> self(this);
    const std::shared_ptr<AuthRepository> repo = repo_;
    if (!repo) throw GenericError();
    // A false result is no error: the form returns to Idle, still at the code step.
    const bool completed = co_await repo->submitVerificationCode(verificationCode_);
    if (!self) co_return;
    setCompleted(completed);
    setLoadingState(LoadingState::Idle);
}

// Idle comes first, so the form can be used again whichever branch follows. SignInError::from()
// gets the step along with the error; a result that is a LocalizedError is shown, and for others
// the original error is logged.
void AccountCredentialsViewModel::fail(std::exception_ptr error, SignInError::Step step, const char *what) {
    setLoadingState(LoadingState::Idle);
    try {
        std::rethrow_exception(SignInError::from(error, step));
    } catch (const LocalizedError &localizedError) {
        setError(QVariant::fromValue(AnyLocalizedError::from(localizedError)));
    } catch (...) {
        // Nothing the user could act on; never the typed texts.
        qCWarning(lcAccountCredentials).noquote() << what << "failed:" << describeException(error);
    }
}

QCoro::Task<> AccountCredentialsViewModel::runSubmit(QPointer<AccountCredentialsViewModel> self) {
    // Fixed before the request, so a failure is told for the step that was submitted even if
    // state_ has changed by then.
    const SignInError::Step step = self->state_ == State::VerficationCode ? SignInError::Step::code
                                                                          : SignInError::Step::address;
    try {
        if (step == SignInError::Step::code)
            co_await self->submitVerificationCode();
        else
            co_await self->submitCredentials();
    } catch (...) {
        if (self) self->fail(std::current_exception(), step, "The e-mail sign-in");
    }
}

QCoro::Task<> AccountCredentialsViewModel::runSignIn(QPointer<AccountCredentialsViewModel> self,
                                                     ThirdPartyAuthentication provider) {
    const std::shared_ptr<AuthRepository> repo = self->repo_;
    self->started_ = true;
    self->setLoadingState(provider == ThirdPartyAuthentication::apple ? LoadingState::Apple : LoadingState::Google);
    try {
        // Thrown inside the try, so that fail() takes the loading state back to Idle.
        if (!repo) throw GenericError();
        const bool completed = co_await repo->signIn(provider);
        if (!self) co_return;
        self->setCompleted(completed);
        self->setLoadingState(LoadingState::Idle);
    } catch (...) {
        if (self) self->fail(std::current_exception(), SignInError::Step::provider, "The provider sign-in");
    }
}

void AccountCredentialsViewModel::submit() {
    // While a provider's page waits for its browser, a press of an empty form
    // still says what is missing; nothing is sent beside that sign-in.
    if (loadingState_ == LoadingState::Apple || loadingState_ == LoadingState::Google) sayMissing();
    if (loadingState_ != LoadingState::Idle) return;
    // A QCoro task runs at once up to its first suspension, so a request under way has already
    // left Idle when this returns, and a second press stops at the check above.
    spawn(runSubmit(this), this, "submit account credentials");
}

void AccountCredentialsViewModel::signIn(ThirdPartyAuthentication provider) {
    if (loadingState_ != LoadingState::Idle) return;
    Analytics::track(
        QStringLiteral("sign_in"),
        {{QStringLiteral("provider"),
          provider == ThirdPartyAuthentication::apple ? QStringLiteral("apple") : QStringLiteral("google")}});
    spawn(runSignIn(this, provider), this, "provider sign-in");
}

}  // namespace tessa::ui
