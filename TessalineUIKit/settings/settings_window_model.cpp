#include "TessalineUIKit/settings/settings_window_model.h"

#include "TessalineKit/model/localization.h"

#include <QVariantMap>

namespace tessa::ui {

namespace {

// The pane's QML file, beside SettingsWindowView.qml. Each pane makes its
// own model, so a new tab is its file, its model and its line here.
QString paneFile(PreferencesTab tab) {
    switch (tab) {
    case PreferencesTab::general: return QStringLiteral("GeneralSettingsView.qml");
    case PreferencesTab::customDomains: return QStringLiteral("CustomDomainSettingsView.qml");
    case PreferencesTab::integrations: return QStringLiteral("IntegrationsSettingsView.qml");
    case PreferencesTab::autoShort: return QStringLiteral("AutoShortSettingsView.qml");
    case PreferencesTab::hotkeys: return QStringLiteral("HotkeysSettingsView.qml");
    case PreferencesTab::affiliate: return QStringLiteral("AffiliateAccountsSettingsView.qml");
    case PreferencesTab::about: return QStringLiteral("AboutSettingsView.qml");
    }
    return {};
}

}  // namespace

SettingsWindowModel::SettingsWindowModel(QObject *parent) : QObject(parent) {
    for (const PreferencesTab tab : preferencesTabs()) {
        tabs_.append(QVariantMap{{QStringLiteral("label"), localized(preferencesTabLabelKey(tab))},
                                 {QStringLiteral("icon"), preferencesTabIcon(tab)},
                                 {QStringLiteral("pane"), paneFile(tab)}});
    }
}

void SettingsWindowModel::setSelectedIndex(int index) {
    if (index < 0 || index >= tabs_.size()) index = 0;
    if (index == selectedIndex_) return;
    selectedIndex_ = index;
    emit selectedIndexChanged();
}

int SettingsWindowModel::indexOf(PreferencesTab tab) {
    const qsizetype index = preferencesTabs().indexOf(tab);
    return index < 0 ? 0 : int(index);
}

void SettingsWindowModel::selectTab(PreferencesTab tab) { setSelectedIndex(indexOf(tab)); }

}  // namespace tessa::ui
