#include "TessalineKit/container/app_version.h"
#include "TessalineKit/model/o11y.h"
#include "platform/defaults/memory_defaults_suite.h"

#include <gtest/gtest.h>

using namespace tessa;

namespace {

class MessageLog : public o11y::Adapter {
public:
    void setUserID(const QString &) override {}
    void logEvent(const QString &category, const QString &message, const std::optional<QVariantMap> &data) override {
        messages.append(category + ": " + message);
        lastData = data;
    }
    void logError(const std::exception_ptr &) override {}

    QStringList messages;
    std::optional<QVariantMap> lastData;
};

class AppVersionTest : public testing::Test {
protected:
    void SetUp() override {
        o11y::resetForTesting();
        o11y::registerAdapter(log);
    }
    void TearDown() override { o11y::resetForTesting(); }

    platform::MemoryDefaultsSuite standard;
    std::shared_ptr<MessageLog> log = std::make_shared<MessageLog>();
    const AppVersion v52{"5.2", "5210"};
    const QDateTime launch = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 600), Qt::UTC);
};

}  // namespace

TEST_F(AppVersionTest, FirstStartRecordsTheDateAndTheRunningVersionAndALaterStartChangesNothing) {
    EXPECT_FALSE(AppVersion::firstLaunchedVersion(standard));
    EXPECT_FALSE(AppVersion::firstLaunchedDate(standard));
    EXPECT_TRUE(AppVersion({"9.9", "1"}).isFirstLaunchedVersion(standard)) << "nothing stored: any version";

    AppVersion::saveFirstLaunchedVersionIfNeeded(standard, v52, launch);
    EXPECT_EQ(AppVersion::firstLaunchedVersion(standard), v52);
    EXPECT_EQ(AppVersion::firstLaunchedDate(standard), launch);
    EXPECT_EQ(log->messages, QStringList{"app: Saving first launched version"});
    EXPECT_EQ(log->lastData, (QVariantMap{{"releaseVersion", "5.2"}, {"bundleVersion", "5210"}}));
    const auto stored = standard.data("platform-first-launch-version");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, R"({"bundleVersion":"5210","releaseVersion":"5.2"})");

    AppVersion::saveFirstLaunchedVersionIfNeeded(standard, AppVersion{"5.3", "5300"}, launch.addDays(30));
    EXPECT_EQ(AppVersion::firstLaunchedVersion(standard), v52);
    EXPECT_EQ(AppVersion::firstLaunchedDate(standard), launch);
    EXPECT_TRUE(v52.isFirstLaunchedVersion(standard));
    EXPECT_FALSE(AppVersion({"5.3", "5300"}).isFirstLaunchedVersion(standard));
    EXPECT_FALSE(AppVersion({"5.2", "5209"}).isFirstLaunchedVersion(standard)) << "the build number counts";
}

TEST_F(AppVersionTest, UsersWhoFinishedTheOnboardingCountAsFirstLaunchedOn50) {
    for (const char *flag : {"onboarding_5.0_default_complete", "onboarding_5.0_legacy_complete"}) {
        platform::MemoryDefaultsSuite suite;
        suite.setBool(flag, true);
        AppVersion::saveFirstLaunchedVersionIfNeeded(suite, v52, launch);
        EXPECT_EQ(AppVersion::firstLaunchedVersion(suite), (AppVersion{"5.0", "5000"})) << flag;
    }

    // An existing record wins over the flags.
    standard.setBool("onboarding_5.0_legacy_complete", false);
    AppVersion::saveFirstLaunchedVersionIfNeeded(standard, v52, launch);
    standard.setBool("onboarding_5.0_legacy_complete", true);
    AppVersion::saveFirstLaunchedVersionIfNeeded(standard, v52, launch);
    EXPECT_EQ(AppVersion::firstLaunchedVersion(standard), v52);
}

TEST_F(AppVersionTest, WithoutARunningVersionOnlyTheDateIsStored) {
    AppVersion::saveFirstLaunchedVersionIfNeeded(standard, std::nullopt, launch);
    EXPECT_EQ(AppVersion::firstLaunchedDate(standard), launch);
    EXPECT_FALSE(standard.contains("platform-first-launch-version"));
    EXPECT_EQ(log->messages, QStringList{"app: Failed to read app version from bundle"});
}

TEST_F(AppVersionTest, AnUnreadableRecordCountsAsAbsentAndIsReplaced) {
    standard.setData("platform-first-launch-version", "bplist00 not ours");
    EXPECT_FALSE(AppVersion::firstLaunchedVersion(standard));
    EXPECT_TRUE(v52.isFirstLaunchedVersion(standard));
    AppVersion::saveFirstLaunchedVersionIfNeeded(standard, v52, launch);
    EXPECT_EQ(AppVersion::firstLaunchedVersion(standard), v52);
}

TEST_F(AppVersionTest, AVersionNeedsBothTexts) {
    EXPECT_EQ(AppVersion::fromBuild("5.2", "5210"), v52);
    EXPECT_FALSE(AppVersion::fromBuild("5.2", ""));
    EXPECT_FALSE(AppVersion::fromBuild("", "5210"));

    // This build names both, so current() is it and logs nothing.
    const AppVersion current = AppVersion::current();
    EXPECT_FALSE(current.releaseVersion.isEmpty());
    EXPECT_FALSE(current.bundleVersion.isEmpty());
    EXPECT_EQ(AppVersion::bundled(), current);
    EXPECT_TRUE(log->messages.isEmpty());
}
