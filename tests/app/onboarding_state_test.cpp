#include "Tessa_Line/onboarding_state.h"

#include "TessalineKit/model/analytics.h"
#include "platform/cloud/memory_cloud_store.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/legacy/legacy_data.h"
#include "support/recording_analytics.h"

#include <QJsonObject>
#include <gtest/gtest.h>

using tessa::app::OnboardingState;
using tessa::test::RecordingAnalytics;

namespace {

void clear(tessa::platform::DefaultsSuite &suite) {
    for (const QString &key : suite.keys()) suite.remove(key);
}

// Counts the reads, to tell whether the cloud store was asked at all.
class CountingCloudStore : public tessa::platform::MemoryCloudStore {
public:
    std::optional<QByteArray> data(const QString &key) const override {
        ++reads;
        return MemoryCloudStore::data(key);
    }
    mutable int reads = 0;
};

class OnboardingStateTest : public testing::Test {
protected:
    OnboardingStateTest() { tessa::Analytics::registerAdapter(analytics); }
    ~OnboardingStateTest() override { tessa::Analytics::resetForTesting(); }

    OnboardingState state() { return tessa::app::userState({standard, &cloud, &legacy}); }

    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    tessa::platform::MemoryDefaultsSuite standard;
    CountingCloudStore cloud;
    tessa::platform::MemoryLegacyDataSource legacy;
};

TEST_F(OnboardingStateTest, CompletionKeysAndSignsOfThePreviousGenerationDecide) {
    const struct {
        const char *what;
        QVariantMap standard;
        QJsonObject legacyDefaults;
        bool cloudHistory;
        OnboardingState expected;
        QStringList userType;
        bool cloudAsked;
    } cases[] = {
        {"nothing at all", {}, {}, false, OnboardingState::newUser, {"user_type=new"}, true},
        {"welcome window flag, even false",
         {{"showWelcomeWindow", false}},
         {},
         false,
         OnboardingState::legacyUser,
         {"user_type=legacy"},
         false},
        {"welcome window flag of any type",
         {{"showWelcomeWindow", "yes"}},
         {},
         true,
         OnboardingState::legacyUser,
         {"user_type=legacy"},
         false},
        {"history in the cloud store", {}, {}, true, OnboardingState::legacyUser, {"user_type=legacy"}, true},
        {"welcome window flag in the previous generation's own settings",
         {},
         {{"showWelcomeWindow", true}},
         false,
         OnboardingState::legacyUser,
         {"user_type=legacy"},
         false},
        {"new-user introduction completed, signs remain",
         {{"onboarding_5.0_default_complete", true}, {"showWelcomeWindow", true}},
         {},
         true,
         OnboardingState::none,
         {},
         false},
        {"legacy introduction completed",
         {{"onboarding_5.0_legacy_complete", true}},
         {},
         true,
         OnboardingState::none,
         {},
         false},
        {"completion keys stored false count for nothing",
         {{"onboarding_5.0_default_complete", false}, {"onboarding_5.0_legacy_complete", false}},
         {},
         false,
         OnboardingState::newUser,
         {"user_type=new"},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clear(standard);
        for (auto it = c.standard.begin(); it != c.standard.end(); ++it) standard.setObject(it.key(), it.value());
        legacy.defaults = c.legacyDefaults;
        cloud.remove("history");
        if (c.cloudHistory) cloud.setData("history", "[]");
        cloud.reads = 0;
        analytics->userPropertiesOnce.clear();

        EXPECT_EQ(state(), c.expected);
        EXPECT_EQ(analytics->userPropertiesOnce, c.userType);
        EXPECT_EQ(cloud.reads > 0, c.cloudAsked);
    }
}

TEST_F(OnboardingStateTest, CompletingRecordsItsOwnKeyAndEndsEveryLaterOnboarding) {
    for (const OnboardingState completed : {OnboardingState::newUser, OnboardingState::legacyUser}) {
        clear(standard);
        if (completed == OnboardingState::legacyUser) standard.setBool("showWelcomeWindow", false);
        ASSERT_EQ(state(), completed);

        tessa::app::markComplete(completed, standard);

        const bool asNew = completed == OnboardingState::newUser;
        EXPECT_EQ(standard.boolValue("onboarding_5.0_default_complete"), asNew);
        EXPECT_EQ(standard.boolValue("onboarding_5.0_legacy_complete"), !asNew);
        EXPECT_EQ(state(), OnboardingState::none);
    }

    clear(standard);
    tessa::app::markComplete(OnboardingState::none, standard);
    EXPECT_TRUE(standard.keys().isEmpty());
    EXPECT_EQ(state(), OnboardingState::newUser);
}

}  // namespace
