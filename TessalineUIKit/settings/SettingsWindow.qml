import QtQuick
import QtQuick.Window
import Tessaline.UI

// The settings window, its panes over models of their own: closing it hides
// it, and the panes keep their state until the window layer gives closed
// windows back. It opens at the size the window layer gives it, centred on
// its screen, on the tab asked for; only the height can be changed. Its title
// is the chosen tab's, which also names its frame for screen readers.
AppWindow {
    id: window

    width: initialSize.width
    height: initialSize.height
    minimumWidth: initialSize.width
    maximumWidth: initialSize.width
    minimumHeight: 429
    maximumHeight: 864
    color: Theme.backgroundPrimary
    title: tabsModel.selectedIndex >= 0 && tabsModel.selectedIndex < tabsModel.tabs.length
           ? tabsModel.tabs[tabsModel.selectedIndex].label : ""

    // The tab is chosen before the window shows, also when it is open; its
    // pane has the keys.
    onPresenting: (tab) => {
        // Another tab asked for from outside (the panel's About): a sheet
        // of the pane that goes ends as with Escape, instead of staying
        // over the new one.
        const shown = tabsModel.tabs[tabsModel.selectedIndex]
        if (shown && shown.tab != tab)
            OverlayStack.closeAll(window)
        tabsModel.selectTab(tab)
        windowView.focusPane()
    }

    SettingsTabs { id: tabsModel }

    SettingsWindowView {
        id: windowView
        objectName: "settingsWindowView"
        anchors.fill: parent
        focus: true
        tabsModel: tabsModel
    }

    Shortcut {
        sequences: ["Escape", "Ctrl+W"]
        onActivated: window.close()
    }
    // Quits as from the panel: without a tray this window may be the only way.
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: AppServices.navigation.quit()
    }
}
