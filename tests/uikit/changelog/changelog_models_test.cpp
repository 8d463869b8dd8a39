// The what's-new banner's rule and actions, and the what's-new screen's
// appearance event.
#include "TessalineUIKit/changelog/changelog_banner_model.h"
#include "TessalineUIKit/changelog/changelog_view_model.h"

#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/navigation/navigation.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "support/recording_analytics.h"

#include <QSignalSpy>

#include <optional>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using platform::MemoryDefaultsSuite;
using ui::ChangelogBannerModel;

const AppVersion running{QStringLiteral("5.2.1"), QStringLiteral("5210")};

class ChangelogBanner : public testing::Test {
protected:
    ChangelogBanner() {
        setSharedDefaults(&shared);
        Analytics::resetForTesting();
        Analytics::registerAdapter(analytics);
    }
    ~ChangelogBanner() override {
        Analytics::resetForTesting();
        setSharedDefaults(nullptr);
    }

    void firstLaunched(const AppVersion &version) { AppVersion::saveFirstLaunchedVersionIfNeeded(standard, version); }

    MemoryDefaultsSuite standard;
    MemoryDefaultsSuite shared;
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
};

TEST_F(ChangelogBanner, ShowsToUpdatedUsersUntilDismissed) {
    const struct {
        const char *what;
        std::optional<AppVersion> first;
        std::optional<QVariant> dismissal;
        bool visible;
    } cases[] = {
        {"no first launched version", std::nullopt, std::nullopt, false},
        {"first launched on this version", running, std::nullopt, false},
        {"an earlier build of the same release", AppVersion{"5.2.1", "5200"}, std::nullopt, true},
        {"an earlier release", AppVersion{"5.0", "5000"}, std::nullopt, true},
        {"an earlier release, dismissed", AppVersion{"5.0", "5000"}, QVariant(true), false},
        {"dismissed with false", AppVersion{"5.0", "5000"}, QVariant(false), false},
        {"dismissed with something not a Boolean", AppVersion{"5.0", "5000"}, QVariant(QStringLiteral("x")), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDefaultsSuite standardSuite;
        MemoryDefaultsSuite sharedSuite;
        setSharedDefaults(&sharedSuite);
        if (c.first) AppVersion::saveFirstLaunchedVersionIfNeeded(standardSuite, *c.first);
        if (c.dismissal) sharedSuite.setObject(ChangelogBannerModel::dismissKey, *c.dismissal);
        EXPECT_EQ(ChangelogBannerModel(standardSuite, running).isBannerVisible(), c.visible);
    }
    setSharedDefaults(&shared);
}

TEST_F(ChangelogBanner, DismissHidesItForGoodButNotInModelsAlreadyMade) {
    firstLaunched({"5.0", "5000"});
    ChangelogBannerModel panel(standard, running);
    ChangelogBannerModel list(standard, running);
    QSignalSpy hidden(&panel, &ChangelogBannerModel::bannerVisibleChanged);

    panel.dismiss();

    EXPECT_FALSE(panel.isBannerVisible());
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_EQ(shared.object(ChangelogBannerModel::dismissKey), QVariant(true));
    EXPECT_EQ(analytics->events, QStringList{"history_dismiss_changelog_banner"});
    // Each model reads the flag once, when it is made.
    EXPECT_TRUE(list.isBannerVisible());
    EXPECT_FALSE(ChangelogBannerModel(standard, running).isBannerVisible());
    // Also after a later update.
    EXPECT_FALSE(ChangelogBannerModel(standard, AppVersion{"5.3", "5300"}).isBannerVisible());
}

TEST_F(ChangelogBanner, LearnMoreAsksTheNavigationForTheWindowAndTheBannerStays) {
    firstLaunched({"5.0", "5000"});
    Navigation navigation;
    QSignalSpy windowAsked(&navigation, &Navigation::showChangelog);

    ChangelogBannerModel banner(standard, running, &navigation);
    banner.learnMore();
    banner.learnMore();
    EXPECT_EQ(windowAsked.count(), 2);
    EXPECT_TRUE(banner.isBannerVisible());
    EXPECT_EQ(analytics->events,
              (QStringList{"history_tap_learn_more_changelog_banner", "history_tap_learn_more_changelog_banner"}));
}

TEST_F(ChangelogBanner, TheScreenReportsEachAppearance) {
    ui::ChangelogViewModel model;
    model.appeared();
    model.appeared();
    EXPECT_EQ(analytics->described, (QStringList{"open_changelog_view", "open_changelog_view"}));
    EXPECT_FALSE(model.paused());
}

}  // namespace
}  // namespace tessa::test
