import QtQuick
import QtQuick.Templates as T
import Tessaline.UI

// Gives the keyboard focus back to the control that had it when `popup`
// opened (the button that opened a sheet or a dialog) once it closes; the
// popup's own restoring would hand it to the first control of the window.
// Declared inside the popup:
//   FocusReturn { popup: sheet }
// The control gets the focus with the reason it had, so a control opened by
// a click shows no keyboard focus afterwards. A control gone or hidden in
// the meantime gets nothing. Opened from inside another popup (a menu from a
// sheet), the popup draws above that one. While it is open, the keys stay in
// it (or in a popup above it): moved under it from code, by a screen that
// changed beneath, they come back to where they were in it.
Item {
    id: focusReturn

    property T.Popup popup: null
    // The control to give the focus back to, while the popup is open.
    property Item opener: null
    property int openerReason: Qt.OtherFocusReason
    // Open and not yet closing; and what had the keys in it last.
    property bool holdsKeys: false
    property Item lastFocused: null

    // After the focus went back (or there was nothing to give it to): what
    // the popup's choice does next runs from here, with the focus where the
    // user left it.
    signal returned()

    // Untyped on purpose, as in NoFocusTextField: typed access to the
    // attached window crashes Qt 6.4's compiled bindings.
    property var hostWindow: Window.window

    visible: false

    Connections {
        target: focusReturn.popup
        function onAboutToShow() {
            const window = focusReturn.hostWindow
            const item = window ? window.activeFocusItem : null
            // An item inside the popup (a reopening) is not an opener.
            focusReturn.opener = item && !focusReturn.isInPopup(item) ? item : null
            focusReturn.openerReason = item && item.focusReason !== undefined ? item.focusReason : Qt.OtherFocusReason
            OverlayStack.placeAbove(focusReturn.popup, item)
        }
        function onOpened() {
            const window = focusReturn.hostWindow
            const item = window ? window.activeFocusItem : null
            focusReturn.lastFocused = item && focusReturn.isInPopup(item) ? item : null
            focusReturn.holdsKeys = true
            keysBack.restart()
        }
        // Closing, it gives the keys away itself.
        function onAboutToHide() {
            focusReturn.holdsKeys = false
            focusReturn.lastFocused = null
        }
        function onClosed() {
            const item = focusReturn.opener
            focusReturn.opener = null
            if (item && item.visible && item.enabled)
                item.forceActiveFocus(focusReturn.openerReason)
            focusReturn.returned()
        }
    }

    Connections {
        target: focusReturn.holdsKeys ? focusReturn.hostWindow : null
        function onActiveFocusItemChanged() {
            const item = focusReturn.hostWindow.activeFocusItem
            if (item && focusReturn.isInPopup(item))
                focusReturn.lastFocused = item
            else
                keysBack.restart()
        }
    }
    // Once the change is over: what moved the keys may still be at work.
    Timer {
        id: keysBack
        interval: 0
        onTriggered: {
            const window = focusReturn.hostWindow
            if (!focusReturn.holdsKeys || !window || !window.active)
                return
            const item = window.activeFocusItem
            if (item && (focusReturn.isInPopup(item) || !OverlayStack.isCovered(item)))
                return
            const last = focusReturn.lastFocused
            if (last && last.visible && last.enabled && focusReturn.isInPopup(last))
                last.forceActiveFocus(Qt.OtherFocusReason)
            else if (!TabOrder.focusFirst(focusReturn.popupRoot()))
                focusReturn.popup.forceActiveFocus(Qt.OtherFocusReason)
        }
    }

    function popupRoot(): Item {
        return popup && popup.contentItem ? popup.contentItem.parent : null
    }

    // Within the popup's own item (content, header, footer, background).
    function isInPopup(item: Item): bool {
        const root = popupRoot()
        for (let i = item; i; i = i.parent) {
            if (i === root)
                return true
        }
        return false
    }
}
