#pragma once

#include "TessalineKit/account/auth_repository.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/services/backend_errors.h"
#include "platform/identity/identity_client.h"

#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

namespace tessa {

class Router;

// The identity service's publishable key for an environment: the live key for
// production (TESSALINE_IDENTITY_PUBLISHABLE_KEY), the test instance's key
// otherwise (TESSALINE_IDENTITY_TEST_PUBLISHABLE_KEY); empty when unset.
QString identityPublishableKey(TessalineEnvironment environment);

// The production identity client of the environment: the service at
// IdentityClient::defaultBaseUrl(), the desktop keychain, the browser.
// `keychain` must outlive the client.
std::shared_ptr<platform::IdentityClient> makeIdentityClient(TessalineEnvironment environment,
                                                             platform::Keychain *keychain);

// The app's account repository over the identity client. The account and the
// credentials flag follow the client's states only (delivered on the next
// main-loop turn); the flows never set them directly.
//
// Signed in means the last active session is active and unexpired; any other
// session gives no account. Provider sign-ins come back through the router's
// "tessa-line://auth/callback" route.
class AuthRepositoryImplementation : public AuthRepository {
    Q_OBJECT
public:
    static constexpr auto credentialsKey = "auth.tessaline.hasCredentials";
    static constexpr std::chrono::seconds tokenExpirationBuffer{10};

    // Without a client, builds the production one for `environment`. The
    // router (default: the process's router) receives the callback route.
    explicit AuthRepositoryImplementation(TessalineEnvironment environment,
                                          std::shared_ptr<platform::IdentityClient> client = nullptr,
                                          Router *router = nullptr, QObject *parent = nullptr);
    ~AuthRepositoryImplementation() override;

    std::optional<Account> account() const override { return account_; }
    bool hasCredentials() const override { return hasCredentials_; }
    TessalineEnvironment environment() const { return environment_; }
    platform::IdentityClient &identityClient() const { return *client_; }

    QCoro::Task<QString> getToken() override;
    QCoro::Task<> signUp(QString email, QString firstName, QString lastName) override;
    QCoro::Task<> signIn(QString email) override;
    QCoro::Task<bool> submitVerificationCode(QString code) override;
    QCoro::Task<bool> signIn(ThirdPartyAuthentication provider) override;
    QCoro::Task<> signOut() override;

    // The flow under way, for tests and diagnostics.
    bool hasPendingSignIn() const { return currentSignInAttempt_.has_value(); }
    bool hasPendingSignUp() const { return currentSignUpAttempt_.has_value(); }

private:
    void configureIdentityClient(Router *router);
    void updateAccount(const platform::IdentityClientState &state);
    void setHasCredentials(bool value);
    void applySignUpMetadata();
    static QCoro::Task<platform::IdentitySignIn> authenticate(std::shared_ptr<platform::IdentityClient> client,
                                                              QString strategy);

    std::optional<Account> account_;
    bool hasCredentials_ = false;
    std::optional<platform::IdentitySignIn> currentSignInAttempt_;
    std::optional<platform::IdentitySignUp> currentSignUpAttempt_;
    TessalineEnvironment environment_;
    UserDefaultStorage<bool> credentialsStateStorage_{QString::fromLatin1(credentialsKey)};
    std::unique_ptr<platform::Keychain> ownedKeychain_;
    std::shared_ptr<platform::IdentityClient> client_;
    QPointer<Router> router_;
    qint64 callbackRoute_ = -1;
};

// The reduced repository of a widget process: reads the account and the token
// once, offers no flows.
class AuthRepositoryWidget : public AuthRepository {
    Q_OBJECT
public:
    // Loads the client; throws when it cannot be loaded.
    static QCoro::Task<std::unique_ptr<AuthRepositoryWidget>> create(TessalineEnvironment environment,
                                                                     std::shared_ptr<platform::IdentityClient> client);

    std::optional<Account> account() const override { return account_; }
    bool hasCredentials() const override { return hasCredentials_; }

    QCoro::Task<QString> getToken() override;
    QCoro::Task<> signUp(QString email, QString firstName, QString lastName) override;
    QCoro::Task<> signIn(QString email) override;
    QCoro::Task<bool> submitVerificationCode(QString code) override;
    QCoro::Task<bool> signIn(ThirdPartyAuthentication provider) override;
    QCoro::Task<> signOut() override;

private:
    AuthRepositoryWidget(TessalineEnvironment environment, std::shared_ptr<platform::IdentityClient> client);

    std::optional<Account> account_;
    bool hasCredentials_ = false;
    TessalineEnvironment environment_;
    std::shared_ptr<platform::IdentityClient> clerk_;
};

// The Account of a signed-in session's user; nothing for any other session.
std::optional<Account> accountFromSession(const std::optional<platform::IdentitySession> &session);

}  // namespace tessa
