#pragma once

#include <QList>
#include <QRect>
#include <QVariant>

#include <functional>
#include <memory>

class QWindow;

namespace tessa {
class DependencyContainer;
}  // namespace tessa

namespace tessa::app {

// The app's ordinary windows; each exists at most once.
enum class WindowKind { history, settings, onboarding, signUp, changelog };

// What a window layer is made with; everything referenced outlives it.
struct WindowLayerContext {
    // The screens' repositories and stores; the layer opens the windows its
    // navigation asks for.
    DependencyContainer &dependencies;
    // A window was finished by its user (its own "done" button).
    std::function<void(WindowKind)> completed;
};

// The app's windows and the pop-up panel, with everything they are drawn
// with (Qt Quick, the QML engine, the screens). It lives in a library of
// its own, loaded when the first window or the panel is asked for, so that
// a session that never opens a window never loads any of it. Once made, it
// opens whatever the container's navigation asks for.
//
// A window asked for again while it exists is the same window, presented
// again and brought to the front. Closing a window hides it, except the
// sign-up and what's-new windows, which end once finished or closed and are
// made anew. Windows closed for a quiet spell are destroyed (the panel is
// kept for the process): callers keep no QWindow handed out, and ask again.
// Open windows are those shown and not closed since, the most recently shown
// last (the pop-up panel is not one).
class WindowLayer {
public:
    virtual ~WindowLayer() = default;

    // Makes the window of `kind` on first use, presents it with `argument`
    // (what its kind takes: the link to select, the settings tab) and
    // brings it to the front.
    virtual QWindow *show(WindowKind kind, const QVariant &argument = {}) = 0;
    virtual QWindow *window(WindowKind kind) const = 0;
    // Closes the window of `kind` and forgets it.
    virtual void dismiss(WindowKind kind) = 0;
    virtual QList<QWindow *> openWindows() const = 0;
    bool hasVisibleWindows() const { return !openWindows().isEmpty(); }
    // Brings the latest open window forward; false when none is open.
    virtual bool raiseLatest() = 0;

    // Opens the pop-up panel beside `anchor` (the tray icon), refreshed and
    // with the keyboard focus, or closes it. The click that has just taken
    // the open panel's focus (and so closed it) leaves it closed.
    virtual void togglePopUp(const QRect &anchor) = 0;
    virtual bool isPopUpVisible() const = 0;
    // The pop-up panel, made on the first call and kept for the process.
    virtual QWindow *popUp() = 0;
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
