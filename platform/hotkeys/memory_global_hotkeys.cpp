#include "platform/hotkeys/memory_global_hotkeys.h"

namespace tessa::platform {

void MemoryGlobalHotkeys::setTakenByOtherProgram(const QKeySequence &sequence, bool taken) {
    if (sequence.isEmpty()) return;
    if (taken)
        takenByOthers_.insert(sequence[0]);
    else
        takenByOthers_.remove(sequence[0]);
}

void MemoryGlobalHotkeys::press(const QKeySequence &sequence) {
    if (!sequence.isEmpty() && grabbed_.contains(sequence[0])) pressed(sequence[0]);
}

void MemoryGlobalHotkeys::grab(QKeyCombination combination) {
    const QString text = QKeySequence(combination).toString(QKeySequence::NativeText);
    if (!available_)
        throw HotkeyError(HotkeyError::Kind::Unavailable, QStringLiteral("Global hotkeys are unavailable."));
    if (takenByOthers_.contains(combination))
        throw HotkeyError(HotkeyError::Kind::Taken, QStringLiteral("%1 is already used by another program.").arg(text));
    grabbed_.insert(combination);
}

void MemoryGlobalHotkeys::release(QKeyCombination combination) { grabbed_.remove(combination); }

}  // namespace tessa::platform
