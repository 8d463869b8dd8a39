#include "platform/windowing/anchored_placement.h"

#include "platform/windowing/work_area.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace tessa::platform {

QList<ScreenArea> desktopScreens() {
    QList<ScreenArea> screens;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary) screens.append({primary->geometry(), workArea(primary)});
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary) screens.append({screen->geometry(), workArea(screen)});
    }
    return screens;
}

std::optional<ScreenArea> screenOf(const std::optional<QRect> &anchor, const QList<ScreenArea> &screens) {
    if (screens.isEmpty()) return std::nullopt;
    if (anchor) {
        for (const ScreenArea &screen : screens) {
            if (screen.geometry.contains(anchor->center())) return screen;
        }
        for (const ScreenArea &screen : screens) {
            if (screen.geometry.intersects(*anchor)) return screen;
        }
    }
    return screens.first();
}

QRect trayIconAnchor(const QRect &reported, QPoint pointer, const QList<ScreenArea> &screens) {
    if (reported.isValid() && !reported.isEmpty()) {
        for (const ScreenArea &screen : screens) {
            if (screen.geometry.contains(reported.center())) return reported;
        }
    }
    return QRect(pointer, QSize(1, 1));
}

AnchoredPlacement placeAtAnchor(QSize size, const QRect &anchor, const ScreenArea &screen, AnchorAlignment alignment,
                                int margin) {
    const QRect area = screen.availableGeometry;
    const int width = size.width(), height = size.height();
    const int left = area.left() + margin;
    const int right = area.x() + area.width() - margin;  // just past the last usable column
    const int wanted = alignment == AnchorAlignment::centred ? anchor.x() + anchor.width() / 2 - width / 2 : anchor.x();
    const int x = std::max(left, std::min(wanted, right - width));  // the left edge wins
    const int bottom = area.y() + area.height();
    // Clear of the panel the icon sits in.
    const int below = std::max(anchor.y() + anchor.height(), area.y());
    const int above = std::min(anchor.y(), bottom) - height;
    const bool roomBelow = below + height <= bottom;
    // Kept on the area also where there is room on neither side (a scaled
    // screen), the top edge winning.
    const int y = roomBelow || above >= area.y() ? (roomBelow ? below : above)
                                                 : std::max(area.y(), std::min(above, bottom - height));
    return {QRect(x, y, width, height), roomBelow};
}

}  // namespace tessa::platform
