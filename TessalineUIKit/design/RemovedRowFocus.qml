import QtQuick
import Tessaline.UI

// Keeps the keys in a list whose row goes: a row of `rows` removed while it
// has them (the menu button its deletion was chosen from, the dialog's
// focus back on it) hands them to the row now in its place, or to the one
// above where it was the last, or to `fallback` (the list's Add) where no
// row is left. Without it the focus falls back to the window, and the next
// Tab starts again at its top. One rule for every list whose rows the user
// removes:
//   Repeater { id: rows; ... }
//   RemovedRowFocus { rows: rows; fallback: addButton }
Item {
    id: handOff

    property Repeater rows: null
    property Item fallback: null

    visible: false

    // The row at `index`, or the last one, gets the keys on its first
    // control; none left, the fallback does.
    function focusRow(index: int) {
        const row = rows && rows.count > 0 ? rows.itemAt(Math.min(index, rows.count - 1)) : null
        if ((!row || !TabOrder.focusFirst(row)) && fallback)
            fallback.forceActiveFocus(Qt.TabFocusReason)
    }

    Connections {
        target: handOff.rows
        function onItemRemoved(index: int, item: Item) {
            if (TabOrder.holdsFocus(item)) {
                later.row = index
                later.restart()
            }
        }
    }
    // Once the list has settled after the removal.
    Timer {
        id: later
        property int row: 0
        interval: 0
        onTriggered: handOff.focusRow(row)
    }
}
