#pragma once

#include "fakes/fake_http_server.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <map>
#include <mutex>
#include <optional>

namespace tessa::test {

// The identity service's frontend API as platform::IdentityClient speaks it
// (see platform/identity/identity_client.h), in memory: users, clients by
// client token, e-mail codes (read them with codeFor), sessions with expiry,
// token minting (JWTs whose "exp" is now + tokenLifetime) and sign-out.
// Provider pages are not served: completeProviderSignIn() plays the browser.
class FakeIdentityServer : public FakeHttpServer {
public:
    FakeIdentityServer();
    ~FakeIdentityServer() override;

    QString addUser(const QString &email, const std::optional<QString> &firstName = std::nullopt,
                    const std::optional<QString> &lastName = std::nullopt);
    // The last code "e-mailed" to the address.
    std::optional<QString> codeFor(const QString &email) const;
    void setTokenLifetime(int seconds);
    int tokensMinted() const;
    // Changes every session of the user ("pending", "ended", "expired", ...).
    void setSessionStatus(const QString &email, const QString &status);
    // Moves the expiry of every session of the user.
    void setSessionExpiry(const QString &email, qint64 msecsSinceEpoch);
    // A correct code then leaves the user's sign-in at "needs_second_factor".
    void requireSecondFactor(const QString &email);
    // The unsafe_metadata of the last sign-up.
    QJsonObject lastSignUpMetadata() const;

    // What the provider page does when the user agrees: signs `email` in
    // (creating the user when new) and returns the address the browser is
    // sent back to: the sign-in's redirect address plus a nonce. Empty when
    // the page names no waiting sign-in.
    QUrl completeProviderSignIn(const QUrl &providerPage, const QString &email);

private:
    struct User {
        QString id, emailId, email;
        std::optional<QString> firstName, lastName;
        qint64 createdAt = 0;
        bool secondFactor = false;
    };
    struct Session {
        QString id, userId, status, clientToken;
        qint64 expireAt = 0;
    };
    struct SignIn {
        QString id, clientToken, status, userId, strategy, redirectUrl, identifier;
        QString verificationStatus;
        QString verificationStrategy;
    };
    struct SignUp {
        QString id, clientToken, status, email;
        std::optional<QString> firstName, lastName;
        QString verificationStatus = QStringLiteral("unverified");
    };
    struct Client {
        QString id;
        std::optional<QString> lastActiveSessionId;
    };

    ScriptedResponse handle(const RecordedRequest &request);
    // Callers hold mutex_.
    QString nextId(const QString &prefix);
    QString clientTokenFor(const RecordedRequest &request, bool create, QString *issued);
    QString createSessionLocked(const QString &clientToken, const QString &userId);
    QJsonObject clientJson(const QString &clientToken) const;
    QJsonObject userJson(const User &user) const;
    QJsonObject signInJson(const SignIn &signIn) const;
    QJsonObject signUpJson(const SignUp &signUp) const;
    QString mintToken(const Session &session);
    User *findUserByEmail(const QString &email);

    mutable std::mutex mutex_;
    int counter_ = 0;
    int tokenLifetime_ = 60;
    int tokensMinted_ = 0;
    QJsonObject lastSignUpMetadata_;
    std::map<QString, User> users_;
    std::map<QString, Client> clients_;  // by client token
    std::map<QString, Session> sessions_;
    std::map<QString, SignIn> signIns_;
    std::map<QString, SignUp> signUps_;
    std::map<QString, QString> codes_;   // e-mail -> code
    std::map<QString, QString> nonces_;  // nonce -> client token
};

}  // namespace tessa::test
