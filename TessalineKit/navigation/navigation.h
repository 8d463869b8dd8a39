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
    explicit Navigation(QObject *parent = nullptr);

    // For QML, which cannot hand an optional link.
    Q_INVOKABLE void showLinkList() { emit showHistory(std::nullopt); }

signals:
    // The history, with `selecting` selected (its detail and analytics shown).
    void showHistory(const std::optional<tessa::ShortLink> &selecting);
    // The settings window on `tab`; counted as the usage event "open_settings".
    // QML asks with the tab's name: showSettings(PreferencesTab.Hotkeys).
    void showSettings(tessa::PreferencesTabs::PreferencesTab tab);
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
