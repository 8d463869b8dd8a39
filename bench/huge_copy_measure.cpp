// Another program copies 16 MiB of text (xclip), with automatic shortening
// on; then the panel opens and its form asks for the clipboard's address,
// and the quick-short hotkey is pressed. Measured in one process over the
// app's own clipboard stack (QtClipboard on X11, the pasteboard repository,
// the shortener, the panel's form model): the longest the GUI thread stood
// still (a 5 ms timer's longest gap) and the process's peak resident memory
// beside before the copy. Run inside scripts/with-desktop (X11).
//   huge_copy_measure [MIB]
#include "Tessa_Line/background_shortener.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineUIKit/links/create_link_model.h"
#include "platform/clipboard/qt_clipboard.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/hotkeys/memory_global_hotkeys.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// The process's peak and current resident memory, in kB.
std::pair<long, long> memory() {
    QFile file("/proc/self/status");
    long peak = 0, now = 0;
    if (!file.open(QIODevice::ReadOnly)) return {0, 0};
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) peak = line.mid(6).trimmed().split(' ').first().toLong();
        if (line.startsWith("VmRSS:")) now = line.mid(6).trimmed().split(' ').first().toLong();
    }
    return {peak, now};
}

void runFor(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const int mib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 16;
    tessa::platform::QtClipboard clipboard;
    clipboard.setText(QStringLiteral("ours before"));
    std::unique_ptr<tessa::DependencyContainer> container = tessa::DependencyContainer::stub(&clipboard);
    tessa::platform::MemoryGlobalHotkeys hotkeys;
    tessa::platform::MemoryDefaultsSuite standard;
    standard.setBool(QStringLiteral("autoShortIsActive"), true);
    tessa::app::BackgroundShortener shortener(*container, hotkeys, standard);
    tessa::ui::CreateLinkModel form(*container);
    QByteArray text;
    text.reserve(mib * 1024 * 1024);
    text += "https://example.org/";
    while (text.size() < mib * 1024 * 1024) text += "abcdefghijklmnopqrstuvwxyz0123456789/";
    text.truncate(mib * 1024 * 1024);
    runFor(500);
    const long before = memory().first;

    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    sinceTick.start();
    ticker.start(5);

    QProcess owner;
    owner.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-i"), QStringLiteral("-quiet")});
    if (!owner.waitForStarted(5000)) return 1;
    owner.write(text);
    owner.closeWriteChannel();
    // The watcher's tick and its read of the copy.
    runFor(4000);

    // The panel opens (its form asks for the address), and the hotkey.
    form.onAppearDesktop();
    shortener.quickShort();
    runFor(4000);

    const auto [peak, now] = memory();
    std::printf("copy: %d MiB\n", mib);
    std::printf("longest GUI-thread stall: %lld ms\n", static_cast<long long>(longest));
    std::printf("peak resident memory: %ld MiB (before the copy %ld MiB; now %ld MiB)\n", peak / 1024, before / 1024,
                now / 1024);
    std::printf("the form %s\n", form.destinationURL().isEmpty() ? "holds no address" : "was filled");
    clipboard.setText(QStringLiteral("ours again"));
    owner.waitForFinished(3000);
    return 0;
}
