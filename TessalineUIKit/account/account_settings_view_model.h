#pragma once

#include "TessalineKit/model/account.h"
#include "TessalineUIKit/account/account_credentials_view_model.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/error_alert_model.h"
#include "TessalineUIKit/design/link_opener.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tessa {
class AuthRepository;
class UserRepository;
}  // namespace tessa

namespace tessa::ui {

// The account section of the settings: who is signed in to the link service
// (following the account repository), signing out, and opening the account
// portal in the browser. The section shows `error` as an alert, which
// clears it; a failure without a text of its own is only logged.
//
// Signed out, it also holds the sign-in sheet: while `isCredentialsPresented`
// the sheet shows `credentialsModel`, a fresh AccountCredentialsViewModel
// over the same account repository for each opening. The last one stays
// after the sheet closes (its screen goes a moment later) until the next
// opening replaces it. A change of account closes the sheet.
class AccountSettingsViewModel : public tessa::ui::ErrorAlertModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    // The signed-in account's address and name ("" while signed out or when
    // it has none).
    Q_PROPERTY(QString email READ email NOTIFY stateChanged)
    Q_PROPERTY(QString fullName READ fullName NOTIFY stateChanged)
    Q_PROPERTY(bool isAccountPortalLoading READ isAccountPortalLoading NOTIFY isAccountPortalLoadingChanged)
    Q_PROPERTY(
        tessa::ui::AccountCredentialsViewModel *credentialsModel READ credentialsModel NOTIFY credentialsModelChanged)
    Q_PROPERTY(bool isCredentialsPresented READ isCredentialsPresented NOTIFY isCredentialsPresentedChanged)
    // The account portal once openAccountPortal() has its address, for the
    // alert that says when no browser opened it.
    Q_PROPERTY(tessa::ui::LinkOpener *accountPortal READ accountPortal CONSTANT)

public:
    enum class State { LoggedIn, LoggedOut };
    Q_ENUM(State)

    // Both repositories must outlive every task the model starts.
    explicit AccountSettingsViewModel(
        std::shared_ptr<AuthRepository> authRepo = AppServices::container().authRepository(),
        std::shared_ptr<UserRepository> userRepo = AppServices::container().userRepository(),
        QObject *parent = nullptr);
    ~AccountSettingsViewModel() override;

    State state() const { return account_ ? State::LoggedIn : State::LoggedOut; }
    const std::optional<Account> &account() const { return account_; }
    QString email() const;
    QString fullName() const;
    bool isAccountPortalLoading() const { return isAccountPortalLoading_; }

    AccountCredentialsViewModel *credentialsModel() const { return credentials_; }
    bool isCredentialsPresented() const { return isCredentialsPresented_; }
    LinkOpener *accountPortal() const { return accountPortal_; }

    const std::shared_ptr<AuthRepository> &authRepo() const { return authRepo_; }
    const std::shared_ptr<UserRepository> &userRepo() const { return userRepo_; }

    // Both return at once; the awaitable forms are for tests.
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void openAccountPortal();
    QCoro::Task<> signOutTask();
    QCoro::Task<> openAccountPortalTask();

    // Opens the sign-in sheet with a new flow in `mode`; nothing while one
    // is open.
    Q_INVOKABLE void presentCredentials(tessa::ui::AccountCredentialsViewModel::Mode mode);
    // Closes the sheet (its Cancel, or the flow completing).
    Q_INVOKABLE void dismissCredentials();

signals:
    void stateChanged();
    void isAccountPortalLoadingChanged();
    void credentialsModelChanged();
    void isCredentialsPresentedChanged();

private:
    void setAccount(const std::optional<Account> &account);
    void setAccountPortalLoading(bool loading);
    void fail(std::exception_ptr error, const char *what);

    std::shared_ptr<AuthRepository> authRepo_;
    std::shared_ptr<UserRepository> userRepo_;
    std::optional<Account> account_;
    bool isAccountPortalLoading_ = false;
    QPointer<AccountCredentialsViewModel> credentials_;
    bool isCredentialsPresented_ = false;
    LinkOpener *accountPortal_;
};

}  // namespace tessa::ui
