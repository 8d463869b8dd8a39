#pragma once

#include <QUrl>

namespace tessa::api {

// The link service's servers. Throw RuntimeError "Invalid server URL: <text>"
// when the address is not a valid absolute http(s) address.
namespace Servers {
// Production: TESSALINE_API_URL when set, else https://api.tessaline.example.
QUrl server1();
// Development.
QUrl server2();
// A service running on this machine.
QUrl server3();
}  // namespace Servers

}  // namespace tessa::api
