/*
 * Converts a QKeyCombination to and from the two notations the desktop's hotkey services take: a
 * single int, or a text such as "CTRL+ALT+k". The text form goes through X11 keysyms in both
 * directions, so its key names are Xlib's, and one table of modifier names serves both writing and
 * reading. Input without a counterpart gives an empty result, and no state is kept between calls.
 */
#include "platform/hotkeys/hotkey_key_codes.h"

#include "platform/hotkeys/x11_key_mapping.h"

#include <QStringList>

#include <X11/Xlib.h>

namespace tessa::platform {
namespace {

struct ModifierName {
    Qt::KeyboardModifier modifier;
    const char *name;
};
// In the order a trigger names them.
constexpr ModifierName modifierNames[] = {
    {Qt::ControlModifier, "CTRL"},
    {Qt::AltModifier, "ALT"},
    {Qt::ShiftModifier, "SHIFT"},
    {Qt::MetaModifier, "LOGO"},
};

constexpr Qt::KeyboardModifiers chordModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier |
                                                 Qt::MetaModifier;

}  // namespace

int kglobalaccelKey(QKeyCombination combination) { return combination.toCombined(); }

std::optional<QKeyCombination> fromKGlobalAccelKey(int key) {
    if (key == 0) return std::nullopt;
    const QKeyCombination combination = QKeyCombination::fromCombined(key);
    // A code can hold modifier bits and no key, so it is not zero as a whole; the key part is
    // tested on its own.
    if (combination.key() == Qt::Key_unknown || combination.key() == 0) return std::nullopt;
    return combination;
}

QString portalTrigger(QKeyCombination combination) {
    const auto grab = x11KeyGrab(combination);
    if (!grab) return {};
    const char *symbol = XKeysymToString(grab->keysym);
    if (!symbol) return {};
    QStringList parts;
    for (const ModifierName &m : modifierNames)
        if (combination.keyboardModifiers() & m.modifier) parts << QLatin1String(m.name);
    parts << QString::fromLatin1(symbol);
    return parts.join(QLatin1Char('+'));
}

std::optional<QKeyCombination> fromPortalTrigger(const QString &trigger) {
    const QStringList parts = trigger.trimmed().split(QLatin1Char('+'));
    // The key comes last: "CTRL+" splits into "CTRL" and an empty part and is rejected, as is a
    // blank trigger.
    if (parts.isEmpty() || parts.last().isEmpty()) return std::nullopt;
    Qt::KeyboardModifiers modifiers;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString name = parts[i].toUpper();
        bool known = false;
        for (const ModifierName &m : modifierNames) {
            if (name == QLatin1String(m.name)) {
                modifiers |= m.modifier;
                known = true;
            }
        }
        // NumLock is a state, not part of a chord.
        if (!known && name != QLatin1String("NUM")) return std::nullopt;
    }
    // Looked up as written, unlike the modifiers: "k" and "K" name different keysyms.
    const KeySym keysym = XStringToKeysym(parts.last().toLatin1().constData());
    if (keysym == NoSymbol) return std::nullopt;
    const auto key = qtKeyForKeysym(quint32(keysym));
    if (!key) return std::nullopt;
    return QKeyCombination(modifiers & chordModifiers, *key);
}

}  // namespace tessa::platform
