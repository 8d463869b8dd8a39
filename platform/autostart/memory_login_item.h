#pragma once

#include "platform/autostart/login_item.h"

#include <optional>

namespace tessa::platform {

// An in-memory login item for tests: counts calls and fails on demand.
class MemoryLoginItem : public LoginItem {
public:
    bool isEnabled() const override { return enabled_; }
    void registerItem() override;
    void unregisterItem() override;

    // While set, register and unregister throw LoginItemError with this text
    // and change nothing.
    void setFailure(std::optional<QString> message) { failure_ = std::move(message); }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    int registerCount() const { return registerCount_; }
    int unregisterCount() const { return unregisterCount_; }

private:
    bool enabled_ = false;
    std::optional<QString> failure_;
    int registerCount_ = 0;
    int unregisterCount_ = 0;
};

}  // namespace tessa::platform
