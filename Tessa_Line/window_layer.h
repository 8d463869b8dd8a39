#pragma once

#include "Tessa_Line/navigation.h"

#include <QList>
#include <QRect>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QWindow;

namespace tessa {
class Clock;
class DependencyContainer;
}  // namespace tessa

namespace tessa::platform {
class DefaultsSuite;
class GlobalHotkeys;
class HotkeyStore;
}  // namespace tessa::platform

namespace tessa::app {

// The app's ordinary windows; each exists at most once.
enum class WindowKind { history, settings, onboarding, signUp, changelog };

// What a window layer is made with; everything referenced outlives it.
struct WindowLayerContext {
    DependencyContainer &dependencies;
    Navigator &navigator;
    Clock &clock;
    // A window was finished by its user (its own "done" button).
    std::function<void(WindowKind)> completed;
    // What the settings change. Left empty, the settings window works on
    // stores of its own that nothing else reads (tests of other windows).
    platform::DefaultsSuite *standardDefaults = nullptr;
    platform::GlobalHotkeys *hotkeys = nullptr;
    platform::HotkeyStore *hotkeyStore = nullptr;
    // The clipboard shortening reads its settings again.
    std::function<void()> reloadShortenerSettings;
    // The shared launch-at-login switch (LaunchAtLogin::Observable).
    QObject *launchAtLogin = nullptr;
};

// The app's windows and the pop-up panel, with everything they are drawn
// with (Qt Quick, the QML engine, the screens). It lives in a library of
// its own, loaded when the first window is asked for, so that a session
// that never opens a window never loads any of it.
//
// A window asked for again is the same window, shown again and brought to
// the front; closing one only hides it, except the sign-up and what's-new
// windows, which go once finished (done or closed) and are made anew.
// Open windows are those shown and not closed since, the most recently
// shown last; the app acts as an accessory while there are none and as a
// regular application while there are (the pop-up panel is not one).
class WindowLayer {
public:
    enum class ActivationPolicy { accessory, regular };

    virtual ~WindowLayer() = default;

    // Makes the window of `kind` on first use and brings it to the front;
    // `properties` are set on it also when it exists already.
    virtual QWindow *show(WindowKind kind, const QVariantMap &properties = {}) = 0;
    virtual QWindow *window(WindowKind kind) const = 0;
    // Closes the window of `kind` and forgets it.
    virtual void dismiss(WindowKind kind) = 0;
    virtual QList<QWindow *> openWindows() const = 0;
    bool hasVisibleWindows() const { return !openWindows().isEmpty(); }
    // Brings the latest open window forward; false when none is open.
    virtual bool raiseLatest() = 0;
    virtual ActivationPolicy activationPolicy() const = 0;

    // What the navigation asks for.
    virtual void showHistory(const std::optional<ShortLink> &selecting) = 0;
    // Counted as the usage event "open_settings".
    virtual void showSettings(PreferencesTab tab) = 0;
    virtual void showAbout() = 0;
    virtual void signUp() = 0;
    virtual void showChangelog() = 0;

    // The pop-up panel, made on the first call and kept.
    virtual QWindow *popUp() = 0;
    // The panel closed because it lost the focus a moment ago; said once.
    virtual bool takePopUpFocusLoss() = 0;
    // Refreshes what the panel shows (the recent links reload), places it
    // beside `anchor` (the tray icon) and opens it with the keyboard focus.
    virtual void openPopUp(const QRect &anchor) = 0;
};

using WindowLayerFactory = std::function<std::unique_ptr<WindowLayer>(const WindowLayerContext &)>;

// The window layer library's entry point, an extern "C" function
// WindowLayer *(const WindowLayerContext *).
inline constexpr char windowLayerEntryPoint[] = "tessaline_create_window_layer";

// The factory of the production app: loads the window layer library from
// the executable's folder. When it cannot, says why and makes a layer
// without windows (the tray and the clipboard shortening still work).
WindowLayerFactory windowLayerLibrary();

}  // namespace tessa::app
