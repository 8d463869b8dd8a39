import QtQuick
import Tessaline.UI

// Lets its content fade to transparent towards one edge: fully visible up to
// the last opaque stop, fading until `percentage` of the extent, invisible
// beyond. Without shader effects (the software renderer) the fade is drawn
// as an overlay of `fadeColor`, which looks the same on a plain background.
Item {
    id: root

    enum Fade { TopToBottom, BottomToTop, LeftToRight, RightToLeft }

    property int fade: FadeOut.TopToBottom
    property real percentage: 1
    property int gradientSize: 1
    property color fadeColor: Theme.backgroundPrimary
    default property alias content: holder.data

    readonly property bool mirrored: LayoutMirroring.enabled
    readonly property bool shaders: GraphicsInfo.api !== GraphicsInfo.Software && GraphicsInfo.api !== GraphicsInfo.Unknown
    readonly property var stopList: Effects.fadeStops(percentage, gradientSize)
    readonly property point startPoint: fade === FadeOut.TopToBottom ? Qt.point(0.5, 0)
                                       : fade === FadeOut.BottomToTop ? Qt.point(0.5, 1)
                                       : (fade === FadeOut.LeftToRight) !== mirrored ? Qt.point(0, 0.5) : Qt.point(1, 0.5)
    readonly property point endPoint: Qt.point(1 - startPoint.x, 1 - startPoint.y)

    function maskStops(overlay: bool): var {
        return stopList.map(s => ({
            position: s.position,
            color: overlay ? Qt.rgba(fadeColor.r, fadeColor.g, fadeColor.b, s.opaque ? 0 : 1)
                           : Qt.rgba(0, 0, 0, s.opaque ? 1 : 0)
        }))
    }

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
        visible: !root.shaders
    }

    // With shader effects: the content masked by the gradient.
    GradientMask {
        id: shaderMask
        anchors.fill: parent
        visible: false
        start: root.startPoint
        end: root.endPoint
        stops: root.maskStops(false)
    }
    Loader {
        id: masked
        anchors.fill: parent
        active: root.shaders
        // By address, so that the effects load only here.
        source: "ShaderOpacityMask.qml"
    }
    Binding { target: masked.item; property: "source"; value: holder; when: masked.item !== null }
    Binding { target: masked.item; property: "maskSource"; value: shaderMask; when: masked.item !== null }

    GradientMask {
        anchors.fill: parent
        visible: !root.shaders
        start: root.startPoint
        end: root.endPoint
        stops: root.maskStops(true)
    }
}
