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
// The keys land on the row's first control, or on the one named by
// `control` (its objectName). A row whose first control acts at once
// (a switch, "Deactivate") names one that does nothing irreversible on a
// press, such as its menu button or Edit: the Return that confirmed the
// deletion is often pressed again.
Item {
    id: handOff

    property Repeater rows: null
    property Item fallback: null
    property string control: ""

    visible: false

    // The row at `index`, or the last one, gets the keys on its named
    // control, else its first; none left, the fallback does.
    function focusRow(index: int) {
        const row = rows && rows.count > 0 ? rows.itemAt(Math.min(index, rows.count - 1)) : null
        const focused = row && ((control !== "" && TabOrder.focusNamed(row, control)) || TabOrder.focusFirst(row))
        if (!focused && fallback)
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
