import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// A spacer of `regularSpacing` in a column; with a compact size class it
// takes whatever height is free instead.
Item {
    property int sizeClass: SizeClass.None
    property real regularSpacing: 0

    readonly property bool flexible: sizeClass === SizeClass.Compact

    implicitWidth: 0
    implicitHeight: flexible ? 0 : regularSpacing
    Layout.fillHeight: flexible
    Layout.preferredHeight: implicitHeight
}
