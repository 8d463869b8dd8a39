import QtQuick
import QtQuick.Controls.Basic as Controls
import Tessaline.UI

// The "…" button at the end of a list row and its menu, opened under it with
// the right edges aligned so it stays in the window. Return, Enter and Space
// open it (Down highlights its first entry); closed, it gives the focus back
// to this button. Its children are the menu's entries:
//   RowMenuButton { Accessible.name: ...; AppMenuItem { text: ...; onChosen: ... } }
Controls.ToolButton {
    id: button

    default property alias entries: rowMenu.contentData
    readonly property AppMenu menu: rowMenu

    function openMenu() { rowMenu.popup(button, button.width - rowMenu.width, button.height) }

    focusPolicy: Qt.StrongFocus
    implicitWidth: Theme.rowMenuButtonWidth
    implicitHeight: Theme.rowMenuButtonHeight
    onClicked: openMenu()
    Keys.onReturnPressed: openMenu()
    Keys.onEnterPressed: openMenu()

    contentItem: Icon {
        name: "view-more-horizontal-symbolic"
        size: Theme.rowMenuIconSize
        color: Theme.foregroundPrimary
    }
    background: Rectangle {
        radius: Theme.menuItemRadius
        color: button.down || rowMenu.visible ? Theme.backgroundTertiary : "transparent"
    }

    FocusRing {
        target: button
        targetRadius: Theme.menuItemRadius
    }

    AppMenu {
        id: rowMenu
        objectName: "rowMenu"
    }
}
