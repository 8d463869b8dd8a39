/*
 * Builds the help page's address on top of the website's base address, and hands a window to the
 * platform's activation code, ignoring null.
 */
#include "TessalineUIKit/integrations/integration_links.h"

#include "TessalineKit/container/service_addresses.h"
#include "platform/windowing/window_activation.h"

namespace tessa::ui {

QUrl IntegrationLinks::customServiceHelp() {
    // Trailing slashes go first, so the joined path has no double slash.
    QByteArray base = ServiceAddresses::website.url().toEncoded();
    while (base.endsWith('/')) base.chop(1);
    return QUrl::fromEncoded(base + "/support/custom-services/");
}

void IntegrationLinks::bringToFront(QWindow *window) {
    if (window) platform::bringToFront(window);
}

}  // namespace tessa::ui
