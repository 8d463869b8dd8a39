#pragma once

#include <QString>

namespace tessa {

namespace platform {
class CloudStore;
struct FolderFault;
}

// What the tray icon and the panel say for as long as `store` cannot write
// its changes down (see CloudStore::writesDown()), so that the user mends
// the folders; empty while it can, and without a store.
QString journalNotice(const platform::CloudStore *store);

// What is wrong with `fault`'s folder, and what mends it: a command of the
// user's own where they can, else what only the administrator can do; no
// command while nothing is known that asks for one. Names and paths are
// escaped (printable()), a folder in a command quoted for the shell.
QString folderFaultSentence(const platform::FolderFault &fault);

}  // namespace tessa
