#include "support/test_environment.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

namespace tessa::test {
namespace {
QTemporaryDir *home = nullptr;
// The home of the test process that started this one, if one did.
const char *const parentHomeVariable = "TESSA_TEST_PARENT_HOME";
}  // namespace

void isolateHome() {
    if (home) return;
    // A process a test starts (the test binary again, as a link maker the
    // test kills) makes its home inside the test's: a killed process never
    // removes its own, and the test's removal at its exit takes it along.
    const QString parent = qEnvironmentVariable(parentHomeVariable);
    const QString base = !parent.isEmpty() && QFileInfo(parent).isDir() ? parent : QDir::tempPath();
    home = new QTemporaryDir(base + "/tessa-test-XXXXXX");  // removed at exit
    if (!home->isValid()) std::abort();
    std::atexit([] {
        delete home;
        home = nullptr;
    });
    const QString root = home->path();
    qputenv(parentHomeVariable, root.toLocal8Bit());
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
