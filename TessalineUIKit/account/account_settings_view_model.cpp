#include "TessalineUIKit/account/account_settings_view_model.h"

#include "TessalineKit/account/auth_repository.h"
#include "TessalineKit/account/router.h"
#include "TessalineKit/account/user_repository.h"
#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/screen_state.h"

#include <QLoggingCategory>

namespace tessa::ui {

Q_LOGGING_CATEGORY(lcAccountSettings, "tessaline.account")

AccountSettingsViewModel::AccountSettingsViewModel(std::shared_ptr<AuthRepository> authRepo,
                                                   std::shared_ptr<UserRepository> userRepo, QObject *parent)
    : ErrorAlertModel(parent),
      authRepo_(std::move(authRepo)),
      userRepo_(std::move(userRepo)),
      accountPortal_(new LinkOpener(this)) {
    if (!authRepo_) return;
    account_ = authRepo_->account();
    // The repository publishes on the main thread; the connection ends with
    // the model.
    connect(authRepo_.get(), &AuthRepository::accountChanged, this,
            [this](const std::optional<Account> &account) { setAccount(account); });
}

AccountSettingsViewModel::~AccountSettingsViewModel() = default;

QString AccountSettingsViewModel::email() const { return account_ ? account_->email() : QString(); }

QString AccountSettingsViewModel::fullName() const {
    return account_ ? account_->fullName().value_or(QString()) : QString();
}

void AccountSettingsViewModel::setAccount(const std::optional<Account> &account) {
    if (account == account_) return;
    account_ = account;
    // The sheet belongs to the signed-out view, which goes with the change.
    dismissCredentials();
    emit stateChanged();
}

void AccountSettingsViewModel::presentCredentials(AccountCredentialsViewModel::Mode mode) {
    if (isCredentialsPresented_) return;
    // Later, with whatever of the last sheet's screen is still going.
    if (credentials_) credentials_->deleteLater();
    credentials_ = new AccountCredentialsViewModel(authRepo_, mode, this);
    emit credentialsModelChanged();
    isCredentialsPresented_ = true;
    emit isCredentialsPresentedChanged();
}

void AccountSettingsViewModel::dismissCredentials() {
    if (!isCredentialsPresented_) return;
    isCredentialsPresented_ = false;
    emit isCredentialsPresentedChanged();
}

void AccountSettingsViewModel::setAccountPortalLoading(bool loading) {
    if (loading == isAccountPortalLoading_) return;
    isAccountPortalLoading_ = loading;
    emit isAccountPortalLoadingChanged();
}

void AccountSettingsViewModel::fail(std::exception_ptr error, const char *what) {
    try {
        std::rethrow_exception(error);
    } catch (const LocalizedError &localizedError) {
        setError(QVariant::fromValue(AnyLocalizedError::from(localizedError)));
    } catch (...) {
        qCWarning(lcAccountSettings).noquote() << what << "failed:" << describeException(error);
    }
}

QCoro::Task<> AccountSettingsViewModel::signOutTask() {
    QPointer<AccountSettingsViewModel> self(this);
    const std::shared_ptr<AuthRepository> repo = authRepo_;
    try {
        if (!repo) throw GenericError();
        // The state follows when the repository publishes that nobody is
        // signed in.
        co_await repo->signOut();
    } catch (...) {
        if (self) self->fail(std::current_exception(), "Signing out");
    }
}

QCoro::Task<> AccountSettingsViewModel::openAccountPortalTask() {
    QPointer<AccountSettingsViewModel> self(this);
    const std::shared_ptr<UserRepository> repo = userRepo_;
    setAccountPortalLoading(true);
    try {
        if (!repo) throw GenericError();
        const QUrl url = co_await repo->getAccountPortalURL();
        if (self) self->accountPortal_->open(url);
    } catch (...) {
        if (self) self->fail(std::current_exception(), "The account portal");
    }
    if (self) self->setAccountPortalLoading(false);
}

void AccountSettingsViewModel::signOut() { spawn(signOutTask(), this, "sign out"); }

void AccountSettingsViewModel::openAccountPortal() { spawn(openAccountPortalTask(), this, "account portal"); }

}  // namespace tessa::ui
