/*
 * Translates whatever a sign-in attempt threw into an error the user can act on, and supplies the
 * text keys for it. from() rethrows the stored exception to learn its type, sorts identity
 * refusals by code and by the step they happened in, and sorts transport failures by their kind.
 * Failures it has no better words for, and cancellations, come back as the same exception pointer.
 */
#include "TessalineKit/account/sign_in_error.h"

#include "platform/http/http_client.h"
#include "platform/identity/identity_client.h"

namespace tessa {

namespace {

using Kind = SignInError::Kind;
using Step = SignInError::Step;

// The identity service's error codes (its frontend API's), by what the user
// can do about them.
std::optional<Kind> refusal(const platform::IdentityError &error, Step step) {
    const QString &code = error.code();
    // None means the failure is no refusal to explain; from() then hands back the original
    // exception.
    if (code == QLatin1String("redirect_cancelled")) return std::nullopt;
    if (code == QLatin1String("form_identifier_not_found") || code == QLatin1String("identifier_not_found"))
        return Kind::noAccount;
    if (code == QLatin1String("form_identifier_exists")) return Kind::accountExists;
    if (code == QLatin1String("form_code_incorrect")) return Kind::incorrectCode;
    if (code == QLatin1String("verification_expired")) return Kind::expiredCode;
    // The status is consulted only after the codes above, so a 429 that carries
    // "form_code_incorrect" still reads as an incorrect code.
    if (code == QLatin1String("verification_failed") || code == QLatin1String("too_many_requests") ||
        error.httpStatus() == 429)
        return Kind::tooManyAttempts;
    if (code == QLatin1String("form_param_format_invalid") || code == QLatin1String("form_param_missing") ||
        code == QLatin1String("form_param_nil")) {
        // The same codes mean different things by step: a malformed entry is a bad address in one
        // and a wrong code in the other. Any further step falls through to the general kind.
        if (step == Step::address) return Kind::invalidAddress;
        if (step == Step::code) return Kind::incorrectCode;
    }
    return Kind::unavailable;
}

}  // namespace

QString SignInError::errorDescription() const {
    switch (kind_) {
    case Kind::noAccount: return QStringLiteral("account-credentials.error.no-account");
    case Kind::accountExists: return QStringLiteral("account-credentials.error.account-exists");
    case Kind::invalidAddress: return QStringLiteral("account-credentials.error.invalid-address");
    case Kind::incorrectCode: return QStringLiteral("account-credentials.error.incorrect-code");
    case Kind::expiredCode: return QStringLiteral("account-credentials.error.expired-code");
    case Kind::tooManyAttempts: return QStringLiteral("account-credentials.error.too-many-attempts");
    case Kind::offline: return QStringLiteral("account-credentials.error.offline");
    case Kind::tooSlow: return QStringLiteral("account-credentials.error.too-slow");
    case Kind::unavailable: break;
    }
    // Reached by `unavailable` through its break, so the function returns a key for every path out
    // of the switch.
    return QStringLiteral("account-credentials.error.unavailable");
}

std::optional<QString> SignInError::recoverySuggestion() const {
    switch (kind_) {
    case Kind::noAccount: return QStringLiteral("account-credentials.error.no-account.recovery");
    case Kind::accountExists: return QStringLiteral("account-credentials.error.account-exists.recovery");
    case Kind::invalidAddress: return QStringLiteral("account-credentials.error.invalid-address.recovery");
    case Kind::incorrectCode: return QStringLiteral("account-credentials.error.incorrect-code.recovery");
    case Kind::expiredCode: return QStringLiteral("account-credentials.error.expired-code.recovery");
    case Kind::tooManyAttempts: return QStringLiteral("account-credentials.error.too-many-attempts.recovery");
    case Kind::offline: return QStringLiteral("account-credentials.error.offline.recovery");
    // Has a description of its own but shares the recovery text of `unavailable`.
    case Kind::tooSlow: break;
    case Kind::unavailable: break;
    }
    return QStringLiteral("account-credentials.error.unavailable.recovery");
}

std::exception_ptr SignInError::from(std::exception_ptr failure, Step step) {
    // Rethrowing a null exception pointer is undefined, so no failure in gives no failure out.
    if (!failure) return failure;
    try {
        std::rethrow_exception(failure);
    } catch (const LocalizedError &) {
        // Handlers are tried in order, so an error that already carries its own text is kept even
        // if a later clause would fit it too.
        return failure;
    } catch (const platform::IdentityError &error) {
        if (const std::optional<Kind> kind = refusal(error, step)) return std::make_exception_ptr(SignInError(*kind));
        return failure;
    } catch (const platform::HttpTransportError &error) {
        // A cancelled request is passed on unchanged, so that callers can still recognise it
        // instead of showing an error.
        if (error.kind() == platform::HttpTransportError::Kind::Cancelled) return failure;
        // It answered: nothing to look for in the user's connection.
        if (error.kind() == platform::HttpTransportError::Kind::AnswerTooSlow)
            return std::make_exception_ptr(SignInError(Kind::tooSlow));
        // Offline and timed-out requests point the user to the connection; the remaining transport
        // failures become the general kind.
        return std::make_exception_ptr(SignInError(error.isOfflineOrTimeout() ? Kind::offline : Kind::unavailable));
    } catch (...) {
        return failure;
    }
}

}  // namespace tessa
