#pragma once

#include "TessalineKit/model/short_link.h"
#include "TessalineUIKit/settings/preferences_tab.h"

#include <QObject>

#include <optional>

namespace tessa::app {

// The settings tabs, in the order the settings window shows them.
using ui::PreferencesTab;

// How a part of the app asks for a window (or to quit) without knowing who
// makes windows: the calls of the navigation object, for code that cannot
// reach its signals (the window layer, loaded later).
class Navigator {
public:
    virtual void showHistory(const std::optional<ShortLink> &selecting) = 0;
    virtual void showSettings(PreferencesTab tab) = 0;
    virtual void showAbout() = 0;
    virtual void signUp() = 0;
    virtual void showChangelog() = 0;
    virtual void quit() = 0;

protected:
    ~Navigator() = default;
};

// The app's navigation: a sender emits, the application delegate has the
// window opened (or brought forward). Emitting is asking; nothing is
// returned. navigator() makes the same requests through calls.
class Navigation : public QObject {
    Q_OBJECT
public:
    explicit Navigation(QObject *parent = nullptr);
    Navigator &navigator() { return navigator_; }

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

private:
    class Emitter final : public Navigator {
    public:
        explicit Emitter(Navigation &navigation) : navigation_(navigation) {}
        void showHistory(const std::optional<ShortLink> &selecting) override;
        void showSettings(PreferencesTab tab) override;
        void showAbout() override;
        void signUp() override;
        void showChangelog() override;
        void quit() override;

    private:
        Navigation &navigation_;
    };
    Emitter navigator_{*this};
};

}  // namespace tessa::app
