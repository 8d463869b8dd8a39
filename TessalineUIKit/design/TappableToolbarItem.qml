import QtQuick
import Tessaline.UI

// A toolbar action: text, icon or custom label on an unstyled button, at
// least 44×44, taking taps 20 points beyond its frame, dimmed and inert
// while `disabled`.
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
    opacity: disabled ? 0.5 : (pressed ? 0.8 : 1)
    isDefault: !disabled

    contentItem: Item {
        implicitWidth: labelLoader.implicitWidth
        implicitHeight: labelLoader.implicitHeight
        Loader {
            id: labelLoader
            anchors.verticalCenter: parent.verticalCenter
            x: toolbarItem.placement === TappableToolbarItem.Trailing ? parent.width - width : 0
            sourceComponent: toolbarItem.label ? toolbarItem.label : toolbarItem.iconName.length > 0 ? iconComponent : textComponent
        }
    }

    Component {
        id: textComponent
        Text {
            text: toolbarItem.text
            font: toolbarItem.font
            color: Theme.foregroundPrimary
        }
    }
    Component {
        id: iconComponent
        Icon {
            name: toolbarItem.iconName
            size: toolbarItem.iconSize
            color: Theme.foregroundPrimary
        }
    }

    containmentMask: QtObject {
        function contains(point: point): bool {
            return point.x >= -toolbarItem.tapMargin && point.y >= -toolbarItem.tapMargin
                && point.x <= toolbarItem.width + toolbarItem.tapMargin && point.y <= toolbarItem.height + toolbarItem.tapMargin
        }
    }
}
