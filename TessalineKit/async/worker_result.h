#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tessa {

// A value worked out on a worker thread for an object of the application's
// thread (a large stored value decoded while the app starts). The owner takes
// it in when it is ready, or earlier by waiting for it with take(); drop()
// forgets it. The worker holds only what `compute` captures, never the
// owner, which may go away meanwhile.
template <typename T> class WorkerResult {
public:
    WorkerResult() = default;
    WorkerResult(const WorkerResult &) = delete;
    WorkerResult &operator=(const WorkerResult &) = delete;
    ~WorkerResult() { drop(); }

    // Runs `compute` on the global thread pool; `ready` gets its value on the
    // owner's thread, unless it was taken or dropped before. One at a time:
    // a running one is dropped.
    template <typename F> void start(QObject *owner, F compute, std::function<void(T)> ready) {
        drop();
        auto promise = std::make_shared<QPromise<T>>();
        watcher_ = new QFutureWatcher<T>(owner);
        QObject::connect(watcher_, &QFutureWatcherBase::finished, owner, [this, ready = std::move(ready)] {
            if (std::optional<T> value = take()) ready(std::move(*value));
        });
        watcher_->setFuture(promise->future());
        QThreadPool::globalInstance()->start([promise, compute = std::move(compute)]() mutable {
            promise->start();
            promise->addResult(compute());
            promise->finish();
        });
    }

    bool isRunning() const { return watcher_ != nullptr; }

    // The value, waiting for the worker if need be; nothing when none runs.
    std::optional<T> take() {
        if (!watcher_) return std::nullopt;
        QFutureWatcher<T> *watcher = std::exchange(watcher_, nullptr);
        watcher->disconnect();
        watcher->waitForFinished();
        std::optional<T> value(watcher->future().takeResult());
        watcher->deleteLater();
        return value;
    }

    // The worker's value, when it comes, is thrown away.
    void drop() {
        if (!watcher_) return;
        QFutureWatcher<T> *watcher = std::exchange(watcher_, nullptr);
        watcher->disconnect();
        watcher->deleteLater();
    }

private:
    QFutureWatcher<T> *watcher_ = nullptr;
};

}  // namespace tessa
