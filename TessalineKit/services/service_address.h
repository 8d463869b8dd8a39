#pragma once

#include <QUrl>

namespace tessa {

// The base address of an external service: the environment variable
// TESSALINE_<NAME>_URL when it holds an http(s) address, else the default.
// Tests and self-hosters point the app at other servers this way.
QUrl serviceAddress(const char *name, const char *defaultAddress);

}  // namespace tessa
