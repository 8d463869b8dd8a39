#pragma once

#include <QFileDevice>
#include <QString>

namespace tessa::platform {

// The mode of a file the desktop reads to start a program (a desktop entry,
// a D-Bus service file, an autostart entry, mimeapps.list): never writable
// by others, whatever the umask. A new file gets 0644; an existing one keeps
// its mode without group and other write.
QFileDevice::Permissions launchFilePermissions(const QString &path);

}  // namespace tessa::platform
