import QtQuick
import QtQuick.Window
import Tessaline.UI
import Tessaline.App

// The settings window: made once and kept for the rest of the process, so
// closing it only hides it. The layer places it and picks its tab; only the
// height can be changed. It has no title of its own.
Window {
    id: window

    required property SettingsWindowModel tabsModel
    required property AutoShortSettingsModel autoShortModel
    required property HotkeysSettingsModel hotkeysModel
    required property GeneralSettingsModel generalModel
    required property AboutSettingsModel aboutModel
    // The account section's and the list screens' models, made once with
    // the window; a list without its model leaves its pane empty.
    required property AccountSettingsViewModel accountModel
    property IntegrationsListViewModel integrationsModel: null
    property AffiliateAccountsListViewModel affiliateModel: null

    // The custom domains' screen, still to come (see SettingsWindowView).
    property alias domainList: content.domainList

    // Never sent: the window has no finishing button.
    signal done()

    width: 612
    height: 650
    minimumWidth: 612
    maximumWidth: 612
    minimumHeight: 429
    maximumHeight: 864
    color: Theme.backgroundPrimary

    SettingsWindowView {
        id: content
        objectName: "settingsWindowView"
        anchors.fill: parent
        focus: true
        tabsModel: window.tabsModel
        autoShortModel: window.autoShortModel
        hotkeysModel: window.hotkeysModel
        generalModel: window.generalModel
        aboutModel: window.aboutModel
        accountSection: Component {
            AccountSettingsView { model: window.accountModel }
        }
        integrationList: window.integrationsModel ? integrationListView : null
        affiliateList: window.affiliateModel ? affiliateListView : null
    }

    Component {
        id: integrationListView
        IntegrationListView { model: window.integrationsModel; margins: 0 }
    }
    Component {
        id: affiliateListView
        AffiliateAccountListView { model: window.affiliateModel; margins: 0 }
    }

    Shortcut {
        sequence: "Escape"
        onActivated: window.close()
    }
}
