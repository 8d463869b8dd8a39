#pragma once

#include <QUrl>

namespace tessa::platform {

// Opens addresses in the user's default browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when no application would open it.
    virtual bool open(const QUrl &url) = 0;
};

}  // namespace tessa::platform
