#pragma once

#include "TessalineKit/navigation/preferences_tab.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// The settings window's tabs, each with its label, glyph (resolved once,
// when the model is made) and pane, and the one selected.
class SettingsWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // [{label, icon, pane}] in window order; pane is the pane's QML file.
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged)

public:
    explicit SettingsWindowModel(QObject *parent = nullptr);

    QVariantList tabs() const { return tabs_; }
    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int index);

    // Selects `tab`; a tab the window does not have selects the first.
    void selectTab(PreferencesTab tab);
    // The same for a PreferencesTab value (a Navigation.Tab in QML).
    Q_INVOKABLE void selectTabValue(int tab) { selectTab(PreferencesTab(tab)); }
    static int indexOf(PreferencesTab tab);

signals:
    void selectedIndexChanged();

private:
    QVariantList tabs_;
    int selectedIndex_ = 0;
};

}  // namespace tessa::ui
