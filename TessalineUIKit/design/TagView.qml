import QtQuick
import Tessaline.UI

// A read-only tag chip.
Rectangle {
    id: chip

    enum Appearance { Flat, Vibrant }

    property string tag
    property int appearance: TagView.Flat

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 8
    radius: height / 2
    color: appearance === TagView.Vibrant ? Theme.popupBackground : Theme.backgroundTertiary

    Text {
        id: label
        anchors.centerIn: parent
        text: chip.tag
        font: Theme.smallFont(Font.Normal)
        color: Theme.foregroundPrimary
    }
}
