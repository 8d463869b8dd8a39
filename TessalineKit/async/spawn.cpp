#include "TessalineKit/async/spawn.h"

#include "platform/text/printable.h"

#include <QDebug>

#include <mutex>

namespace tessa {
namespace {

std::mutex handlerMutex;
SpawnErrorHandler currentHandler;

void logSpawnError(const char *what, std::exception_ptr error) {
    qWarning().noquote()
        << QStringLiteral("Unhandled error in %1: %2").arg(QString::fromUtf8(what), describeException(error));
}

}  // namespace

SpawnErrorHandler setSpawnErrorHandler(SpawnErrorHandler handler) {
    std::lock_guard lock(handlerMutex);
    return std::exchange(currentHandler, std::move(handler));
}

QString describeException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return platform::printable(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

namespace detail {

void reportSpawnError(const char *what, std::exception_ptr error) noexcept {
    if (!what) what = "background task";
    SpawnErrorHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = currentHandler;
    }
    try {
        if (handler)
            handler(what, error);
        else
            logSpawnError(what, error);
    } catch (...) {
        // A failing handler must not take the event loop down with it.
        logSpawnError(what, error);
        qWarning().noquote() << "The spawn error handler failed too:" << describeException(std::current_exception());
    }
}

}  // namespace detail
}  // namespace tessa
