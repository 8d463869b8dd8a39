import QtQuick
import Tessaline.UI

// Keeps the keyboard focus inside `scope` when the control that held it goes
// (removed, hidden, replaced by another): instead of falling back to the
// window, where the next Tab would start again at its top, it goes to the
// scope's first control. A screen that knows a better place (a removed
// row's neighbour) puts the focus there first.
//   FocusFallback { scope: pane }
Item {
    id: fallback

    property Item scope: null
    // Untyped on purpose, as in NoFocusTextField: typed access to the
    // attached window crashes Qt 6.4's compiled bindings.
    property var hostWindow: Window.window

    visible: false

    // Once the change is over: a control may take the focus meanwhile.
    function restore() {
        if (fallback.scope && TabOrder.fellOutOf(fallback.scope))
            TabOrder.focusFirst(fallback.scope)
    }

    Connections {
        target: fallback.hostWindow
        function onActiveFocusItemChanged() {
            if (fallback.scope && TabOrder.fellOutOf(fallback.scope))
                later.restart()
        }
    }
    // A hidden control keeps the focus: Qt moves it nowhere.
    Connections {
        target: fallback.hostWindow ? fallback.hostWindow.activeFocusItem as Item : null
        function onVisibleChanged() {
            if (fallback.scope && TabOrder.fellOutOf(fallback.scope))
                later.restart()
        }
    }
    Timer {
        id: later
        interval: 0
        onTriggered: fallback.restore()
    }
}
