#pragma once

#include <QString>

namespace tessa {

namespace platform {
class GlobalHotkeys;
}

// Which way the hotkeys reach the app, in words a user can act on: the
// settings' pane shows them and the start's log says them.
QString hotkeyRouteText(const platform::GlobalHotkeys &hotkeys);

// Once a desktop that grants the keys itself (a portal) has answered, what
// it granted each registered hotkey, or that it granted none; empty before.
QString grantedKeysText(const platform::GlobalHotkeys &hotkeys);

// The string key of a hotkey's title ("Shorten the clipboard").
QString hotkeyTitleKey(const QString &name);

}  // namespace tessa
