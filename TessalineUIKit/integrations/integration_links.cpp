#include "TessalineUIKit/integrations/integration_links.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/container/service_addresses.h"

namespace tessa::ui {

QUrl IntegrationLinks::customServiceHelp() {
    QByteArray base = ServiceAddresses::website.url().toEncoded();
    while (base.endsWith('/')) base.chop(1);
    return QUrl::fromEncoded(base + "/support/custom-services/");
}

void IntegrationLinks::openCustomServiceHelp() { URLOpener::open(customServiceHelp()); }

}  // namespace tessa::ui
