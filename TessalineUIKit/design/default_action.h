#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// A screen's default action on Return comes before the focused button's
// press: a button offers Return to the items around it first (up to the
// sheet or window it is in), and presses itself only when none took it.
//   Keys.onPressed: (event) => { if (... && !DefaultAction.offer(control, event.key, event.modifiers)) clicked() }
class DefaultAction : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Sends a press of `key` to each ancestor of `item` in turn, nearest
    // first, stopping at a popup's own item; true once one accepted it.
    Q_INVOKABLE static bool offer(QQuickItem *item, int key, int modifiers);
};

}  // namespace tessa::ui
