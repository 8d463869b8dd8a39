// Tells which colours a window shows, for the end-to-end tests: grabs the
// X window and prints, for each colour asked for, "#rrggbb COUNT" with the
// number of its pixels of that colour, give or take a blend's rounding
// (anti-aliased text has few such pixels: look for flat fills), then the box
// around its flat fills, runs of 100 pixels or more on a line, as "X Y WIDTH
// HEIGHT" in the window's pixels ("0 0 0 0" when there is none): where a
// button of that colour lies.
//   window_colors WINDOW-ID #RRGGBB...
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_colors WINDOW-ID #RRGGBB...\n");
        return 2;
    }
    const WId window = WId(std::strtoull(argv[1], nullptr, 0));
    const QImage image =
        QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) {
        std::fprintf(stderr, "window_colors: no picture of window %s\n", argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const QColor wanted(QString::fromLatin1(argv[i]));
        int count = 0;
        QRect fills;
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            int run = 0;
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = line[x];
                if (std::abs(qRed(p) - wanted.red()) + std::abs(qGreen(p) - wanted.green()) +
                        std::abs(qBlue(p) - wanted.blue()) <=
                    3) {
                    ++count;
                    ++run;
                } else {
                    run = 0;
                }
                if (run >= 100) fills |= QRect(x - run + 1, y, run, 1);
            }
        }
        std::printf("%s %d %d %d %d %d\n", argv[i], count, fills.x(), fills.y(), fills.width(), fills.height());
    }
    return 0;
}
