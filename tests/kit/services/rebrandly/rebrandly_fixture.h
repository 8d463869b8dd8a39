#pragma once

#include "TessalineKit/model/o11y.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/services/rebrandly/rebrandly_service.h"
#include "fakes/fake_rebrandly.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/http/http_client.h"
#include "platform/keychain/memory_keychain.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace tessa::test {

struct LoggedEvent {
    QString category;
    QString message;
    std::optional<QVariantMap> data;
};

class RecordingLog : public o11y::Adapter {
public:
    void setUserID(const QString &) override {}
    void logEvent(const QString &category, const QString &message, const std::optional<QVariantMap> &data) override {
        events.push_back({category, message, data});
    }
    void logError(const std::exception_ptr &) override { ++errors; }
    bool hasMessage(const QString &message) const {
        for (const auto &event : events)
            if (event.message == message) return true;
        return false;
    }
    // Everything logged, as one text, to look for secrets in.
    QString allText() const;

    std::vector<LoggedEvent> events;
    int errors = 0;
};

// A memory keychain that records writes and can refuse the n-th one.
class RecordingKeychain : public platform::Keychain {
public:
    QCoro::Task<std::optional<QString>> get(QString service, QString key) override;
    QCoro::Task<> set(QString service, QString key, QString value) override;
    QCoro::Task<> remove(QString service, QString key) override;

    platform::MemoryKeychain items;
    QStringList writtenKeys;
    int failingWrite = -1;  // index into all writes, from 0
};

class RebrandlyTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    RebrandlyContext context() {
        return {http, keychain, [this] { return now; }};
    }
    std::unique_ptr<RebrandlyService> makeService();
    // Tokens valid at the fake, expiring `secondsLeft` from now.
    void storeTokens(qint64 secondsLeft, const QString &access = "access-0", const QString &refresh = "refresh-0");
    std::optional<QString> stored(const QString &key) const { return keychain.items.peek("rebrandly", key); }

    // Its own manager: the process-wide one would outlive the application.
    QNetworkAccessManager manager;
    platform::NetworkHttpClient http{&manager};
    platform::MemoryDefaultsSuite defaults;
    RecordingKeychain keychain;
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    FakeRebrandly fake;
    QDateTime now = QDateTime::currentDateTimeUtc();
    RebrandlyConfiguration configuration{"rebrandly-acc-1", "rebrandly", "alice"};
};

}  // namespace tessa::test
