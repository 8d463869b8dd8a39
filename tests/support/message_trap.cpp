#include "support/message_trap.h"

#include <gtest/gtest.h>

#include <mutex>

namespace tessa::test {
namespace {
std::mutex mutex;
QStringList collected;
int depth = 0;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    // QtInfoMsg has a higher value than QtWarningMsg: compare types one by one.
    const bool bad = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
    // The offscreen platform cannot hand a shown window's new bounds to a
    // window manager (X11 can), and says so: no fault of the screen.
    const bool offscreenLimit = message.contains(QLatin1String("does not support propagateSizeHints"));
    if (bad && !offscreenLimit) {
        std::lock_guard lock(mutex);
        collected << (context.category && qstrcmp(context.category, "default") != 0
                          ? QStringLiteral("%1: %2").arg(QLatin1String(context.category), message)
                          : message);
    }
    fprintf(stderr, "%s\n", qPrintable(message));
}
}  // namespace

MessageTrap::MessageTrap() {
    std::lock_guard lock(mutex);
    if (depth++ == 0) collected.clear();
    previous_ = qInstallMessageHandler(handler);
}

MessageTrap::~MessageTrap() {
    qInstallMessageHandler(previous_);
    std::lock_guard lock(mutex);
    if (--depth == 0) {
        for (const QString &m : collected) ADD_FAILURE() << "Qt warning: " << m.toStdString();
        collected.clear();
    }
}

QStringList MessageTrap::messages() const {
    std::lock_guard lock(mutex);
    return collected;
}

QStringList MessageTrap::take() {
    std::lock_guard lock(mutex);
    return std::exchange(collected, {});
}

}  // namespace tessa::test
