#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

#include <csignal>

namespace tessa::test {

// How another process puts new contents into a watched file.
enum class OutsideWrite { AtomicRename, InPlace };
const char *toString(OutsideWrite how);

void writeFile(const QString &path, const QByteArray &bytes, OutsideWrite how = OutsideWrite::AtomicRename);
QByteArray readFile(const QString &path);
// Permission bits (e.g. 0600) of a file or folder.
unsigned modeOf(const QString &path);
// Files next to `path` that a corrupt `path` was moved to.
QStringList movedAsideCopies(const QString &path);

// While alive, no regular file of this process may grow beyond `bytes`: a
// full disk that stops writes even for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// While alive, the calling thread is held to the permission bits as any
// user is: root's override of them is dropped (a user has none to drop).
class PermissionBitsHold {
public:
    PermissionBitsHold();
    ~PermissionBitsHold();
    PermissionBitsHold(const PermissionBitsHold &) = delete;
    PermissionBitsHold &operator=(const PermissionBitsHold &) = delete;

private:
    unsigned effective_ = 0;
    bool dropped_ = false;
};

}  // namespace tessa::test
