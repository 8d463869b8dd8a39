import QtQuick

// One action of an AlertDialog: a button labelled `text`. A destructive
// action is drawn in the destructive colour; the cancelling one also runs
// when the dialog is closed by Escape. `triggered` runs once the dialog has
// closed and the focus is back with its opener.
QtObject {
    property string text
    property bool destructive: false
    property bool cancels: false
    signal triggered()
}
