import QtQuick
import Tessaline.UI

// An endlessly moving diagonal band of lower opacity over the content. The
// band starts beyond the top-leading corner and sweeps to beyond the
// bottom-trailing one (mirrored right to left). Without shader effects the
// band is drawn as an overlay of `shimmerColor`.
Item {
    id: root

    property bool active: true
    property real duration: 1.5
    property real delay: 1.5
    property bool bounce: false
    property real bandSize: 1.0
    // The opacity profile across the band: [{ position, opacity }].
    property var gradient: [{ position: 0, opacity: 1 }, { position: 0.5, opacity: 0.3 }, { position: 1, opacity: 1 }]
    property color shimmerColor: Theme.backgroundPrimary
    default property alias content: holder.data

    readonly property real min: 0 - bandSize
    readonly property real max: 1 + bandSize
    property bool isInitialState: true
    property real progress: 0

    readonly property bool mirrored: LayoutMirroring.enabled
    readonly property bool shaders: GraphicsInfo.api !== GraphicsInfo.Software && GraphicsInfo.api !== GraphicsInfo.Unknown
    readonly property point initialStart: mirrored ? Qt.point(max, min) : Qt.point(min, min)
    readonly property point initialEnd: mirrored ? Qt.point(1, 0) : Qt.point(0, 0)
    readonly property point finalStart: mirrored ? Qt.point(0, 1) : Qt.point(1, 1)
    readonly property point finalEnd: mirrored ? Qt.point(min, max) : Qt.point(max, max)
    readonly property point startPoint: Qt.point(initialStart.x + (finalStart.x - initialStart.x) * progress,
                                                 initialStart.y + (finalStart.y - initialStart.y) * progress)
    readonly property point endPoint: Qt.point(initialEnd.x + (finalEnd.x - initialEnd.x) * progress,
                                               initialEnd.y + (finalEnd.y - initialEnd.y) * progress)

    function maskStops(overlay: bool): var {
        return gradient.map(s => ({
            position: s.position,
            color: overlay ? Qt.rgba(shimmerColor.r, shimmerColor.g, shimmerColor.b, 1 - s.opacity)
                           : Qt.rgba(0, 0, 0, s.opacity)
        }))
    }

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
        visible: !root.active || !root.shaders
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
        active: root.active && root.shaders
        // By address, so that the effects load only here.
        source: "ShaderOpacityMask.qml"
    }
    Binding { target: masked.item; property: "source"; value: holder; when: masked.item !== null }
    Binding { target: masked.item; property: "maskSource"; value: shaderMask; when: masked.item !== null }

    GradientMask {
        anchors.fill: parent
        visible: root.active && !root.shaders
        start: root.startPoint
        end: root.endPoint
        stops: root.maskStops(true)
    }

    SequentialAnimation {
        id: sweep
        running: root.active && !root.isInitialState
        loops: Animation.Infinite
        PauseAnimation { duration: root.delay * 1000 }
        NumberAnimation { target: root; property: "progress"; from: 0; to: 1; duration: root.duration * 1000; easing.type: Easing.Linear }
        PauseAnimation { duration: root.bounce ? root.delay * 1000 : 0 }
        NumberAnimation { target: root; property: "progress"; from: 1; to: 0; duration: root.bounce ? root.duration * 1000 : 0; easing.type: Easing.Linear }
    }

    onActiveChanged: {
        // Turning the shimmer on starts a new one in its initial state.
        progress = 0
        isInitialState = true
        if (active)
            isInitialState = false
    }
    Component.onCompleted: isInitialState = false
}
