import QtQuick
import QtQuick.Templates as T
import Tessaline.UI

// A navigation link by value: activating it asks the enclosing StepStack
// (or `navigationStack` when given) for `value` (its pushRequested). Its
// label is the items given as children. Keyboard focus shows a ring; Space
// and Return activate it, as they press a focused StatefulButton.
T.AbstractButton {
    id: link

    property var value
    property StepStack navigationStack: null
    default property alias labelItems: labelHolder.data

    function enclosingStack(): StepStack {
        if (navigationStack)
            return navigationStack
        for (let item = parent; item; item = item.parent) {
            const stack = item as StepStack
            if (stack)
                return stack
        }
        return null
    }

    implicitWidth: labelHolder.childrenRect.width
    implicitHeight: labelHolder.childrenRect.height
    opacity: pressed ? 0.8 : 1
    contentItem: labelHolder

    Item { id: labelHolder }

    // Assistive tools' Press activates it, as Return does.
    function accessiblePressAction() {
        if (link.enabled)
            link.clicked()
    }

    Keys.onPressed: (event) => {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier) {
            event.accepted = true
            if (!event.isAutoRepeat)
                link.clicked()
        }
    }

    FocusRing {
        target: link
        targetRadius: 4
    }

    onClicked: {
        const stack = enclosingStack()
        if (stack)
            stack.pushValue(value)
    }
}
