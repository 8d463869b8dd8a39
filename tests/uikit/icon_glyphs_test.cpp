// Every glyph of the screens, drawn by the Icon item in its box at the
// screen's scale, lies where the icon itself puts it in that many pixels:
// not enlarged past its box and cut at the edges. CTest runs this at the
// scales 1, 1.5 and 2 (QT_SCALE_FACTOR); with TESSALINE_GALLERY_DIR set the
// glyphs render as icon-glyphs-at-<scale>.
#include "TessalineUIKit/design/color_catalog.h"
#include "TessalineUIKit/design/icons.h"
#include "TessalineUIKit/design/system_appearance.h"
#include "support/message_trap.h"
#include "uikit/screen_harness.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>

namespace tessa::ui {
namespace {

constexpr int box = 24;
constexpr int pitch = 32;  // a whole number of pixels at 1.5 and 2
constexpr int columns = 10;

// Where the pixels for which `drawn` holds lie in `image`; empty when none.
template <typename Drawn> QRect boundsOf(const QImage &image, Drawn drawn) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (drawn(image.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

QStringList glyphNames() {
    QStringList names;
    const QDir dir(QStringLiteral(":/qt/qml/Tessaline/UI/assets/icons"));
    for (const QFileInfo &file : dir.entryInfoList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
        names << file.completeBaseName();
    return names;
}

TEST(IconGlyphs, EachGlyphIsDrawnWholeInItsBoxAtTheScreensScale) {
    const QStringList names = glyphNames();
    ASSERT_GT(names.size(), 20) << "the screens' own drawings";
    test::ScreenHarness harness;
    test::MessageTrap trap;
    const int rows = int(names.size() + columns - 1) / columns;
    QQuickItem *root = harness.load(QStringLiteral(R"(
import QtQuick
import Tessaline.UI
Item {
    Repeater {
        model: names
        Icon {
            required property string modelData
            required property int index
            objectName: "glyph"
            x: (index % %1) * %2
            y: Math.floor(index / %1) * %2
            width: %3
            height: %3
            size: %3
            name: modelData
            color: Theme.foregroundPrimary
        }
    }
}
)")
                                        .arg(columns)
                                        .arg(pitch)
                                        .arg(box),
                                    {{"names", names}}, QSize(columns * pitch, rows * pitch));
    ASSERT_NE(root, nullptr);
    const QImage picture = harness.grab();
    const qreal scale = harness.window()->effectiveDevicePixelRatio();
    ASSERT_EQ(picture.width(), qRound(columns * pitch * scale)) << "grabbed in the screen's pixels";
    const QColor background = ColorCatalog::color(QStringLiteral("background-primary"), false);
    const QColor ink = ColorCatalog::color(QStringLiteral("foreground-primary"), false);
    const auto distance = [&background](QRgb pixel) {
        return std::abs(qRed(pixel) - background.red()) + std::abs(qGreen(pixel) - background.green()) +
               std::abs(qBlue(pixel) - background.blue());
    };
    // The glyph's ink at more than half its strength, as its own pixels are
    // counted at more than half their opacity.
    const int half = distance(ink.rgb()) / 2;
    const auto differs = [&](QRgb pixel) { return distance(pixel) > half; };
    const int pixels = int(std::ceil(box * scale));
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        // The icon's own drawing in the box's pixels, centred in the box.
        const QImage own = IconItem::icon(names[i]).pixmap(QSize(pixels, pixels), 1.0).toImage();
        ASSERT_FALSE(own.isNull());
        const QRect expected = boundsOf(own, [](QRgb pixel) {
                                   return qAlpha(pixel) > 128;
                               }).translated((pixels - own.width()) / 2, (pixels - own.height()) / 2);
        if (expected.isEmpty()) continue;  // nothing solid to find at this size
        const QPoint corner(qRound((i % columns) * pitch * scale), qRound((i / columns) * pitch * scale));
        const QRect drawn = boundsOf(picture.copy(QRect(corner, QSize(pixels, pixels))), differs);
        ASSERT_FALSE(drawn.isEmpty()) << "nothing drawn";
        const int slack = 2;
        EXPECT_LE(std::abs(drawn.left() - expected.left()), slack) << "left";
        EXPECT_LE(std::abs(drawn.top() - expected.top()), slack) << "top";
        EXPECT_LE(std::abs(drawn.right() - expected.right()), slack) << "right";
        EXPECT_LE(std::abs(drawn.bottom() - expected.bottom()), slack) << "bottom";
    }
    harness.render(QStringLiteral("icon-glyphs-at-%1").arg(scale));
}

}  // namespace
}  // namespace tessa::ui
