// The what's-new banner's rule and actions, and the what's-new screen's
// appearance event.
#include "TessalineUIKit/changelog/changelog_banner_model.h"
#include "TessalineUIKit/changelog/changelog_view_model.h"

#include "TessalineKit/container/dependency_container.h"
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

// The running version: the build's own.
const AppVersion running = AppVersion::current();

// Gives each test two stores, because the banner's rule reads from both: `standard` holds the
// first launched version and `shared` holds the dismissal.
class ChangelogBanner : public testing::Test {
protected:
    ChangelogBanner() {
        // The adapters are process-wide. Clearing them first leaves this test's recorder as the
        // one that hears the events.
        Analytics::resetForTesting();
        Analytics::registerAdapter(analytics);
        // The container gets plain pointers; both suites are declared before it and so outlive it.
        container->setAppStores({.standardDefaults = &standard, .sharedDefaults = &shared});
    }
    ~ChangelogBanner() override { Analytics::resetForTesting(); }

    void firstLaunched(const AppVersion &version) { AppVersion::saveFirstLaunchedVersionIfNeeded(standard, version); }

    MemoryDefaultsSuite standard;
    MemoryDefaultsSuite shared;
    std::unique_ptr<DependencyContainer> container = DependencyContainer::stub();
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
};

TEST_F(ChangelogBanner, ShowsToUpdatedUsersUntilDismissed) {
    // The rows build their versions from the running one; with an empty release the row of the
    // earlier build would prove nothing.
    ASSERT_FALSE(running.releaseVersion.isEmpty());
    const struct {
        const char *what;
        // nullopt leaves the store without the value, which is a case of its own and not the same
        // as an empty version.
        std::optional<AppVersion> first;
        std::optional<QVariant> dismissal;
        bool visible;
    } cases[] = {
        {"no first launched version", std::nullopt, std::nullopt, false},
        {"first launched on this version", running, std::nullopt, false},
        {"an earlier build of the same release", AppVersion{running.releaseVersion, "0"}, std::nullopt, true},
        {"an earlier release", AppVersion{"0.0.1", running.bundleVersion}, std::nullopt, true},
        {"an earlier release, dismissed", AppVersion{"0.0.1", "0"}, QVariant(true), false},
        {"dismissed with false", AppVersion{"0.0.1", "0"}, QVariant(false), false},
        {"dismissed with something not a Boolean", AppVersion{"0.0.1", "0"}, QVariant(QStringLiteral("x")), false},
    };
    // The banner shows when a first version is recorded, it differs from the running one in
    // release or in build, and the dismissal key is absent. The value under that key does not
    // count: false and "x" hide the banner as true does.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // New stores for each row, or the version and the dismissal written by one row would
        // decide the next.
        MemoryDefaultsSuite standardSuite;
        MemoryDefaultsSuite sharedSuite;
        std::unique_ptr<DependencyContainer> stores = DependencyContainer::stub();
        stores->setAppStores({.standardDefaults = &standardSuite, .sharedDefaults = &sharedSuite});
        if (c.first) AppVersion::saveFirstLaunchedVersionIfNeeded(standardSuite, *c.first);
        if (c.dismissal) sharedSuite.setObject(ChangelogBannerModel::dismissKey, *c.dismissal);
        EXPECT_EQ(ChangelogBannerModel(*stores).isBannerVisible(), c.visible);
    }
}

TEST_F(ChangelogBanner, ADismissalAnywhereHidesEveryBannerAtOnceAndForGood) {
    firstLaunched({"0.0.1", "0"});
    ChangelogBannerModel panel(*container);
    ChangelogBannerModel list(*container);
    // The spies are set before the dismissal to show that each banner reports the change exactly
    // once, the one that was dismissed as well as the one that only sees the shared store change.
    QSignalSpy panelHidden(&panel, &ChangelogBannerModel::bannerVisibleChanged);
    QSignalSpy listHidden(&list, &ChangelogBannerModel::bannerVisibleChanged);
    ASSERT_TRUE(list.isBannerVisible());

    panel.dismiss();

    EXPECT_FALSE(panel.isBannerVisible());
    EXPECT_FALSE(list.isBannerVisible()) << "the history list's banner sees the panel's dismissal";
    EXPECT_EQ(panelHidden.count(), 1);
    EXPECT_EQ(listHidden.count(), 1);
    // The dismissal belongs in the shared store and not in the standard one; another process that
    // shares the suite could not see it there.
    EXPECT_EQ(shared.object(ChangelogBannerModel::dismissKey), QVariant(true));
    EXPECT_FALSE(standard.contains(ChangelogBannerModel::dismissKey));
    EXPECT_EQ(analytics->events, QStringList{"history_dismiss_changelog_banner"});
    // A banner made after the dismissal starts hidden, so the state comes from the store and not
    // from a signal it missed.
    EXPECT_FALSE(ChangelogBannerModel(*container).isBannerVisible());

    // Another key of the suite changes nothing; a dismissal written by
    // another process does what a dismissal here does.
    MemoryDefaultsSuite laterShared;
    // A new shared store has no dismissal, while the earlier first version is still in `standard`:
    // a banner made now shows again.
    container->setAppStores({.standardDefaults = &standard, .sharedDefaults = &laterShared});
    ChangelogBannerModel later(*container);
    ASSERT_TRUE(later.isBannerVisible());
    laterShared.setBool("another.key", true);
    EXPECT_TRUE(later.isBannerVisible());
    // Written straight to the store and not through dismiss(), with a value that is no Boolean,
    // since the presence of the key is what hides the banner.
    laterShared.setObject(ChangelogBannerModel::dismissKey, QStringLiteral("x"));
    EXPECT_FALSE(later.isBannerVisible());
}

TEST_F(ChangelogBanner, LearnMoreAsksTheNavigationForTheWindowAndTheBannerStays) {
    firstLaunched({"0.0.1", "0"});
    Navigation navigation;
    // The banner opens nothing itself. It emits the request through the navigation it was given,
    // so the signal is what there is to count.
    QSignalSpy windowAsked(&navigation, &Navigation::showChangelog);

    ChangelogBannerModel banner(*container);
    banner.setNavigation(&navigation);
    banner.learnMore();
    banner.learnMore();
    // A second press asks again and is reported again; neither is held back because the first was
    // made.
    EXPECT_EQ(windowAsked.count(), 2);
    EXPECT_TRUE(banner.isBannerVisible());
    EXPECT_EQ(analytics->events,
              (QStringList{"history_tap_learn_more_changelog_banner", "history_tap_learn_more_changelog_banner"}));
}

TEST_F(ChangelogBanner, TheScreenReportsEachAppearance) {
    ui::ChangelogViewModel model;
    model.appeared();
    model.appeared();
    // Appearances are not merged: two calls give two events.
    EXPECT_EQ(analytics->described, (QStringList{"open_changelog_view", "open_changelog_view"}));
}

}  // namespace
}  // namespace tessa::test
