#pragma once

#include "TessalineKit/account/auth_repository.h"

namespace tessa::test {

// The base of the tests' account repositories: the sign-in and sign-up
// flows do nothing; each double says who is signed in and what token it has.
class AuthRepositoryDouble : public AuthRepository {
public:
    QCoro::Task<> signUp(QString, QString, QString) override { co_return; }
    QCoro::Task<> signIn(QString) override { co_return; }
    QCoro::Task<bool> submitVerificationCode(QString) override { co_return false; }
    QCoro::Task<bool> signIn(ThirdPartyAuthentication) override { co_return false; }
    QCoro::Task<> signOut() override { co_return; }
};

// No account; a token while the test sets one (without, getToken fails as
// when nobody is signed in).
class TokenAuthRepository : public AuthRepositoryDouble {
public:
    std::optional<Account> account() const override { return std::nullopt; }
    bool hasCredentials() const override { return token.has_value(); }
    QCoro::Task<QString> getToken() override {
        if (!token) throw AuthError(AuthError::noSession);
        co_return QString(*token);
    }

    std::optional<QString> token;
};

}  // namespace tessa::test
