#include "platform/hotkeys/global_hotkeys.h"

namespace tessa::platform {

void GlobalHotkeys::registerHotkey(const QString &name, const QKeySequence &sequence) {
    if (sequence.isEmpty()) {
        unregisterHotkey(name);
        return;
    }
    const QString text = sequence.toString(QKeySequence::NativeText);
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
        throw HotkeyError(HotkeyError::Kind::UnsupportedKey,
                          QStringLiteral("%1 cannot be used as a global hotkey.").arg(text));
    const QKeyCombination combination = sequence[0];
    const auto current = hotkeys_.constFind(name);
    if (current != hotkeys_.constEnd() && *current == combination) return;
    for (auto it = hotkeys_.constBegin(); it != hotkeys_.constEnd(); ++it) {
        if (it.value() == combination)
            throw HotkeyError(HotkeyError::Kind::Duplicate,
                              QStringLiteral("%1 is already used by another hotkey of this app.").arg(text));
    }
    if (!suspended_) {
        grab(combination);
        if (current != hotkeys_.constEnd()) release(*current);
    }
    hotkeys_.insert(name, combination);
}

void GlobalHotkeys::unregisterHotkey(const QString &name) {
    const auto it = hotkeys_.constFind(name);
    if (it == hotkeys_.constEnd()) return;
    const QKeyCombination combination = *it;
    hotkeys_.erase(it);
    if (!suspended_) release(combination);
}

void GlobalHotkeys::suspend() {
    if (suspended_) return;
    suspended_ = true;
    for (const QKeyCombination combination : std::as_const(hotkeys_)) release(combination);
    holdKeyboard();
}

QStringList GlobalHotkeys::resume() {
    if (!suspended_) return {};
    suspended_ = false;
    releaseKeyboard();
    QStringList lost;
    for (auto it = hotkeys_.begin(); it != hotkeys_.end();) {
        try {
            grab(it.value());
            ++it;
        } catch (const HotkeyError &) {
            lost << it.key();
            it = hotkeys_.erase(it);
        }
    }
    return lost;
}

QKeySequence GlobalHotkeys::hotkey(const QString &name) const {
    const auto it = hotkeys_.constFind(name);
    return it == hotkeys_.constEnd() ? QKeySequence() : QKeySequence(*it);
}

QMetaObject::Connection GlobalHotkeys::onKeyDown(const QString &name, QObject *context, std::function<void()> handler) {
    return connect(this, &GlobalHotkeys::keyDown, context,
                   [name, handler = std::move(handler)](const QString &pressed) {
                       if (pressed == name) handler();
                   });
}

void GlobalHotkeys::pressed(QKeyCombination combination) {
    if (suspended_) return;
    for (auto it = hotkeys_.constBegin(); it != hotkeys_.constEnd(); ++it) {
        if (it.value() == combination) {
            const QString name = it.key();  // a handler may change the table
            emit keyDown(name);
            return;
        }
    }
}

}  // namespace tessa::platform
