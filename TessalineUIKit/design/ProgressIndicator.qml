import QtQuick
import QtQuick.Shapes
import Tessaline.UI

// The spinner of a busy button: three quarters of a circle, one turn every
// 0.75 s, from the moment it is shown (each showing starts unrotated).
Item {
    id: root

    property color color: Theme.foregroundPrimary
    property int idiom: Theme.idiom
    readonly property bool isAnimating: spin.running

    readonly property real size: idiom === Idiom.Mobile ? 16 : 13

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    Shape {
        id: arc
        anchors.fill: parent

        ShapePath {
            strokeColor: root.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 10

            PathAngleArc {
                centerX: root.size / 2
                centerY: root.size / 2
                radiusX: (root.size - 2) / 2
                radiusY: (root.size - 2) / 2
                startAngle: -90
                sweepAngle: 270
            }
        }

        RotationAnimator on rotation {
            id: spin
            from: 0
            to: 360
            duration: 750
            loops: Animation.Infinite
            running: root.visible
        }
    }

    onVisibleChanged: if (!visible) arc.rotation = 0
}
