import QtQuick
import QtQuick.Controls.Basic
import Tessaline.UI

// Asks before something is removed: a title, an optional message, Cancel
// and the confirming button; Escape cancels. The confirming button is the
// default: it has the focus when the dialog opens, and Return presses the
// focused button. Closed, it gives the focus back to the control that
// opened it.
Dialog {
    id: dialog

    property string message
    property string confirmText: Strings.localized("button.delete")

    modal: true
    anchors.centerIn: parent
    width: Math.min(340, parent ? parent.width - 2 * Theme.paddingNormal : 340)
    padding: Theme.paddingNormal
    closePolicy: Popup.CloseOnEscape
    onOpened: confirmButton.forceActiveFocus()

    background: Rectangle {
        color: Theme.modalBackground
        radius: 10
        border.color: Theme.modalBorder
    }
    header: Text {
        text: dialog.title
        font: Theme.defaultFont(Font.Bold)
        color: Theme.modalForegroundPrimary
        wrapMode: Text.Wrap
        padding: Theme.paddingNormal
        bottomPadding: 0
    }
    contentItem: Text {
        text: dialog.message
        visible: text.length > 0
        font: Theme.mediumFont(Font.Normal)
        color: Theme.modalForegroundSecondary
        wrapMode: Text.Wrap
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        padding: Theme.paddingNormal
        topPadding: 0
        spacing: Theme.paddingSmall
        StatefulButton {
            id: confirmButton
            objectName: "confirmButton"
            appearance: StatefulButton.Primary
            text: dialog.confirmText
            Accessible.name: text
            onClicked: dialog.accept()
            Keys.onReturnPressed: dialog.accept()
            Keys.onEnterPressed: dialog.accept()
        }
        StatefulButton {
            objectName: "cancelButton"
            appearance: StatefulButton.Secondary
            text: Strings.localized("button.cancel")
            Accessible.name: text
            onClicked: dialog.reject()
            Keys.onReturnPressed: dialog.reject()
            Keys.onEnterPressed: dialog.reject()
        }
    }

    FocusReturn {
        popup: dialog
    }
}
