import QtQuick
import QtQuick.Controls.Basic
import Tessaline.UI

// The alert bound to a screen's optional error: shown while `error` is
// present, titled with its description, with the recovery suggestion (or
// nothing) as message and one button that dismisses it. Dismissing asks the
// screen to clear its error:
//   ErrorAlert { error: model.error; onDismissed: model.error = null }
// Its "OK" has the keyboard focus while it shows: Return, Space and Escape
// close it, and the focus goes back to where it was.
Dialog {
    id: alert

    // An anyLocalizedError (or any object with errorDescription and
    // recoverySuggestion); null or undefined when there is none.
    property var error: null
    signal dismissed()

    readonly property bool hasError: error !== null && error !== undefined
    readonly property string message: hasError ? (error.recoverySuggestion ?? "") : ""
    readonly property bool hasMessage: message.length > 0

    modal: true
    // The keyboard's too: Escape closes it, and the focus goes back.
    focus: true
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 2 * Theme.paddingNormal : 360)
    padding: Theme.paddingNormal
    // Without a suggestion, one gap between the title and the button.
    bottomPadding: hasMessage ? padding : 0
    contentHeight: hasMessage ? implicitContentHeight : 0
    title: hasError ? (error.errorDescription ?? "") : ""
    standardButtons: Dialog.Ok
    closePolicy: Popup.CloseOnEscape
    onHasErrorChanged: hasError ? open() : close()
    Component.onCompleted: if (hasError) open()
    onOpened: {
        const ok = standardButton(Dialog.Ok)
        if (ok)
            ok.forceActiveFocus()
    }

    background: Rectangle {
        color: Theme.modalBackground
        radius: 10
        border.color: Theme.modalBorder
    }
    header: Text {
        text: alert.title
        visible: text.length > 0
        font: Theme.defaultFont(Font.Bold)
        color: Theme.modalForegroundPrimary
        wrapMode: Text.Wrap
        padding: Theme.paddingNormal
        bottomPadding: 0
    }
    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        padding: Theme.paddingNormal
        topPadding: 0
        background: null
        delegate: StatefulButton {
            objectName: "okButton"
            appearance: StatefulButton.Primary
            width: 96
            Accessible.name: text
        }
    }
    contentItem: Text {
        objectName: "message"
        text: alert.message
        visible: alert.hasMessage
        font: Theme.mediumFont(Font.Normal)
        color: Theme.modalForegroundSecondary
        wrapMode: Text.Wrap
    }

    onClosed: if (hasError) dismissed()

    FocusReturn {
        popup: alert
    }
}
