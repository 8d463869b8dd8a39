#include "TessalineUIKit/settings/settings_window_model.h"

#include "TessalineKit/model/localization.h"

#include <QVariantMap>

namespace tessa::ui {

QRect settingsContentRect(const std::optional<QRect> &screen) {
    constexpr int width = 612;
    constexpr int height = 650;
    if (!screen) return {694, 675, width, height};
    const int midX = screen->x() + screen->width() / 2;
    const int midY = screen->y() + screen->height() / 2;
    return {midX - width / 2, midY - height / 2, width, height};
}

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
