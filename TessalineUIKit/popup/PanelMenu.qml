import QtQuick
import Tessaline.UI

// The panel's "…" menu (see PopUpMenu), made at its first opening.
AppMenu {
    id: menu

    required property string settingsShortcutText
    required property string linkListShortcutText
    required property string quitShortcutText
    required property LinkOpener helpLink

    objectName: "popUpMenu"

    AppMenuItem {
        text: Strings.localized("menu.settings")
        shortcutText: menu.settingsShortcutText
        onChosen: AppServices.navigation.showSettings(PreferencesTab.General)
    }
    AppMenuItem {
        text: Strings.localized("menu.link-list")
        shortcutText: menu.linkListShortcutText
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
        onChosen: menu.helpLink.open()
    }
    AppMenuSeparator {}
    AppMenuItem {
        text: Strings.localized("menu.quit")
        shortcutText: menu.quitShortcutText
        onChosen: AppServices.navigation.quit()
    }
}
