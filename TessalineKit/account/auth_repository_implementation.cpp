#include "TessalineKit/account/auth_repository_implementation.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/async/spawn.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/o11y.h"
#include "platform/http/http_client.h"
#include "platform/keychain/qt_keychain.h"

#include <QJsonObject>
#include <QMetaObject>

namespace tessa {

namespace {

const QString emailCode = QStringLiteral("email_code");
const QString complete = QStringLiteral("complete");

// Opens provider pages through the app's one URL opener.
class RoutedUrlOpener : public platform::UrlOpener {
public:
    void open(const QUrl &url, Answer answered) override { URLOpener::open(url, nullptr, std::move(answered)); }
    void compose(const platform::MailDraft &draft, Answer answered) override {
        URLOpener::compose(draft, nullptr, std::move(answered));
    }
};

QString strategyFor(ThirdPartyAuthentication provider) {
    switch (provider) {
    case ThirdPartyAuthentication::apple: return QStringLiteral("oauth_apple");
    case ThirdPartyAuthentication::google: return QStringLiteral("oauth_google");
    }
    return QStringLiteral("oauth_google");
}

bool hasSignedInSession(const platform::IdentityClient &client) {
    const auto session = client.currentSession();
    return session && session->isSignedIn();
}

}  // namespace

QString identityPublishableKey(TessalineEnvironment environment) {
    const char *name = environment == TessalineEnvironment::production ? "TESSALINE_IDENTITY_PUBLISHABLE_KEY"
                                                                       : "TESSALINE_IDENTITY_TEST_PUBLISHABLE_KEY";
    return QString::fromUtf8(qgetenv(name));
}

std::shared_ptr<platform::IdentityClient> makeIdentityClient(TessalineEnvironment environment,
                                                             platform::Keychain *keychain) {
    platform::IdentityClient::Configuration configuration;
    configuration.baseUrl = platform::IdentityClient::defaultBaseUrl();
    configuration.publishableKey = identityPublishableKey(environment);
    return std::make_shared<platform::IdentityClient>(configuration, &platform::NetworkHttpClient::shared(), keychain,
                                                      std::make_shared<RoutedUrlOpener>());
}

std::optional<Account> accountFromSession(const std::optional<platform::IdentitySession> &session) {
    if (!session || !session->isSignedIn() || !session->user) return std::nullopt;
    const auto &user = *session->user;
    return Account(user.id, user.primaryEmailAddress.value_or(QString()), user.createdAt, user.firstName,
                   user.lastName);
}

AuthRepositoryImplementation::AuthRepositoryImplementation(TessalineEnvironment environment,
                                                           std::shared_ptr<platform::IdentityClient> client,
                                                           Router *router, QObject *parent)
    : AuthRepository(parent), environment_(environment) {
    hasCredentials_ = credentialsStateStorage_.value().value_or(false);
    if (!client) {
        ownedKeychain_ = std::make_unique<platform::QtKeychain>();
        client = makeIdentityClient(environment, ownedKeychain_.get());
    }
    client_ = std::move(client);
    configureIdentityClient(router ? router : &Router::global());
}

AuthRepositoryImplementation::~AuthRepositoryImplementation() {
    if (router_ && callbackRoute_ >= 0) router_->unregisterHandler(callbackRoute_);
}

void AuthRepositoryImplementation::configureIdentityClient(Router *router) {
    // Later states only, each on the next main-loop turn; the connection ends
    // with the repository.
    connect(client_.get(), &platform::IdentityClient::stateChanged, this,
            [this](const platform::IdentityClientState &state) {
                QMetaObject::invokeMethod(
                    this, [this, state] { updateAccount(state); }, Qt::QueuedConnection);
            });

    router_ = router;
    std::weak_ptr<platform::IdentityClient> weakClient = client_;
    callbackRoute_ = router->registerRoute(QStringLiteral("auth/callback"), QStringLiteral("tessa-line"), 0,
                                           [weakClient](const RoutingRequest &request) {
                                               const auto client = weakClient.lock();
                                               return client && client->handleRedirectCallback(request.url());
                                           });

    spawn(client_->load(), this, "identity client load");
}

void AuthRepositoryImplementation::updateAccount(const platform::IdentityClientState &state) {
    const auto session = state.lastActiveSession();
    setHasCredentials(session && session->isSignedIn());
    account_ = accountFromSession(session);
    if (account_) {
        Analytics::identifyUser(account_->id());
        o11y::setUserID(account_->id());
    }
    Q_EMIT accountChanged(account_);
}

void AuthRepositoryImplementation::setHasCredentials(bool value) {
    hasCredentials_ = value;
    credentialsStateStorage_.setValue(value);
    Q_EMIT hasCredentialsChanged(value);
}

void AuthRepositoryImplementation::applySignUpMetadata() {
    client_->setSignUpMetadata(QJsonObject{{QStringLiteral("sign_up_platform"), QStringLiteral("macos")}});
}

QCoro::Task<> AuthRepositoryImplementation::signIn(QString email) {
    QPointer<AuthRepositoryImplementation> self(this);
    auto client = client_;
    applySignUpMetadata();
    currentSignUpAttempt_.reset();
    platform::IdentitySignIn attempt;
    try {
        attempt = co_await client->createSignIn(email);
    } catch (...) {
        o11y::logError(std::current_exception());
        throw;
    }
    if (!self) co_return;
    currentSignInAttempt_ = attempt;
    try {
        co_await client->prepareFirstFactor(attempt.id, emailCode);
    } catch (...) {
        o11y::logError(std::current_exception());
        throw;
    }
}

QCoro::Task<> AuthRepositoryImplementation::signUp(QString email, QString firstName, QString lastName) {
    QPointer<AuthRepositoryImplementation> self(this);
    auto client = client_;
    applySignUpMetadata();
    currentSignInAttempt_.reset();
    platform::IdentitySignUp attempt;
    try {
        attempt = co_await client->createSignUp(email, firstName, lastName);
    } catch (...) {
        o11y::logError(std::current_exception());
        throw;
    }
    if (!self) co_return;
    currentSignUpAttempt_ = attempt;
    try {
        co_await client->prepareVerification(attempt.id, emailCode);
    } catch (...) {
        o11y::logError(std::current_exception());
        throw;
    }
}

QCoro::Task<bool> AuthRepositoryImplementation::submitVerificationCode(QString code) {
    QPointer<AuthRepositoryImplementation> self(this);
    auto client = client_;
    if (currentSignInAttempt_) {
        const QString id = currentSignInAttempt_->id;
        platform::IdentitySignIn result;
        try {
            result = co_await client->attemptFirstFactor(id, emailCode, code);
        } catch (...) {
            o11y::logError(std::current_exception());
            throw;
        }
        if (result.status != complete) co_return false;
        if (self && self->currentSignInAttempt_ && self->currentSignInAttempt_->id == id)
            self->currentSignInAttempt_.reset();
        co_return true;
    }
    if (currentSignUpAttempt_) {
        const QString id = currentSignUpAttempt_->id;
        platform::IdentitySignUp result;
        try {
            result = co_await client->attemptVerification(id, emailCode, code);
        } catch (...) {
            o11y::logError(std::current_exception());
            throw;
        }
        if (result.status != complete) co_return false;
        if (self && self->currentSignUpAttempt_ && self->currentSignUpAttempt_->id == id)
            self->currentSignUpAttempt_.reset();
        co_return true;
    }
    throw AuthError(AuthError::noSession);
}

QCoro::Task<platform::IdentitySignIn> AuthRepositoryImplementation::authenticate(
    std::shared_ptr<platform::IdentityClient> client, QString strategy) {
    co_return co_await client->signInWithRedirect(strategy);
}

QCoro::Task<bool> AuthRepositoryImplementation::signIn(ThirdPartyAuthentication provider) {
    QPointer<AuthRepositoryImplementation> self(this);
    auto client = client_;
    currentSignUpAttempt_.reset();
    applySignUpMetadata();
    platform::IdentitySignIn signIn;
    try {
        signIn = co_await authenticate(client, strategyFor(provider));
    } catch (...) {
        o11y::logError(std::current_exception());
        throw;
    }
    const bool signedIn = signIn.status == complete || hasSignedInSession(*client);
    if (!self) co_return signedIn;
    self->currentSignInAttempt_ = signedIn ? std::nullopt : std::optional(signIn);
    co_return signedIn;
}

QCoro::Task<> AuthRepositoryImplementation::signOut() {
    // A code typed after signing out must not finish the previous user's flow.
    currentSignInAttempt_.reset();
    currentSignUpAttempt_.reset();
    auto client = client_;
    co_await client->signOut();
}

QCoro::Task<QString> AuthRepositoryImplementation::getToken() {
    auto client = client_;
    if (!hasSignedInSession(*client)) throw AuthError(AuthError::noSession);
    const auto token = co_await client->getToken(tokenExpirationBuffer);
    if (!token) throw AuthError(AuthError::noToken);
    co_return token->jwt;
}

// Widget

AuthRepositoryWidget::AuthRepositoryWidget(TessalineEnvironment environment,
                                           std::shared_ptr<platform::IdentityClient> client)
    : environment_(environment), clerk_(std::move(client)) {}

QCoro::Task<std::unique_ptr<AuthRepositoryWidget>> AuthRepositoryWidget::create(
    TessalineEnvironment environment, std::shared_ptr<platform::IdentityClient> client) {
    co_await client->load();
    std::unique_ptr<AuthRepositoryWidget> repository(new AuthRepositoryWidget(environment, client));
    repository->account_ = accountFromSession(client->currentSession());
    repository->hasCredentials_ = repository->account_.has_value();
    if (repository->account_) {
        Analytics::identifyUser(repository->account_->id());
        o11y::setUserID(repository->account_->id());
    }
    co_return repository;
}

QCoro::Task<QString> AuthRepositoryWidget::getToken() {
    auto client = clerk_;
    const auto token = co_await client->getToken(AuthRepositoryImplementation::tokenExpirationBuffer);
    if (!token) throw AuthError(AuthError::noToken);
    co_return token->jwt;
}

QCoro::Task<> AuthRepositoryWidget::signUp(QString, QString, QString) { co_return; }
QCoro::Task<> AuthRepositoryWidget::signIn(QString) { co_return; }
QCoro::Task<bool> AuthRepositoryWidget::submitVerificationCode(QString) { co_return false; }
QCoro::Task<bool> AuthRepositoryWidget::signIn(ThirdPartyAuthentication) { co_return false; }
QCoro::Task<> AuthRepositoryWidget::signOut() { co_return; }

}  // namespace tessa
