import QtQuick
import Tessaline.UI

// A read-only tag chip. A tag wider than `maximumWidth` is elided.
Rectangle {
    id: chip

    enum Appearance { Flat, Vibrant }

    property string tag
    property int appearance: TagView.Flat
    property real maximumWidth: Infinity

    implicitWidth: Math.min(label.implicitWidth + 16, maximumWidth)
    implicitHeight: label.implicitHeight + 8
    radius: height / 2
    color: appearance === TagView.Vibrant ? Theme.chipBackgroundVibrant : Theme.chipBackground

    Accessible.role: Accessible.StaticText
    Accessible.name: tag

    Text {
        id: label
        objectName: "tagText"
        anchors.centerIn: parent
        width: Math.max(0, Math.min(implicitWidth, chip.width - 16))
        text: chip.tag
        textFormat: Text.PlainText
        font: Theme.smallFont(Font.Normal)
        color: Theme.foregroundPrimary
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
