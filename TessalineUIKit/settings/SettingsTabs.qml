import QtQuick
import Tessaline.UI

// The settings window's tabs, one row each, in window order: the tab, its
// label's string key, the glyph on its button and its pane, named by type.
// A new pane is its file (which makes its own model), a row here, its label
// in the string table and its PreferencesTab value.
SettingsWindowModel {
    SettingsTab {
        tab: PreferencesTab.General
        labelKey: "settings-tab.general"
        icon: "emblem-system-symbolic"
        pane: Component { GeneralSettingsView {} }
    }
    SettingsTab {
        tab: PreferencesTab.CustomDomains
        labelKey: "settings-tab.custom-domains"
        icon: "network-workgroup-symbolic"
        pane: Component { CustomDomainSettingsView {} }
    }
    SettingsTab {
        tab: PreferencesTab.Integrations
        labelKey: "settings-tab.integrations"
        icon: "view-app-grid-symbolic"
        pane: Component { IntegrationsSettingsView {} }
    }
    SettingsTab {
        tab: PreferencesTab.AutoShort
        labelKey: "settings-tab.auto-short"
        icon: "app.bolt"
        pane: Component { AutoShortSettingsView {} }
    }
    SettingsTab {
        tab: PreferencesTab.Hotkeys
        labelKey: "settings-tab.hotkeys"
        icon: "input-keyboard-symbolic"
        pane: Component { HotkeysSettingsView {} }
    }
    SettingsTab {
        tab: PreferencesTab.Affiliate
        labelKey: "settings-tab.affiliate"
        icon: "app.affiliate"
        pane: Component { AffiliateAccountsSettingsView {} }
    }
    SettingsTab {
        tab: PreferencesTab.About
        labelKey: "settings-tab.about"
        icon: "help-about-symbolic"
        pane: Component { AboutSettingsView {} }
    }
}
