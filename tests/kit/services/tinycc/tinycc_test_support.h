#pragma once

#include "TessalineKit/model/o11y.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/services/tinycc/tinycc_service.h"
#include "fakes/fake_tinycc.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/keychain/memory_keychain.h"
#include "support/sync_wait.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <exception>
#include <memory>

namespace tessa::test {

// Diagnostics as they leave the system.
class TinyccLog : public o11y::Adapter {
public:
    struct Event {
        QString category;
        QString message;
        QVariantMap data;
    };
    void setUserID(const QString &) override {}
    void logEvent(const QString &category, const QString &message, const std::optional<QVariantMap> &data) override {
        events.push_back(Event{category, message, data.value_or(QVariantMap())});
    }
    void logError(const std::exception_ptr &) override { ++errors; }

    QStringList messages(const QString &category) const {
        QStringList out;
        for (const auto &e : events)
            if (e.category == category) out << e.message;
        return out;
    }
    std::vector<Event> events;
    int errors = 0;
};

// Fake API, memory keychain holding the account's key, memory defaults and
// a clock the test moves.
class TinyccFixture : public testing::Test {
protected:
    explicit TinyccFixture(FakeTinycc::Flavor flavor)
        : keychainService(flavor == FakeTinycc::Flavor::tinycc ? tinyccKeychainService : tinyccDotComKeychainService),
          server(flavor) {}

    void SetUp() override {
        setSharedDefaults(&defaults);
        o11y::resetForTesting();
        log = std::make_shared<TinyccLog>();
        o11y::registerAdapter(log);
        syncWait(keychain.set(QString::fromLatin1(keychainService), "alice", "secret-key"));
    }
    void TearDown() override {
        o11y::resetForTesting();
        setSharedDefaults(nullptr);
    }

    TinyccServiceEnvironment environment() {
        TinyccServiceEnvironment env;
        env.keychain = &keychain;
        env.now = [this] { return now; };
        env.baseAddress = server.apiBase();
        return env;
    }

    // The target of the last request, relative to the API base.
    static std::string endpointOf(const RecordedRequest &request) {
        const std::string prefix = "/tiny/api/3/";
        return request.target.rfind(prefix, 0) == 0 ? request.target.substr(prefix.size()) : request.target;
    }

    const char *keychainService;
    FakeTinycc server;
    platform::MemoryKeychain keychain;
    platform::MemoryDefaultsSuite defaults;
    std::shared_ptr<TinyccLog> log;
    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());
};

// Sets the default locale for the scope.
class ScopedLocale {
public:
    explicit ScopedLocale(const QLocale &locale) : saved_(QLocale()) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

template <typename E, typename T> E expectThrows(QCoro::Task<T> task) {
    try {
        syncWait(std::move(task));
    } catch (const E &error) {
        return error;
    } catch (const std::exception &other) {
        ADD_FAILURE() << "another error: " << other.what();
        throw;
    }
    ADD_FAILURE() << "no error";
    throw std::logic_error("no error");
}

}  // namespace tessa::test
