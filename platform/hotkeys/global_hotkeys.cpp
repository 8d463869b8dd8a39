#include "platform/hotkeys/global_hotkeys.h"

namespace tessa::platform {

QString hotkeyActionName(const QString &name) {
    static const QString prefix = QStringLiteral("hotkeys.");
    return name.startsWith(prefix) ? name.mid(prefix.size()) : name;
}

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
        grab(name, combination);
        if (current != hotkeys_.constEnd()) release(name, *current);
    }
    hotkeys_.insert(name, combination);
    emit triggersChanged();
}

void GlobalHotkeys::unregisterHotkey(const QString &name) {
    const auto it = hotkeys_.constFind(name);
    if (it == hotkeys_.constEnd()) return;
    const QKeyCombination combination = *it;
    hotkeys_.erase(it);
    if (!suspended_) release(name, combination);
    emit triggersChanged();
}

void GlobalHotkeys::suspend() {
    if (suspended_) return;
    suspended_ = true;
    for (auto it = hotkeys_.constBegin(); it != hotkeys_.constEnd(); ++it) release(it.key(), it.value());
    holdKeyboard();
}

QStringList GlobalHotkeys::resume() {
    if (!suspended_) return {};
    suspended_ = false;
    releaseKeyboard();
    QStringList lost;
    for (auto it = hotkeys_.begin(); it != hotkeys_.end();) {
        try {
            grab(it.key(), it.value());
            ++it;
        } catch (const HotkeyError &) {
            lost << it.key();
            it = hotkeys_.erase(it);
        }
    }
    if (!lost.isEmpty()) emit triggersChanged();
    return lost;
}

QKeySequence GlobalHotkeys::hotkey(const QString &name) const {
    const auto it = hotkeys_.constFind(name);
    return it == hotkeys_.constEnd() ? QKeySequence() : QKeySequence(*it);
}

QStringList GlobalHotkeys::registeredNames() const { return hotkeys_.keys(); }

QString GlobalHotkeys::trigger(const QString &name) const { return hotkey(name).toString(QKeySequence::NativeText); }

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

void GlobalHotkeys::pressedName(const QString &name) {
    if (!suspended_ && hotkeys_.contains(name)) emit keyDown(name);
}

}  // namespace tessa::platform
