import QtQuick
import Tessaline.UI

// The keyboard focus drawn around a control, by the one rule of Theme: a
// line in the focus colour, off the control's edge, so it keeps its contrast
// on the background around the control whatever the control's own fill is.
//   FocusRing { target: control; targetRadius: 6 }
// It shows while the target holds the active focus, is placed over the
// target (z above it) and takes no input. The target is the ring's parent
// or a sibling.
Rectangle {
    id: ring

    property Item target: parent
    property bool shown: Theme.showsFocus(target)
    property real targetRadius: 0
    // The gap between the control's edge and the line.
    property real offset: Theme.focusRingOffset

    readonly property real thickness: Theme.focusRingThickness

    objectName: "focusRing"
    visible: shown && target !== null
    x: target && target !== parent ? target.x - offset - thickness : -offset - thickness
    y: target && target !== parent ? target.y - offset - thickness : -offset - thickness
    width: target ? target.width + 2 * (offset + thickness) : 0
    height: target ? target.height + 2 * (offset + thickness) : 0
    z: 100
    radius: targetRadius > 0 ? targetRadius + offset + thickness : 0
    color: "transparent"
    border.width: thickness
    border.color: Theme.borderFocused
    antialiasing: true
}
