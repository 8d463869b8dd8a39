#pragma once

#include "TessalineUIKit/settings/preferences_tab.h"

#include <QObject>
#include <QRect>
#include <QSize>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tessa::ui {

// Where the settings window's 612 × 650 content goes: centred on `screen`
// (its geometry), or around (1000, 1000) when there is no screen.
QRect settingsContentRect(const std::optional<QRect> &screen);
// Only the height can be changed, between these.
inline constexpr QSize settingsMinimumSize{612, 429};
inline constexpr QSize settingsMaximumSize{612, 864};

// The settings window's tab bar: the tabs, each with its label and glyph
// (resolved once, when the model is made), and the one selected.
class SettingsWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window layer with the settings window.")
    // [{label, icon}] in window order.
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged)

public:
    explicit SettingsWindowModel(QObject *parent = nullptr);

    QVariantList tabs() const { return tabs_; }
    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int index);

    // Selects `tab`; a tab the window does not have selects the first.
    void selectTab(PreferencesTab tab);
    static int indexOf(PreferencesTab tab);

signals:
    void selectedIndexChanged();

private:
    QVariantList tabs_;
    int selectedIndex_ = 0;
};

}  // namespace tessa::ui
