import QtQuick
import QtQuick.Templates as T
import Tessaline.UI

// A navigation link by value: activating it pushes `value` onto the
// enclosing NavigationStack (or `navigationStack` when given).
T.AbstractButton {
    id: link

    property var value
    property var navigationStack: null
    property Component label: null

    function enclosingStack() {
        if (navigationStack)
            return navigationStack
        for (let item = parent; item; item = item.parent) {
            if (item instanceof NavigationStack)
                return item
        }
        return null
    }

    implicitWidth: loader.implicitWidth
    implicitHeight: loader.implicitHeight
    opacity: pressed ? 0.8 : 1

    contentItem: Loader { id: loader; sourceComponent: link.label }

    onClicked: {
        const stack = enclosingStack()
        if (stack)
            stack.pushValue(value)
    }
}
