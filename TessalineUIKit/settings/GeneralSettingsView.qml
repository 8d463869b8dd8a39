import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// The general pane: launch at login, right-click shortening and the account
// section (signed in or not, with its sheets).
SettingsScrollView {
    id: view

    objectName: "generalPane"
    property GeneralSettingsModel model: GeneralSettingsModel {}
    property AccountSettingsViewModel accountModel: AccountSettingsViewModel {}
    property Component accountSection: Component {
        AccountSettingsView { model: view.accountModel }
    }

    SettingsGroup {
        title: Strings.localized("settings.title")

        SettingsToggle {
            switchName: "launchAtLoginSwitch"
            title: Strings.localized("settings.general.launch-at-login")
            isOn: view.model.launchAtLogin
            onToggled: (on) => view.model.launchAtLogin = on
        }
        Separator { Layout.fillWidth: true }
        SettingsToggle {
            switchName: "rightClickSwitch"
            title: Strings.localized("settings.general.right-click-shorten.title")
            description: Strings.localized("settings.general.right-click-shorten.subtitle")
            isOn: view.model.rightClickToShorten
            onToggled: (on) => view.model.rightClickToShorten = on
        }
    }

    SettingsGroup {
        title: Strings.localized("settings.account")

        Loader {
            objectName: "accountSectionLoader"
            Layout.fillWidth: true
            sourceComponent: view.accountSection
        }
    }
}
