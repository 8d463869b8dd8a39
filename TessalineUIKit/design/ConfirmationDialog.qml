import QtQuick
import Tessaline.UI

// Asks before something is removed for good: a title, an optional message,
// Cancel and the confirming button, marked destructive. Nothing brings back
// what is removed, so Cancel has the focus when it opens: Return and Space
// press the focused button, the removal runs only with the focus on it, and
// Escape cancels. Every irreversible deletion asks through it.
//   ConfirmationDialog { title: ...; onConfirmed: model.remove(id) }
AlertDialog {
    id: confirmation

    property string confirmText: Strings.localized("button.delete")
    signal confirmed()
    signal cancelled()
    readonly property DialogAction cancelAction: cancel
    readonly property DialogAction confirmAction: confirm

    actions: [
        DialogAction {
            id: cancel
            objectName: "cancelButton"
            text: Strings.localized("button.cancel")
            cancels: true
            onTriggered: confirmation.cancelled()
        },
        DialogAction {
            id: confirm
            objectName: "confirmButton"
            text: confirmation.confirmText
            destructive: true
            onTriggered: confirmation.confirmed()
        }
    ]
    defaultAction: cancel
}
