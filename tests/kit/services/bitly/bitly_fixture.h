#pragma once

#include "TessalineKit/model/o11y.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/services/bitly/bitly_service.h"
#include "fakes/fake_bitly.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/keychain/memory_keychain.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

#include <memory>

namespace tessa::test {

class BitlyLogRecorder : public o11y::Adapter {
public:
    struct Event {
        QString category;
        QString message;
        std::optional<QVariantMap> data;
    };
    void setUserID(const QString &) override {}
    void logEvent(const QString &category, const QString &message, const std::optional<QVariantMap> &data) override {
        events.push_back({category, message, data});
    }
    void logError(const std::exception_ptr &) override { ++errors; }

    std::vector<Event> inCategory(const QString &category) const {
        std::vector<Event> out;
        for (const Event &e : events)
            if (e.category == category) out.push_back(e);
        return out;
    }

    std::vector<Event> events;
    int errors = 0;
};

// A fake Bitly with the account "alice" (display name "Alice Doe"), its token
// in a memory keychain under the login, the client pointed at the fake and a
// memory defaults suite for the service cache.
class BitlyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setSharedDefaults(&defaults);
        qputenv("TESSALINE_BITLY_URL", bitly.apiBase().toEncoded());
        o11y::resetForTesting();
        log = std::make_shared<BitlyLogRecorder>();
        o11y::registerAdapter(log);
        syncWait(keychain.set("bitly", "alice", "bitly-token"));
    }
    void TearDown() override {
        o11y::resetForTesting();
        qunsetenv("TESSALINE_BITLY_URL");
        setSharedDefaults(nullptr);
    }

    BitlyConfiguration configuration() const { return {"bitly-alice", "bitly", "Alice Doe", "Og1", bitly.groupGuid()}; }
    std::unique_ptr<BitlyService> makeService(bool displayUsername = false) {
        return std::make_unique<BitlyService>(configuration(), displayUsername, keychain);
    }

    platform::MemoryDefaultsSuite defaults;
    platform::MemoryKeychain keychain;
    FakeBitly bitly;
    std::shared_ptr<BitlyLogRecorder> log;
};

}  // namespace tessa::test
