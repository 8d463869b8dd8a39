#include "platform/autostart/memory_login_item.h"

namespace tessa::platform {

void MemoryLoginItem::registerItem() {
    ++registerCount_;
    if (failure_) throw LoginItemError(*failure_);
    enabled_ = true;
}

void MemoryLoginItem::unregisterItem() {
    ++unregisterCount_;
    if (failure_) throw LoginItemError(*failure_);
    enabled_ = false;
}

}  // namespace tessa::platform
