// The what's-new screen and banner offscreen: the screen reports its
// appearance and ends once by its close button, its top margin, page 4's
// web-app button that leaves the story alone, and the banner's actions in
// the panel and the history list, which ask the navigation for the window; with TESSALINE_GALLERY_DIR set, every page
// and both banners in light and dark.
#include "support/recording_analytics.h"
#include "support/recording_url_opener.h"
#include "uikit/onboarding/onboarding_screen_fixture.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/container/app_version.h"
#include "TessalineKit/container/service_addresses.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/navigation/navigation.h"
#include "TessalineUIKit/changelog/changelog_banner_model.h"
#include "TessalineUIKit/onboarding/story_view_model.h"
#include "platform/defaults/memory_defaults_suite.h"

#include <QFile>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <functional>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using ui::ChangelogBannerModel;
using ui::StoryViewModel;

// Loads the changelog's QML with stores, analytics and a URL opener that the test can inspect.
// Several of these are process-wide, so the constructor sets them before a screen is loaded and
// the destructor takes them back.
class ChangelogScreen : public PagerScreenTest {
protected:
    ChangelogScreen() {
        // An updated user: first launched on an earlier release.
        AppVersion::saveFirstLaunchedVersionIfNeeded(standard, AppVersion{"1.0", "100"});
        // The stores have to be in place before a test loads its screen, as the models made by the
        // QML read the first version and the dismissal from them.
        harness.container().setAppStores({.standardDefaults = &standard, .clock = &clock, .sharedDefaults = &shared});
        setSharedDefaults(&shared);
        Analytics::resetForTesting();
        Analytics::registerAdapter(analytics);
        // The recorder takes the place of the desktop's opener, so a click on a link leaves a URL
        // in a list and starts no browser.
        URLOpener::setPlatformOpener(opener);
    }
    ~ChangelogScreen() override {
        // The harness belongs to the base class and would outlive the members below. Unloading it
        // here ends the screen while the suites, the recorder and the opener it uses still exist.
        harness.unload();
        URLOpener::setPlatformOpener(nullptr);
        Analytics::resetForTesting();
        setSharedDefaults(nullptr);
    }

    // Loads the screen at 900x700 and takes the story's model out of it. `story` belongs to that
    // screen, so a test that loads another one has to take the pointer anew. It is left as it was
    // when loading fails.
    QQuickItem *loadChangelog(bool needsTopMargin = false) {
        QQuickItem *root = harness.load(QStringLiteral("import Tessaline.UI\nChangelogView { needsTopMargin: %1 }")
                                            .arg(needsTopMargin ? "true" : "false"),
                                        {}, {900, 700});
        if (root) story = qobject_cast<StoryViewModel *>(item("changelogStory")->property("model").value<QObject *>());
        return root;
    }

    platform::MemoryDefaultsSuite standard;
    platform::MemoryDefaultsSuite shared;
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    StoryViewModel *story = nullptr;
};

TEST_F(ChangelogScreen, ReportsItsAppearanceAndEndsOnceByItsCloseButton) {
    QQuickItem *root = loadChangelog();
    ASSERT_NE(root, nullptr);
    // The signal is declared in QML and the root is known here only as a QQuickItem, so it can be
    // named by its text alone.
    QSignalSpy completion(root, SIGNAL(completion()));
    // The appearance is reported during loading, before the test has done anything.
    EXPECT_EQ(analytics->events, QStringList{"open_changelog_view"});
    EXPECT_EQ(story->count(), 4);
    story->goForward();
    settle();
    click(item("storyCloseButton"));
    click(item("storyCloseButton"));
    // After its end the story ignores a further step: the index stays 1, where the one goForward()
    // before the close button left it.
    story->goForward();
    EXPECT_EQ(completion.count(), 1);
    EXPECT_EQ(story->currentIndex(), 1);
}

TEST_F(ChangelogScreen, TheTopMarginMovesTheStoryDown) {
    ASSERT_NE(loadChangelog(false), nullptr);
    // Read before the second load, which replaces the item. Comparing the two positions leaves the
    // result free of where the bar lies in the screen: the margin alone has to add 26.
    const qreal flush = item("storyBar")->mapToScene({0, 0}).y();
    ASSERT_NE(loadChangelog(true), nullptr);
    EXPECT_EQ(item("storyBar")->mapToScene({0, 0}).y() - flush, 26);
}

TEST_F(ChangelogScreen, TheLastPagesButtonOpensTheWebAppAndLeavesTheStoryThere) {
    QQuickItem *root = loadChangelog();
    ASSERT_NE(root, nullptr);
    QSignalSpy completion(root, SIGNAL(completion()));
    // Three steps lead from index 0 to index 3, the last of the four pages.
    for (int i = 0; i < 3; ++i) story->goForward();
    settle();
    click(item("webAppButton"));
    click(item("webAppButton"));
    EXPECT_EQ(opener->opened, (QList<QUrl>{WebAddresses::webApp(), WebAddresses::webApp()}));
    EXPECT_EQ(story->currentIndex(), 3);
    // The button must leave the story neither moved on, nor held, nor completed, even when it is
    // pressed twice.
    EXPECT_FALSE(story->isHeld());
    EXPECT_EQ(completion.count(), 0);
}

// Fitted to 1280x800 and 1366x768 at 200 % (a 24-pixel top panel), every
// page's buttons lie inside the window, or are brought there by the mouse
// wheel, and take a click, through to the end.
TEST_F(ChangelogScreen, OnAScreenAt200PercentTheMouseReachesEveryPagesButtons) {
    for (const QSize size : {QSize(638, 374), QSize(681, 358)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        QQuickItem *root = harness.load(QStringLiteral("import Tessaline.UI\nChangelogView {}"), {}, size);
        ASSERT_NE(root, nullptr);
        // This test loads the screen itself to choose the window size, so it also has to take the
        // story's model of each new screen.
        story = qobject_cast<StoryViewModel *>(item("changelogStory")->property("model").value<QObject *>());
        QSignalSpy completion(root, SIGNAL(completion()));
        settle();
        // Moves through the story by its own Continue button, so that a page is reached only if
        // the button of the page before it was really within reach of the mouse.
        for (int page = 0; page < 4; ++page) {
            SCOPED_TRACE(page + 1);
            EXPECT_TRUE(harness.inWindow(item("storyCloseButton")));
            // The first page has nothing to go back to, so the button is looked for from the
            // second page on.
            if (page > 0) EXPECT_TRUE(harness.inWindow(item("storyBackButton")));
            if (page == 3) {
                // Scrolled to its end, the page's button lies clear of the story's.
                harness.wheel(20);
                QQuickItem *webApp = item("webAppButton");
                ASSERT_TRUE(harness.inWindow(webApp));
                // The bottom of the page's button must not lie below the top of the story's row of
                // buttons, or the row would cover it and take the click.
                EXPECT_LE(webApp->mapToScene({0, webApp->height()}).y(), item("storyButtons")->mapToScene({0, 0}).y());
                click(webApp);
                // One per size: the list is emptied at the end of each round.
                EXPECT_EQ(opener->opened.size(), 1);
            }
            ASSERT_TRUE(harness.inWindow(item("storyContinueButton")));
            if (page < 3) {
                click(item("storyContinueButton"));
                EXPECT_EQ(story->currentIndex(), page + 1);
            }
        }
        // The picture has one fixed name, so only one of the two sizes is drawn.
        if (size.height() == 374) harness.render("ChangelogView-small");
        click(item("storyCloseButton"));
        EXPECT_EQ(completion.count(), 1);
        opener->opened.clear();
    }
}

TEST_F(ChangelogScreen, EveryPageInTheGallery) {
    ASSERT_NE(loadChangelog(), nullptr);
    for (int page = 0; page < 4; ++page) {
        // The first page is open after loading; a step before it would leave page one out and give
        // the pictures the wrong numbers.
        if (page > 0) story->goForward();
        settle();
        harness.render(QStringLiteral("ChangelogView-page%1").arg(page + 1));
    }
}

TEST_F(ChangelogScreen, ThePanelsBannerAsksForTheWindowAndItsCloseHidesItForGood) {
    // The panel's banner uses the container's navigation, so that is the object to listen to.
    QSignalSpy windowAsked(&harness.container().navigation(), &Navigation::showChangelog);
    QQuickItem *root = harness.load(QStringLiteral("import Tessaline.UI\nPopUpView {}"));
    ASSERT_NE(root, nullptr);
    settle();
    QQuickItem *slot = item("bannerSlot");
    ASSERT_TRUE(slot->isVisible());
    harness.render("PopUpView-changelog-banner");

    click(item("bannerLabel"));
    EXPECT_EQ(windowAsked.count(), 1);
    // Asking for the window is no dismissal: the banner stays until its close button is pressed.
    EXPECT_TRUE(slot->isVisible());

    click(item("bannerCloseButton"));
    EXPECT_FALSE(slot->isVisible());
    EXPECT_EQ(shared.object(ChangelogBannerModel::dismissKey), QVariant(true));
    // The list is compared as a whole, so loading and drawing the panel may report nothing of
    // their own.
    EXPECT_EQ(analytics->events,
              (QStringList{"history_tap_learn_more_changelog_banner", "history_dismiss_changelog_banner"}));
}

TEST_F(ChangelogScreen, TheListsBannerAsksForTheWindowAndStays) {
    QSignalSpy windowAsked(&harness.container().navigation(), &Navigation::showChangelog);
    QQuickItem *root = harness.load(QStringLiteral(R"(import QtQuick
import Tessaline.UI
Item {
    width: 350
    height: 120
    ChangelogBannerModel { id: bannerModel; objectName: "bannerModel"; navigation: AppServices.navigation }
    ChangelogBanner {
        x: 18
        y: 10
        width: 314
        appearance: ChangelogBanner.Normal
        model: bannerModel
    }
}
)"),
                                    {}, {350, 120});
    ASSERT_NE(root, nullptr);
    harness.render("ChangelogBanner-normal");
    auto *model = harness.find<ChangelogBannerModel>("bannerModel");
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->isBannerVisible());
    // Taken after the screen is loaded, so that the comparison below shows only windows that the
    // click would have opened.
    const QWindowList before = QGuiApplication::topLevelWindows();

    click(item("bannerLabel"));
    EXPECT_EQ(windowAsked.count(), 1);
    EXPECT_TRUE(model->isBannerVisible());
    EXPECT_EQ(QGuiApplication::topLevelWindows(), before) << "the banner opens no window of its own";
    EXPECT_EQ(analytics->events, QStringList{"history_tap_learn_more_changelog_banner"});
}

// Importing Qt's graphical effects loads its shader compiler, whose static
// tables stay written for the rest of the run (about 7 MB); drawn by software
// the banner needs none of it.
TEST_F(ChangelogScreen, TheListsBannerDrawnBySoftwareLoadsNoShaderCompiler) {
    QQuickItem *root = harness.load(QStringLiteral(R"(import QtQuick
import Tessaline.UI
Item {
    width: 350
    height: 120
    ChangelogBannerModel { id: bannerModel; navigation: AppServices.navigation }
    ChangelogBanner { width: 314; appearance: ChangelogBanner.Normal; model: bannerModel }
}
)"),
                                    {}, {350, 120});
    ASSERT_NE(root, nullptr);
    // The check below means something only for software drawing, so another backend ends the test
    // here.
    ASSERT_EQ(harness.window()->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    // On Linux this file lists the libraries mapped into the process. It covers the whole process,
    // so a test that ran earlier in it must not have loaded the library either.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("libQt6ShaderTools"));
}

TEST_F(ChangelogScreen, ADismissalInThePanelHidesTheHistoryListsBannerAtOnce) {
    // Panel and history list share one window and one container, so a dismissal in one has to
    // reach the other through the shared store.
    QQuickItem *root = harness.load(QStringLiteral(R"(import QtQuick
import Tessaline.UI
Row {
    PopUpView { objectName: "panel" }
    HistoryContainerView {
        width: 700
        height: 500
        containerModel: HistoryContainerModel {}
        listModel: HistoryViewModel {}
    }
}
)"),
                                    {}, {1100, 600});
    ASSERT_NE(root, nullptr);
    settle();
    // Only the history list's banner has this name; the panel's is found by its slot instead.
    ASSERT_EQ(harness.findAll("changelogBanner").size(), 1) << "the history list's banner";
    QQuickItem *panel = item("panel");
    QQuickItem *panelClose = nullptr;
    // Both banners have a close button of the same name. The one inside the panel is picked by its
    // ancestor, since the order of the search says nothing about the place.
    for (QQuickItem *close : harness.findAll("bannerCloseButton"))
        if (panel->isAncestorOf(close)) panelClose = close;
    ASSERT_NE(panelClose, nullptr);

    click(panelClose);

    EXPECT_FALSE(item("bannerSlot")->isVisible());
    // An empty search is expected here, while the panel's slot still exists and is merely
    // invisible.
    EXPECT_TRUE(harness.findAll("changelogBanner").isEmpty());
    EXPECT_EQ(shared.object(ChangelogBannerModel::dismissKey), QVariant(true));
}

}  // namespace
}  // namespace tessa::test
