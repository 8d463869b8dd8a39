#pragma once

#include "TessalineKit/model/short_link.h"
#include "TessalineKit/navigation/preferences_tab.h"

#include <QObject>

#include <optional>

namespace tessa {

// How anything asks for a window (or to quit), from C++ or from QML
// (AppServices.navigation): the signals only. Emitting is asking; nothing
// is returned. The window layer opens (or brings forward) what is asked
// for; the application ends on quit.
class Navigation : public QObject {
    Q_OBJECT

public:
    // The settings tabs as QML names them (Navigation.Hotkeys); the same
    // values as PreferencesTab.
    enum Tab {
        General = int(PreferencesTab::general),
        CustomDomains = int(PreferencesTab::customDomains),
        Integrations = int(PreferencesTab::integrations),
        AutoShort = int(PreferencesTab::autoShort),
        Hotkeys = int(PreferencesTab::hotkeys),
        Affiliate = int(PreferencesTab::affiliate),
        About = int(PreferencesTab::about)
    };
    Q_ENUM(Tab)

    explicit Navigation(QObject *parent = nullptr);

    // For QML, which cannot hand an optional link or a C++ enum class.
    Q_INVOKABLE void showLinkList() { emit showHistory(std::nullopt); }
    Q_INVOKABLE void showSettingsTab(tessa::Navigation::Tab tab) { emit showSettings(PreferencesTab(tab)); }

signals:
    // The history, with `selecting` selected (its detail and analytics shown).
    void showHistory(const std::optional<tessa::ShortLink> &selecting);
    // The settings window on `tab`; counted as the usage event "open_settings".
    void showSettings(tessa::PreferencesTab tab);
    // The settings window on its about tab; not counted.
    void showAbout();
    // The sign-up window.
    void signUp();
    // The what's-new window.
    void showChangelog();
    // The user asked to quit.
    void quit();
};

}  // namespace tessa
