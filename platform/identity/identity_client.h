#pragma once

#include "platform/http/http_client.h"
#include "platform/keychain/keychain.h"
#include "platform/url_opener/url_opener.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tessa::platform {

// The hosted identity service's frontend API, as this client uses it. Every
// call goes to <baseUrl>/v1/... with "_is_native=1"; bodies are
// application/x-www-form-urlencoded; answers are JSON
//   {"response": <resource or null>, "client": <client or null>}
// and errors {"errors": [{"code", "message", "long_message"?}]} with a 4xx/5xx
// status. The client token travels in the "Authorization" header both ways:
// the service sends a new or rotated one in the answer's header, and this
// client keeps it in the keychain (service "clerk", key "client-token"). A
// configured publishable key goes along as "X-Publishable-Key".
//
//   GET    /v1/client[?rotating_token_nonce=N]          the current client
//   POST   /v1/client/sign_ins                           identifier=<e-mail>
//                                                        | strategy=oauth_<provider>&redirect_url=<callback>
//   POST   /v1/client/sign_ins/<id>/prepare_first_factor strategy=email_code
//   POST   /v1/client/sign_ins/<id>/attempt_first_factor strategy=email_code&code=<code>
//   POST   /v1/client/sign_ups                           email_address, first_name, last_name,
//                                                        unsafe_metadata (JSON object text)
//   POST   /v1/client/sign_ups/<id>/prepare_verification strategy=email_code
//   POST   /v1/client/sign_ups/<id>/attempt_verification strategy=email_code&code=<code>
//   POST   /v1/client/sessions/<id>/tokens               -> {"object": "token", "jwt": <JWT>}
//                                                        (no envelope; expiry is the JWT's "exp")
//   DELETE /v1/client/sessions                           ends every session of the client
//
// A provider sign-in opens the sign-in's external verification address in the
// browser; the service finally sends the browser to the redirect address given
// at creation (on the app's own URL scheme), with our "state" kept in its query
// and "rotating_token_nonce" added. handleRedirectCallback() takes it from the
// app's router.
//
// Resources (times are milliseconds since 1970):
//   client   {id, sessions: [session], last_active_session_id, sign_in, sign_up}
//   session  {id, status: active|pending|ended|expired|removed|abandoned|revoked,
//             expire_at, user}
//   user     {id, primary_email_address_id, email_addresses: [{id, email_address}],
//             first_name, last_name, created_at}
//   sign_in  {id, status, first_factor_verification: verification|null, created_session_id}
//   sign_up  {id, status, verifications: {<name>: verification|null, ...}, created_session_id}
//   verification {status, strategy, external_verification_redirect_url}

// A refusal by the identity service, or an answer this client cannot read.
class IdentityError : public std::runtime_error {
public:
    IdentityError(int httpStatus, QString code, const QString &message)
        : std::runtime_error(message.toStdString()), httpStatus_(httpStatus), code_(std::move(code)) {}
    // 0 when the error did not come with an answer.
    int httpStatus() const { return httpStatus_; }
    // The service's error code ("form_code_incorrect"), or one of ours:
    // "invalid_response", "redirect_cancelled".
    const QString &code() const { return code_; }

private:
    int httpStatus_;
    QString code_;
};

struct IdentityUser {
    QString id;
    std::optional<QString> primaryEmailAddress;
    QDateTime createdAt;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
};

struct IdentitySession {
    QString id;
    QString status;
    std::optional<QDateTime> expireAt;
    std::optional<IdentityUser> user;

    // Active and not past its expiry: the only state that counts as signed in.
    bool isSignedIn(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
};

struct IdentityVerification {
    QString status;
    QString strategy;
    std::optional<QUrl> externalVerificationRedirectUrl;
};

struct IdentitySignIn {
    QString id;
    QString status;
    std::optional<IdentityVerification> firstFactorVerification;
};

struct IdentitySignUp {
    QString id;
    QString status;
    // In the order the service sent them.
    QList<QPair<QString, std::optional<IdentityVerification>>> verifications;
};

// What the service knows of this device's client.
struct IdentityClientState {
    QString id;
    QList<IdentitySession> sessions;
    std::optional<QString> lastActiveSessionId;

    std::optional<IdentitySession> lastActiveSession() const;
};

struct SessionToken {
    QString jwt;
    // From the token's "exp" claim; absent when it has none.
    std::optional<QDateTime> expiresAt;
};

class IdentityClient : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QUrl baseUrl;
        QString publishableKey;
        // Where the service sends the browser back to after a provider page.
        QString redirectUrl = QStringLiteral("tessa-line://auth/callback");
        QString keychainService = QStringLiteral("clerk");
    };

    // TESSALINE_IDENTITY_URL when set to an http(s) address, else
    // https://clerk.tessaline.example.
    static QUrl defaultBaseUrl();

    IdentityClient(Configuration configuration, HttpClient *http, Keychain *keychain, std::shared_ptr<UrlOpener> opener,
                   QObject *parent = nullptr);
    ~IdentityClient() override;

    const Configuration &configuration() const { return configuration_; }

    // Reads the stored client token and fetches the client. Without a stored
    // token the state is an empty client.
    QCoro::Task<> load();
    bool isLoaded() const { return loaded_; }
    // The last state the service sent; empty before load().
    const IdentityClientState &state() const { return state_; }
    std::optional<IdentitySession> currentSession() const { return state_.lastActiveSession(); }

    // Sent as unsafe_metadata with every sign-up.
    void setSignUpMetadata(QJsonObject metadata) { signUpMetadata_ = std::move(metadata); }

    QCoro::Task<IdentitySignIn> createSignIn(QString identifier);
    QCoro::Task<IdentitySignIn> prepareFirstFactor(QString signInId, QString strategy);
    QCoro::Task<IdentitySignIn> attemptFirstFactor(QString signInId, QString strategy, QString code);
    QCoro::Task<IdentitySignUp> createSignUp(QString emailAddress, QString firstName, QString lastName);
    QCoro::Task<IdentitySignUp> prepareVerification(QString signUpId, QString strategy);
    QCoro::Task<IdentitySignUp> attemptVerification(QString signUpId, QString strategy, QString code);

    // Creates an OAuth sign-in ("oauth_apple", "oauth_google"), opens the
    // provider page and waits for the callback; returns the sign-in as
    // created. Throws IdentityError "redirect_cancelled" when a newer
    // redirect sign-in or signOut() replaces it.
    QCoro::Task<IdentitySignIn> signInWithRedirect(QString strategy);
    // The router's entry for the redirect address. False (and nothing done)
    // when no redirect sign-in waits or the "state" differs from the one sent.
    bool handleRedirectCallback(const QUrl &url);
    bool isAwaitingRedirect() const;

    // Ends every session of this client.
    QCoro::Task<> signOut();

    // The current session's token; a cached one while it is valid for more
    // than `expirationBuffer`. Nothing when there is no current session.
    QCoro::Task<std::optional<SessionToken>> getToken(std::chrono::seconds expirationBuffer);

signals:
    // Every client state the service sends, after state() has it.
    void stateChanged(const tessa::platform::IdentityClientState &state);

private:
    struct Redirect;
    struct Answer {
        QJsonValue response;
        QJsonObject envelope;
        int status = 0;
    };

    static QCoro::Task<Answer> call(QPointer<IdentityClient> self, QByteArray method, QString path,
                                    QList<QPair<QString, QString>> form, QList<QPair<QString, QString>> query = {});
    void applyClient(const QJsonValue &client);
    QCoro::Task<> storeClientToken(QString token);
    void cancelRedirect();

    Configuration configuration_;
    HttpClient *http_;
    Keychain *keychain_;
    std::shared_ptr<UrlOpener> opener_;
    QString clientToken_;
    IdentityClientState state_;
    bool loaded_ = false;
    QJsonObject signUpMetadata_;
    std::shared_ptr<Redirect> redirect_;
    std::optional<QPair<QString, SessionToken>> cachedToken_;  // session id, token
};

// Reads the "exp" claim of a JWT; nothing when it has none or is malformed.
std::optional<QDateTime> jwtExpiry(const QString &jwt);

}  // namespace tessa::platform

Q_DECLARE_METATYPE(tessa::platform::IdentityClientState)
