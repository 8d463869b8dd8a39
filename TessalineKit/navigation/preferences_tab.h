#pragma once

#include <QObject>

namespace tessa {

// The class gives the enumeration a meta-object, so that QML names the
// tabs directly (PreferencesTab.Hotkeys) and hands them to C++ as they are.
// It is never made.
class PreferencesTabs : public QObject {
    Q_OBJECT

public:
    // The tabs of the settings window, in the order it shows them. Screens
    // and the app ask for the window on one of them.
    enum class PreferencesTab { General, CustomDomains, Integrations, AutoShort, Hotkeys, Affiliate, About };
    Q_ENUM(PreferencesTab)
};

using PreferencesTab = PreferencesTabs::PreferencesTab;

}  // namespace tessa
