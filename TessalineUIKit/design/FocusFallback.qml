import QtQuick
import Tessaline.UI

// Keeps the keyboard focus inside `scope` when the control that held it goes
// (removed, hidden, replaced by another, or left on a pane, column or page
// that another took the place of, however that was switched: a key, a
// click, an assistive tool's Press, which moves no focus): instead of
// falling back to the window, where the next Tab would start again at its
// top, or staying on a hidden control, where keys still press it, it goes
// to `preferred` where that shows, else to the scope's first control. A
// screen that knows a better place (a removed row's neighbour) puts the
// focus there first.
//   FocusFallback { scope: pane }
Item {
    id: fallback

    property Item scope: null
    property Item preferred: null
    // Untyped on purpose, as in NoFocusTextField: typed access to the
    // attached window crashes Qt 6.4's compiled bindings.
    property var hostWindow: Window.window

    visible: false

    // Once the change is over: a control may take the focus meanwhile, and
    // a pane that hides may do so before the one taking its place shows.
    function restore() {
        if (!fallback.scope || !TabOrder.fellOutOf(fallback.scope))
            return
        const preferred = fallback.preferred
        if (preferred && preferred.visible && preferred.enabled)
            preferred.forceActiveFocus(Qt.TabFocusReason)
        if (TabOrder.fellOutOf(fallback.scope))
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
        function onVisibleChanged() { later.restart() }
    }
    // The scope changed (another pane, column or page shows).
    onScopeChanged: later.restart()
    Timer {
        id: later
        interval: 0
        onTriggered: fallback.restore()
    }
}
