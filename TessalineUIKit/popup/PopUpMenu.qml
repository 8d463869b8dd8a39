import QtQuick
import Qt.labs.platform as Platform
import Tessaline.UI
import Tessaline.App

// The panel's "…" button and its menu: settings, links, about, help and
// quit. The shortcuts shown beside the items work in the whole panel, also
// while the menu is closed.
PanelButton {
    id: control

    required property PopUpActions actions

    objectName: "popUpMenuButton"
    iconName: "view-more-horizontal-symbolic"
    iconSize: 16
    text: Strings.localized("menu.more")

    onClicked: menu.open(control)

    // The panel's own shortcuts rather than the menu items': those of a
    // native menu are not reliably scoped to one window.
    Shortcut {
        id: settingsShortcut
        sequence: "Ctrl+,"
        onActivated: control.actions.openSettings()
    }
    Shortcut {
        id: linkListShortcut
        sequence: "Ctrl+L"
        onActivated: control.actions.openLinkList()
    }
    Shortcut {
        id: quitShortcut
        sequence: "Ctrl+Q"
        onActivated: control.actions.quit()
    }

    // A tab in an item's text puts what follows in the menu's shortcut column.
    Platform.Menu {
        id: menu

        Platform.MenuItem {
            text: Strings.localized("menu.settings") + "\t" + settingsShortcut.nativeText
            onTriggered: control.actions.openSettings()
        }
        Platform.MenuItem {
            text: Strings.localized("menu.link-list") + "\t" + linkListShortcut.nativeText
            onTriggered: control.actions.openLinkList()
        }
        Platform.MenuSeparator {}
        Platform.MenuItem {
            text: Strings.localized("menu.about")
            onTriggered: control.actions.openAbout()
        }
        Platform.MenuItem {
            text: Strings.localized("menu.help")
            onTriggered: control.actions.openHelp()
        }
        Platform.MenuSeparator {}
        Platform.MenuItem {
            text: Strings.localized("menu.quit") + "\t" + quitShortcut.nativeText
            onTriggered: control.actions.quit()
        }
    }
}
