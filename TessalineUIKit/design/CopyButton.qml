import QtQuick
import Tessaline.UI

// A styled copy button: runs the screen's copy action, and its icon turns
// into a check mark for one second after each press. Ctrl+C presses it.
// A screen whose copy can fail turns `confirmsItself` off and calls
// confirm() only for a copy that happened.
StatefulButton {
    id: control

    property bool showCopyConfirmation: false
    property bool shortcutEnabled: true
    property bool confirmsItself: true

    // The screen's copy action.
    signal copyRequested()

    appearance: StatefulButton.Secondary
    text: Strings.localized("button.copy")

    function press() {
        copyRequested()
        if (confirmsItself)
            confirm()
    }
    function confirm() {
        showCopyConfirmation = true
        // Each press schedules its own reset; none is cancelled.
        resetTimer.createObject(control, { button: control })
    }

    onClicked: press()

    Shortcut {
        sequence: "Ctrl+C"
        enabled: control.shortcutEnabled && control.enabled && control.visible
        onActivated: control.press()
    }

    Component {
        id: resetTimer
        Timer {
            property CopyButton button
            interval: 1000
            running: true
            onTriggered: {
                button.showCopyConfirmation = false
                destroy()
            }
        }
    }

    Row {
        spacing: 6

        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14

            Icon {
                id: check
                objectName: "checkmark"
                anchors.centerIn: parent
                name: "object-select-symbolic"
                size: 14
                color: control.foregroundColor
                opacity: control.showCopyConfirmation ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.Linear } }

            }
            Icon {
                objectName: "copySymbol"
                anchors.centerIn: parent
                name: "edit-copy-symbolic"
                size: 14
                color: control.foregroundColor
                opacity: control.showCopyConfirmation ? 0 : 1
                Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.Linear } }
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.foregroundColor
        }
    }
}
