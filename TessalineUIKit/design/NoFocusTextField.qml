import QtQuick
import QtQuick.Controls.Basic
import Tessaline.UI

// A plain text field that, once, right after it is first shown, takes the
// keyboard focus away from whatever the window focused, so the screen opens
// with no focused field. Clicking into it afterwards focuses it normally.
TextField {
    id: field

    property bool bordered: true
    property bool hasResignedFocus: false

    background: Rectangle {
        visible: field.bordered
        implicitWidth: 200
        implicitHeight: 28
        radius: 5
        color: Theme.backgroundPrimary
        // Two points while focused: the focus colour then holds its contrast.
        border.width: !field.bordered ? 0 : field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Theme.borderFocused : Theme.border
    }
    color: Theme.foregroundPrimary
    placeholderTextColor: Theme.foregroundSecondary

    function resignInitialFocus() {
        if (hasResignedFocus)
            return
        hasResignedFocus = true
        resignTimer.start()
    }

    // In a later turn of the event loop, never inside the first layout; a
    // window that is not active yet gives its focus out when it becomes so.
    property bool pendingRelease: false
    // Untyped on purpose: typed access to the attached window crashes Qt 6.4's
    // compiled bindings.
    property var hostWindow: Window.window
    function releaseFocus() {
        const window = hostWindow
        if (!window)
            return
        if (!window.active) {
            pendingRelease = true
            return
        }
        pendingRelease = false
        if (window.activeFocusItem)
            window.activeFocusItem.focus = false
    }
    Timer {
        id: resignTimer
        interval: 0
        onTriggered: field.releaseFocus()
    }
    Connections {
        target: field.hostWindow
        enabled: field.pendingRelease
        function onActiveChanged() { resignTimer.restart() }
    }

    // The first time the field is shown in a window.
    readonly property bool shown: hostWindow !== null && hostWindow !== undefined && visible
    onShownChanged: if (shown) resignInitialFocus()
    Component.onCompleted: if (shown) resignInitialFocus()
}
