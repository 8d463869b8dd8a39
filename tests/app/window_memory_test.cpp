/*
 * These tests drive WindowMemory with a fake clock, so the quiet spell passes without real
 * waiting. The fixture makes small windows, hands them to the memory to watch, and lets the
 * release callback count itself and destroy them, which empties the list. Tests then show, hide or
 * destroy windows, advance the clock and compare the count of releases. The renderer test stands
 * apart and goes through a table of inputs to a static function.
 */
#include "Tessa_Line/windows/window_memory.h"

#include "platform/clock/clock.h"

#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using tessa::app::WindowMemory;
using namespace std::chrono_literals;

namespace {

// Windows that the release destroys, as the window layer's own do.
class QuietSpell : public testing::Test {
protected:
    QWindow *make() {
        windows.push_back(std::make_unique<QWindow>());
        windows.back()->resize(40, 40);
        memory.watch(windows.back().get());
        return windows.back().get();
    }
    // Stops one millisecond short, so a further 1ms reaches the end of the spell exactly.
    void almostTheSpell() { clock.advance(WindowMemory::quietSpell - 1ms); }

    tessa::FakeClock clock;
    std::vector<std::unique_ptr<QWindow>> windows;
    int releases = 0;
    // Declared last, so it is built after the clock it is given and destroyed before the clock and
    // the list that its callback uses.
    WindowMemory memory{clock, [this] {
                            ++releases;
                            windows.clear();
                        }};
};

TEST_F(QuietSpell, TheWindowsGoOnlyAfterNoneWasShownForTheWholeSpell) {
    EXPECT_FALSE(memory.releasePending()) << "nothing made yet, nothing to give back";
    QWindow *first = make();
    QWindow *second = make();
    first->show();
    second->show();
    first->hide();
    EXPECT_FALSE(memory.releasePending()) << "one is still shown";
    second->hide();
    almostTheSpell();
    EXPECT_EQ(releases, 0);

    // Shown within the spell: nothing goes, and the next spell starts over.
    first->show();
    // The first spell had 1ms left, so these 10s carry the clock past its end while a window is
    // shown.
    clock.advance(10s);
    EXPECT_EQ(releases, 0);
    first->hide();
    almostTheSpell();
    EXPECT_EQ(releases, 0);
    clock.advance(1ms);
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(windows.empty());
    EXPECT_FALSE(memory.releasePending());
    clock.advance(1min);
    EXPECT_EQ(releases, 1) << "nothing is left to release";

    // A window made after the release is watched as before.
    QWindow *again = make();
    again->show();
    again->hide();
    clock.advance(WindowMemory::quietSpell);
    EXPECT_EQ(releases, 2);
}

TEST_F(QuietSpell, AWindowThatGoesByItselfIsNoLongerWaitedFor) {
    QWindow *kept = make();
    QWindow *finished = make();
    kept->show();
    finished->show();
    kept->hide();
    // make() appends, so the last entry is the second window. The first is already hidden, so no
    // shown window remains.
    windows.pop_back();  // destroyed while shown, as a finished sign-up window
    EXPECT_TRUE(memory.releasePending());
    clock.advance(WindowMemory::quietSpell);
    EXPECT_EQ(releases, 1);
}

TEST(WindowRenderer, SoftwareOnlyWithoutAGpuAndWithoutAChoiceInTheEnvironment) {
    const struct {
        const char *chosen;
        bool hasRenderNode;
        const char *renderer;
    } cases[] = {
        {"", false, "software"},
        {"", true, ""},
        {"opengl", false, ""},
        {"software", true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.chosen) + (c.hasRenderNode ? " with a GPU" : " without a GPU"));
        EXPECT_EQ(WindowMemory::rendererFor(c.chosen, c.hasRenderNode), c.renderer);
    }
}

}  // namespace
