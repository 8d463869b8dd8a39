import QtQuick
import Qt5Compat.GraphicalEffects as GE
import Tessaline.UI

// A drop shadow under the content: black at 0.4 in dark mode and 0.1 in
// light mode. Without shader effects it is drawn as a soft rounded shape
// under the content's bounds.
Item {
    id: root

    property real radius: 8
    property real offsetX: 0
    property real offsetY: 2
    // Corner radius of the fallback shape (the content's own corners).
    property real cornerRadius: 6
    default property alias content: holder.data

    readonly property bool shaders: GraphicsInfo.api !== GraphicsInfo.Software && GraphicsInfo.api !== GraphicsInfo.Unknown
    readonly property color shadowColor: Theme.defaultShadowColor

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    // Fallback: rings of falling opacity approximate the blur.
    Repeater {
        model: root.shaders ? 0 : 3
        Rectangle {
            required property int index
            readonly property real spread: root.radius * (index + 1) / 3
            x: root.offsetX - spread / 2
            y: root.offsetY - spread / 2
            width: root.width + spread
            height: root.height + spread
            radius: root.cornerRadius + spread / 2
            color: Qt.rgba(0, 0, 0, root.shadowColor.a / 3)
        }
    }

    Loader {
        anchors.fill: parent
        active: root.shaders
        sourceComponent: GE.DropShadow {
            source: holder
            radius: root.radius
            samples: Math.ceil(root.radius) * 2 + 1
            horizontalOffset: root.offsetX
            verticalOffset: root.offsetY
            color: root.shadowColor
        }
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
