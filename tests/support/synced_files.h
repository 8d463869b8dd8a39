#pragma once

#include "support/sync_wait.h"
#include "support/test_environment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <string>

namespace tessa::test {

// A file's bytes; none when it cannot be read.
inline QByteArray contentsOf(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// `bytes` put in place of `path` by a rename, as a sync tool does.
inline bool renameOver(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// The folders of two machines, "one" and "two", in one under the test home
// that goes at the end.
class MachineFolders : public QTemporaryDir {
public:
    MachineFolders() : QTemporaryDir(testHome() + "/machines-XXXXXX") {
        made_ = isValid() && QDir().mkpath(filePath("one")) && QDir().mkpath(filePath("two"));
    }
    bool made() const { return made_; }

private:
    bool made_ = false;
};

// How long the sync between two machines is cut, and whose file reaches
// the other first once it is back.
struct Apart {
    int minutes;
    int reachesFirst;
    std::string name() const {
        return QString("%1 minutes apart, machine %2's file first").arg(minutes).arg(reachesFirst).toStdString();
    }
};
inline constexpr Apart apartCases[] = {{5, 1}, {5, 0}, {30, 1}, {30, 0}};

// Whether both machines' stores have read their files.
template <typename Machine> bool bothLoaded(Machine (&machines)[2]) {
    return waitUntil([&] { return machines[0].store->isLoaded() && machines[1].store->isLoaded(); });
}

// `from`'s store file renamed over `to`'s, as a sync tool does, and taken in
// there: `takenIn` holds and `to`'s store writes nothing more.
template <typename Machine>
bool carried(const Machine &from, Machine &to, const std::function<bool()> &takenIn,
             std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return renameOver(to.path, contentsOf(from.path)) &&
           waitUntil([&] { return takenIn() && !to.store->isWriting(); }, timeout);
}

}  // namespace tessa::test
