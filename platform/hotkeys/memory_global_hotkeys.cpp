/*
 * Simulates a desktop's hotkey service with sets in memory. grab adds a chord to the grabbed set
 * or throws, release takes it out, and press passes on only chords found in that set. The route
 * and trigger setters also emit the matching signal, so listeners know to ask again.
 */
#include "platform/hotkeys/memory_global_hotkeys.h"

namespace tessa::platform {

void MemoryGlobalHotkeys::setTakenByOtherProgram(const QKeySequence &sequence, bool taken) {
    // Only the first chord of a sequence counts. Marking it as taken affects later grabs; one
    // already grabbed stays grabbed.
    if (sequence.isEmpty()) return;
    if (taken)
        takenByOthers_.insert(sequence[0]);
    else
        takenByOthers_.remove(sequence[0]);
}

void MemoryGlobalHotkeys::setRoute(HotkeyRoute route) {
    route_ = route;
    emit routeChanged();
}

QString MemoryGlobalHotkeys::trigger(const QString &name) const {
    const auto it = triggers_.constFind(name);
    return it == triggers_.constEnd() ? GlobalHotkeys::trigger(name) : *it;
}

void MemoryGlobalHotkeys::setTrigger(const QString &name, std::optional<QString> text) {
    if (text)
        triggers_.insert(name, *text);
    else
        triggers_.remove(name);
    emit triggersChanged();
}

void MemoryGlobalHotkeys::press(const QKeySequence &sequence) {
    if (!sequence.isEmpty() && grabbed_.contains(sequence[0])) pressed(sequence[0]);
}

void MemoryGlobalHotkeys::grab(const QString &, QKeyCombination combination) {
    const QString text = QKeySequence(combination).toString(QKeySequence::NativeText);
    // Both refusals come before the insert, so a throw leaves the grabbed set unchanged.
    if (!available_)
        throw HotkeyError(HotkeyError::Kind::Unavailable, QStringLiteral("Global hotkeys are unavailable."));
    if (takenByOthers_.contains(combination))
        throw HotkeyError(HotkeyError::Kind::Taken, QStringLiteral("%1 is already used by another program.").arg(text));
    grabbed_.insert(combination);
}

void MemoryGlobalHotkeys::release(const QString &, QKeyCombination combination) { grabbed_.remove(combination); }

}  // namespace tessa::platform
