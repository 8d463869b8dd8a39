// Tells which colours a window shows, for the end-to-end tests: grabs the
// X window and prints, for each colour asked for, "#rrggbb COUNT" with the
// number of its pixels of that colour, give or take a blend's rounding
// (anti-aliased text has few such pixels: look for flat fills).
//   window_colors WINDOW-ID #RRGGBB...
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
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
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = line[x];
                if (std::abs(qRed(p) - wanted.red()) + std::abs(qGreen(p) - wanted.green()) +
                        std::abs(qBlue(p) - wanted.blue()) <=
                    3)
                    ++count;
            }
        }
        std::printf("%s %d\n", argv[i], count);
    }
    return 0;
}
