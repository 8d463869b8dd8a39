#pragma once

#include "TessalineUIKit/design/app_window.h"
#include "platform/clock/clock.h"
#include "platform/windowing/anchored_placement.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <optional>

namespace tessa::app {

// The panel that opens under the tray icon: a frameless tool window of the
// size its content asks (following it as it grows and shrinks). Each
// opening asks the app to refresh and presents the panel first (its content
// refreshes on `presenting`); it takes the keyboard focus when opened and
// closes when it loses it, on Escape, or when toggled.
//
// A click on the tray icon while the panel is open may reach the app only
// after the panel has lost its focus to that click and closed; such a click
// must not open it again: toggle() leaves a panel closed that way a moment
// ago closed.
class PopUpWindow : public ui::AppWindow {
    Q_OBJECT
public:
    static constexpr Clock::Duration focusLossGrace{500};
    // The longest an opening waits for the late focus report of the last
    // closing (see open()).
    static constexpr Clock::Duration staleFocusWait{300};

    // `refresh` runs before each opening.
    explicit PopUpWindow(Clock &clock = Clock::system(), std::function<void()> refresh = {});
    ~PopUpWindow() override;

    // `content` becomes the panel's only item (and a child of the panel).
    void setContent(QQuickItem *content);
    QQuickItem *content() const { return content_; }

    // Places the panel beside `anchor` (the tray icon) on the anchor's screen
    // of `screens`: under it with the left edges lined up, or above it when
    // there is no room below, kept inside the screen's available area.
    void position(const QRect &anchor, const QList<platform::ScreenArea> &screens);
    // A click on the tray icon at `anchor` (or the hotkey): closes the open
    // panel, or opens it unless it closed by losing its focus within the
    // last focusLossGrace (said once: a further click opens it).
    void toggle(const QRect &anchor, const QList<platform::ScreenArea> &screens = platform::desktopScreens());
    // Refreshes, positions and shows the panel and gives it the keyboard
    // focus.
    void open(const QRect &anchor, const QList<platform::ScreenArea> &screens = platform::desktopScreens());

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QSize contentSize() const;
    void fit();
    void openPending();

    struct Opening {
        QRect anchor;
        QList<platform::ScreenArea> screens;
    };

    Clock &clock_;
    std::function<void()> refresh_;
    QPointer<QQuickItem> content_;
    std::optional<QRect> anchor_;
    QList<platform::ScreenArea> screens_;
    std::optional<Clock::TimePoint> lostFocusAt_;
    std::optional<Opening> pendingOpening_;
};

}  // namespace tessa::app
