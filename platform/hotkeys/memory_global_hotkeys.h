#pragma once

#include "platform/hotkeys/global_hotkeys.h"

#include <QHash>
#include <QSet>

#include <optional>

namespace tessa::platform {

// Global hotkeys without a desktop, for tests and previews: combinations are
// "grabbed" in memory and pressed by the test.
class MemoryGlobalHotkeys : public GlobalHotkeys {
    Q_OBJECT
public:
    using GlobalHotkeys::GlobalHotkeys;

    bool isAvailable() const override { return available_; }
    void setAvailable(bool available) { available_ = available; }
    // X11 or none as available says, unless set; setting it tells.
    HotkeyRoute route() const override { return route_.value_or(GlobalHotkeys::route()); }
    void setRoute(HotkeyRoute route);
    // The desktop reports `text` as what fires `name` (as a portal does),
    // whatever is registered; nullopt goes back to the registered one.
    QString trigger(const QString &name) const override;
    void setTrigger(const QString &name, std::optional<QString> text);
    bool grantsNoKey() const override { return grantsNoKey_; }
    void setGrantsNoKey(bool none) {
        grantsNoKey_ = none;
        emit triggersChanged();
    }
    // Another program owns `sequence`: grabbing it fails with Kind::Taken.
    void setTakenByOtherProgram(const QKeySequence &sequence, bool taken = true);
    // What is grabbed now.
    QSet<QKeyCombination> grabbed() const { return grabbed_; }

    // The user presses `sequence`: emits keyDown for the hotkey that has it.
    void press(const QKeySequence &sequence);

protected:
    void grab(const QString &name, QKeyCombination combination) override;
    void release(const QString &name, QKeyCombination combination) override;

private:
    bool available_ = true;
    bool grantsNoKey_ = false;
    std::optional<HotkeyRoute> route_;
    QHash<QString, QString> triggers_;
    QSet<QKeyCombination> takenByOthers_;
    QSet<QKeyCombination> grabbed_;
};

}  // namespace tessa::platform
