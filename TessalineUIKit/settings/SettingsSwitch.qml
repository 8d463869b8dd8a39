import QtQuick
import QtQuick.Templates as T
import Tessaline.UI

// The settings switch, tinted with the toggle colour when on.
T.Switch {
    id: control

    implicitWidth: Theme.settingsSwitchWidth
    implicitHeight: Theme.settingsSwitchHeight
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked

    // Assistive tools' Press and Toggle flip it as a click does, telling
    // the owner: Qt Quick would only flip `checked`.
    function accessiblePressAction() {
        if (!control.enabled)
            return
        control.toggle()
        control.toggled()
        control.clicked()
    }
    function accessibleToggleAction() { accessiblePressAction() }

    indicator: Rectangle {
        width: control.width
        height: control.height
        radius: height / 2
        color: control.checked ? Theme.toggleTint : Theme.backgroundTertiary
        border.color: Theme.border
        border.width: 1

        Rectangle {
            width: parent.height - 4
            height: width
            radius: width / 2
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: Theme.buttonPrimaryForeground
            border.color: Theme.border
            border.width: 1
        }
    }
    contentItem: Item {}

    // Off the track: on, the track is filled in a blue close to the ring's.
    FocusRing {
        target: control
        targetRadius: control.height / 2
    }
}
