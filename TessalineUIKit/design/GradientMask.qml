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

    // The stop objects are made once and changed in place: a stop destroyed
    // while the shape still lists it would be read after it is gone.
    property list<GradientStop> made
    function rebuild() {
        if (made.length !== stops.length) {
            const list = []
            for (let i = 0; i < stops.length; ++i)
                list.push(i < made.length ? made[i] : stopComponent.createObject(gradient))
            made = list
        }
        for (let i = 0; i < stops.length; ++i) {
            made[i].position = stops[i].position
            made[i].color = stops[i].color
        }
        gradient.stops = made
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
