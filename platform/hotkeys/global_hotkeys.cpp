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
    // Kept for whoever shows the hotkeys later (a start's refusals reach
    // the settings too), then thrown to the caller.
    const auto refuse = [&](const HotkeyError &error) {
        if (error.kind() != HotkeyError::Kind::Unavailable)
            setRefusal(name, HotkeyRefusal{error.kind(), sequence, QString::fromStdString(error.what())});
        throw error;
    };
    const QString text = sequence.toString(QKeySequence::NativeText);
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
        refuse(HotkeyError(HotkeyError::Kind::UnsupportedKey,
                           QStringLiteral("%1 cannot be used as a global hotkey.").arg(text)));
    const QKeyCombination combination = sequence[0];
    const auto current = hotkeys_.constFind(name);
    if (current != hotkeys_.constEnd() && *current == combination) {
        setRefusal(name, std::nullopt);
        return;
    }
    for (auto it = hotkeys_.constBegin(); it != hotkeys_.constEnd(); ++it) {
        if (it.value() == combination)
            refuse(HotkeyError(HotkeyError::Kind::Duplicate,
                               QStringLiteral("%1 is already used by another hotkey of this app.").arg(text)));
    }
    if (!suspended_) {
        try {
            grab(name, combination);
        } catch (const HotkeyError &error) {
            refuse(error);
        }
        if (current != hotkeys_.constEnd()) release(name, *current);
    }
    hotkeys_.insert(name, combination);
    refusals_.remove(name);
    emit triggersChanged();
}

void GlobalHotkeys::unregisterHotkey(const QString &name) {
    const bool hadRefusal = refusals_.remove(name) > 0;
    const auto it = hotkeys_.constFind(name);
    if (it == hotkeys_.constEnd()) {
        if (hadRefusal) emit triggersChanged();
        return;
    }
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
        } catch (const HotkeyError &error) {
            lost << it.key();
            refusals_.insert(it.key(), {error.kind(), QKeySequence(it.value()), QString::fromStdString(error.what())});
            it = hotkeys_.erase(it);
        }
    }
    if (!lost.isEmpty()) {
        for (const QString &name : std::as_const(lost)) emit refused(name);
        emit triggersChanged();
    }
    return lost;
}

QKeySequence GlobalHotkeys::hotkey(const QString &name) const {
    const auto it = hotkeys_.constFind(name);
    return it == hotkeys_.constEnd() ? QKeySequence() : QKeySequence(*it);
}

std::optional<HotkeyRefusal> GlobalHotkeys::refusal(const QString &name) const {
    const auto it = refusals_.constFind(name);
    return it == refusals_.constEnd() ? std::nullopt : std::optional<HotkeyRefusal>(*it);
}

void GlobalHotkeys::setRefusal(const QString &name, std::optional<HotkeyRefusal> refusal) {
    if (!refusal) {
        if (refusals_.remove(name) > 0) emit triggersChanged();
        return;
    }
    refusals_.insert(name, *refusal);
    emit refused(name);
    emit triggersChanged();
}

void GlobalHotkeys::refuseLater(const QString &name, QKeyCombination refused, std::optional<QKeyCombination> kept,
                                const QString &message) {
    if (kept)
        hotkeys_.insert(name, *kept);
    else
        hotkeys_.remove(name);
    setRefusal(name, HotkeyRefusal{HotkeyError::Kind::Taken, QKeySequence(refused), message});
}

void GlobalHotkeys::changeFromDesktop(const QString &name, std::optional<QKeyCombination> combination) {
    if (combination)
        hotkeys_.insert(name, *combination);
    else
        hotkeys_.remove(name);
    refusals_.remove(name);
    emit changedByDesktop(name);
    emit triggersChanged();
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
