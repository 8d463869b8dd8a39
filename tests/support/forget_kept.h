#pragma once

#include "platform/storage/change_journal.h"

#include <QFile>
#include <QString>
#include <QThreadPool>

namespace tessa::test {

// Nothing this machine kept of `path` is left (its journals, the copy of
// what it last wrote): what follows starts as on a machine that never wrote
// the file. A store closed just before may still be keeping what it took
// in, on a worker; that is waited for first, or the copy would come back.
inline void forgetWhatThisMachineKept(const QString &path) {
    QThreadPool::globalInstance()->waitForDone();
    for (const QString &kept : platform::ChangeJournal::journalsOf(path)) QFile::remove(kept);
}

}  // namespace tessa::test
