import QtQuick
import QtQuick.Shapes

// A rectangle filled with a linear gradient between two points given in
// unit coordinates of the item (0…1, beyond for bands outside it). Used as
// the mask of the fade and shimmer effects, and as their overlay where the
// renderer has no shader effects.
Shape {
    id: mask

    property point start: Qt.point(0, 0)
    property point end: Qt.point(0, 1)
    // [{ position, color }] in order.
    property var stops: []

    function rebuild() {
        const old = gradient.stops
        const list = []
        for (const s of stops)
            list.push(stopComponent.createObject(gradient, { position: s.position, color: s.color }))
        gradient.stops = list
        for (let i = 0; i < old.length; ++i)
            old[i].destroy()
    }

    onStopsChanged: rebuild()
    Component.onCompleted: rebuild()

    Component {
        id: stopComponent
        GradientStop {}
    }

    ShapePath {
        strokeColor: "transparent"
        strokeWidth: 0
        fillGradient: LinearGradient {
            id: gradient
            x1: mask.start.x * mask.width
            y1: mask.start.y * mask.height
            x2: mask.end.x * mask.width
            y2: mask.end.y * mask.height
            spread: ShapeGradient.PadSpread
        }
        startX: 0
        startY: 0
        PathLine { x: mask.width; y: 0 }
        PathLine { x: mask.width; y: mask.height }
        PathLine { x: 0; y: mask.height }
        PathLine { x: 0; y: 0 }
    }
}
