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

}  // namespace tessa::test
