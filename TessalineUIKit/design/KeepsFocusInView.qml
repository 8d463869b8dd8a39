import QtQuick

// Scrolls `flickable` so that the control holding the keyboard focus inside
// it is fully in view (with its focus ring), whenever the focus moves, e.g.
// by Tab. `bottomInset` is the height at the bottom that something drawn
// over the flickable covers (a button band).
//   Flickable { id: scroller ... }
//   KeepsFocusInView { flickable: scroller }
Item {
    id: keeper

    property Flickable flickable: null
    property real margin: 8
    property real bottomInset: 0
    // Untyped on purpose, as in NoFocusTextField: typed access to the
    // attached window crashes Qt 6.4's compiled bindings.
    property var hostWindow: Window.window

    visible: false

    function holds(item: Item): bool {
        const content = flickable ? flickable.contentItem : null
        for (let i = item; i; i = i.parent) {
            if (i === content)
                return true
        }
        return false
    }

    function reveal(item: Item) {
        if (!item || !flickable || !holds(item))
            return
        const r = item.mapToItem(flickable.contentItem, 0, 0, item.width, item.height)
        const shown = flickable.height - bottomInset
        let y = flickable.contentY
        if (r.y - margin < y)
            y = r.y - margin
        else if (r.y + r.height + margin > y + shown)
            y = r.y + r.height + margin - shown
        y = Math.max(0, Math.min(y, flickable.contentHeight - flickable.height))
        flickable.contentY = y
    }

    function revealFocus() {
        if (hostWindow)
            reveal(hostWindow.activeFocusItem)
    }

    Connections {
        target: keeper.hostWindow
        function onActiveFocusItemChanged() {
            keeper.revealFocus()
        }
    }
    // The focus may have moved before the content was laid out, and a
    // window made smaller may hide it: looked at again once sizes settle.
    Connections {
        target: keeper.flickable
        function onHeightChanged() { settled.restart() }
        function onContentHeightChanged() { settled.restart() }
    }
    Timer {
        id: settled
        interval: 0
        onTriggered: keeper.revealFocus()
    }
}
