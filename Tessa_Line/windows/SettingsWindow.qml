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

    // The screens made elsewhere, set by the app (see SettingsWindowView).
    property alias accountSection: content.accountSection
    property alias integrationList: content.integrationList
    property alias affiliateList: content.affiliateList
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
    }

    Shortcut {
        sequence: "Escape"
        onActivated: window.close()
    }
}
