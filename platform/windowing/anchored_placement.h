#pragma once

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

namespace tessa::platform {

// A screen as the windows placed beside the tray icon (the tooltip, the
// pop-up panel) see it.
struct ScreenArea {
    QRect geometry;
    QRect availableGeometry;  // without panels and docks
};

// The desktop's screens, the primary one first.
QList<ScreenArea> desktopScreens();

// The screen that shows `anchor` (the tray icon), else the first (primary)
// one. Nothing when there is no screen at all.
std::optional<ScreenArea> screenOf(const std::optional<QRect> &anchor, const QList<ScreenArea> &screens);

// Where what opens from the tray icon lines up: the icon's geometry as the
// tray reports it where that lies on one of `screens`, else a point at
// `pointer`. Hosts that give no geometry (StatusNotifierItem hosts) report an
// empty one; a click is where the pointer is.
QRect trayIconAnchor(const QRect &reported, QPoint pointer, const QList<ScreenArea> &screens);

// How a window lines up with its anchor horizontally.
enum class AnchorAlignment {
    centred,  // its centre under the anchor's centre
    leading,  // its left edge on the anchor's left edge
};

struct AnchoredPlacement {
    QRect frame;
    bool below = true;  // false: above the anchor, for want of room below
    friend bool operator==(const AnchoredPlacement &, const AnchoredPlacement &) = default;
};

// Where a window of `size` goes beside `anchor` on `screen`: right under the
// anchor, or right above it when the available area has no room below (a
// bottom panel), and never over the panel the anchor sits in; moved sideways to stay `margin` inside the available
// area, the left edge winning when the window is wider than the area, and up or down to stay inside it where neither
// side has room, the top edge winning.
AnchoredPlacement placeAtAnchor(QSize size, const QRect &anchor, const ScreenArea &screen, AnchorAlignment alignment,
                                int margin);

}  // namespace tessa::platform
