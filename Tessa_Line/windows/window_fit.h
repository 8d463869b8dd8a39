#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace tessa::app {

// Where a window goes on its screen, and the bounds it may be resized within
// there.
struct WindowFit {
    // The window's own area, without its frame.
    QRect geometry;
    QSize minimumSize;
    QSize maximumSize;
    friend bool operator==(const WindowFit &, const WindowFit &) = default;
};

// A window that would be `size` (resizable within `minimum` and `maximum`) on
// a screen whose available area (without panels and docks) is `area`, with
// the window manager's `frame` around it: its size where it fits with its
// frame, else as much as fits; bounds that never ask for more than fits;
// centred in the area, its frame inside it. On an area too small even for
// the frame, the frame's top left corner stays on the area.
WindowFit fitWindow(QSize size, QSize minimum, QSize maximum, const QRect &area, const QMargins &frame);

// The frame a window manager is expected to put around a window, until the
// window is mapped and its real frame is known: a title bar and thin
// borders, drawn in the screen's device pixels and so smaller in the
// window's pixels on a scaled screen.
QMargins frameReserve(qreal devicePixelRatio);

}  // namespace tessa::app
