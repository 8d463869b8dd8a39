#pragma once

#include "platform/url_opener/default_browser.h"

namespace tessa::platform {

// Answers with the name it is given, when it is given.
class MemoryDefaultBrowser : public DefaultBrowser {
    Q_OBJECT

public:
    using DefaultBrowser::DefaultBrowser;

    std::optional<QString> name() override {
        ++asked;
        return name_;
    }
    void answer(std::optional<QString> name) {
        name_ = std::move(name);
        emit answered();
    }

    int asked = 0;

private:
    std::optional<QString> name_;
};

}  // namespace tessa::platform
