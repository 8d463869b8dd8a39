#pragma once

#include <QFileDevice>
#include <QString>

namespace tessa::platform {

// The mode of a file the desktop reads to start a program (a desktop entry,
// a D-Bus service file, an autostart entry, mimeapps.list): never writable
// by others, whatever the umask. A new file gets 0644; an existing one keeps
// its mode without group and other write.
QFileDevice::Permissions launchFilePermissions(const QString &path);

// Makes `folder` and the folders above it that are missing, each 0755
// whatever the umask: another user who could write in them could put a file
// of their own in place of a launch file. Folders that exist are left as
// their owner set them. False when one cannot be made.
bool makeLaunchFileFolder(const QString &folder);

}  // namespace tessa::platform
