#pragma once

class QWindow;

namespace tessa::platform {

// Shows `window`, raises it and gives it the keyboard focus, also while the
// app is in the background: the user asked for it (a tray click, a hotkey, a
// second start), so the window manager's focus-stealing prevention must not
// leave it behind another program's window.
//
// On X11 with a window manager the activation request carries a fresh server
// time, set as the window's user time too, so that it counts as newer than
// anything the user did elsewhere; a window not yet on screen is activated
// once it is. Elsewhere (no window manager, Wayland, offscreen) this is
// QWindow::requestActivate().
void bringToFront(QWindow *window);

}  // namespace tessa::platform
