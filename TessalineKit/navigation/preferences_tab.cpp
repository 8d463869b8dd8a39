#include "TessalineKit/navigation/preferences_tab.h"

namespace tessa {

const QList<PreferencesTab> &preferencesTabs() {
    static const QList<PreferencesTab> all{
        PreferencesTab::general, PreferencesTab::customDomains, PreferencesTab::integrations, PreferencesTab::autoShort,
        PreferencesTab::hotkeys, PreferencesTab::affiliate,     PreferencesTab::about};
    return all;
}

QString preferencesTabLabelKey(PreferencesTab tab) {
    switch (tab) {
    case PreferencesTab::general: return QStringLiteral("settings-tab.general");
    case PreferencesTab::customDomains: return QStringLiteral("settings-tab.custom-domains");
    case PreferencesTab::integrations: return QStringLiteral("settings-tab.integrations");
    case PreferencesTab::autoShort: return QStringLiteral("settings-tab.auto-short");
    case PreferencesTab::hotkeys: return QStringLiteral("settings-tab.hotkeys");
    case PreferencesTab::affiliate: return QStringLiteral("settings-tab.affiliate");
    case PreferencesTab::about: return QStringLiteral("settings-tab.about");
    }
    return QStringLiteral("settings-tab.general");
}

QString preferencesTabIcon(PreferencesTab tab) {
    switch (tab) {
    case PreferencesTab::general: return QStringLiteral("emblem-system-symbolic");
    case PreferencesTab::customDomains: return QStringLiteral("network-workgroup-symbolic");
    case PreferencesTab::integrations: return QStringLiteral("view-app-grid-symbolic");
    case PreferencesTab::autoShort: return QStringLiteral("app.bolt");
    case PreferencesTab::hotkeys: return QStringLiteral("input-keyboard-symbolic");
    case PreferencesTab::affiliate: return QStringLiteral("app.affiliate");
    case PreferencesTab::about: return QStringLiteral("help-about-symbolic");
    }
    return {};
}

}  // namespace tessa
