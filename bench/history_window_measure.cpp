// The history window over 10,000 links: the time from the request to the
// window's first frame, on the first opening (QML engine and window made)
// and the median of seven later ones, and the process's memory before, with
// the window open, after it is closed and after the quiet spell that gives
// the windows back.
//   QT_QPA_PLATFORM=offscreen build/bench/history_window_measure [LINKS]
//   scripts/with-desktop build/bench/history_window_measure [LINKS]

#include "Tessa_Line/windows/window_manager.h"
#include "TessalineKit/container/dependency_container.h"
#include "platform/clipboard/memory_clipboard.h"
#include "platform/clock/clock.h"

#include "memory_history.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace tessa;
using tessa::app::WindowKind;
using tessa::app::WindowManager;
using tessa::app::WindowMemory;

struct Memory {
    qint64 rssKiB = -1;
    qint64 pssKiB = -1;
};

Memory memory() {
    QFile file(QStringLiteral("/proc/self/smaps_rollup"));
    Memory result;
    if (!file.open(QIODevice::ReadOnly)) return result;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2) continue;
        if (fields[0] == "Rss:") result.rssKiB = fields[1].toLongLong();
        if (fields[0] == "Pss:") result.pssKiB = fields[1].toLongLong();
    }
    return result;
}

void printMemory(const char *when, Memory m) {
    std::printf("memory %-22s RSS %7.1f MiB  PSS %7.1f MiB\n", when, m.rssKiB / 1024.0, m.pssKiB / 1024.0);
}

// Lets queued work (deferred deletions, the list's first layout) run.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The first frame of the next Quick window to be exposed. The window is
// made inside the request, so it is caught on its expose event, which
// comes before its first frame is rendered.
class FirstFrame : public QObject {
public:
    FirstFrame() { qApp->installEventFilter(this); }
    ~FirstFrame() override { qApp->removeEventFilter(this); }

    // Milliseconds from `timer`'s start to the first frame, or -1 when none
    // came within ten seconds.
    double wait() {
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        quit_ = [&] { loop.quit(); };
        if (nanoseconds_ < 0) loop.exec();
        quit_ = nullptr;
        return nanoseconds_ < 0 ? -1 : nanoseconds_ / 1e6;
    }
    const QElapsedTimer *timer = nullptr;

protected:
    bool eventFilter(QObject *object, QEvent *event) override {
        if (event->type() == QEvent::Expose && !watched_) {
            if (auto *window = qobject_cast<QQuickWindow *>(object)) {
                watched_ = true;
                connect(
                    window, &QQuickWindow::frameSwapped, this,
                    [this] {
                        if (nanoseconds_ >= 0) return;
                        nanoseconds_ = timer->nsecsElapsed();
                        if (quit_) quit_();
                    },
                    Qt::DirectConnection);
            }
        }
        return false;
    }

private:
    bool watched_ = false;
    qint64 nanoseconds_ = -1;
    std::function<void()> quit_;
};

// Opens the history window and returns the milliseconds to its first frame.
double open(WindowManager &windows) {
    FirstFrame frame;
    QElapsedTimer timer;
    frame.timer = &timer;
    timer.start();
    windows.show(WindowKind::history);
    return frame.wait();
}

}  // namespace

int main(int argc, char **argv) {
    // A home of its own: nothing the window layer saves reaches the user's.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toLocal8Bit());
    QApplication app(argc, argv);
    const int linkCount = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10000;
    const int openings = 8;

    // The preview container with a history of 10,000 links in place of its
    // sample links.
    platform::MemoryClipboard clipboard;
    const std::unique_ptr<DependencyContainer> preview = DependencyContainer::stub(&clipboard);
    DependencyContainer container(preview->authRepository(), preview->servicesRepository(), preview->domainRepository(),
                                  std::make_shared<bench::MemoryLinkRepository>(bench::makeHistory(linkCount)),
                                  preview->pasteboard(), preview->linkValidator(), preview->integrationRepository(),
                                  preview->affiliateRepository(), preview->migrationRepository(),
                                  preview->appRefreshSubject());
    WindowManager windows({container, {}});

    std::printf("history window, %d links, platform %s\n", linkCount, qPrintable(QGuiApplication::platformName()));
    settle(100);
    printMemory("before", memory());

    // The first opening makes the engine and the window; the later ones
    // show what is left of them (all of it, or nothing after a release).
    std::vector<double> times;
    for (int i = 0; i < openings; ++i) {
        times.push_back(open(windows));
        settle(500);
        if (i < 2) printMemory(i == 0 ? "open" : "open again", memory());
        QWindow *window = windows.window(WindowKind::history);
        if (!window) {
            std::fprintf(stderr, "the history window was not made\n");
            return 1;
        }
        window->close();
        settle(500);
        if (i < 2) printMemory(i == 0 ? "closed" : "closed again", memory());
    }

    // What the quiet spell gives back once the window stays closed.
    settle(int((WindowMemory::quietSpell + WindowMemory::trimDelay).count()) + 500);
    printMemory("after the quiet spell", memory());

    std::vector<double> later(times.begin() + 1, times.end());
    std::sort(later.begin(), later.end());
    const double median = (later[(later.size() - 1) / 2] + later[later.size() / 2]) / 2;
    std::printf("first opening  %8.1f ms to the first frame\n", times.front());
    std::printf("later openings %8.1f ms, median of %zu (%.1f to %.1f)\n", median, later.size(), later.front(),
                later.back());
    return std::any_of(times.begin(), times.end(), [](double t) { return t < 0; }) ? 1 : 0;
}
