import QtQuick
import Tessaline.UI

// Asks before something is removed: a title, an optional message, Cancel and
// the confirming button, marked destructive. The confirming button is the
// default unless the screen names Cancel (`defaultAction: cancelAction`),
// as it does where nothing brings back what is removed; Return presses the
// focused button, Escape cancels.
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
    defaultAction: confirm
}
