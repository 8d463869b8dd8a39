import QtQuick
import QtQuick.Templates as T
import Tessaline.UI

// The shared button. Its state comes from the screen (`isLoading`,
// `isDefault`); it never changes that state itself. While loading it takes no
// taps and, when styled, shows a spinner beside (Stack) or instead of
// (Replace) its label; while not resting (isDefault false) it takes no taps.
// Give the label as `text`, an `iconName`, or a `label` component.
T.AbstractButton {
    id: control

    enum Appearance { Unstyled, Primary, Secondary, Tertiary }
    enum LoadingLayout { Stack, Replace }

    property int appearance: StatefulButton.Unstyled
    property bool isLoading: false
    property bool isDefault: true
    property int loadingLayout: StatefulButton.Stack
    property int idiom: Theme.idiom
    property Component label: null
    property string iconName
    property real iconSize: Theme.symbolSize
    property color iconColor: Theme.foregroundPrimary

    readonly property bool styled: appearance !== StatefulButton.Unstyled
    readonly property bool mobile: idiom === Idiom.Mobile
    readonly property bool showsIndicator: isLoading && styled
    readonly property color foregroundColor: appearance === StatefulButton.Primary ? Theme.buttonPrimaryForeground
                                           : appearance === StatefulButton.Secondary ? Theme.buttonSecondaryForeground
                                           : Theme.foregroundSecondary

    enabled: !isLoading && isDefault
    hoverEnabled: false
    focusPolicy: Qt.StrongFocus

    font: !styled ? Qt.application.font
        : appearance === StatefulButton.Primary ? Theme.systemFont(mobile ? 16 : 13, mobile ? Font.DemiBold : Font.Medium)
        : Theme.systemFont(mobile ? 16 : 13, mobile ? Font.Medium : Font.Normal)

    topPadding: !styled ? 0 : appearance === StatefulButton.Tertiary ? (mobile ? 12 : 8) : (mobile ? 14 : 8)
    bottomPadding: topPadding
    leftPadding: !styled ? 0 : (mobile ? 18 : 12)
    rightPadding: leftPadding

    readonly property real minimumHeight: appearance === StatefulButton.Primary ? (mobile ? 48 : 32) : 0

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(minimumHeight, implicitContentHeight + topPadding + bottomPadding)

    opacity: pressed ? 0.8 : (!styled || enabled ? 1 : 0.5)
    Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.Linear } }

    contentItem: Item {
        id: content

        readonly property bool stack: control.loadingLayout === StatefulButton.Stack
        readonly property real indicatorRoom: control.showsIndicator && stack ? indicatorSlot.width + 8 : 0

        implicitWidth: labelLoader.implicitWidth + indicatorRoom
        implicitHeight: Math.max(labelLoader.implicitHeight, control.showsIndicator ? indicatorSlot.height : 0)

        Item {
            id: indicatorSlot
            width: indicator.item ? indicator.item.implicitWidth : 0
            height: indicator.item ? indicator.item.implicitHeight : 0
            anchors.verticalCenter: parent.verticalCenter
            x: content.stack ? (content.width - content.implicitWidth) / 2 : (content.width - width) / 2

            Loader {
                id: indicator
                active: control.showsIndicator
                sourceComponent: ProgressIndicator {
                    color: control.foregroundColor
                    idiom: control.idiom
                }
            }
        }

        Loader {
            id: labelLoader
            anchors.verticalCenter: parent.verticalCenter
            x: content.stack ? (content.width - content.implicitWidth) / 2 + content.indicatorRoom
                             : (content.width - width) / 2
            opacity: control.isLoading && !content.stack ? 0 : 1
            sourceComponent: control.label ? control.label
                           : control.iconName.length > 0 ? iconLabel : textLabel
        }

        Behavior on implicitWidth { NumberAnimation { duration: 100; easing.type: Easing.Linear } }
    }

    Component {
        id: textLabel
        Text {
            text: control.text
            font: control.font
            color: control.styled ? control.foregroundColor : Theme.foregroundPrimary
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    Component {
        id: iconLabel
        Icon {
            name: control.iconName
            size: control.iconSize
            color: control.iconColor
        }
    }

    background: Item {
        visible: control.styled
        implicitHeight: control.minimumHeight

        readonly property real radius: control.mobile ? 12 : 6
        readonly property bool hasFill: control.appearance !== StatefulButton.Tertiary

        // A faint shadow half a point below the body.
        Rectangle {
            visible: parent.hasFill
            anchors.fill: parent
            anchors.topMargin: Theme.buttonShadowOffsetY
            anchors.bottomMargin: -Theme.buttonShadowOffsetY - 1
            radius: parent.radius
            color: Theme.buttonShadowColor
        }
        Rectangle {
            visible: parent.hasFill
            anchors.fill: parent
            radius: parent.radius
            color: control.appearance === StatefulButton.Primary ? Theme.buttonPrimaryBackground : Theme.buttonSecondaryBackground
            border.width: control.appearance === StatefulButton.Secondary ? 1 : 0
            border.color: Qt.rgba(Theme.buttonSecondaryForeground.r, Theme.buttonSecondaryForeground.g,
                                  Theme.buttonSecondaryForeground.b, 0.05)
        }
        // The pressed overlay keeps radius 6 in both idioms.
        Rectangle {
            anchors.fill: parent
            radius: 6
            color: "black"
            opacity: control.pressed ? 0.1 : 0
            Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.Linear } }
        }
    }
}
