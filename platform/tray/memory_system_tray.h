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
    // Tells availabilityChanged when it changes.
    void setAvailable(bool available);

private:
    bool available_;
};

}  // namespace tessa::platform
