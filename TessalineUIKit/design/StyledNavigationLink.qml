import QtQuick
import Tessaline.UI

// A navigation link that looks like a stateful button of `appearance`.
StatefulButton {
    id: link

    property var value
    property StepStack navigationStack: null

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

    onClicked: {
        const stack = enclosingStack()
        if (stack)
            stack.pushValue(value)
    }
}
