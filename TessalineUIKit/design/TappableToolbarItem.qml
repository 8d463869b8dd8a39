import QtQuick
import Tessaline.UI

// A toolbar action: text, icon or custom label on an unstyled button, at
// least 44×44, taking taps 20 points beyond its frame, dimmed and inert
// while `disabled` (which it only reads), dimmed too while out of reach (a
// sheet over it disables what it covers).
StatefulButton {
    id: toolbarItem

    enum Placement { Leading, Trailing }

    property int placement: TappableToolbarItem.Trailing
    property bool disabled: false
    readonly property real tapMargin: 20

    iconSize: Theme.symbolSize
    iconColor: Theme.foregroundPrimary
    implicitWidth: Math.max(44, implicitContentWidth)
    implicitHeight: Math.max(44, implicitContentHeight)
    opacity: disabled || !enabled ? 0.5 : (pressed ? 0.8 : 1)
    isDefault: !disabled

    // The label sits at the placement's edge of the 44-point frame.
    Binding {
        target: toolbarItem.contentItem
        property: "x"
        value: toolbarItem.placement === TappableToolbarItem.Trailing
               ? toolbarItem.width - toolbarItem.contentItem.implicitWidth : 0
    }
    Binding {
        target: toolbarItem.contentItem
        property: "width"
        value: toolbarItem.contentItem.implicitWidth
    }

    containmentMask: QtObject {
        function contains(point: point): bool {
            return point.x >= -toolbarItem.tapMargin && point.y >= -toolbarItem.tapMargin
                && point.x <= toolbarItem.width + toolbarItem.tapMargin
                && point.y <= toolbarItem.height + toolbarItem.tapMargin
        }
    }
}
