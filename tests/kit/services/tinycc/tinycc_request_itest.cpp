#include "kit/services/tinycc/tinycc_test_support.h"

#include "TessalineKit/services/tinycc/tinycc_dot_com_service.h"

#include <QJsonObject>

using namespace tessa;
using namespace tessa::test;

namespace {

// Both APIs share one routine; each case runs against both.
class TinyccRequestTest : public TinyccFixture, public testing::WithParamInterface<FakeTinycc::Flavor> {
protected:
    TinyccRequestTest() : TinyccFixture(GetParam()) {}

    bool isTinycc() const { return GetParam() == FakeTinycc::Flavor::tinycc; }
    QString category() const { return isTinycc() ? "tinycc-api" : "tinycc-dot-com-api"; }

    TinyccAPI api() {
        TinyccAPI api = isTinycc() ? TinyccAPI::tinycc() : TinyccAPI::tinyccDotCom();
        api.baseAddress = server.apiBase();
        return api;
    }

    template <typename T> QCoro::Task<T> get(const QString &endpoint) {
        return tinyccAPIRequest<T>(api(), endpoint, "alice", QString("secret-key"), "GET");
    }

    // Points the documented base address at the fake, as a self-hoster would.
    void overrideBaseAddress() {
        qputenv(isTinycc() ? "TESSALINE_TINYCC_URL" : "TESSALINE_TINYCC_COM_URL", server.apiBase().toEncoded());
    }
    void TearDown() override {
        qunsetenv("TESSALINE_TINYCC_URL");
        qunsetenv("TESSALINE_TINYCC_COM_URL");
        TinyccFixture::TearDown();
    }

    // The account check of the flavour under test, reduced to (id, user).
    std::pair<QString, QString> check(const QString &user, const QString &key, std::optional<QString> editedID) {
        TinyccAccountEnvironment env{&keychain, nullptr};
        if (isTinycc()) {
            const auto c = syncWait(checkTinyccAccount(user, key, editedID, env));
            EXPECT_EQ(c.integrationID, "tinycc");
            return {c.id, c.tinyccUser};
        }
        const auto c = syncWait(checkTinyccDotComAccount(user, key, editedID, env));
        EXPECT_EQ(c.integrationID, "tinycc-dot-com");
        return {c.id, c.tinyccUser};
    }
    QString prefix() const { return isTinycc() ? "tinycc-" : "tinycc-dot-com-"; }
};

TEST_P(TinyccRequestTest, AccountCheckStoresTheKeyUnderTheReturnedName) {
    overrideBaseAddress();
    syncWait(keychain.remove(QString::fromLatin1(keychainService), "alice"));
    const auto [id, user] = check("ALICE", "secret-key", std::nullopt);
    EXPECT_EQ(id, prefix() + "alice");
    EXPECT_EQ(user, "alice");
    EXPECT_EQ(keychain.peek(QString::fromLatin1(keychainService), "alice"), "secret-key");
    EXPECT_EQ(keychain.peek(QString::fromLatin1(keychainService), "ALICE"), std::nullopt);
    const RecordedRequest request = server.calls("account").front().request;
    EXPECT_EQ(request.header("X-Tinycc-User"), "ALICE") << "sent as typed";

    // An edit keeps the configuration's id.
    EXPECT_EQ(check("alice", "secret-key", prefix() + "old").first, prefix() + "old");

    // Wrong key: the provider's message, nothing stored.
    const int items = keychain.itemCount();
    EXPECT_THROW(check("alice", "wrong", std::nullopt), TinyccError);
    EXPECT_EQ(keychain.peek(QString::fromLatin1(keychainService), "alice"), "secret-key");
    EXPECT_EQ(keychain.itemCount(), items);

    // A keychain that refuses the write gives no configuration.
    keychain.setLocked(true);
    EXPECT_THROW(check("alice", "secret-key", std::nullopt), platform::KeychainError);
}

TEST_P(TinyccRequestTest, KeysCanBeRemovedOnDisconnection) {
    const QString service = QString::fromLatin1(keychainService);
    EXPECT_EQ(syncWait(readTinyccAPIKey(keychain, service, "alice")), "secret-key");
    EXPECT_EQ(isTinycc() ? syncWait(tinyccAPIKey(keychain, TinyccConfiguration{"tinycc-alice", "tinycc", "alice"}))
                         : syncWait(tinyccDotComAPIKey(
                               keychain, TinyccDotComConfiguration{"tinycc-dot-com-alice", "tinycc-dot-com", "alice"})),
              "secret-key");
    syncWait(removeTinyccAPIKey(keychain, service, "alice"));
    EXPECT_EQ(keychain.peek(service, "alice"), std::nullopt);
    EXPECT_EQ(syncWait(readTinyccAPIKey(keychain, service, "alice")), std::nullopt);
    syncWait(removeTinyccAPIKey(keychain, service, "alice"));  // already gone: fine
    keychain.setLocked(true);
    EXPECT_EQ(syncWait(readTinyccAPIKey(keychain, service, "alice")), std::nullopt) << "a failed read is no key";
}

TEST_P(TinyccRequestTest, UndecodableRepliesAreLoggedWithoutSecrets) {
    struct Case {
        const char *name;
        ScriptedResponse response;
        QString loggedResponse;
        bool decodingError;  // else a status error
    };
    const std::vector<Case> cases = {
        {"error object with an empty message", ScriptedResponse(200, FakeTinycc::errorBody(1, "")),
         R"({"error":{"code":1,"message":""}})", true},
        {"not JSON", ScriptedResponse(200, "Service unavailable", "text/plain"), "Service unavailable", true},
        {"not UTF-8", ScriptedResponse(200, std::string("\xff\xfe{", 3), "text/plain"), "n/a", true},
        {"error status without error object", ScriptedResponse(404, "Not here", "text/plain"), "Not here", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log->events.clear();
        log->errors = 0;
        server.scriptNext("account", c.response);
        try {
            syncWait(get<tinycc_wire::AccountInfoResponse>("account"));
            ADD_FAILURE() << "succeeded";
        } catch (const json::JsonError &) {
            EXPECT_TRUE(c.decodingError);
            EXPECT_EQ(log->errors, 1);
        } catch (const TinyccStatusError &error) {
            EXPECT_FALSE(c.decodingError);
            EXPECT_EQ(error.status(), 404);
        }
        ASSERT_EQ(log->events.size(), 1u);
        EXPECT_EQ(log->events[0].category, category());
        EXPECT_EQ(log->events[0].message, "Invalid Response");
        EXPECT_EQ(log->events[0].data, (QVariantMap{{"endpoint", "account"}, {"response", c.loggedResponse}}));
    }
    // A provider error (any status) is thrown with its message and not logged.
    log->events.clear();
    server.scriptNext("account", ScriptedResponse(403, FakeTinycc::errorBody(1217, "Inactive account")));
    EXPECT_EQ(expectThrows<TinyccError>(get<tinycc_wire::AccountInfoResponse>("account")).localizedDescription(),
              "Inactive account");
    EXPECT_TRUE(log->events.empty());
}

TEST_P(TinyccRequestTest, ErrorStatusIsNeverASuccess) {
    server.scriptNext("account",
                      ScriptedResponse(500, R"({"error":{"code":0,"message":""},"account":{"username":"alice"}})"));
    EXPECT_EQ(expectThrows<TinyccStatusError>(get<tinycc_wire::AccountInfoResponse>("account")).status(), 500);
    EXPECT_EQ(syncWait(get<tinycc_wire::AccountInfoResponse>("account")).account.username, "alice");
}

INSTANTIATE_TEST_SUITE_P(BothAPIs, TinyccRequestTest,
                         testing::Values(FakeTinycc::Flavor::tinycc, FakeTinycc::Flavor::tinyccDotCom),
                         [](const auto &info) {
                             return info.param == FakeTinycc::Flavor::tinycc ? "Tinycc" : "TinyccDotCom";
                         });

}  // namespace
