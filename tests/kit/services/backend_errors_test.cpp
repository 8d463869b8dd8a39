#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/backend_errors.h"
#include "TessalineKit/services/service_errors.h"
#include "support/exceptions.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <typeinfo>

using namespace tessa;
using tessa::test::holds;
using namespace std::chrono_literals;
using tessa::test::syncWait;

namespace {

class BackendErrorLog : public o11y::Adapter {
public:
    void setUserID(const QString &) override {}
    void logEvent(const QString &, const QString &, const std::optional<QVariantMap> &) override {}
    void logError(const std::exception_ptr &error) override { errors.push_back(error); }
    std::vector<std::exception_ptr> errors;
};

class BackendErrors : public testing::Test {
protected:
    void SetUp() override {
        o11y::resetForTesting();
        o11y::registerAdapter(log);
    }
    void TearDown() override { o11y::resetForTesting(); }
    std::shared_ptr<BackendErrorLog> log = std::make_shared<BackendErrorLog>();
};


}  // namespace

TEST_F(BackendErrors, MapsEachCodeAndReportsOnlyUncodedAnswers) {
    struct Case {
        std::optional<BackendErrorCode> code;
        std::function<bool(const std::exception_ptr &)> isExpectedType;
        bool reported;
    };
    const std::vector<Case> cases{
        {BackendErrorCode::LINK_LIMIT_REACHED, holds<LinkLimitReachedError>, false},
        {BackendErrorCode::CUSTOM_DOMAIN_LIMIT_REACHED, holds<CustomDomainLimitReachedError>, false},
        {BackendErrorCode::DOMAIN_SETTINGS_NOT_AVAILABLE, holds<DomainSettingsNotAvailableError>, false},
        {std::nullopt, holds<RemoteError>, true},
    };
    const QString message = QStringLiteral("Upgrade to make more than 100 links. <b>Now</b>");
    for (const auto &c : cases) {
        log->errors.clear();
        const auto mapped = backendError(c.code, message);
        EXPECT_TRUE(c.isExpectedType(mapped));
        EXPECT_TRUE(log->errors.empty()) << "the mapping alone never reports";

        std::exception_ptr thrown;
        try {
            throwBackendError(api::schemas::ErrorResponseDTO{c.code, message});
        } catch (...) {
            thrown = std::current_exception();
        }
        ASSERT_TRUE(thrown);
        EXPECT_TRUE(c.isExpectedType(thrown));
        // The backend's message is shown exactly as sent, not looked up.
        EXPECT_EQ(localizedDescription(thrown), message);
        ASSERT_EQ(log->errors.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(log->errors.front(), thrown) << "the thrown error is the one reported";
        }
    }
}

TEST(ServiceErrors, DescriptionsAreKeysOrTheBackendMessage) {
    EXPECT_EQ(DomainTakenError().errorDescription(), "custom-domains.error.domain-taken");
    EXPECT_EQ(DomainTakenError().localizedDescription(), localized("custom-domains.error.domain-taken"));
    EXPECT_NE(DomainTakenError().localizedDescription(), "custom-domains.error.domain-taken");
    EXPECT_EQ(DomainNotFoundError().localizedDescription(), localized("custom-domains.error.not-found"));
    EXPECT_NE(DomainNotFoundError().localizedDescription(), "custom-domains.error.not-found");

    EXPECT_EQ(LinkLimitReachedError().message(), std::nullopt);
    EXPECT_EQ(CustomDomainLimitReachedError(QStringLiteral("generic-error")).localizedDescription(), "generic-error")
        << "a backend text that looks like a key is still shown as sent";
}

TEST(TessalineEnvironment, CurrentIsProduction) {
    EXPECT_EQ(TessalineEnvironment::current(), TessalineEnvironment::production);
    EXPECT_NE(TessalineEnvironment(TessalineEnvironment::development), TessalineEnvironment::local);
}

namespace {

// Fails `failures` times (with numbered errors), then returns 42.
QCoro::Task<int> flaky(int *calls, int failures) {
    const int call = ++*calls;
    if (call <= failures) throw std::runtime_error("failure " + std::to_string(call));
    co_return 42;
}

}  // namespace

TEST(RefreshWithRetry, WaitsBetweenAttemptsAndNotAfterTheLast) {
    struct Case {
        int failures;
        std::optional<int> result;
        std::string error;
        int calls;
        std::vector<Clock::Duration> waits;
    };
    const std::vector<Case> cases{
        {0, 42, "", 1, {}},
        {3, 42, "", 4, {2500ms, 4000ms, 5500ms}},
        {100, std::nullopt, "failure 4", 4, {2500ms, 4000ms, 5500ms}},
    };
    for (const auto &c : cases) {
        FakeClock clock(true);
        int calls = 0;
        auto fetch = [&calls, failures = c.failures] { return flaky(&calls, failures); };
        if (c.result) {
            EXPECT_EQ(syncWait(refreshWithRetry(fetch, &clock)), *c.result);
        } else {
            try {
                syncWait(refreshWithRetry(fetch, &clock));
                ADD_FAILURE() << "expected the last error";
            } catch (const std::runtime_error &error) {
                EXPECT_EQ(error.what(), c.error);
            }
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(clock.sleeps(), c.waits);
    }
}

TEST(RefreshWithRetry, StopsWhenItsOwnerGoesAwayDuringAWait) {
    FakeClock clock;
    auto owner = std::make_unique<QObject>();
    int calls = 0;
    auto task = refreshWithRetry([&calls] { return flaky(&calls, 100); }, &clock, owner.get());
    clock.advance(2500ms);  // second attempt fails, second wait begins
    ASSERT_EQ(calls, 2);
    owner.reset();
    clock.advance(4000ms);
    EXPECT_THROW(syncWait(std::move(task)), RetryCancelledError);
    EXPECT_EQ(calls, 2);
}
