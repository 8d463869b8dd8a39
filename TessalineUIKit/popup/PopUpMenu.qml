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
    // How far down the panel reaches from the opening of the menu until it
    // closes: the menu is drawn inside the panel's window, which an empty
    // panel leaves too short for it. It opens once the window has grown, as
    // it is placed only when it opens.
    property real reach: 0
    property bool waitingForRoom: false

    function openMenu() {
        waitingForRoom = false
        roomWait.stop()
        roomMade.stop()
        menu.popup(control, control.width - menu.width, control.height)
    }

    Accessible.role: Accessible.ButtonMenu
    onClicked: {
        // Made at the first opening: the panel opens without it (and
        // without the controls style it is drawn with).
        if (menu === null) {
            menu = Qt.createComponent("PanelMenu.qml").createObject(control, {
                parent: control,
                settingsShortcutText: settingsShortcut.nativeText,
                linkListShortcutText: linkListShortcut.nativeText,
                quitShortcutText: quitShortcut.nativeText,
                helpLink: helpLink
            })
            menu.closed.connect(() => control.reach = 0)
        }
        reach = mapToItem(null, 0, height).y + menu.implicitHeight + Theme.paddingSmall
        if (Window.height >= reach) {
            openMenu()
        } else {
            waitingForRoom = true
            roomWait.restart()
        }
    }
    Connections {
        target: control.Window.window
        ignoreUnknownSignals: true
        function onHeightChanged() {
            if (control.waitingForRoom && control.Window.height >= control.reach) roomMade.restart()
        }
    }
    // Once the resize is through: the menu is placed in the window as it is then.
    Timer {
        id: roomMade
        interval: 0
        onTriggered: control.openMenu()
    }
    // A window that cannot grow (a small screen) shows the menu as it is.
    Timer {
        id: roomWait
        interval: 300
        onTriggered: control.openMenu()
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
