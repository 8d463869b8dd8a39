#include "platform/tray/memory_system_tray.h"

namespace tessa::platform {

void MemorySystemTray::setAvailable(bool available) {
    if (available_ == available) return;
    available_ = available;
    emit availabilityChanged();
}

void MemorySystemTray::decide(bool available) {
    deciding_ = false;
    available_ = available;
    emit availabilityChanged();
}

}  // namespace tessa::platform
