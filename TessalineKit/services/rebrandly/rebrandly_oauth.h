#pragma once

#include "TessalineKit/services/rebrandly/rebrandly_token_store.h"
#include "TessalineKit/services/rebrandly/rebrandly_wire_types.h"
#include "platform/http/http_client.h"
#include "platform/keychain/keychain.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tessa {

inline const QString rebrandlyRedirectURI = QStringLiteral("tessa-line://rebrandly");
inline const QString rebrandlyCallbackRoute = QStringLiteral("rebrandly");

// The OAuth service's authorisation address with the client id, redirect,
// response type, scope, state and nonce. Never the client secret.
QUrl rebrandlyAuthorizationURL(const QString &clientID, const QString &state, const QString &nonce);

// The pairs of the callback's fragment, keys and values percent-decoded; a
// later pair replaces an earlier one with the same key. Empty unless the text
// holds exactly one "#"; parts without exactly one "=" are ignored.
QHash<QString, QString> parseRebrandlyCallback(const QString &callbackText);

// The sign-in attempts of one configuration screen. Each attempt gets an
// unguessable state; only a callback carrying the state of the attempt in
// progress is accepted, and only once.
class RebrandlyAuthorization {
public:
    // Starts a new attempt (a previous one is abandoned) and returns the
    // address to open in the browser.
    QUrl begin();
    bool hasPendingAttempt() const { return state_.has_value(); }
    // Spends the attempt when `state` is its state; otherwise logs and throws
    // GenericError, keeping the attempt for the genuine callback.
    void acceptState(const std::optional<QString> &state);
    // Spends the attempt when `state` is its state, and says whether it was.
    bool takeState(const std::optional<QString> &state);

private:
    std::optional<QString> state_;
};

// Trades the authorisation code for tokens; the secret goes in the body only.
QCoro::Task<RebrandlyTokenResponse> exchangeRebrandlyCode(platform::HttpClient &http, QString bearerToken,
                                                          QString code);

// Finishes a sign-in from the callback address text: checks the callback
// against `authorization`, exchanges the code, looks the account up, stores
// its tokens and returns its configuration. `authorization`, `http` and
// `keychain` must outlive the task. `now` defaults to the system time.
QCoro::Task<RebrandlyConfiguration> completeRebrandlySignIn(RebrandlyAuthorization &authorization, QString callbackText,
                                                            platform::HttpClient &http, platform::Keychain &keychain,
                                                            std::function<QDateTime()> now = {});

}  // namespace tessa
