import QtQuick
import Tessaline.UI

// A small borderless button of the pop-up panel, an icon or icons given as
// children; `text` is what assistive technology reads. Space and Return
// press it; the button's ring shows the keyboard focus.
StatefulButton {
    id: control

    iconSize: 14
    iconColor: Theme.foregroundSecondary
    leftPadding: 4
    rightPadding: 4
    topPadding: 4
    bottomPadding: 4
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: text

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    background: Rectangle {
        radius: 4
        color: "transparent"
    }
}
