#include "Tessa_Line/windows/window_memory.h"

#include "platform/clock/clock.h"

#include <QByteArray>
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
    void almostTheSpell() { clock.advance(WindowMemory::quietSpell - 1ms); }

    tessa::FakeClock clock;
    std::vector<std::unique_ptr<QWindow>> windows;
    int releases = 0;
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

// One mapping of /proc/PID/smaps, with the fields that matter here.
QByteArray mapping(const char *header, int anonymousKb = 0) {
    return QByteArray(header) + "\nSize:                  8 kB\nRss:                   8 kB\nAnonymous:" +
           QByteArray::number(anonymousKb).rightJustified(14) + " kB\nVmFlags: rd mr mw me\n";
}

TEST(LibraryPages, OnlyReadOnlyFilePagesInsideTheLibrariesAreLetGo) {
    using Span = WindowMemory::Span;
    const QList<Span> libraries{{0x10000, 0x20000}, {0x40000, 0x50000}};
    const struct {
        const char *what;
        QByteArray smaps;
        QList<Span> dropped;
    } cases[] = {
        {"code", mapping("00010000-00012000 r-xp 00000000 fe:01 1234 /usr/lib/libQt6Quick.so.6"), {{0x10000, 0x12000}}},
        {"a file's name with spaces",
         mapping("00040000-00041000 r--p 00000000 fe:01 9 /opt/My Apps/libx.so"),
         {{0x40000, 0x41000}}},
        {"relocated data, read-only again",
         mapping("00012000-00013000 r--p 00002000 fe:01 1234 /usr/lib/libQ.so", 4),
         {}},
        {"writable data", mapping("00013000-00014000 rw-p 00003000 fe:01 1234 /usr/lib/libQ.so"), {}},
        {"the tray's library", mapping("00030000-00031000 r-xp 00000000 fe:01 77 /usr/lib/libQt6Core.so.6"), {}},
        {"across a library's end", mapping("0001f000-00021000 r-xp 00000000 fe:01 77 /usr/lib/libQ.so"), {}},
        {"anonymous memory", mapping("00014000-00015000 r--p 00000000 00:00 0 "), {}},
        {"the kernel's page", mapping("00015000-00016000 r-xp 00000000 00:00 0 [vdso]"), {}},
        {"a device", mapping("00016000-00017000 r--s 00000000 00:05 3 /dev/dri/renderD128"), {}},
        {"a deleted file", mapping("00017000-00018000 r--p 00000000 00:01 5 /memfd:glyphs (deleted)"), {}},
        {"not smaps", "Anonymous: 0 kB\nnonsense\n\nzz-yy r--p 0 fe:01 9 /usr/lib/libx.so\n", {}},
        {"without the count of written pages", "00041000-00042000 r--p 00000000 fe:01 9 /usr/lib/libx.so\n", {}},
    };
    QByteArray all;
    QList<Span> allDropped;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WindowMemory::refillableFromFiles(c.smaps, libraries), c.dropped);
        all += c.smaps;
        allDropped += c.dropped;
    }
    EXPECT_EQ(WindowMemory::refillableFromFiles(all, libraries), allDropped) << "all in one file";
    EXPECT_TRUE(WindowMemory::refillableFromFiles(all, {}).isEmpty()) << "no library of the windows";
}

}  // namespace
