#include "support/test_environment.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

namespace tessa::test {
namespace {
QTemporaryDir *home = nullptr;
}

void isolateHome() {
    if (home) return;
    home = new QTemporaryDir(QDir::tempPath() + "/tessa-test-XXXXXX");  // removed at exit
    if (!home->isValid()) std::abort();
    std::atexit([] {
        delete home;
        home = nullptr;
    });
    const QString root = home->path();
    auto set = [&](const char *name, const QString &sub) {
        const QString path = root + sub;
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, path.toLocal8Bit());
    };
    set("HOME", "");
    set("XDG_CONFIG_HOME", "/.config");
    set("XDG_DATA_HOME", "/.local/share");
    set("XDG_CACHE_HOME", "/.cache");
    set("XDG_STATE_HOME", "/.local/state");
    // A desktop test keeps the runtime folder of its throwaway desktop: the
    // session bus and keyring sockets live there.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") || qEnvironmentVariableIsEmpty("DISPLAY"))
        set("XDG_RUNTIME_DIR", "/.runtime");
}

QString testHome() { return home ? home->path() : QString(); }

int timeFactor() { return TESSA_TEST_TIME_FACTOR; }

}  // namespace tessa::test
