import QtQuick
import QtQuick.Window
import Tessaline.UI

// The settings window, its panes over models of their own: closing it hides
// it, and the panes keep their state until the window layer gives closed
// windows back. It opens centred on its screen on the tab asked for; only the height can
// be changed. It has no title of its own.
AppWindow {
    id: window

    // The one statement of the window's size and its height's bounds.
    readonly property size initialSize: Qt.size(612, 650)

    width: initialSize.width
    height: initialSize.height
    minimumWidth: initialSize.width
    maximumWidth: initialSize.width
    minimumHeight: 429
    maximumHeight: 864
    color: Theme.backgroundPrimary

    // The tab is chosen before the window shows, also when it is open.
    onPresenting: (tab) => tabsModel.selectTab(tab)

    Component.onCompleted: {
        x = Screen.virtualX + Math.round((Screen.width - width) / 2)
        y = Screen.virtualY + Math.round((Screen.height - height) / 2)
    }

    SettingsTabs { id: tabsModel }

    SettingsWindowView {
        objectName: "settingsWindowView"
        anchors.fill: parent
        focus: true
        tabsModel: tabsModel
    }

    Shortcut {
        sequence: "Escape"
        onActivated: window.close()
    }
}
