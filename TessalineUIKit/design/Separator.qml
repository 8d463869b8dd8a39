import QtQuick
import QtQuick.Window
import Tessaline.UI

// A straight line, one device pixel (Hairline) or one point (Normal) thick.
// Without a `size` it takes the length its container gives it; a full-width
// horizontal line is one with `Layout.fillWidth` or horizontal anchors.
Rectangle {
    id: line

    enum Direction { Vertical, Horizontal }
    enum Thickness { Hairline, Normal }

    property int direction: Separator.Horizontal
    property int thickness: Separator.Normal
    property real size: -1

    readonly property real thicknessSize: thickness === Separator.Hairline
                                         ? 1 / Math.max(1, Screen.devicePixelRatio) : 1

    implicitWidth: direction === Separator.Vertical ? thicknessSize : Math.max(0, size)
    implicitHeight: direction === Separator.Vertical ? Math.max(0, size) : thicknessSize
    color: Theme.separatorPrimary
}
