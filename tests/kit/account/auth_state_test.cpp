#include "TessalineKit/account/auth_proxy.h"
#include "TessalineKit/account/auth_state.h"
#include "kit/support/auth_repository_double.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QCoro/QCoroTimer>

using namespace tessa;
using namespace tessa::test;
using namespace std::chrono_literals;

namespace {

// A repository whose values the test assigns; getToken() waits for release().
class ScriptedAuthRepository : public test::AuthRepositoryDouble {
public:
    std::optional<Account> account() const override { return account_; }
    bool hasCredentials() const override { return hasCredentials_; }

    void assignAccount(std::optional<Account> account) {
        account_ = std::move(account);
        Q_EMIT accountChanged(account_);
    }
    void assignCredentials(bool value) {
        hasCredentials_ = value;
        Q_EMIT hasCredentialsChanged(value);
    }

    QCoro::Task<QString> getToken() override {
        ++tokenFetches;
        return waitForToken(this);
    }

    // Connections to the two signals AuthState follows.
    int listeners() const {
        return receivers(SIGNAL(accountChanged(std::optional<tessa::Account>))) +
               receivers(SIGNAL(hasCredentialsChanged(bool)));
    }

    int tokenFetches = 0;
    std::optional<QString> token;  // nothing: getToken fails with noToken
    bool released = false;

private:
    static QCoro::Task<QString> waitForToken(QPointer<ScriptedAuthRepository> self) {
        while (self && !self->released) {
            QTimer timer;
            timer.start(5ms);
            co_await timer;
        }
        if (!self || !self->token) throw AuthError(AuthError::noToken);
        co_return QString(*self->token);
    }

    std::optional<Account> account_;
    bool hasCredentials_ = false;
};

Account someone() { return Account("user_1", "ada@example.com", QDateTime::currentDateTimeUtc(), {}, {}); }

}  // namespace

TEST(AuthState, StartsFromTheRepositoryThenFollowsChangesOnTheNextLoopTurn) {
    ScriptedAuthRepository repository;
    repository.assignAccount(someone());
    repository.assignCredentials(true);

    AuthState state(&repository);
    EXPECT_TRUE(state.isAuthenticated());
    EXPECT_TRUE(state.hasCredentials());
    QList<bool> authenticated, credentials;
    QObject::connect(&state, &AuthState::isAuthenticatedChanged, [&](bool v) { authenticated.append(v); });
    QObject::connect(&state, &AuthState::hasCredentialsChanged, [&](bool v) { credentials.append(v); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(authenticated.isEmpty()) << "the value current at subscription is not delivered again";

    // Re-assigning the same values notifies nobody.
    repository.assignAccount(someone());
    repository.assignCredentials(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(authenticated.isEmpty());
    EXPECT_TRUE(credentials.isEmpty());

    repository.assignAccount(std::nullopt);
    repository.assignCredentials(false);
    EXPECT_TRUE(state.isAuthenticated()) << "delivered on the main loop, not synchronously";
    QCoreApplication::processEvents();
    EXPECT_FALSE(state.isAuthenticated());
    EXPECT_FALSE(state.hasCredentials());
    EXPECT_EQ(authenticated, QList<bool>{false});
    EXPECT_EQ(credentials, QList<bool>{false});
}

TEST(AuthState, IgnoresRepositoryChangesOnceGone) {
    ScriptedAuthRepository repository;
    AuthState survivor(&repository);
    const int listeners = repository.listeners();
    auto state = std::make_unique<AuthState>(&repository);
    EXPECT_GT(repository.listeners(), listeners);
    QList<bool> delivered;
    QObject::connect(&survivor, &AuthState::hasCredentialsChanged, [&](bool v) { delivered.append(v); });
    repository.assignCredentials(true);
    state.reset();  // a queued delivery is pending for it
    // Its subscriptions ended with it; the same loop turn still delivers to
    // the one left.
    EXPECT_EQ(repository.listeners(), listeners);
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, QList<bool>{true});
    EXPECT_TRUE(survivor.hasCredentials());
}

TEST(AuthProxy, ConcurrentCallersShareOneTokenFetch) {
    ScriptedAuthRepository repository;
    repository.token = "jwt-1";
    AuthProxy proxy(&repository);
    auto a = proxy.getToken();
    auto b = proxy.getToken();
    auto c = proxy.getToken();
    repository.released = true;
    EXPECT_EQ(syncWait(std::move(a)), "jwt-1");
    EXPECT_EQ(syncWait(std::move(b)), "jwt-1");
    EXPECT_EQ(syncWait(std::move(c)), "jwt-1");
    EXPECT_EQ(repository.tokenFetches, 1);

    // A later call fetches again: tokens are not kept here.
    repository.token = "jwt-2";
    EXPECT_EQ(syncWait(proxy.getToken()), "jwt-2");
    EXPECT_EQ(repository.tokenFetches, 2);
}

TEST(AuthProxy, SharesAFailureAndFailsOnceTheRepositoryIsGone) {
    auto repository = std::make_unique<ScriptedAuthRepository>();
    AuthProxy proxy(repository.get());
    auto a = proxy.getToken();
    auto b = proxy.getToken();
    repository->released = true;
    EXPECT_THROW(syncWait(std::move(a)), AuthError);
    EXPECT_THROW(syncWait(std::move(b)), AuthError);
    EXPECT_EQ(repository->tokenFetches, 1);

    repository.reset();
    EXPECT_THROW(syncWait(proxy.getToken()), AuthError);
}
