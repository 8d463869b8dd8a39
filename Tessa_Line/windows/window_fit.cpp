#include "Tessa_Line/windows/window_fit.h"

#include <QtMath>

#include <algorithm>

namespace tessa::app {

namespace {

// A common title bar and border in device pixels (openbox, xfwm, mutter's
// server-side frames and KWin's Breeze are within a few pixels of it).
constexpr QMargins deviceFrame(4, 30, 4, 4);

// Where a window of `length` with `before` and `after` of frame goes along an
// area from `start` of `available`: centred, the frame's start never before
// the area's.
int centred(int start, int available, int length, int before, int after) {
    const int outer = before + length + after;
    return start + std::max(0, (available - outer) / 2) + before;
}

}  // namespace

WindowFit fitWindow(QSize size, QSize minimum, QSize maximum, const QRect &area, const QMargins &frame) {
    const QSize room(std::max(1, area.width() - frame.left() - frame.right()),
                     std::max(1, area.height() - frame.top() - frame.bottom()));
    const QSize lowest = minimum.boundedTo(room);
    const QSize highest = maximum.boundedTo(room).expandedTo(lowest);
    const QSize fitted = size.boundedTo(highest).expandedTo(lowest);
    const QPoint at(centred(area.x(), area.width(), fitted.width(), frame.left(), frame.right()),
                    centred(area.y(), area.height(), fitted.height(), frame.top(), frame.bottom()));
    return {QRect(at, fitted), lowest, highest};
}

QMargins frameReserve(qreal devicePixelRatio) {
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const auto logical = [ratio](int pixels) { return qCeil(pixels / ratio); };
    return {logical(deviceFrame.left()), logical(deviceFrame.top()), logical(deviceFrame.right()),
            logical(deviceFrame.bottom())};
}

}  // namespace tessa::app
