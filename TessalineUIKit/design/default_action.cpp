#include "TessalineUIKit/design/default_action.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace tessa::ui {

bool DefaultAction::offer(QQuickItem *item, int key, int modifiers) {
    for (QQuickItem *ancestor = item ? item->parentItem() : nullptr; ancestor; ancestor = ancestor->parentItem()) {
        // A sheet ends the screen: what lies behind it is not its screen.
        if (ancestor->inherits("QQuickPopupItem")) return false;
        if (!ancestor->isEnabled()) continue;
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        press.ignore();
        QCoreApplication::sendEvent(ancestor, &press);
        if (press.isAccepted()) return true;
    }
    return false;
}

}  // namespace tessa::ui
