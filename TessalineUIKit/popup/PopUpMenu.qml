import QtQuick
import QtQuick.Templates as T
import Tessaline.UI

// The panel's "…" button and its menu: settings, links, about, help and
// quit, each asked of the navigation (help opens the support site, or says
// that no browser did and offers its address). It is the kit's menu, inside
// the panel, which screen readers see with the rest; the shortcuts shown
// beside the items work in the whole panel, also while the menu is closed.
PanelButton {
    id: control

    objectName: "popUpMenuButton"
    iconName: "view-more-horizontal-symbolic"
    iconSize: 16
    text: Strings.localized("menu.more")

    Accessible.role: Accessible.ButtonMenu
    onClicked: menu.popup(control, control.width - menu.width, control.height)

    // The panel's own shortcuts: they work while the menu is closed.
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

    AppMenu {
        id: menu
        objectName: "popUpMenu"

        AppMenuItem {
            text: Strings.localized("menu.settings")
            shortcutText: settingsShortcut.nativeText
            onChosen: AppServices.navigation.showSettings(PreferencesTab.General)
        }
        AppMenuItem {
            text: Strings.localized("menu.link-list")
            shortcutText: linkListShortcut.nativeText
            onChosen: AppServices.navigation.showLinkList()
        }
        AppMenuSeparator {}
        AppMenuItem {
            text: Strings.localized("menu.about")
            onChosen: AppServices.navigation.showAbout()
        }
        AppMenuItem {
            objectName: "helpItem"
            text: Strings.localized("menu.help")
            onChosen: helpLink.open()
        }
        AppMenuSeparator {}
        AppMenuItem {
            text: Strings.localized("menu.quit")
            shortcutText: quitShortcut.nativeText
            onChosen: AppServices.navigation.quit()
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
