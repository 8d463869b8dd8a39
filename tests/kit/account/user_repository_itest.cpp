// The account portal's address from the link service's backend: handed out,
// refused, unusable or undocumented.
#include "TessalineKit/account/user_repository.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/backend_errors.h"
#include "fakes/fake_link_service.h"
#include "platform/openapi/http_client_transport.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

class EventLog : public o11y::Adapter {
public:
    void setUserID(const QString &) override {}
    void logEvent(const QString &, const QString &message, const std::optional<QVariantMap> &) override {
        messages << message;
    }
    void logError(const std::exception_ptr &) override {}
    QStringList messages;
};

class UserRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        o11y::resetForTesting();
        o11y::registerAdapter(log);
    }
    void TearDown() override { o11y::resetForTesting(); }

    // The address, or the error's description prefixed with "error: ".
    QString portal() {
        UserRepositoryImplementation repository(
            api::Client(backend.baseUrl(), {}, std::make_shared<platform::openapi::HttpClientTransport>()));
        try {
            return syncWait(repository.getAccountPortalURL()).toString();
        } catch (const LocalizedError &error) {
            return QStringLiteral("error: ") + error.localizedDescription();
        }
    }

    FakeLinkService backend;
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
};

TEST_F(UserRepositoryTest, ThePortalAddressOrTheReasonThereIsNone) {
    const QString generic = QStringLiteral("error: ") + localized("generic-error");
    struct Case {
        const char *name;
        std::optional<ScriptedResponse> answer;
        QString expected;
        bool logged;
    };
    const QList<Case> cases = {
        {"handed out", std::nullopt, "https://account.tessaline.example/portal", false},
        {"refused", ScriptedResponse(401, R"({"errorDescription":"Sign in again."})"), "error: Sign in again.", false},
        {"not an address", ScriptedResponse(200, R"({"url":"not an address"})"), generic, false},
        {"not a web address", ScriptedResponse(200, R"({"url":"file:///etc/passwd"})"), generic, false},
        {"undocumented", ScriptedResponse(503, "down", "text/plain"), generic, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log->messages.clear();
        if (c.answer) backend.scriptNext("getAccountPortal", *c.answer);
        EXPECT_EQ(portal(), c.expected);
        EXPECT_EQ(!log->messages.isEmpty(), c.logged);
    }
}

}  // namespace
}  // namespace tessa::test
