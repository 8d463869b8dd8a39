#pragma once

#include "TessalineKit/model/localized_error.h"

#include <QString>

#include <exception>
#include <optional>

namespace tessa {

// Why a sign-in or sign-up step failed, told so that the user knows what to
// do next. The account repository throws what the identity service and the
// network report; the sign-in screen turns it into one of these to show it.
class SignInError : public LocalizedError {
public:
    enum class Kind {
        noAccount,        // no account has the address
        accountExists,    // a sign-up with an address that has an account
        invalidAddress,   // the service refuses the address's form
        incorrectCode,    // the code is wrong
        expiredCode,      // the code is too old
        tooManyAttempts,  // too many codes or tries: wait
        offline,          // the service cannot be reached
        tooSlow,          // the service answered, too slowly
        unavailable,      // any other refusal or answer
    };
    // Which step failed: the same refusal means another thing for an
    // address than for a code.
    enum class Step { address, code, provider };

    explicit SignInError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }

    QString errorDescription() const override;
    std::optional<QString> recoverySuggestion() const override;

    // The failure of `step` as the user sees it: the identity service's
    // refusals and the network's failures become a SignInError. A sign-in
    // given up on purpose (a provider page replaced by a newer one, a
    // request cancelled at exit) and errors that are already localised come
    // back unchanged.
    static std::exception_ptr from(std::exception_ptr failure, Step step);

    bool operator==(const SignInError &other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
};

}  // namespace tessa
