// The story pager's model on a fake clock: timed pages, holds and taps, the
// owner's pause, Back, Continue and Close, and its single ending.
#include "TessalineUIKit/onboarding/story_view_model.h"

#include <QSignalSpy>

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using namespace std::chrono_literals;
using ui::SegmentHighlight;
using ui::StoryViewModel;

// The page area is 100 wide: taps at x < 50 and at 50 go back, above go on.
constexpr qreal pageWidth = 100;

// One input to the story. `value` is read only for wait and release; the other steps leave it at 0
// and run() ignores it.
struct StoryStep {
    enum Op { wait, press, release, back, next, close, pause, unpause } op;
    int value = 0;  // milliseconds for wait, x for release
};
// Waiting moves the fake clock, so 10000 here is a whole page's time without the test sleeping.
StoryStep wait(int ms) { return {StoryStep::wait, ms}; }
// Only the release half of a tap. A press step has to come before it, and the wait between the two
// decides whether it counts as a tap (200 ms) or a hold (500 ms).
StoryStep tapAt(int x) { return {StoryStep::release, x}; }

// One row of the table: the steps to play after start(), then what the model must show once they
// are done. With no pages the index is -1 and there is no segment to compare.
struct Case {
    const char *what;
    int count;
    std::vector<StoryStep> steps;
    int index;
    int completions;
    // The current page's segment afterwards.
    std::optional<SegmentHighlight> segment;
    // Milliseconds until the pending timer; none when no timer is pending.
    std::optional<int> pageEndIn;
};

// Plays the steps in order on the clock the model was built with, so timers that fall due during a
// wait fire before the next step. A single wait(20000) therefore carries a two-page story through
// both pages to its end.
void run(StoryViewModel &story, FakeClock &clock, const std::vector<StoryStep> &steps) {
    for (const StoryStep &step : steps) {
        switch (step.op) {
        case StoryStep::wait: clock.advance(Clock::Duration(step.value)); break;
        case StoryStep::press: story.press(); break;
        case StoryStep::release: story.touchEnded(step.value, pageWidth); break;
        case StoryStep::back: story.goBack(); break;
        case StoryStep::next: story.goForward(); break;
        case StoryStep::close: story.close(); break;
        case StoryStep::pause: story.setPaused(true); break;
        case StoryStep::unpause: story.setPaused(false); break;
        }
    }
}

// A finger and the owner's pause hold the page independently, and time runs only when neither
// does: press, pause, unpause leaves it held, and so does pause, press, release. Time already
// played is kept across a hold, so 4 s played, a pause, a resume and 5999 ms more leave 1 ms of
// the 10 s.
TEST(StoryViewModel, PagesMoveByTimerTapButtonAndHold) {
    const StoryStep press{StoryStep::press}, back{StoryStep::back}, next{StoryStep::next}, close{StoryStep::close};
    const StoryStep pause{StoryStep::pause}, unpause{StoryStep::unpause};
    // The first argument is the fill to reach, the second the seconds to get there: progress(1, 7)
    // runs to full in 7 s, while progress(0.3, 0) stands still at 0.3.
    const auto progress = SegmentHighlight::progress;
    // A case to a line or two, kept as a table.
    // clang-format off
    const Case cases[] = {
        {"no pages end at the start", 0, {}, -1, 1, std::nullopt, std::nullopt},
        {"the start runs the first page for 10 s", 3, {}, 0, 0, progress(1, 10), 10000},
        {"the timer moves on", 3, {wait(10000)}, 1, 0, progress(1, 10), 10000},
        {"a hold at 3 s freezes the segment at 0.3", 3, {wait(3000), press, wait(1000)}, 0, 0, progress(0.3, 0),
         std::nullopt},
        {"a release after more than 0.2 s runs the remaining 7 s", 3, {wait(3000), press, wait(500), tapAt(80)}, 0, 0,
         progress(1, 7), 7000},
        {"a hold of exactly 0.2 s is a tap", 3, {wait(3000), press, wait(200), tapAt(80)}, 1, 0, progress(1, 10), 10000},
        {"a quick tap on the right half goes on", 3, {press, tapAt(51)}, 1, 0, progress(1, 10), 10000},
        {"a quick tap on the left half goes back", 3, {next, press, tapAt(10)}, 0, 0, progress(1, 10), 10000},
        {"a quick tap exactly in the middle goes back", 3, {next, next, press, tapAt(50)}, 1, 0, progress(1, 10), 10000},
        {"a left tap on the first page restarts it", 3, {wait(4000), press, tapAt(10)}, 0, 0, progress(1, 10), 10000},
        {"Back on the first page restarts it", 3, {wait(4000), back}, 0, 0, progress(1, 10), 10000},
        {"Continue cancels the page's timer", 3, {wait(5000), next, wait(5000)}, 1, 0, progress(1, 10), 5000},
        {"the last page's timer ends the story once", 2, {wait(20000), wait(30000)}, 1, 1, progress(1, 10),
         std::nullopt},
        {"Continue on the last page ends it; later input does nothing", 2, {next, next, next, close, press, tapAt(90)},
         1, 1, progress(1, 10), std::nullopt},
        {"a right tap on the last page ends it, frozen", 2, {next, press, tapAt(90)}, 1, 1, progress(0, 0), std::nullopt},
        {"Close freezes the bar and ends it once", 3, {wait(4000), close, close, wait(20000)}, 0, 1, progress(0.4, 0),
         std::nullopt},
        {"the owner's pause holds and resumes the remaining time", 3, {wait(4000), pause, wait(5000), unpause}, 0, 0,
         progress(1, 6), 6000},
        {"a resume after a resume skips nothing", 3, {wait(4000), pause, wait(500), unpause, unpause, wait(5999)}, 0,
         0, progress(1, 6), 1},
        {"a long press under the owner's pause does not resume", 3, {wait(2000), pause, press, wait(800), tapAt(80)}, 0,
         0, progress(0.2, 0), std::nullopt},
        {"a tap under the owner's pause does not move", 3, {pause, press, tapAt(90)}, 0, 0, progress(0, 0),
         std::nullopt},
        {"the owner letting go after such a press resumes once", 3,
         {wait(2000), pause, press, wait(800), tapAt(80), unpause, wait(8000)}, 1, 0, progress(1, 10), 10000},
        {"Continue under the owner's pause waits on the new page", 3, {pause, wait(3000), next, wait(20000)}, 1, 0,
         progress(0, 0), std::nullopt},
        {"a press still down when the owner lets go keeps holding", 3, {press, pause, unpause, wait(1000)}, 0, 0,
         progress(0, 0), std::nullopt},
    };
    // clang-format on
    for (const Case &c : cases) {
        // Names the row in a failure message, since the expectations below are shared by the whole
        // table.
        SCOPED_TRACE(c.what);
        // Fresh for each row, so no time or timer carries over. The clock is declared before the
        // story and so is destroyed after it.
        FakeClock clock;
        StoryViewModel story(clock);
        // Must come before start(), as a started story keeps its count.
        story.setCount(c.count);
        // Attached before start() because a story without pages completes inside that call.
        QSignalSpy completed(&story, &StoryViewModel::completed);
        story.start();
        run(story, clock, c.steps);

        EXPECT_EQ(story.currentIndex(), c.index);
        EXPECT_EQ(completed.count(), c.completions);
        EXPECT_EQ(story.ended(), c.completions > 0);
        // Skipped for the row without pages, whose index of -1 would wrap to a huge subscript.
        if (c.segment) {
            // An ASSERT, because the subscript below must not run on a list of the wrong size.
            ASSERT_EQ(story.state().segments.size(), std::size_t(c.count));
            const SegmentHighlight &shown = story.state().segments[std::size_t(c.index)];
            EXPECT_EQ(shown.kind, c.segment->kind);
            EXPECT_NEAR(shown.target, c.segment->target, 1e-9);
            EXPECT_NEAR(shown.duration, c.segment->duration, 1e-9);
        }
        // A point on the clock, not a time left, so now() is subtracted below. After wait(5000),
        // next, wait(5000) the second page ends at 15 s and the clock reads 10 s, leaving 5000.
        const auto pageEnd = story.pageEnd();
        EXPECT_EQ(pageEnd.has_value(), c.pageEndIn.has_value());
        if (pageEnd && c.pageEndIn) EXPECT_EQ((*pageEnd - clock.now()).count(), *c.pageEndIn);
        // Only the pending timer, if any, waits on the clock.
        EXPECT_EQ(clock.pendingCount(), c.pageEndIn ? 1 : 0);
    }
}

TEST(StoryViewModel, SegmentsBeforeAreFullAndAfterAreEmpty) {
    FakeClock clock;
    StoryViewModel story(clock);
    story.setCount(4);
    story.start();
    // The index goes 1, 2 and back to 1, so the third segment has been current and must be emptied
    // again, while the first stays full.
    story.goForward();
    story.goForward();
    story.goBack();
    const std::vector<SegmentHighlight> expected{SegmentHighlight::complete(), SegmentHighlight::progress(1, 10),
                                                 SegmentHighlight::idle(), SegmentHighlight::idle()};
    EXPECT_EQ(story.state().segments, expected);
    // The same segment as a map, with its kind given as a string and its duration in seconds.
    const QVariantMap shown = story.segmentList().at(1).toMap();
    EXPECT_EQ(shown.value("kind").toString(), "progress");
    EXPECT_EQ(shown.value("duration").toDouble(), 10);
}

TEST(StoryViewModel, StartsOnceAndKeepsItsCountOnceStarted) {
    FakeClock clock;
    StoryViewModel story(clock);
    story.setCount(3);
    // Attached after setCount(), so the two changes counted at the end are the first start() and
    // goForward(); the second start() and the late setCount() must add none.
    QSignalSpy changed(&story, &StoryViewModel::stateChanged);
    story.start();
    story.goForward();
    story.start();  // shown again
    EXPECT_EQ(story.currentIndex(), 1);
    story.setCount(5);
    EXPECT_EQ(story.count(), 3);
    EXPECT_EQ(changed.count(), 2);
}

TEST(StoryViewModel, InputBeforeTheStartDoesNothing) {
    FakeClock clock;
    StoryViewModel story(clock);
    story.setCount(3);
    QSignalSpy completed(&story, &StoryViewModel::completed);
    story.press();
    story.touchEnded(90, pageWidth);
    story.goForward();
    story.close();
    EXPECT_EQ(story.currentIndex(), -1);
    EXPECT_EQ(completed.count(), 0);
    // Still opens the first page, so the earlier close() neither ended the story nor used up its
    // start.
    story.start();
    EXPECT_EQ(story.currentIndex(), 0);
}

TEST(StoryViewModel, ATimerDueAfterTheModelWentDoesNothing) {
    // Outside the block, so the clock outlives the story and can be checked after it is gone.
    FakeClock clock;
    {
        StoryViewModel story(clock);
        story.setCount(3);
        story.start();
    }
    // Destroying the story has to withdraw its page timer; one left behind would come due at 10 s,
    // within the advance below, and call into a destroyed model.
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(20s);
}

}  // namespace
}  // namespace tessa::test
