#pragma once

#include <QKeyCombination>
#include <QtGlobal>

#include <array>
#include <optional>

namespace tessa::platform {

// A key combination in X11 terms: the keysym of the key and the core modifier
// mask (Shift 1, Control 4, Mod1/Alt 8, Mod4/Super 64).
struct X11KeyGrab {
    quint32 keysym = 0;
    quint16 modifiers = 0;
    friend bool operator==(const X11KeyGrab &, const X11KeyGrab &) = default;
};

// Letters, digits, F1-F35, the keypad-free navigation and editing keys and
// plain punctuation; nothing for other keys (the caller reports them).
std::optional<X11KeyGrab> x11KeyGrab(QKeyCombination combination);
// The other way, for the same keys; a letter in either case is its key.
std::optional<Qt::Key> qtKeyForKeysym(quint32 keysym);

// CapsLock (Lock) and NumLock (Mod2) change the modifier state of every key
// press; a grab has to be taken once per combination of them.
inline constexpr quint16 x11LockMask = 0x0002;
inline constexpr quint16 x11NumLockMask = 0x0010;
inline constexpr std::array<quint16, 4> x11LockVariants{0, x11LockMask, x11NumLockMask, x11LockMask | x11NumLockMask};

}  // namespace tessa::platform
