#pragma once

// Doubles shared by the legacy migration tests.

#include "TessalineKit/account/auth_repository.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/service_repository.h"
#include "TessalineKit/services/shortener_service.h"
#include "kit/support/auth_repository_double.h"
#include "platform/keychain/memory_keychain.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>

#include <vector>

namespace tessa::test {

// Signed in or out as the test says; changes reach AuthState as the real
// repository's do.
class SwitchableAuthRepository : public test::AuthRepositoryDouble {
public:
    std::optional<Account> account() const override { return account_; }
    bool hasCredentials() const override { return account_.has_value(); }
    QCoro::Task<QString> getToken() override {
        if (!account_) throw AuthError(AuthError::noSession);
        co_return QStringLiteral("session-jwt");
    }

    void set(bool signedIn) {
        if (signedIn)
            account_ = Account(QStringLiteral("user-1"), QStringLiteral("ada@example.com"),
                               QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt);
        else
            account_.reset();
    }
    void assign(bool signedIn) {
        set(signedIn);
        Q_EMIT accountChanged(account_);
        Q_EMIT hasCredentialsChanged(hasCredentials());
    }

private:
    std::optional<Account> account_;
};

// The diagnostics: "Migration" messages in order, every other event, and
// the errors.
class MigrationLog : public o11y::Adapter {
public:
    struct Event {
        QString category;
        QString message;
        QVariantMap data;
    };

    void setUserID(const QString &) override {}
    void logEvent(const QString &category, const QString &message, const std::optional<QVariantMap> &data) override {
        if (category == QLatin1String("Migration"))
            messages.append(message);
        else
            others.push_back({category, message, data.value_or(QVariantMap())});
    }
    void logError(const std::exception_ptr &error) override { errors.push_back(error); }

    void clear() {
        messages.clear();
        others.clear();
        errors.clear();
    }

    QStringList messages;
    std::vector<Event> others;
    std::vector<std::exception_ptr> errors;
};

// A keychain whose writes of the listed keys fail, as an unreachable
// keyring does.
class FlakyKeychain : public platform::MemoryKeychain {
public:
    QCoro::Task<> set(QString service, QString key, QString value) override {
        if (failingKeys.contains(key))
            throw platform::KeychainError(platform::KeychainError::Kind::Unavailable, QStringLiteral("unavailable"));
        co_await platform::MemoryKeychain::set(std::move(service), std::move(key), std::move(value));
    }

    QSet<QString> failingKeys;
};

// A service list the test sets; storages are appended and removed as the
// real repository does.
class MigrationServiceRepository : public ServiceRepository {
public:
    QList<ShortenerServicePtr> services() const override { return services_.value(); }
    Publisher<QList<ShortenerServicePtr>> &servicesPublisher() override { return services_; }
    std::shared_ptr<CustomDomainService> customDomainsService() const override { return nullptr; }
    void importStorageService(ShortenerServicePtr service) override {
        QList<ShortenerServicePtr> list = services_.value();
        list.append(std::move(service));
        services_.set(std::move(list));
    }
    void removeStorageService(ShortenerServicePtr service) override {
        QList<ShortenerServicePtr> list = services_.value();
        const QString id = service->id();
        list.removeIf([&id](const ShortenerServicePtr &listed) { return listed->id() == id; });
        services_.set(std::move(list));
    }
    void setServices(QList<ShortenerServicePtr> services) { services_.set(std::move(services)); }

private:
    Published<QList<ShortenerServicePtr>> services_;
};

}  // namespace tessa::test
