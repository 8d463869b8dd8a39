// The two ways to another Wayland client's copy, measured in one compositor
// session (bench/clipboard_route_measure.sh runs it in scripts/with-desktop
// --kde): a client of the data-control protocol in the process
// (DataControlSelection) and wl-clipboard's programs started for each read
// (wl-paste, as an app would run them). A read is the text and the secret
// hint of one copy. Prints, per route: a read's time (median and slowest of
// READS), the processes a read starts, and the process's own memory after
// the reads beside before the route was set up.
//   clipboard_route_measure [READS]
#include "platform/clipboard/data_control_selection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

using tessa::platform::DataControlSelection;
using Clock = std::chrono::steady_clock;

namespace {

// Resident and anonymous memory of this process, in kB.
std::pair<long, long> memory() {
    QFile file("/proc/self/smaps_rollup");
    long rss = 0, anon = 0;
    if (!file.open(QIODevice::ReadOnly)) return {0, 0};
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2) continue;
        if (parts[0] == "Rss:") rss = parts[1].toLong();
        if (parts[0] == "Anonymous:") anon = parts[1].toLong();
    }
    return {rss, anon};
}

QByteArray runProgram(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return process.readAllStandardOutput();
}

void report(const char *route, std::vector<double> times, double processes, std::pair<long, long> before,
            std::pair<long, long> after) {
    std::sort(times.begin(), times.end());
    std::printf("%-28s | %7.2f ms (max %7.2f) | %4.1f | %+6ld kB rss, %+6ld kB anon\n", route, times[times.size() / 2],
                times.back(), processes, after.first - before.first, after.second - before.second);
}

}  // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int reads = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    const QByteArray address = "https://example.org/a-copy-to-read?utm_source=measure";
    // A copy made by another Wayland client.
    QProcess copier;
    copier.start("wl-copy", {"--type", "text/plain", QString::fromLatin1(address)});
    copier.waitForFinished(5000);

    std::printf(
        "route                        | a read: median of %d      | processes a read | memory after beside before\n",
        reads);

    // wl-clipboard: which types there are, then each wanted one.
    {
        const auto before = memory();
        std::vector<double> times;
        int started = 0;
        for (int i = 0; i < reads; ++i) {
            QElapsedTimer timer;
            timer.start();
            const QByteArray types = runProgram("wl-paste", {"--list-types"});
            ++started;
            QByteArray text;
            if (types.contains("text/plain")) {
                text = runProgram("wl-paste", {"--no-newline", "--type", "text/plain;charset=utf-8"});
                ++started;
            }
            if (types.contains("x-kde-passwordManagerHint")) {
                runProgram("wl-paste", {"--type", "x-kde-passwordManagerHint"});
                ++started;
            }
            times.push_back(timer.nsecsElapsed() / 1e6);
            if (text != address) {
                std::fprintf(stderr, "wl-paste read '%s'\n", text.constData());
                return 1;
            }
        }
        report("wl-paste per read", times, double(started) / reads, before, memory());
    }

    // The protocol in the process.
    {
        const auto before = memory();
        DataControlSelection selection;
        bool offered = false, told = false;
        QObject::connect(&selection, &DataControlSelection::ready, &app, [&](bool is) { offered = is, told = true; });
        selection.start();
        QElapsedTimer waiting;
        waiting.start();
        while (!told && waiting.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!offered) {
            std::fprintf(stderr, "the compositor offers no data-control\n");
            return 1;
        }
        const std::atomic_bool stop = false;
        std::vector<double> times;
        for (int i = 0; i < reads; ++i) {
            QElapsedTimer timer;
            timer.start();
            const auto contents =
                selection.read(true, {"x-kde-passwordManagerHint"}, Clock::now() + std::chrono::seconds(5), stop);
            times.push_back(timer.nsecsElapsed() / 1e6);
            if (contents.text != QString::fromLatin1(address)) {
                std::fprintf(stderr, "data-control read '%s'\n", qPrintable(contents.text.value_or("<none>")));
                return 1;
            }
        }
        report("data-control in the process", times, 0, before, memory());
    }

    // What one wl-paste holds while it runs.
    QProcess timed;
    timed.start("/usr/bin/time", {"-f", "%M", "wl-paste", "--no-newline"});
    timed.waitForFinished(5000);
    std::printf("one wl-paste process: %s kB peak resident\n", timed.readAllStandardError().trimmed().constData());
    return 0;
}
