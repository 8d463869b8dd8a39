#pragma once

#include <QUrl>

namespace tessa::platform {

// A web address: http or https, with a host.
bool isWebAddress(const QUrl &url);

// What the app hands to the desktop to open: a web address. Nothing else: a
// stored or answered `file:`, `javascript:`, `mailto:` or custom-scheme
// address would open a local file, start a program or fill an e-mail with
// what the address says (attachments included). The app's own e-mails go
// as a MailDraft.
bool isOpenableAddress(const QUrl &url);

}  // namespace tessa::platform
