#include "TessalineUIKit/settings/settings_window_model.h"

#include "TessalineKit/model/localization.h"

namespace tessa::ui {

void SettingsTab::setTab(PreferencesTab tab) {
    if (tab == tab_) return;
    tab_ = tab;
    emit changed();
}

void SettingsTab::setLabelKey(const QString &key) {
    if (key == labelKey_) return;
    labelKey_ = key;
    emit changed();
}

void SettingsTab::setIcon(const QString &icon) {
    if (icon == icon_) return;
    icon_ = icon;
    emit changed();
}

void SettingsTab::setPane(QQmlComponent *pane) {
    if (pane == pane_) return;
    pane_ = pane;
    emit changed();
}

QString SettingsTab::label() const { return localized(labelKey_); }

void SettingsWindowModel::appendTab(SettingsTab *tab) {
    if (!tab) return;
    tabs_.append(tab);
    emit tabsChanged();
}

QQmlListProperty<SettingsTab> SettingsWindowModel::tabList() {
    return {this,
            &tabs_,
            [](QQmlListProperty<SettingsTab> *list, SettingsTab *tab) {
                static_cast<SettingsWindowModel *>(list->object)->appendTab(tab);
            },
            [](QQmlListProperty<SettingsTab> *list) { return static_cast<QList<SettingsTab *> *>(list->data)->size(); },
            [](QQmlListProperty<SettingsTab> *list, qsizetype index) {
                return static_cast<QList<SettingsTab *> *>(list->data)->at(index);
            },
            nullptr};
}

void SettingsWindowModel::setSelectedIndex(int index) {
    if (index < 0 || index >= tabs_.size()) index = 0;
    if (index == selectedIndex_) return;
    selectedIndex_ = index;
    emit selectedIndexChanged();
}

int SettingsWindowModel::indexOf(PreferencesTab tab) const {
    for (qsizetype i = 0; i < tabs_.size(); ++i)
        if (tabs_[i]->tab() == tab) return int(i);
    return 0;
}

void SettingsWindowModel::selectTab(PreferencesTab tab) { setSelectedIndex(indexOf(tab)); }

}  // namespace tessa::ui
