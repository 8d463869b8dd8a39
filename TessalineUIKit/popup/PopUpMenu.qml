import QtQuick
import QtQuick.Templates as T
import Qt.labs.platform as Platform
import Tessaline.UI

// The panel's "…" button and its menu: settings, links, about, help and
// quit, each asked of the navigation (help opens the support site, or says
// that no browser did and offers its address). The shortcuts shown beside
// the items work in the whole panel, also while the menu is closed.
PanelButton {
    id: control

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
        onActivated: AppServices.navigation.showSettings(PreferencesTab.General)
    }
    Shortcut {
        id: linkListShortcut
        sequence: "Ctrl+L"
        onActivated: AppServices.navigation.showLinkList()
    }
    Shortcut {
        id: quitShortcut
        sequence: "Ctrl+Q"
        onActivated: AppServices.navigation.quit()
    }

    // A tab in an item's text puts what follows in the menu's shortcut column.
    Platform.Menu {
        id: menu

        Platform.MenuItem {
            text: Strings.localized("menu.settings") + "\t" + settingsShortcut.nativeText
            onTriggered: AppServices.navigation.showSettings(PreferencesTab.General)
        }
        Platform.MenuItem {
            text: Strings.localized("menu.link-list") + "\t" + linkListShortcut.nativeText
            onTriggered: AppServices.navigation.showLinkList()
        }
        Platform.MenuSeparator {}
        Platform.MenuItem {
            text: Strings.localized("menu.about")
            onTriggered: AppServices.navigation.showAbout()
        }
        Platform.MenuItem {
            text: Strings.localized("menu.help")
            onTriggered: helpLink.open()
        }
        Platform.MenuSeparator {}
        Platform.MenuItem {
            text: Strings.localized("menu.quit") + "\t" + quitShortcut.nativeText
            onTriggered: AppServices.navigation.quit()
        }
    }

    LinkOpener {
        id: helpLink
        address: AppServices.helpAddress
    }
    UnopenedLinkAlert {
        objectName: "helpUnopenedAlert"
        parent: T.Overlay.overlay
        opener: helpLink
    }
}
