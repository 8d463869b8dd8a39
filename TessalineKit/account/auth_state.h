#pragma once

#include "TessalineKit/account/auth_repository.h"

#include <QObject>
#include <QPointer>

namespace tessa {

// The sign-in state the other repositories follow. Starts from the
// repository's current values, then takes each later value of the
// repository's account and credentials on the next main-loop turn, and
// assigns (and notifies) only when the value changes.
class AuthState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool hasCredentials READ hasCredentials NOTIFY hasCredentialsChanged)
public:
    explicit AuthState(AuthRepository *repository, QObject *parent = nullptr);

    bool isAuthenticated() const { return isAuthenticated_; }
    bool hasCredentials() const { return hasCredentials_; }

signals:
    void isAuthenticatedChanged(bool isAuthenticated);
    void hasCredentialsChanged(bool hasCredentials);

private:
    void setIsAuthenticated(bool value);
    void setHasCredentials(bool value);

    bool isAuthenticated_ = false;
    bool hasCredentials_ = false;
};

}  // namespace tessa
