// The previous generation's introduction offscreen: the walkthrough ends on
// the finish page, which completes once, and the web-app page's button
// leaves the story alone; a page's picture keeps off its heading and the
// buttons in every window size a screen fits it to, and at 200 % the
// web-app button is reached by the wheel, clear of Back and Continue; with
// TESSALINE_GALLERY_DIR set, every page in light and dark.
#include "support/recording_url_opener.h"
#include "uikit/onboarding/onboarding_screen_fixture.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/container/service_addresses.h"
#include "TessalineUIKit/onboarding/story_view_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using ui::StoryViewModel;

// The previous generation's introduction, in its window's size.
class LegacyScreen : public PagerScreenTest {
protected:
    void load(int sizeClass = 0, QSize size = {1030, 745}) {
        root = harness.load(
            QStringLiteral("import Tessaline.UI\nLegacyOnboardingContainer { sizeClass: %1 }").arg(sizeClass), {},
            size);
        ASSERT_NE(root, nullptr);
        story = harness.find<QQuickItem>("legacyStory");
        ASSERT_NE(story, nullptr);
        model = qobject_cast<StoryViewModel *>(story->property("model").value<QObject *>());
        ASSERT_NE(model, nullptr);
    }
    QQuickItem *root = nullptr;
    QQuickItem *story = nullptr;
    StoryViewModel *model = nullptr;
};

TEST_F(LegacyScreen, TheWalkthroughEndsOnTheFinishPageWhichCompletesOnce) {
    load();
    QSignalSpy completion(root, SIGNAL(completion()));
    EXPECT_FALSE(item("storyCloseButton")->isVisible());
    EXPECT_EQ(model->count(), 6);

    // Its web-app button opens the web app and leaves the story where it is.
    auto opener = std::make_shared<RecordingUrlOpener>();
    URLOpener::setPlatformOpener(opener);
    for (int i = 0; i < 5; ++i) model->goForward();
    settle();
    QQuickItem *webApp = nullptr;
    for (QQuickItem *button : harness.findAll("webAppButton"))
        if (button->isVisible()) webApp = button;
    click(webApp);
    URLOpener::setPlatformOpener(nullptr);
    EXPECT_EQ(opener->opened, QList<QUrl>{WebAddresses::webApp()});
    EXPECT_EQ(model->currentIndex(), 5);
    EXPECT_FALSE(model->ended());

    model->goForward();
    settle();
    EXPECT_EQ(harness.find<QQuickItem>("legacyStory"), nullptr);
    QQuickItem *finish = item("finishClickArea");
    ASSERT_NE(finish, nullptr);
    click(finish);
    click(finish);
    EXPECT_EQ(completion.count(), 1);
}

// The shown one of the items so named.
QQuickItem *shown(ScreenHarness &harness, const char *name) {
    for (QQuickItem *item : harness.findAll(QString::fromLatin1(name)))
        if (item->isVisible()) return item;
    return nullptr;
}

QRectF onScene(const QQuickItem *item) { return item->mapRectToScene(item->boundingRect()); }

// Its own size and the sizes it is fitted to on 1280x800 and 1366x768 (a
// 24-pixel top panel) at 125 %, 150 % and 200 %: the faded picture of a
// page lies under its heading and above Back and Continue (it once covered
// the heading on any window lower than its own).
TEST_F(LegacyScreen, OnEveryFittedScreenThePicturesKeepOffTheHeadingsAndButtons) {
    const QSize sizes[] = {{1030, 745}, {638, 374}, {681, 358}, {851, 500}, {909, 479}, {1030, 561}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        load(0, size);
        int pictures = 0;
        for (int page = 0; page < 6; ++page) {
            SCOPED_TRACE(page);
            if (page > 0) model->goForward();
            settle();
            QQuickItem *hero = shown(harness, "legacyHero");
            if (!hero) continue;
            ++pictures;
            QQuickItem *header = shown(harness, "legacyHeader");
            QQuickItem *buttons = item("storyButtons");
            ASSERT_NE(header, nullptr);
            ASSERT_NE(buttons, nullptr);
            EXPECT_GE(onScene(hero).top(), onScene(header).bottom());
            EXPECT_LE(onScene(hero).bottom(), onScene(buttons).top());
        }
        EXPECT_EQ(pictures, 3);
        harness.unload();
    }
}

// Fitted to 1280x800 and 1366x768 at 200 % (a 24-pixel top panel), the
// web-app page scrolls by the wheel, or by the keys to its button, which
// then lies clear of Back and Continue and opens the web app (it once lay
// under the window's edge, out of reach, and once under those buttons when
// the keys reached it).
TEST_F(LegacyScreen, OnAScreenAt200PercentTheWheelBringsTheWebAppButtonClearOfTheStorys) {
    for (const bool byKeys : {false, true})
        for (const QSize size : {QSize(638, 374), QSize(681, 358)}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 %3")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(byKeys ? "keys" : "wheel")
                             .toStdString());
            load(0, size);
            for (int i = 0; i < 5; ++i) model->goForward();
            settle();
            auto opener = std::make_shared<RecordingUrlOpener>();
            URLOpener::setPlatformOpener(opener);
            QQuickItem *webApp = shown(harness, "webAppButton");
            ASSERT_NE(webApp, nullptr);
            if (byKeys) {
                for (int i = 0; i < 6 && !webApp->hasActiveFocus(); ++i) {
                    QTest::keyClick(harness.window(), Qt::Key_Backtab);
                    settle();
                }
                ASSERT_TRUE(webApp->hasActiveFocus());
            } else {
                ASSERT_TRUE(harness.wheelIntoView(webApp));
                harness.wheel(20);
            }
            settle();
            ASSERT_TRUE(harness.inWindow(webApp));
            EXPECT_LE(onScene(webApp).bottom(), onScene(item("storyButtons")).top());
            click(webApp);
            URLOpener::setPlatformOpener(nullptr);
            EXPECT_EQ(opener->opened, QList<QUrl>{WebAddresses::webApp()});
            EXPECT_EQ(model->currentIndex(), 5);
            harness.unload();
        }
}

TEST_F(LegacyScreen, EveryPageInTheGallery) {
    const struct {
        int sizeClass;
        const char *suffix;
    } layouts[] = {{0, ""}, {1, "-compact"}};
    for (const auto &layout : layouts) {
        load(layout.sizeClass);
        for (int page = 0; page < 6; ++page) {
            if (page > 0) model->goForward();
            settle();
            EXPECT_EQ(model->currentIndex(), page);
            harness.render(QStringLiteral("LegacyOnboarding-page%1%2").arg(page).arg(layout.suffix));
        }
        model->goForward();
        settle();
        if (layout.sizeClass == 0) harness.render(QStringLiteral("LegacyOnboarding-finish"));
        harness.unload();
    }
}

}  // namespace
}  // namespace tessa::test
