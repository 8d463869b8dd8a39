#pragma once

#include <QList>
#include <QString>

namespace tessa {

// The tabs of the settings window, in the order it shows them. Screens and
// the app ask for the window on one of them.
enum class PreferencesTab { general, customDomains, integrations, autoShort, hotkeys, affiliate, about };

// Every tab, in window order.
const QList<PreferencesTab> &preferencesTabs();
// The string key of the tab's label.
QString preferencesTabLabelKey(PreferencesTab tab);
// The glyph on the tab's button (an Icon name).
QString preferencesTabIcon(PreferencesTab tab);

}  // namespace tessa
