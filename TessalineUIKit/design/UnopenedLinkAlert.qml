import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tessaline.UI

// Says that no browser opened a page and offers its address: selectable,
// with a Copy button (Ctrl+C) and OK (Return, Escape). An address that is no
// web address is said to be so instead, without the Copy button. Shown while
// the opener's `unopened` is true; closing dismisses it and gives the keys
// back to the control that had them.
//   UnopenedLinkAlert { opener: helpLink }   // parent: the window's overlay
Dialog {
    id: alert

    required property LinkOpener opener

    modal: true
    focus: true
    anchors.centerIn: parent
    width: Math.min(Theme.dialogWidth, parent ? parent.width - 2 * Theme.paddingNormal : Theme.dialogWidth)
    // No higher than its host: the words scroll, the buttons stay in view.
    height: Math.min(implicitHeight, parent ? parent.height - 2 * Theme.paddingSmall : implicitHeight)
    padding: Theme.paddingNormal
    readonly property bool refused: opener !== null && opener.refused
    title: Strings.localized(refused ? "link-opener.refused.title" : "link-opener.unopened.title")
    closePolicy: Popup.CloseOnEscape
    readonly property bool shown: opener !== null && opener.unopened
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onOpened: okButton.forceActiveFocus()
    onClosed: if (opener) opener.dismiss()

    // Closed, the keys go back to what opened it, also inside a sheet.
    FocusReturn {
        popup: alert
    }

    background: Rectangle {
        color: Theme.modalBackground
        radius: Theme.dialogRadius
        border.color: Theme.modalBorder
    }
    // The title heads the body, where it scrolls with the words.
    header: null
    contentItem: AlertBody {
        title: alert.title
        Text {
            objectName: "unopenedMessage"
            Layout.fillWidth: true
            text: Strings.localized(alert.refused ? "link-opener.refused.message" : "link-opener.unopened.message")
            textFormat: Text.PlainText
            font: Theme.mediumFont(Font.Normal)
            color: Theme.modalForegroundSecondary
            wrapMode: Text.Wrap
        }
        TextEdit {
            objectName: "unopenedAddress"
            Layout.fillWidth: true
            text: alert.opener ? alert.opener.addressText : ""
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            font: Theme.mediumFont(Font.Normal)
            color: Theme.modalForegroundPrimary
            selectionColor: Theme.borderFocused
            Accessible.role: Accessible.EditableText
            Accessible.name: text
        }
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        padding: Theme.paddingNormal
        topPadding: 0
        spacing: Theme.paddingSmall
        StatefulButton {
            id: okButton
            objectName: "okButton"
            appearance: StatefulButton.Primary
            text: Strings.localized("button.okay")
            Accessible.name: text
            onClicked: alert.close()
            Keys.onReturnPressed: alert.close()
            Keys.onEnterPressed: alert.close()
        }
        CopyButton {
            objectName: "copyAddressButton"
            visible: !alert.refused
            shortcutEnabled: alert.opened && visible
            text: Strings.localized("link-opener.unopened.copy")
            Accessible.name: text
            onCopyRequested: alert.opener.copyAddress()
        }
    }

    FocusReturn {
        popup: alert
    }
}
