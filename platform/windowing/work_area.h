#pragma once

#include <QList>
#include <QRect>

#include <optional>

class QScreen;

namespace tessa::platform {

// The areas free of panels and docks as the desktop reports them, in the
// display's own pixels (unscaled).
struct ReportedWorkAreas {
    // The current desktop's work area over all monitors (_NET_WORKAREA).
    std::optional<QRect> desktop;
    // One per monitor where the window manager reports them (mutter's
    // _GTK_WORKAREAS_D<desktop>).
    QList<QRect> monitors;
    friend bool operator==(const ReportedWorkAreas &, const ReportedWorkAreas &) = default;
};

// What the X11 desktop reports now; nothing elsewhere (Wayland, offscreen).
ReportedWorkAreas reportedWorkAreas();

// The work area of a screen of `geometry` (in Qt's units, its top left
// corner in the display's pixels, as Qt places scaled screens) scaled by
// `ratio`: the reported area of its monitor, else the desktop's work area
// on it, else `available` (Qt's own, which on several monitors is each
// monitor whole). In Qt's units, rounded inwards.
QRect screenWorkArea(const QRect &geometry, qreal ratio, const QRect &available, const ReportedWorkAreas &reported);

// The work area of `screen` now.
QRect workArea(const QScreen *screen);

}  // namespace tessa::platform
