import QtQuick
import Tessaline.UI

// The small capsule button inside a text field (paste, clear): a text
// button, or a nearly round icon button when `isRounded`.
StatefulButton {
    id: control

    property bool isRounded: false

    leftPadding: isRounded ? 9 : 16
    rightPadding: leftPadding
    implicitHeight: 30
    font: Theme.systemFont(12, Font.Medium)
    iconSize: Theme.symbolSize

    background: Rectangle {
        implicitHeight: 30
        radius: height / 2
        color: Theme.backgroundPrimary
    }
}
