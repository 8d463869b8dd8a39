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

// Whether a hidden window that had the focus still counts as active for a
// moment: X11 reports the loss of the focus only once no other window of the
// app has taken it for 100 ms, and then also to a window shown again meanwhile.
bool reportsFocusLossLate();

}  // namespace tessa::platform
