import QtQuick
import Tessaline.UI

// A styled copy button: runs the screen's copy action, and its icon turns
// into a check mark for one second after each press. Ctrl+C presses it.
StatefulButton {
    id: control

    property bool showCopyConfirmation: false
    property bool shortcutEnabled: true

    // The screen's copy action.
    signal copyRequested()

    appearance: StatefulButton.Secondary
    text: Strings.localized("button.copy")

    function press() {
        copyRequested()
        showCopyConfirmation = true
        // Each press schedules its own reset; none is cancelled.
        resetTimer.createObject(control)
    }

    onClicked: press()

    Shortcut {
        sequences: [StandardKey.Copy]
        enabled: control.shortcutEnabled && control.enabled && control.visible
        onActivated: control.press()
    }

    Component {
        id: resetTimer
        Timer {
            interval: 1000
            running: true
            onTriggered: {
                control.showCopyConfirmation = false
                destroy()
            }
        }
    }

    label: Component {
        Row {
            spacing: 6
            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                Icon {
                    id: check
                    anchors.centerIn: parent
                    name: "object-select-symbolic"
                    size: 14
                    color: control.foregroundColor
                    opacity: control.showCopyConfirmation ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.Linear } }
                    SequentialAnimation on scale {
                        id: bounce
                        running: false
                        NumberAnimation { to: 1.3; duration: 120; easing.type: Easing.OutQuad }
                        NumberAnimation { to: 1; duration: 180; easing.type: Easing.OutBounce }
                    }
                }
                Icon {
                    anchors.centerIn: parent
                    name: "edit-copy-symbolic"
                    size: 14
                    color: control.foregroundColor
                    opacity: control.showCopyConfirmation ? 0 : 1
                    Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.Linear } }
                }
                Connections {
                    target: control
                    function onShowCopyConfirmationChanged() { bounce.restart() }
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                color: control.foregroundColor
            }
        }
    }
}
