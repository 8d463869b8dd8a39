#pragma once

#include "platform/url_opener/url_opener.h"

namespace tessa::platform {

// Opens addresses with QDesktopServices.
class DesktopUrlOpener : public UrlOpener {
public:
    bool open(const QUrl &url) override;
};

}  // namespace tessa::platform
