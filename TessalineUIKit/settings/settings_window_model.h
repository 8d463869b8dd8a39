#pragma once

#include "TessalineKit/navigation/preferences_tab.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlListProperty>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// One tab of the settings window: which tab it is, the string key of its
// label, the glyph on its button (an Icon name) and its pane.
class SettingsTab : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tessa::PreferencesTabs::PreferencesTab tab READ tab WRITE setTab NOTIFY changed)
    Q_PROPERTY(QString labelKey READ labelKey WRITE setLabelKey NOTIFY changed)
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY changed)
    Q_PROPERTY(QQmlComponent *pane READ pane WRITE setPane NOTIFY changed)
    // The label in the user's language.
    Q_PROPERTY(QString label READ label NOTIFY changed)

public:
    using QObject::QObject;

    PreferencesTab tab() const { return tab_; }
    void setTab(PreferencesTab tab);
    QString labelKey() const { return labelKey_; }
    void setLabelKey(const QString &key);
    QString icon() const { return icon_; }
    void setIcon(const QString &icon);
    QQmlComponent *pane() const { return pane_; }
    void setPane(QQmlComponent *pane);
    QString label() const;

signals:
    void changed();

private:
    PreferencesTab tab_ = PreferencesTab::General;
    QString labelKey_;
    QString icon_;
    QPointer<QQmlComponent> pane_;
};

// The settings window's tabs, in window order, and the one selected. The
// tabs are its rows, declared where the panes are named (the window's view):
//   SettingsWindowModel {
//       SettingsTab { tab: PreferencesTab.General; labelKey: "…"; icon: "…"
//                     pane: Component { GeneralSettingsView {} } }
//   }
class SettingsWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_CLASSINFO("DefaultProperty", "tabs")
    Q_PROPERTY(QQmlListProperty<tessa::ui::SettingsTab> tabs READ tabList NOTIFY tabsChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged)

public:
    using QObject::QObject;

    const QList<SettingsTab *> &tabs() const { return tabs_; }
    void appendTab(SettingsTab *tab);
    QQmlListProperty<SettingsTab> tabList();

    int selectedIndex() const { return selectedIndex_; }
    // An index out of range selects the first tab.
    void setSelectedIndex(int index);

    // Selects `tab`; a tab the window does not have selects the first.
    Q_INVOKABLE void selectTab(tessa::PreferencesTabs::PreferencesTab tab);
    // The row of `tab`; the first when the window does not have it.
    int indexOf(PreferencesTab tab) const;

signals:
    void tabsChanged();
    void selectedIndexChanged();

private:
    QList<SettingsTab *> tabs_;
    int selectedIndex_ = 0;
};

}  // namespace tessa::ui
