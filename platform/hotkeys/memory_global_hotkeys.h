#pragma once

#include "platform/hotkeys/global_hotkeys.h"

#include <QSet>

namespace tessa::platform {

// Global hotkeys without a desktop, for tests and previews: combinations are
// "grabbed" in memory and pressed by the test.
class MemoryGlobalHotkeys : public GlobalHotkeys {
    Q_OBJECT
public:
    using GlobalHotkeys::GlobalHotkeys;

    bool isAvailable() const override { return available_; }
    void setAvailable(bool available) { available_ = available; }
    // Another program owns `sequence`: grabbing it fails with Kind::Taken.
    void setTakenByOtherProgram(const QKeySequence &sequence, bool taken = true);
    // What is grabbed now.
    QSet<QKeyCombination> grabbed() const { return grabbed_; }

    // The user presses `sequence`: emits keyDown for the hotkey that has it.
    void press(const QKeySequence &sequence);

protected:
    void grab(QKeyCombination combination) override;
    void release(QKeyCombination combination) override;

private:
    bool available_ = true;
    QSet<QKeyCombination> takenByOthers_;
    QSet<QKeyCombination> grabbed_;
};

}  // namespace tessa::platform
