import QtQuick
import Tessaline.UI

// A navigation link that looks like a stateful button of `appearance`.
StatefulButton {
    id: link

    property var value
    property var navigationStack: null

    function enclosingStack() {
        if (navigationStack)
            return navigationStack
        for (let item = parent; item; item = item.parent) {
            if (item instanceof NavigationStack)
                return item
        }
        return null
    }

    onClicked: {
        const stack = enclosingStack()
        if (stack)
            stack.pushValue(value)
    }
}
