import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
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
    width: Math.min(Theme.dialogWidth, parent ? parent.width - 2 * Theme.paddingNormal : Theme.dialogWidth)
    // No higher than its host: the words scroll, the button stays in view.
    height: Math.min(implicitHeight, parent ? parent.height - 2 * Theme.paddingSmall : implicitHeight)
    padding: Theme.paddingNormal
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
        radius: Theme.dialogRadius
        border.color: Theme.modalBorder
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
    // The title heads the body, where it scrolls with the words.
    header: null
    contentItem: AlertBody {
        title: alert.title
        Text {
            objectName: "message"
            Layout.fillWidth: true
            text: alert.message
            textFormat: Text.PlainText
            visible: alert.hasMessage
            font: Theme.mediumFont(Font.Normal)
            color: Theme.modalForegroundSecondary
            wrapMode: Text.Wrap
        }
    }

    onClosed: if (hasError) dismissed()

    FocusReturn {
        popup: alert
    }
}
