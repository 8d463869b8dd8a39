#pragma once

#include "platform/tray/system_tray.h"

namespace tessa::platform {

// A tray that comes and goes when a test says.
class MemorySystemTray : public SystemTray {
    Q_OBJECT
public:
    explicit MemorySystemTray(bool available = true, QObject *parent = nullptr)
        : SystemTray(parent), available_(available) {}

    bool isAvailable() const override { return available_; }
    bool isDeciding() const override { return deciding_; }
    // Tells availabilityChanged when it changes.
    void setAvailable(bool available);
    // Asked and not answered yet, until decide() answers (and tells).
    void setDeciding() { deciding_ = true; }
    void decide(bool available);

private:
    bool available_;
    bool deciding_ = false;
};

}  // namespace tessa::platform
