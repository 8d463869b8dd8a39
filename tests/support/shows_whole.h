#pragma once

#include <QQuickItem>
#include <QQuickWindow>

namespace tessa::test {

// Whether `item` shows whole as its window is drawn now: inside the window
// and inside every clipping item around it (a control scrolled away, or
// beyond the edge of a pane that clips, is not).
inline bool showsWhole(QQuickItem *item) {
    if (!item || !item->isVisible() || !item->window()) return false;
    const QRectF rect = item->mapRectToScene(item->boundingRect());
    if (!QRectF(QPointF(0, 0), item->window()->size()).contains(rect)) return false;
    for (QQuickItem *i = item->parentItem(); i; i = i->parentItem())
        if (i->clip() && !i->mapRectToScene(i->boundingRect()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect))
            return false;
    return true;
}

// Whether `item` lies in a popup (a sheet, dialog or menu) of its window.
inline bool inPopup(QQuickItem *item) {
    for (QQuickItem *i = item; i; i = i->parentItem())
        if (i->parentItem() && i->parentItem()->inherits("QQuickOverlay")) return true;
    return false;
}

}  // namespace tessa::test
