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

    property T.Menu menu: null
    readonly property Item overlay: T.Overlay.overlay

    Accessible.role: Accessible.ButtonMenu
    onClicked: {
        // Made at the first opening: the panel opens without it (and
        // without the controls style it is drawn with).
        if (menu === null)
            menu = Qt.createComponent("PanelMenu.qml").createObject(control, {
                parent: control,
                settingsShortcutText: settingsShortcut.nativeText,
                linkListShortcutText: linkListShortcut.nativeText,
                quitShortcutText: quitShortcut.nativeText,
                helpLink: helpLink
            })
        menu.popup(control, control.width - menu.width, control.height)
    }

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

    LinkOpener {
        id: helpLink
        address: AppServices.helpAddress
    }
    UnopenedLinkAlertSlot {
        alertName: "helpUnopenedAlert"
        overlay: control.overlay
        opener: helpLink
    }
}
