#include "platform/hotkeys/x11_key_mapping.h"

#include <X11/keysym.h>

namespace tessa::platform {
namespace {

std::optional<quint32> keysymForKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return XK_a + (key - Qt::Key_A);  // the unshifted symbol
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return XK_0 + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return XK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Space: return XK_space;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Tab: return XK_Tab;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Insert: return XK_Insert;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_PageUp: return XK_Prior;
    case Qt::Key_PageDown: return XK_Next;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_Print: return XK_Print;
    case Qt::Key_Pause: return XK_Pause;
    case Qt::Key_Minus: return XK_minus;
    case Qt::Key_Equal: return XK_equal;
    case Qt::Key_Comma: return XK_comma;
    case Qt::Key_Period: return XK_period;
    case Qt::Key_Slash: return XK_slash;
    case Qt::Key_Backslash: return XK_backslash;
    case Qt::Key_Semicolon: return XK_semicolon;
    case Qt::Key_Apostrophe: return XK_apostrophe;
    case Qt::Key_BracketLeft: return XK_bracketleft;
    case Qt::Key_BracketRight: return XK_bracketright;
    case Qt::Key_QuoteLeft: return XK_grave;
    default: return std::nullopt;
    }
}

}  // namespace

std::optional<X11KeyGrab> x11KeyGrab(QKeyCombination combination) {
    const auto keysym = keysymForKey(combination.key());
    if (!keysym) return std::nullopt;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;  // keypad or group-switch variants are other keys
    quint16 mask = 0;
    if (modifiers & Qt::ShiftModifier) mask |= 0x0001;
    if (modifiers & Qt::ControlModifier) mask |= 0x0004;
    if (modifiers & Qt::AltModifier) mask |= 0x0008;
    if (modifiers & Qt::MetaModifier) mask |= 0x0040;
    return X11KeyGrab{*keysym, mask};
}

}  // namespace tessa::platform
