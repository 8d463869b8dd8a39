import QtQuick
import Tessaline.UI

// A drop shadow under the content: black at 0.4 in dark mode and 0.1 in
// light mode, unless a caller sets its own colour. Without shader effects it is drawn as a soft rounded shape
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
    property color shadowColor: Theme.defaultShadowColor

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    // Fallback: rings of falling opacity approximate the blur.
    Rectangle {
        visible: !root.shaders
        readonly property real spread: root.radius * 3 / 3
        x: root.offsetX - spread / 2
        y: root.offsetY - spread / 2
        width: root.width + spread
        height: root.height + spread
        radius: root.cornerRadius + spread / 2
        color: Qt.rgba(0, 0, 0, root.shadowColor.a / 3)
    }
    Rectangle {
        visible: !root.shaders
        readonly property real spread: root.radius * 2 / 3
        x: root.offsetX - spread / 2
        y: root.offsetY - spread / 2
        width: root.width + spread
        height: root.height + spread
        radius: root.cornerRadius + spread / 2
        color: Qt.rgba(0, 0, 0, root.shadowColor.a / 3)
    }
    Rectangle {
        visible: !root.shaders
        readonly property real spread: root.radius * 1 / 3
        x: root.offsetX - spread / 2
        y: root.offsetY - spread / 2
        width: root.width + spread
        height: root.height + spread
        radius: root.cornerRadius + spread / 2
        color: Qt.rgba(0, 0, 0, root.shadowColor.a / 3)
    }

    Loader {
        id: shadow
        anchors.fill: parent
        active: root.shaders
        // By address, so that the effects load only here.
        source: "ShaderDropShadow.qml"
    }
    Binding { target: shadow.item; property: "source"; value: holder; when: shadow.item !== null }
    Binding { target: shadow.item; property: "radius"; value: root.radius; when: shadow.item !== null }
    Binding { target: shadow.item; property: "samples"; value: Math.ceil(root.radius) * 2 + 1; when: shadow.item !== null }
    Binding { target: shadow.item; property: "horizontalOffset"; value: root.offsetX; when: shadow.item !== null }
    Binding { target: shadow.item; property: "verticalOffset"; value: root.offsetY; when: shadow.item !== null }
    Binding { target: shadow.item; property: "color"; value: root.shadowColor; when: shadow.item !== null }

    Item {
        id: holder
        anchors.fill: parent
        visible: !root.shaders
    }
}
