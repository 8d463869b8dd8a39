#include "TessalineUIKit/settings/settings_window_model.h"

#include "TessalineKit/model/localization.h"

#include <QVariantMap>

namespace tessa::ui {

SettingsWindowModel::SettingsWindowModel(QObject *parent) : QObject(parent) {
    for (const PreferencesTab tab : preferencesTabs()) {
        tabs_.append(QVariantMap{{QStringLiteral("label"), localized(preferencesTabLabelKey(tab))},
                                 {QStringLiteral("icon"), preferencesTabIcon(tab)}});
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
