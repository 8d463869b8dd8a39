import QtQuick
import QtQuick.Window
import Tessaline.UI

// The settings window, over models of its own: closing it hides it, and the
// panes keep their state until the window layer gives closed windows back.
// It opens centred on its screen on the tab asked for; only the height can
// be changed. It has no title of its own.
AppWindow {
    id: window

    // The one statement of the window's size and its height's bounds.
    readonly property size initialSize: Qt.size(612, 650)

    // The custom domains' screen, still to come (see SettingsWindowView).
    property alias domainList: content.domainList

    width: initialSize.width
    height: initialSize.height
    minimumWidth: initialSize.width
    maximumWidth: initialSize.width
    minimumHeight: 429
    maximumHeight: 864
    color: Theme.backgroundPrimary

    // The tab is chosen before the window shows, also when it is open.
    onPresenting: (tab) => tabsModel.selectTabValue(tab)
    // A recorder listening when the window closes stops, so the hotkeys are
    // grabbed again.
    onVisibleChanged: if (!visible) hotkeysModel.cancelRecording()

    Component.onCompleted: {
        x = Screen.virtualX + Math.round((Screen.width - width) / 2)
        y = Screen.virtualY + Math.round((Screen.height - height) / 2)
    }

    SettingsWindowModel { id: tabsModel }
    AutoShortSettingsModel { id: autoShortModel }
    HotkeysSettingsModel { id: hotkeysModel }
    GeneralSettingsModel { id: generalModel }
    AboutSettingsModel { id: aboutModel }
    AccountSettingsViewModel { id: accountModel }
    IntegrationsListViewModel { id: integrationsModel }
    AffiliateAccountsListViewModel { id: affiliateModel }

    SettingsWindowView {
        id: content
        objectName: "settingsWindowView"
        anchors.fill: parent
        focus: true
        tabsModel: tabsModel
        autoShortModel: autoShortModel
        hotkeysModel: hotkeysModel
        generalModel: generalModel
        aboutModel: aboutModel
        accountSection: Component {
            AccountSettingsView { model: accountModel }
        }
        integrationList: Component {
            IntegrationListView { model: integrationsModel; margins: 0 }
        }
        affiliateList: Component {
            AffiliateAccountListView { model: affiliateModel; margins: 0 }
        }
    }

    Shortcut {
        sequence: "Escape"
        onActivated: window.close()
    }
}
