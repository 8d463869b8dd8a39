#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tessa::platform {

// Opens addresses in the user's default browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when no application would open it.
    virtual bool open(const QUrl &url) = 0;
    // The name of the application that opens web addresses, when known.
    virtual std::optional<QString> defaultBrowserName() const = 0;
};

}  // namespace tessa::platform
