/*
 * Picks modes for launch files and makes their folders so that the umask cannot loosen or tighten
 * them. The folder maker calls itself for the parent first, so folders appear from the top down,
 * and one that fails stops those below it.
 */
#include "platform/storage/launch_file_permissions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace tessa::platform {

QFileDevice::Permissions launchFilePermissions(const QString &path) {
    const QFileInfo existing(path);
    if (!existing.exists())
        return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser |
               QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // 0664 becomes 0644, and 0775 becomes 0755.
    return existing.permissions() & ~(QFileDevice::WriteGroup | QFileDevice::WriteOther);
}

bool makeLaunchFileFolder(const QString &folder) {
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (QFileInfo(path).isDir()) return true;
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !makeLaunchFileFolder(parent)) return false;
    const QByteArray name = QFile::encodeName(path);
    // Another process may have made the folder since the check: that counts as success, its mode
    // left alone.
    if (::mkdir(name.constData(), 0755) != 0) return errno == EEXIST && QFileInfo(path).isDir();
    // mkdir takes the umask off; the folder is ours, just made.
    return ::chmod(name.constData(), 0755) == 0;
}

}  // namespace tessa::platform
