#include "platform/storage/launch_file_permissions.h"

#include <QFileInfo>

namespace tessa::platform {

QFileDevice::Permissions launchFilePermissions(const QString &path) {
    const QFileInfo existing(path);
    if (!existing.exists())
        return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser |
               QFileDevice::ReadGroup | QFileDevice::ReadOther;
    return existing.permissions() & ~(QFileDevice::WriteGroup | QFileDevice::WriteOther);
}

}  // namespace tessa::platform
