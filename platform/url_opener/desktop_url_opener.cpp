#include "platform/url_opener/desktop_url_opener.h"

#include <QDesktopServices>

namespace tessa::platform {

bool DesktopUrlOpener::open(const QUrl &url) { return QDesktopServices::openUrl(url); }

}  // namespace tessa::platform
