#pragma once

#include <QAccessible>
#include <QQuickItem>

namespace tessa::test {

// Assistive tools on while it lives, as when a screen reader starts over
// the screens shown: each control then tells them its role and state as it
// does under one. The test platform has no accessibility bridge of its own,
// so controls made later (a popup's rows) hear of it from on() again.
class AssistiveTools {
public:
    AssistiveTools() { on(); }
    ~AssistiveTools() { QAccessible::setActive(false); }
    AssistiveTools(const AssistiveTools &) = delete;
    AssistiveTools &operator=(const AssistiveTools &) = delete;

    void on() { QAccessible::setActive(true); }

    // What assistive tools read of `item`.
    static QAccessibleInterface *read(QQuickItem *item) {
        return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    }
    // Runs the action `name` (QAccessibleActionInterface::pressAction(), ...)
    // on `item` as a screen reader does; false when it offers none such.
    static bool act(QQuickItem *item, const QString &name) {
        QAccessibleInterface *accessible = read(item);
        QAccessibleActionInterface *actions = accessible ? accessible->actionInterface() : nullptr;
        if (!actions || !actions->actionNames().contains(name)) return false;
        actions->doAction(name);
        return true;
    }
};

}  // namespace tessa::test
