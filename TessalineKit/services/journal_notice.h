#pragma once

#include <QString>

namespace tessa {

namespace platform {
class CloudStore;
}

// What the tray icon and the panel say for as long as `store` cannot write
// its changes down (see CloudStore::writesDown()), so that the user mends
// the folders; empty while it can, and without a store.
QString journalNotice(const platform::CloudStore *store);

}  // namespace tessa
