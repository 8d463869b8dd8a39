import QtQuick
import QtQuick.Templates as T
import Tessaline.UI

// The shared button. Its state comes from the screen (`isLoading`,
// `isDefault`); it never changes that state itself. While loading it takes no
// taps and, when styled, shows a spinner beside (Stack) or instead of
// (Replace) its label; while not resting (isDefault false) it takes no taps.
// The label is `text`, an `iconName`, or child items (which may bind to the
// button's state, e.g. to show a confirmation text).
// The focus shows as the kit's ring, also where a click left it. Return and
// Space press the focused button; a screen's default action for Return
// (Keys.onReturnPressed on the screen) runs only from its text fields or
// while no button has the focus.
T.AbstractButton {
    id: control

    enum Appearance { Unstyled, Primary, Secondary, Tertiary }
    enum LoadingLayout { Stack, Replace }

    property int appearance: StatefulButton.Unstyled
    property bool isLoading: false
    property bool isDefault: true
    property int loadingLayout: StatefulButton.Stack
    property int idiom: Theme.idiom
    property string iconName
    property real iconSize: Theme.symbolSize
    property color iconColor: Theme.foregroundPrimary
    // A primary button whose action cannot be undone, filled in the
    // destructive colour.
    property bool destructive: false
    // Items given as children form a custom label.
    default property alias labelItems: customLabel.data

    readonly property bool styled: appearance !== StatefulButton.Unstyled
    readonly property bool mobile: idiom === Idiom.Mobile
    readonly property bool showsIndicator: isLoading && styled
    readonly property color foregroundColor: appearance === StatefulButton.Primary ? Theme.buttonPrimaryForeground
                                           : appearance === StatefulButton.Secondary ? Theme.buttonSecondaryForeground
                                           : Theme.foregroundSecondary
    readonly property real minimumHeight: appearance === StatefulButton.Primary ? (mobile ? 48 : 32) : 0
    readonly property real cornerRadius: mobile ? 12 : 6
    readonly property bool showsFocus: Theme.showsFocus(control)

    enabled: !isLoading && isDefault
    hoverEnabled: false
    focusPolicy: Qt.StrongFocus

    font: !styled ? Theme.systemFont(Theme.defaultSize, Font.Normal)
        : appearance === StatefulButton.Primary ? Theme.systemFont(mobile ? 16 : 13, mobile ? Font.DemiBold : Font.Medium)
        : Theme.systemFont(mobile ? 16 : 13, mobile ? Font.Medium : Font.Normal)

    topPadding: !styled ? 0 : appearance === StatefulButton.Tertiary ? (mobile ? 12 : 8) : (mobile ? 14 : 8)
    bottomPadding: topPadding
    leftPadding: !styled ? 0 : (mobile ? 18 : 12)
    rightPadding: leftPadding

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(minimumHeight, implicitContentHeight + topPadding + bottomPadding)

    opacity: pressed ? 0.8 : (!styled || enabled ? 1 : 0.5)
    Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.Linear } }

    contentItem: labelArea
    background: backgroundArea

    // Assistive tools' Press is a click, as Return is: Qt Quick offers it
    // on every button but does nothing with it.
    function accessiblePressAction() {
        if (!control.enabled)
            return
        if (control.checkable && !(control.checked && control.autoExclusive))
            control.toggle()
        control.clicked()
    }

    Keys.onPressed: (event) => {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier) {
            event.accepted = true
            if (!event.isAutoRepeat) {
                // As a click: a checked button of an exclusive group stays
                // checked.
                if (control.checkable && !(control.checked && control.autoExclusive))
                    control.toggle()
                control.clicked()
            }
        }
    }

    FocusRing {
        target: control
        targetRadius: control.styled ? control.cornerRadius : 4
    }

    Item {
        id: labelArea

        readonly property bool stack: control.loadingLayout === StatefulButton.Stack
        readonly property bool custom: customLabel.children.length > 0
        readonly property real labelWidth: custom ? customLabel.childrenRect.width
                                         : control.iconName.length > 0 ? iconLabel.implicitWidth : textLabel.implicitWidth
        readonly property real labelHeight: custom ? customLabel.childrenRect.height
                                          : control.iconName.length > 0 ? iconLabel.implicitHeight : textLabel.implicitHeight
        readonly property real indicatorRoom: control.showsIndicator && stack ? indicator.width + 8 : 0
        readonly property real groupWidth: labelWidth + indicatorRoom

        implicitWidth: groupWidth
        implicitHeight: Math.max(labelHeight, control.showsIndicator ? indicator.height : 0)

        // Made while it shows: a screen of buttons at rest makes no spinner
        // (nor loads the shapes it is drawn with).
        Loader {
            id: indicator
            objectName: "progressIndicator"
            active: control.showsIndicator
            visible: active
            source: "ProgressIndicator.qml"
            width: control.mobile ? 16 : 13
            height: width
            anchors.verticalCenter: parent.verticalCenter
            x: labelArea.stack ? (labelArea.width - labelArea.groupWidth) / 2 : (labelArea.width - width) / 2
            onLoaded: {
                item.color = Qt.binding(() => control.foregroundColor)
                item.idiom = Qt.binding(() => control.idiom)
            }
        }

        Item {
            id: labelBox
            objectName: "label"
            width: Math.min(labelArea.labelWidth, labelArea.width - labelArea.indicatorRoom)
            height: labelArea.labelHeight
            anchors.verticalCenter: parent.verticalCenter
            x: labelArea.stack ? (labelArea.width - labelArea.groupWidth) / 2 + labelArea.indicatorRoom
                               : (labelArea.width - width) / 2
            // Replace: hidden while loading, still taking its space.
            opacity: control.isLoading && !labelArea.stack ? 0 : 1

            Text {
                id: textLabel
                visible: !labelArea.custom && control.iconName.length === 0
                width: parent.width
                height: parent.height
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.styled ? control.foregroundColor : Theme.foregroundPrimary
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            Icon {
                id: iconLabel
                visible: !labelArea.custom && control.iconName.length > 0
                anchors.centerIn: parent
                name: control.iconName
                size: control.iconSize
                color: control.iconColor
            }
            Item {
                id: customLabel
                anchors.fill: parent
            }
        }

        Behavior on implicitWidth { NumberAnimation { duration: 100; easing.type: Easing.Linear } }
    }

    Item {
        id: backgroundArea
        visible: control.styled
        implicitHeight: control.minimumHeight

        readonly property bool hasFill: control.appearance !== StatefulButton.Tertiary

        // A faint shadow half a point below the body.
        Rectangle {
            visible: backgroundArea.hasFill
            anchors.fill: parent
            anchors.topMargin: Theme.buttonShadowOffsetY
            anchors.bottomMargin: -Theme.buttonShadowOffsetY - 1
            radius: control.cornerRadius
            color: Theme.buttonShadowColor
        }
        Rectangle {
            visible: backgroundArea.hasFill
            anchors.fill: parent
            radius: control.cornerRadius
            color: control.appearance !== StatefulButton.Primary ? Theme.buttonSecondaryBackground
                 : control.destructive ? Theme.foregroundDestructive : Theme.buttonPrimaryBackground
            border.width: control.appearance === StatefulButton.Secondary ? 1 : 0
            border.color: Qt.rgba(Theme.buttonSecondaryForeground.r, Theme.buttonSecondaryForeground.g,
                                  Theme.buttonSecondaryForeground.b, 0.05)
        }
        // The pressed overlay keeps radius 6 in both idioms.
        Rectangle {
            objectName: "pressedOverlay"
            anchors.fill: parent
            radius: 6
            color: "black"
            opacity: control.pressed ? 0.1 : 0
            Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.Linear } }
        }
    }
}
