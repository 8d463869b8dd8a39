import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Layouts
import Tessaline.UI

// One connected service of the integrations list, 54 points high: its logo
// (a question mark for a service this version does not know), its name over
// its account, and a menu with Edit (where the service allows it) and Delete.
//
// For hosts (the list's delegate):
//   entry   required; the row's entry of IntegrationsListViewModel's
//           configurations (id, name, account, logo, knownIntegration,
//           editable).
//   editRequested(), deleteRequested()   the menu's choices.
FocusScope {
    id: row

    required property var entry
    signal editRequested()
    signal deleteRequested()

    // The menu's entries in the window's colours; a hidden entry takes no room.
    component RowMenuItem: Controls.MenuItem {
        id: item
        property color textColor: Theme.modalForegroundPrimary
        height: visible ? implicitHeight : 0
        Accessible.name: text
        contentItem: Text {
            text: item.text
            font: Theme.defaultFont(Font.Normal)
            color: item.textColor
            leftPadding: 4
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            color: item.highlighted ? Theme.modalBackgroundSecondary : "transparent"
        }
    }

    implicitWidth: content.implicitWidth + 28
    implicitHeight: 54

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 16

        Item {
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            Icon {
                objectName: "logo"
                anchors.fill: parent
                visible: row.entry.knownIntegration
                name: row.entry.logo
                size: 24
            }
            Icon {
                objectName: "unknownLogo"
                anchors.fill: parent
                visible: !row.entry.knownIntegration
                name: row.entry.logo
                size: 24
                color: Theme.foregroundPrimary
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Text {
                objectName: "configurationName"
                Layout.fillWidth: true
                text: row.entry.name
                textFormat: Text.PlainText
                font: Theme.defaultFont(Font.Normal)
                color: Theme.foregroundPrimary
                elide: Text.ElideRight
            }
            Text {
                objectName: "configurationAccount"
                Layout.fillWidth: true
                visible: text.length > 0
                text: row.entry.account
                textFormat: Text.PlainText
                font: Theme.captionFont(Font.Normal)
                color: Theme.foregroundSecondary
                elide: Text.ElideRight
            }
        }

        Controls.ToolButton {
            id: menuButton
            objectName: "menuButton"
            Layout.alignment: Qt.AlignVCenter
            focus: true
            activeFocusOnTab: true
            Accessible.name: Strings.localized("menu.more") + " " + row.entry.name
            implicitWidth: 28
            implicitHeight: 22
            // Under the button, right edges aligned, so it stays in the window.
            function openMenu() { menu.popup(menuButton, menuButton.width - menu.width, menuButton.height) }
            onClicked: openMenu()
            Keys.onReturnPressed: openMenu()
            Keys.onEnterPressed: openMenu()
            contentItem: Icon {
                name: "view-more-horizontal-symbolic"
                size: 16
                color: Theme.foregroundPrimary
            }
            background: Rectangle {
                radius: 4
                color: menuButton.down ? Theme.backgroundTertiary : "transparent"
                border.width: menuButton.visualFocus ? 2 : 0
                border.color: Theme.borderFocused
            }

            Controls.Menu {
                id: menu
                objectName: "rowMenu"
                padding: 4
                background: Rectangle {
                    implicitWidth: 160
                    radius: 6
                    color: Theme.modalBackground
                    border.color: Theme.modalBorder
                }
                RowMenuItem {
                    objectName: "editItem"
                    visible: row.entry.editable
                    text: Strings.localized("button.edit")
                    onTriggered: row.editRequested()
                }
                RowMenuItem {
                    objectName: "deleteItem"
                    text: Strings.localized("button.delete")
                    textColor: Theme.foregroundDestructive
                    onTriggered: row.deleteRequested()
                }
            }
        }
    }

    Separator {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        thickness: Separator.Hairline
    }
}
