#pragma once

#include "TessalineKit/model/short_link.h"

#include <QObject>

#include <optional>

namespace tessa::app {

// The settings tabs, in the order the settings window shows them.
enum class PreferencesTab { general, customDomains, integrations, autoShort, hotkeys, affiliate, about };

// How the app's parts ask for a window without knowing how windows are made:
// a sender emits, the window manager opens (or brings forward) the window.
// Emitting is asking; nothing is returned.
class Navigation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The history, with `selecting` selected (its detail and analytics shown).
    void showHistory(const std::optional<tessa::ShortLink> &selecting);
    // The settings window on `tab`.
    void showSettings(tessa::app::PreferencesTab tab);
    // The settings window on its about tab.
    void showAbout();
    // The sign-up window.
    void signUp();
    // The what's-new window.
    void showChangelog();
    // The user asked to quit.
    void quit();
};

}  // namespace tessa::app
