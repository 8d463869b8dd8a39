#pragma once

#include "TessalineKit/model/account.h"

#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace tessa {

// The social sign-in providers.
enum class ThirdPartyAuthentication { apple, google };

// Why an account repository could not do what was asked. Not shown as such:
// callers treat it as "not signed in".
class AuthError : public std::exception {
public:
    enum Kind { noSession, noToken };
    explicit AuthError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char *what() const noexcept override {
        return kind_ == noSession ? "There is no signed-in session." : "The session gave no token.";
    }
    bool operator==(const AuthError &other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
};

// The gateway to the identity service: who is signed in, whether a usable
// session exists, the session token for the backend, and the sign-in flows.
//
// `account` and `hasCredentials` are published: read the getter for the
// current value and connect to the signal for every later assignment (sent
// on each assignment, changed or not), on the main thread.
class AuthRepository : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasCredentials READ hasCredentials NOTIFY hasCredentialsChanged)
public:
    using QObject::QObject;

    virtual std::optional<Account> account() const = 0;
    virtual bool hasCredentials() const = 0;

    // The session token for the backend's bearer header.
    virtual QCoro::Task<QString> getToken() = 0;
    // Starts an e-mail sign-up; the service e-mails a code.
    virtual QCoro::Task<> signUp(QString email, QString firstName, QString lastName) = 0;
    // Starts an e-mail sign-in; the service e-mails a code.
    virtual QCoro::Task<> signIn(QString email) = 0;
    // Completes the pending sign-in or sign-up: true when it is complete,
    // false when the service still needs something (the code may be retried).
    virtual QCoro::Task<bool> submitVerificationCode(QString code) = 0;
    // Signs in through the provider's page in the browser; true when signed in.
    virtual QCoro::Task<bool> signIn(ThirdPartyAuthentication provider) = 0;
    virtual QCoro::Task<> signOut() = 0;

signals:
    void accountChanged(const std::optional<tessa::Account> &account);
    void hasCredentialsChanged(bool hasCredentials);
};

}  // namespace tessa
