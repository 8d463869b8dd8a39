import QtQuick
import QtQuick.Templates as T
import Tessaline.UI

// One of the newest links: its short address, its destination, and a line
// with its click count and tags. While the pointer is over it, or one of its
// buttons has the keyboard focus, a backdrop and two buttons show at its
// end (copy the short link; a menu to see its analytics, open or share it)
// and the texts fade out beneath them.
Item {
    id: row

    required property int index
    required property string shortURL
    required property string destinationURL
    required property string clickCountText
    required property list<string> tags
    // The buttons' names for assistive tools, each naming the link.
    required property string copyName
    required property string menuName
    required property MiniHistoryViewModel viewModel

    property bool showCopyConfirmation: false
    property T.Menu menu: null
    readonly property bool isHovering: hover.hovered
    readonly property bool showsControls: isHovering || copyButton.activeFocus || menuButton.activeFocus
                                       || (menu !== null && menu.visible)
    readonly property real padding: Theme.paddingSmall
    readonly property bool hasDetails: clickCountText.length > 0 || tags.length > 0
    // What the row lies on (the panel), and what it is drawn on while its
    // controls show.
    property color surface: Theme.backgroundTertiary
    readonly property color backdrop: Qt.tint(surface,
                                              Qt.rgba(Theme.backgroundPrimary.r, Theme.backgroundPrimary.g,
                                                      Theme.backgroundPrimary.b, 0.2))

    objectName: "linkRow"
    implicitHeight: texts.implicitHeight + 2 * padding

    Accessible.role: Accessible.ListItem
    Accessible.name: shortURL

    // Each copy schedules its own reset; none is cancelled.
    function copy() {
        viewModel.copy(index)
        showCopyConfirmation = true
        resetConfirmation.createObject(row, { row: row })
    }

    Component {
        id: resetConfirmation
        Timer {
            required property LinkRow row
            interval: 1000
            running: true
            onTriggered: {
                row.showCopyConfirmation = false
                destroy()
            }
        }
    }

    HoverHandler {
        id: hover
    }

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: row.backdrop
        opacity: row.showsControls ? 1 : 0
    }

    Column {
        id: texts

        x: row.padding
        y: row.padding
        width: row.width - 2 * row.padding

        Text {
            width: parent.width
            text: row.shortURL
            textFormat: Text.PlainText
            font: Theme.defaultFont(Font.Medium)
            color: Theme.foregroundPrimary
            wrapMode: Text.WrapAnywhere
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            text: row.destinationURL
            textFormat: Text.PlainText
            font: Theme.mediumFont(Font.Normal)
            color: Theme.foregroundPrimary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Item {
            objectName: "details"
            width: parent.width
            height: row.hasDetails ? details.implicitHeight + 4 : 0
            clip: true

            ClippingHStack {
                id: details
                y: 4
                width: texts.width
                spacing: 8

                Text {
                    text: row.clickCountText
                    textFormat: Text.PlainText
                    font: Theme.smallFont(Font.Normal)
                    color: Theme.foregroundPrimary
                }
                Repeater {
                    model: row.tags
                    // Elided at the row's end; left out with no room for a letter.
                    TagView {
                        required property string modelData
                        tag: modelData
                        appearance: TagView.Vibrant
                        maximumWidth: Math.max(0, details.width - x)
                        opacity: width >= 32 ? 1 : 0
                    }
                }
            }
        }
    }

    // The texts fade out from 60 to 80 per cent of their width under the controls.
    Rectangle {
        x: texts.x + texts.width * 0.6
        y: texts.y
        width: texts.width * 0.4
        height: texts.height
        opacity: row.showsControls ? 1 : 0
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.rgba(row.backdrop.r, row.backdrop.g, row.backdrop.b, 0) }
            GradientStop { position: 0.5; color: row.backdrop }
            GradientStop { position: 1; color: row.backdrop }
        }
    }

    Row {
        objectName: "controls"
        anchors.right: parent.right
        anchors.rightMargin: row.padding
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        opacity: row.showsControls ? 1 : 0

        PanelButton {
            id: copyButton
            objectName: "copyButton"
            text: Strings.localized("button.copy")
            Accessible.name: row.copyName
            onClicked: row.copy()

            Item {
                width: 14
                height: 14

                Icon {
                    id: check
                    objectName: "checkmark"
                    anchors.centerIn: parent
                    name: "object-select-symbolic"
                    size: 14
                    color: Theme.foregroundSecondary
                    opacity: row.showCopyConfirmation ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.Linear } }
                }
                Icon {
                    objectName: "copySymbol"
                    anchors.centerIn: parent
                    name: "edit-copy-symbolic"
                    size: 14
                    color: Theme.foregroundSecondary
                    opacity: row.showCopyConfirmation ? 0 : 1
                    Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.Linear } }
                }
            }
        }
        PanelButton {
            id: menuButton
            objectName: "rowMenuButton"
            text: Strings.localized("menu.more")
            Accessible.name: row.menuName
            iconName: "view-more-horizontal-symbolic"
            iconSize: 12
            Accessible.role: Accessible.ButtonMenu
            onClicked: {
                // Made at the first opening: the panel opens without it
                // (and without the controls style it is drawn with).
                if (row.menu === null)
                    row.menu = Qt.createComponent("LinkRowMenu.qml").createObject(row, {
                        parent: row,
                        row: row
                    })
                row.menu.popup(menuButton, menuButton.width - row.menu.width, menuButton.height)
            }
        }
    }

    // The check mark bounces at each change.
    onShowCopyConfirmationChanged: bounce.restart()
    SequentialAnimation {
        id: bounce
        NumberAnimation { target: check; property: "scale"; to: 1.25; duration: 100; easing.type: Easing.OutQuad }
        NumberAnimation { target: check; property: "scale"; to: 1; duration: 100; easing.type: Easing.InQuad }
    }
}
