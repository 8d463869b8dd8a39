#pragma once

#include <QUrl>

namespace tessa::platform {

// A web address: http or https, with a host.
bool isWebAddress(const QUrl &url);

// What the app hands to the desktop to open: a web address, or a mailto:
// address (a new e-mail). Nothing else: a stored or answered `file:`,
// `javascript:` or custom-scheme address would open a local file or start
// a program.
bool isOpenableAddress(const QUrl &url);

}  // namespace tessa::platform
