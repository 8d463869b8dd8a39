#pragma once

#include <QKeyCombination>
#include <QString>

#include <optional>

namespace tessa::platform {

// A combination as KDE's global-shortcut service takes it: Qt's int code of
// the key with its modifiers (0 is none, which the service also answers for
// a key it refused).
int kglobalaccelKey(QKeyCombination combination);
std::optional<QKeyCombination> fromKGlobalAccelKey(int key);

// A combination as a trigger of the desktop portal's shortcuts: modifiers
// (CTRL, ALT, SHIFT, LOGO) and the key's symbol name joined by "+", e.g.
// "CTRL+ALT+k". Empty for a key without such a name.
QString portalTrigger(QKeyCombination combination);
// Reads one back, modifier names in any case; nothing for what is not one.
std::optional<QKeyCombination> fromPortalTrigger(const QString &trigger);

}  // namespace tessa::platform
