/*
 * Translates between Qt key codes and X11 keysyms in both directions, without asking the X server
 * or keeping any state. Letters, digits and function keys are computed by offset, since both sides
 * number them consecutively; the rest is looked up in one table that both directions scan, so an
 * entry added there works both ways.
 */
#include "platform/hotkeys/x11_key_mapping.h"

#include <X11/keysym.h>

namespace tessa::platform {
namespace {

struct NamedKey {
    int key;
    quint32 keysym;
};

// Keys whose symbol is not in a run of the Qt and X11 codes.
constexpr NamedKey namedKeys[] = {
    {Qt::Key_Space, XK_space},
    {Qt::Key_Return, XK_Return},
    {Qt::Key_Enter, XK_KP_Enter},
    {Qt::Key_Escape, XK_Escape},
    {Qt::Key_Tab, XK_Tab},
    {Qt::Key_Backspace, XK_BackSpace},
    {Qt::Key_Delete, XK_Delete},
    {Qt::Key_Insert, XK_Insert},
    {Qt::Key_Home, XK_Home},
    {Qt::Key_End, XK_End},
    {Qt::Key_PageUp, XK_Prior},
    {Qt::Key_PageDown, XK_Next},
    {Qt::Key_Left, XK_Left},
    {Qt::Key_Right, XK_Right},
    {Qt::Key_Up, XK_Up},
    {Qt::Key_Down, XK_Down},
    {Qt::Key_Print, XK_Print},
    {Qt::Key_Pause, XK_Pause},
    {Qt::Key_Minus, XK_minus},
    {Qt::Key_Equal, XK_equal},
    {Qt::Key_Comma, XK_comma},
    {Qt::Key_Period, XK_period},
    {Qt::Key_Slash, XK_slash},
    {Qt::Key_Backslash, XK_backslash},
    {Qt::Key_Semicolon, XK_semicolon},
    {Qt::Key_Apostrophe, XK_apostrophe},
    {Qt::Key_BracketLeft, XK_bracketleft},
    {Qt::Key_BracketRight, XK_bracketright},
    {Qt::Key_QuoteLeft, XK_grave},
};

std::optional<quint32> keysymForKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return XK_a + (key - Qt::Key_A);  // the unshifted symbol
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return XK_0 + (key - Qt::Key_0);
    // F12, for example, is 11 past Key_F1 and so becomes XK_F1 + 11.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return XK_F1 + (key - Qt::Key_F1);
    for (const NamedKey &named : namedKeys)
        if (named.key == key) return named.keysym;
    return std::nullopt;
}

}  // namespace

// Ctrl+Shift+A gives XK_a with mask 0x0005. An empty result makes X11GlobalHotkeys::grab() throw
// UnsupportedKey.
std::optional<X11KeyGrab> x11KeyGrab(QKeyCombination combination) {
    const auto keysym = keysymForKey(combination.key());
    if (!keysym) return std::nullopt;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;  // keypad or group-switch variants are other keys
    // Lock and NumLock bits must stay out of this mask: grab() adds them per variant, and
    // keyPressed() strips them from the event before comparing for equality.
    quint16 mask = 0;
    if (modifiers & Qt::ShiftModifier) mask |= 0x0001;
    if (modifiers & Qt::ControlModifier) mask |= 0x0004;
    if (modifiers & Qt::AltModifier) mask |= 0x0008;
    if (modifiers & Qt::MetaModifier) mask |= 0x0040;
    return X11KeyGrab{*keysym, mask};
}

// Not an exact inverse: XK_C gives Key_C, which maps back to XK_c. Shifted symbols such as
// XK_exclam match nothing.
std::optional<Qt::Key> qtKeyForKeysym(quint32 keysym) {
    if (keysym >= XK_a && keysym <= XK_z) return Qt::Key(Qt::Key_A + (keysym - XK_a));
    if (keysym >= XK_A && keysym <= XK_Z) return Qt::Key(Qt::Key_A + (keysym - XK_A));
    if (keysym >= XK_0 && keysym <= XK_9) return Qt::Key(Qt::Key_0 + (keysym - XK_0));
    if (keysym >= XK_F1 && keysym <= XK_F35) return Qt::Key(Qt::Key_F1 + (keysym - XK_F1));
    for (const NamedKey &named : namedKeys)
        if (named.keysym == keysym) return Qt::Key(named.key);
    return std::nullopt;
}

}  // namespace tessa::platform
