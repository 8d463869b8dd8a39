#include "platform/url_opener/web_address.h"

namespace tessa::platform {

bool isWebAddress(const QUrl &url) {
    // QUrl gives the scheme in lower case.
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool isOpenableAddress(const QUrl &url) { return isWebAddress(url); }

}  // namespace tessa::platform
