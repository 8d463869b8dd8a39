#include "TessalineKit/account/auth_repository_implementation.h"
#include "TessalineKit/account/router.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/o11y.h"
#include "fakes/fake_identity_server.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/keychain/memory_keychain.h"
#include "support/exceptions.h"
#include "support/recording_url_opener.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

using namespace tessa;
using namespace tessa::test;
using platform::IdentityClient;
using platform::IdentityError;

namespace {

const QString ada = QStringLiteral("ada@example.com");

using RecordingOpener = test::RecordingUrlOpener;

class Facades : public o11y::Adapter, public Analytics::Adapter {
public:
    void setUserID(const QString &id) override { log.append("o11y user " + id); }
    void logEvent(const QString &, const QString &, const std::optional<QVariantMap> &) override {}
    void logError(const std::exception_ptr &error) override { errors.push_back(error); }
    void track(const QString &, const QVariantMap &) override {}
    void identifyUser(const QString &id) override { log.append("analytics user " + id); }
    void setUserProperty(const QString &, const QString &) override {}
    void setUserPropertyOnce(const QString &, const QString &) override {}
    QStringList log;
    std::vector<std::exception_ptr> errors;
};

class AuthRepositoryTest : public testing::Test {
protected:
    void SetUp() override {
        setSharedDefaults(&suite);
        o11y::resetForTesting();
        Analytics::resetForTesting();
        o11y::registerAdapter(facades);
        Analytics::registerAdapter(facades);
    }
    void TearDown() override {
        repository.reset();
        setSharedDefaults(nullptr);
        o11y::resetForTesting();
        Analytics::resetForTesting();
    }

    std::shared_ptr<IdentityClient> makeClient() {
        IdentityClient::Configuration configuration;
        configuration.baseUrl = server.baseUrl();
        return std::make_shared<IdentityClient>(configuration, &http, &keychain, opener);
    }

    // A repository as the app starts it, after its client has loaded and the
    // loaded state has been delivered.
    AuthRepositoryImplementation &start() {
        repository.reset();
        client = makeClient();
        repository = std::make_unique<AuthRepositoryImplementation>(TessalineEnvironment::production, client, &router);
        EXPECT_TRUE(waitUntil([&] { return client->isLoaded(); }));
        settle();
        return *repository;
    }

    // Lets queued client states reach the repository.
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    void signInWithCode(const QString &email) {
        syncWait(repository->signIn(email));
        ASSERT_TRUE(server.codeFor(email));
        ASSERT_TRUE(syncWait(repository->submitVerificationCode(*server.codeFor(email))));
        ASSERT_TRUE(waitUntil([&] { return repository->account().has_value(); }));
    }

    bool storedFlag() const { return suite.boolValue(AuthRepositoryImplementation::credentialsKey); }

    platform::MemoryDefaultsSuite suite;
    FakeIdentityServer server;
    platform::NetworkHttpClient http;
    platform::MemoryKeychain keychain;
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<Facades> facades = std::make_shared<Facades>();
    Router router;
    std::shared_ptr<IdentityClient> client;
    std::unique_ptr<AuthRepositoryImplementation> repository;
};


QString identityCode(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const IdentityError &e) {
        return e.code();
    } catch (...) {
        return "other";
    }
}

bool isAuthError(const std::exception_ptr &error, AuthError::Kind kind) {
    try {
        std::rethrow_exception(error);
    } catch (const AuthError &e) {
        return e.kind() == kind;
    } catch (...) {
        return false;
    }
}

}  // namespace

TEST_F(AuthRepositoryTest, PersistedFlagHoldsUntilTheClientHasLoaded) {
    suite.setBool(AuthRepositoryImplementation::credentialsKey, true);
    client = makeClient();
    repository = std::make_unique<AuthRepositoryImplementation>(TessalineEnvironment::production, client, &router);
    EXPECT_TRUE(repository->hasCredentials());
    EXPECT_FALSE(repository->account());

    ASSERT_TRUE(waitUntil([&] { return !repository->hasCredentials(); }));
    EXPECT_FALSE(repository->account());
    EXPECT_FALSE(storedFlag());
    EXPECT_TRUE(isAuthError(failureOf([&] { syncWait(repository->getToken()); }), AuthError::noSession));
    EXPECT_TRUE(
        isAuthError(failureOf([&] { syncWait(repository->submitVerificationCode("123456")); }), AuthError::noSession));
}

TEST_F(AuthRepositoryTest, EmailCodeSignInWithAWrongCodeFirst) {
    server.addUser(ada, QStringLiteral("Ada"), std::nullopt);
    start();
    syncWait(repository->signIn(ada));
    EXPECT_TRUE(repository->hasPendingSignIn());
    const auto code = server.codeFor(ada);
    ASSERT_TRUE(code);

    const auto wrong = failureOf([&] { syncWait(repository->submitVerificationCode("000000")); });
    EXPECT_EQ(identityCode(wrong), "form_code_incorrect");
    ASSERT_EQ(facades->errors.size(), 1u);
    EXPECT_EQ(facades->errors.front(), wrong) << "a flow failure is reported, then thrown unchanged";
    EXPECT_TRUE(repository->hasPendingSignIn()) << "the user may type the code again";
    EXPECT_FALSE(repository->account());

    std::optional<Account> delivered;
    QObject::connect(repository.get(), &AuthRepository::accountChanged, repository.get(),
                     [&](const std::optional<Account> &account) { delivered = account; });
    EXPECT_TRUE(syncWait(repository->submitVerificationCode(*code)));
    EXPECT_FALSE(repository->hasPendingSignIn());
    ASSERT_TRUE(waitUntil([&] { return repository->account().has_value(); }));

    const Account account = *repository->account();
    EXPECT_EQ(account.email(), ada);
    EXPECT_EQ(account.firstName(), QStringLiteral("Ada"));
    EXPECT_EQ(account.lastName(), std::nullopt);
    EXPECT_TRUE(account.signUpDate().isValid());
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->id(), account.id());
    EXPECT_TRUE(repository->hasCredentials());
    EXPECT_TRUE(storedFlag());
    EXPECT_EQ(facades->log, (QStringList{"analytics user " + account.id(), "o11y user " + account.id()}));
    EXPECT_TRUE(keychain.peek("clerk", "client-token")) << "the session lives in the keychain";
}

TEST_F(AuthRepositoryTest, AnUnfinishedSignInAnswersFalseAndKeepsItsAttempt) {
    server.addUser(ada);
    server.requireSecondFactor(ada);
    start();
    syncWait(repository->signIn(ada));
    const auto code = server.codeFor(ada);
    ASSERT_TRUE(code);
    EXPECT_FALSE(syncWait(repository->submitVerificationCode(*code)));
    EXPECT_TRUE(repository->hasPendingSignIn());
    settle();
    EXPECT_FALSE(repository->account());
    EXPECT_TRUE(facades->errors.empty());
}

TEST_F(AuthRepositoryTest, FailedSignInStartIsReportedAndKeepsNoAttempt) {
    start();
    const auto error = failureOf([&] { syncWait(repository->signIn(QStringLiteral("nobody@example.com"))); });
    EXPECT_EQ(identityCode(error), "form_identifier_not_found");
    EXPECT_EQ(facades->errors.size(), 1u);
    EXPECT_FALSE(repository->hasPendingSignIn());
}

TEST_F(AuthRepositoryTest, SignUpAfterSignInReplacesItAndCompletesWithTheCode) {
    server.addUser(ada);
    start();
    const QString grace = QStringLiteral("grace@example.com");
    syncWait(repository->signIn(ada));
    syncWait(repository->signUp(grace, QStringLiteral("Grace"), QStringLiteral("Hopper")));
    EXPECT_FALSE(repository->hasPendingSignIn());
    EXPECT_TRUE(repository->hasPendingSignUp());
    EXPECT_EQ(server.lastSignUpMetadata(), (QJsonObject{{"sign_up_platform", "macos"}}));

    ASSERT_TRUE(server.codeFor(grace));
    EXPECT_TRUE(syncWait(repository->submitVerificationCode(*server.codeFor(grace))));
    ASSERT_TRUE(waitUntil([&] { return repository->account().has_value(); }));
    EXPECT_EQ(repository->account()->email(), grace);
    EXPECT_EQ(repository->account()->fullName(), QStringLiteral("Grace Hopper"));
    EXPECT_FALSE(repository->hasPendingSignUp());
}

TEST_F(AuthRepositoryTest, TokenIsCachedOutsideTheTenSecondBufferAndRefreshedInsideIt) {
    server.addUser(ada);
    start();
    signInWithCode(ada);

    server.setTokenLifetime(5);  // always inside the buffer: every call mints
    const QString first = syncWait(repository->getToken());
    const QString second = syncWait(repository->getToken());
    EXPECT_NE(first, second);
    EXPECT_EQ(server.tokensMinted(), 2);

    server.setTokenLifetime(60);
    const QString third = syncWait(repository->getToken());
    EXPECT_EQ(server.tokensMinted(), 3);
    EXPECT_EQ(syncWait(repository->getToken()), third);
    EXPECT_EQ(server.tokensMinted(), 3);
    ASSERT_TRUE(platform::jwtExpiry(third));
    EXPECT_GT(*platform::jwtExpiry(third), QDateTime::currentDateTimeUtc().addSecs(50));
}

TEST_F(AuthRepositoryTest, OnlyAnActiveUnexpiredSessionRestoredAtStartGivesAnAccount) {
    server.addUser(ada);
    start();
    signInWithCode(ada);

    struct Case {
        QString status;
        qint64 expiresInMs;
        bool signedIn;
    };
    const std::vector<Case> cases{
        {"active", 3600'000, true},   {"pending", 3600'000, false}, {"ended", 3600'000, false},
        {"expired", 3600'000, false}, {"active", -1000, false},     {"active", 3600'000, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status.toStdString() + " " + std::to_string(c.expiresInMs));
        server.setSessionStatus(ada, c.status);
        server.setSessionExpiry(ada, QDateTime::currentMSecsSinceEpoch() + c.expiresInMs);
        start();  // a new launch: the session comes back from the keychain
        EXPECT_EQ(repository->account().has_value(), c.signedIn);
        EXPECT_EQ(repository->hasCredentials(), c.signedIn);
        EXPECT_EQ(storedFlag(), c.signedIn);
        const auto tokenFailure = failureOf([&] { syncWait(repository->getToken()); });
        if (c.signedIn) {
            EXPECT_FALSE(tokenFailure);
            EXPECT_EQ(repository->account()->email(), ada);
        } else {
            EXPECT_TRUE(isAuthError(tokenFailure, AuthError::noSession));
        }
    }
}

TEST_F(AuthRepositoryTest, SignOutEndsTheSessionAndDropsAPendingFlow) {
    server.addUser(ada);
    const QString grace = QStringLiteral("grace@example.com");
    server.addUser(grace);
    start();
    signInWithCode(ada);

    syncWait(repository->signIn(grace));
    ASSERT_TRUE(repository->hasPendingSignIn());
    const auto code = server.codeFor(grace);
    syncWait(repository->signOut());
    EXPECT_FALSE(repository->hasPendingSignIn());
    ASSERT_TRUE(waitUntil([&] { return !repository->account().has_value(); }));
    EXPECT_FALSE(repository->hasCredentials());
    EXPECT_FALSE(storedFlag());

    // The code sent before signing out no longer signs anyone in.
    EXPECT_TRUE(
        isAuthError(failureOf([&] { syncWait(repository->submitVerificationCode(*code)); }), AuthError::noSession));
    EXPECT_TRUE(isAuthError(failureOf([&] { syncWait(repository->getToken()); }), AuthError::noSession));

    start();
    EXPECT_FALSE(repository->account()) << "a restart after sign-out stays signed out";
}

TEST_F(AuthRepositoryTest, ProviderSignInCompletesOnlyThroughTheCallbackWithItsOwnState) {
    start();
    auto signIn = repository->signIn(ThirdPartyAuthentication::google);
    ASSERT_TRUE(waitUntil([&] { return !opener->opened.isEmpty(); }));
    const QUrl providerPage = opener->opened.last();

    const auto request = server.lastRequest();
    const QUrlQuery form(QString::fromStdString(request.body));
    EXPECT_EQ(form.queryItemValue("strategy"), "oauth_google");
    const QUrl redirect(form.queryItemValue("redirect_url", QUrl::FullyDecoded));
    EXPECT_EQ(redirect.scheme(), "tessa-line");
    EXPECT_EQ(redirect.host(), "auth");
    EXPECT_EQ(redirect.path(), "/callback");
    EXPECT_FALSE(QUrlQuery(redirect).queryItemValue("state").isEmpty());

    const QUrl callback = server.completeProviderSignIn(providerPage, QStringLiteral("grace@example.com"));
    ASSERT_TRUE(callback.isValid());
    QUrlQuery forgedQuery(callback);
    forgedQuery.removeQueryItem("state");
    forgedQuery.addQueryItem("state", "forged");
    QUrl forged = callback;
    forged.setQuery(forgedQuery);
    QUrl stateless = callback;
    stateless.setQuery("rotating_token_nonce=" + QUrlQuery(callback).queryItemValue("rotating_token_nonce"));

    EXPECT_FALSE(router.route(forged));
    EXPECT_FALSE(router.route(stateless));
    settle();
    EXPECT_FALSE(repository->account()) << "a forged callback signs nobody in";

    EXPECT_TRUE(router.route(callback));
    EXPECT_TRUE(syncWait(std::move(signIn)));
    ASSERT_TRUE(waitUntil([&] { return repository->account().has_value(); }));
    EXPECT_EQ(repository->account()->email(), "grace@example.com");
    EXPECT_FALSE(repository->hasPendingSignIn());
    EXPECT_FALSE(router.route(callback)) << "a callback is used once";
}

TEST_F(AuthRepositoryTest, SignOutCancelsAProviderSignInThatWaitsForTheBrowser) {
    start();
    auto signIn = repository->signIn(ThirdPartyAuthentication::apple);
    ASSERT_TRUE(waitUntil([&] { return !opener->opened.isEmpty(); }));
    EXPECT_EQ(QUrlQuery(QString::fromStdString(server.lastRequest().body)).queryItemValue("strategy"), "oauth_apple");
    const QUrl callback = server.completeProviderSignIn(opener->opened.last(), ada);

    const auto signOut = failureOf([&] { syncWait(repository->signOut()); });
    Q_UNUSED(signOut);  // no session on this client yet as far as it knows
    EXPECT_EQ(identityCode(failureOf([&] { syncWait(std::move(signIn)); })), "redirect_cancelled");
    EXPECT_FALSE(router.route(callback));
}

TEST_F(AuthRepositoryTest, WidgetRepositoryReadsTheSharedSessionOnceAndOffersNoFlows) {
    {
        auto signedOut = syncWait(AuthRepositoryWidget::create(TessalineEnvironment::production, makeClient()));
        EXPECT_FALSE(signedOut->account());
        EXPECT_FALSE(signedOut->hasCredentials());
        EXPECT_TRUE(isAuthError(failureOf([&] { syncWait(signedOut->getToken()); }), AuthError::noToken));
    }
    server.addUser(ada);
    start();
    signInWithCode(ada);

    auto widget = syncWait(AuthRepositoryWidget::create(TessalineEnvironment::production, makeClient()));
    ASSERT_TRUE(widget->account());
    EXPECT_EQ(widget->account()->email(), ada);
    EXPECT_TRUE(widget->hasCredentials());
    EXPECT_FALSE(syncWait(widget->getToken()).isEmpty());

    const std::size_t requests = server.requestCount();
    syncWait(widget->signIn(QStringLiteral("grace@example.com")));
    syncWait(widget->signUp(QStringLiteral("grace@example.com"), "Grace", "Hopper"));
    EXPECT_FALSE(syncWait(widget->submitVerificationCode("123456")));
    EXPECT_FALSE(syncWait(widget->signIn(ThirdPartyAuthentication::google)));
    syncWait(widget->signOut());
    EXPECT_EQ(server.requestCount(), requests);
    EXPECT_TRUE(widget->account()) << "the widget's sign-out does nothing";
}

TEST(IdentityPublishableKey, ProductionUsesTheLiveKeyOthersTheTestKey) {
    qputenv("TESSALINE_IDENTITY_PUBLISHABLE_KEY", "pk_live_example");
    qputenv("TESSALINE_IDENTITY_TEST_PUBLISHABLE_KEY", "pk_test_example");
    EXPECT_EQ(identityPublishableKey(TessalineEnvironment::production), "pk_live_example");
    EXPECT_EQ(identityPublishableKey(TessalineEnvironment::development), "pk_test_example");
    EXPECT_EQ(identityPublishableKey(TessalineEnvironment::local), "pk_test_example");
    qunsetenv("TESSALINE_IDENTITY_PUBLISHABLE_KEY");
    qunsetenv("TESSALINE_IDENTITY_TEST_PUBLISHABLE_KEY");
    EXPECT_EQ(identityPublishableKey(TessalineEnvironment::production), "");
}
