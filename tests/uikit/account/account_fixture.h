/*
 * Stands in for the account repositories and the analytics adapter, so that tests can steer the
 * answers and read back what was asked. A scripted call is noted first, then waits at a gate while
 * `hold` is set, then throws or answers; release() opens the gate for the calls waiting at that
 * moment. Set `hold` before the call; the error and the answer are read after the gate and can
 * still change during the wait. EventRecorder keeps the usage events as plain strings for
 * comparison.
 */
#pragma once

#include "TessalineKit/account/auth_repository.h"
#include "TessalineKit/account/user_repository.h"
#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/model/analytics.h"
#include "uikit/settle_events.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QCoro/QCoroSignal>

#include <exception>
#include <optional>
#include <utility>

namespace tessa::test {

// An account repository that answers as the test says: each call is recorded
// ("signIn:<email>", "signUp:<email>,<first>,<last>", "code:<code>",
// "provider:apple", "signOut"), waits for release() while `hold` is set, then
// throws `nextError` (once) or answers `answer`.
class ScriptedAuthRepository : public AuthRepository {
public:
    std::optional<Account> account() const override { return account_; }
    bool hasCredentials() const override { return account_.has_value(); }
    // Stores the account before the signal goes out, so a slot that calls account() already gets
    // the new value.
    void publish(std::optional<Account> account) {
        account_ = std::move(account);
        emit accountChanged(account_);
    }

    QCoro::Task<QString> getToken() override { co_return QString(); }
    QCoro::Task<> signUp(QString email, QString firstName, QString lastName) override {
        co_await step(QStringLiteral("signUp:%1,%2,%3").arg(email, firstName, lastName));
    }
    QCoro::Task<> signIn(QString email) override { co_await step(QStringLiteral("signIn:") + email); }
    QCoro::Task<bool> submitVerificationCode(QString code) override {
        co_await step(QStringLiteral("code:") + code);
        co_return answer;
    }
    QCoro::Task<bool> signIn(ThirdPartyAuthentication provider) override {
        // Any provider other than Apple is recorded as Google.
        co_await step(provider == ThirdPartyAuthentication::apple ? QStringLiteral("provider:apple")
                                                                  : QStringLiteral("provider:google"));
        co_return answer;
    }
    QCoro::Task<> signOut() override { co_await step(QStringLiteral("signOut")); }

    // Returns after the resumed calls had a chance to run. `hold` stays as it was, so later calls
    // wait again.
    void release() {
        gate_.send();
        settleEvents();
    }

    QStringList calls;
    bool hold = false;
    bool answer = true;
    std::exception_ptr nextError;

private:
    QCoro::Task<> step(QString call) {
        // Recorded before the wait, so a test sees a call that is still held.
        calls << call;
        if (hold) co_await qCoro(&gate_, &SignalSubject::sent);
        // The exchange empties the field before the throw; the next call succeeds unless a new
        // error is set.
        if (nextError) std::rethrow_exception(std::exchange(nextError, nullptr));
    }

    std::optional<Account> account_;
    SignalSubject gate_;
};

// Hands out a fixed portal address, or throws what it is told to.
class ScriptedUserRepository : public UserRepository {
public:
    QCoro::Task<QUrl> getAccountPortalURL() override {
        ++requests;
        if (hold) co_await qCoro(&gate_, &SignalSubject::sent);
        // Unlike `nextError` above, this error stays and fails each request until the test resets
        // it.
        if (error) std::rethrow_exception(error);
        co_return url;
    }
    void release() {
        gate_.send();
        settleEvents();
    }

    int requests = 0;
    bool hold = false;
    QUrl url{QStringLiteral("https://portal.example/account")};
    std::exception_ptr error;

private:
    SignalSubject gate_;
};

// The usage events with their properties.
class EventRecorder : public Analytics::Adapter {
public:
    void track(const QString &event, const QVariantMap &properties) override {
        // An event with properties is written as its name and its provider, such as "sign_in
        // apple".
        events << (properties.isEmpty() ? event : event + QLatin1Char(' ') + properties.value("provider").toString());
    }
    void identifyUser(const QString &) override {}
    void setUserProperty(const QString &, const QString &) override {}
    void setUserPropertyOnce(const QString &, const QString &) override {}
    QStringList events;
};

// A fixed time in UTC keeps the account the same in every time zone.
inline Account sampleAccount(const QString &email = QStringLiteral("ada@example.com")) {
    return Account(QStringLiteral("user-1"), email, QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC),
                   QStringLiteral("Ada"), QStringLiteral("Lovelace"));
}

}  // namespace tessa::test
