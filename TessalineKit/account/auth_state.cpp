#include "TessalineKit/account/auth_state.h"

#include <QMetaObject>

namespace tessa {

AuthState::AuthState(AuthRepository *repository, QObject *parent)
    : QObject(parent),
      isAuthenticated_(repository->account().has_value()),
      hasCredentials_(repository->hasCredentials()) {
    // Context `this`: the subscriptions and any queued delivery end with us.
    connect(repository, &AuthRepository::accountChanged, this, [this](const std::optional<Account> &account) {
        const bool value = account.has_value();
        QMetaObject::invokeMethod(
            this, [this, value] { setIsAuthenticated(value); }, Qt::QueuedConnection);
    });
    connect(repository, &AuthRepository::hasCredentialsChanged, this, [this](bool value) {
        QMetaObject::invokeMethod(
            this, [this, value] { setHasCredentials(value); }, Qt::QueuedConnection);
    });
}

void AuthState::setIsAuthenticated(bool value) {
    if (value == isAuthenticated_) return;
    isAuthenticated_ = value;
    Q_EMIT isAuthenticatedChanged(value);
}

void AuthState::setHasCredentials(bool value) {
    if (value == hasCredentials_) return;
    hasCredentials_ = value;
    Q_EMIT hasCredentialsChanged(value);
}

}  // namespace tessa
