// The previous generation's introduction offscreen: the walkthrough ends on
// the finish page, which completes once, and the web-app page's button
// leaves the story alone; with TESSALINE_GALLERY_DIR set, every page in
// light and dark.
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
    void load(int sizeClass = 0) {
        root = harness.load(
            QStringLiteral("import Tessaline.UI\nLegacyOnboardingContainer { sizeClass: %1 }").arg(sizeClass), {},
            {1030, 745});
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
