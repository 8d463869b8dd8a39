// The story pager offscreen: its buttons and taps, a page's own control
// that leaves the story alone, and the keys that never stay on what hides.
#include "support/message_trap.h"
#include "uikit/assistive_tools.h"
#include "uikit/onboarding/onboarding_screen_fixture.h"
#include "uikit/screen_harness.h"

#include "TessalineUIKit/onboarding/story_view_model.h"
#include "platform/clock/clock.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using namespace std::chrono_literals;
using ui::StoryViewModel;

// Three pages; the second holds a button of its own.
const QString threePages = QStringLiteral(R"(import QtQuick
import Tessaline.UI
StoryView {
    property int pageButtonClicks: 0
    count: 3
    Rectangle { color: "#eef" }
    Item {
        StatefulButton {
            objectName: "pageButton"
            x: parent.width * 0.7
            y: 100
            appearance: StatefulButton.Secondary
            text: "Page's own"
            onClicked: parent.parent.parent.pageButtonClicks++
        }
    }
    Rectangle { color: "#fee" }
}
)");

class StoryScreen : public PagerScreenTest {
protected:
    void SetUp() override {
        root = harness.load(threePages, {}, {600, 400});
        ASSERT_NE(root, nullptr);
        model = qobject_cast<StoryViewModel *>(root->property("model").value<QObject *>());
        ASSERT_NE(model, nullptr);
    }
    QQuickItem *root = nullptr;
    StoryViewModel *model = nullptr;
};

TEST_F(StoryScreen, BackShowsFromTheSecondPageAndTheButtonsMove) {
    QSignalSpy completed(root, SIGNAL(completed()));
    EXPECT_EQ(model->currentIndex(), 0);
    EXPECT_FALSE(item("storyBackButton")->isVisible());
    EXPECT_TRUE(item("storyContinueButton")->isVisible());
    EXPECT_FALSE(item("storyCloseButton")->isVisible());

    click(item("storyContinueButton"));
    EXPECT_EQ(model->currentIndex(), 1);
    EXPECT_TRUE(item("storyBackButton")->isVisible());
    click(item("storyBackButton"));
    EXPECT_EQ(model->currentIndex(), 0);

    // Return on Continue, to the end and no further.
    item("storyContinueButton")->forceActiveFocus();
    for (int i = 0; i < 4; ++i) QTest::keyClick(harness.window(), Qt::Key_Return);
    settle();
    EXPECT_EQ(model->currentIndex(), 2);
    EXPECT_EQ(completed.count(), 1);
}

TEST_F(StoryScreen, TapsOnThePageGoBackAndOnButAPagesOwnControlDoesNeither) {
    QQuickItem *pages = item("storyPages");
    click(pages, {pages->width() * 0.8, 50});
    EXPECT_EQ(model->currentIndex(), 1);

    click(item("pageButton"));
    EXPECT_EQ(root->property("pageButtonClicks").toInt(), 1);
    EXPECT_EQ(model->currentIndex(), 1);
    EXPECT_FALSE(model->isHeld());

    click(pages, {pages->width() * 0.2, 50});
    EXPECT_EQ(model->currentIndex(), 0);

    // A press held longer than a tap only holds the story.
    const QPoint at = pages->mapToScene({pages->width() * 0.8, 50}).toPoint();
    QTest::mousePress(harness.window(), Qt::LeftButton, {}, at);
    settle();
    EXPECT_TRUE(model->isHeld());
    clock.advance(1s);
    QTest::mouseRelease(harness.window(), Qt::LeftButton, {}, at);
    settle();
    EXPECT_FALSE(model->isHeld());
    EXPECT_EQ(model->currentIndex(), 0);
}

// Keys left on a page's control when its time is up, or on Back when an
// assistive tool's Press (which moves no focus) takes the story back to its
// first page, go to Continue: Space then presses what shows.
TEST_F(StoryScreen, KeysLeftOnWhatHidesGoToContinue) {
    AssistiveTools tools;
    click(item("storyContinueButton"));
    ASSERT_EQ(model->currentIndex(), 1);
    item("storyBackButton")->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(AssistiveTools::act(item("storyBackButton"), QAccessibleActionInterface::pressAction()));
    settle();
    ASSERT_EQ(model->currentIndex(), 0);
    EXPECT_TRUE(item("storyContinueButton")->hasActiveFocus()) << "the keys stayed on the hidden Back";
    QTest::keyClick(harness.window(), Qt::Key_Space);
    settle();
    EXPECT_EQ(model->currentIndex(), 1) << "Space went to the hidden Back";

    ASSERT_EQ(model->currentIndex(), 1);
    item("pageButton")->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(item("pageButton")->hasActiveFocus());
    clock.advance(StoryViewModel::pageDuration);
    settle();
    ASSERT_EQ(model->currentIndex(), 2);
    EXPECT_TRUE(item("storyContinueButton")->hasActiveFocus()) << "the keys stayed on the page that went by";
    QTest::keyClick(harness.window(), Qt::Key_Space);
    EXPECT_EQ(root->property("pageButtonClicks").toInt(), 0);
}

}  // namespace
}  // namespace tessa::test
