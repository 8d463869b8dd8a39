#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <utility>

namespace tessa::platform {

// One job at a time on a worker thread (the application's pool), whose
// result is handed back to its owner's thread.
//
// The worker holds only the work and the promise, never the owner: the
// owner may go while it runs. The result reaches `done` from the owner's
// event loop unless it was taken first (take()), dropped, or the owner is
// gone: its watcher is the owner's child, and this lets go of it when it
// goes. An owner whose work must be over before it goes waits for it
// (wait()) in its destructor.
//
// Use on the owner's thread only.
template <typename T> class WorkerJob {
public:
    WorkerJob() = default;
    ~WorkerJob() { drop(); }
    WorkerJob(const WorkerJob &) = delete;
    WorkerJob &operator=(const WorkerJob &) = delete;

    // Starts `work` on a worker; `done` runs on `owner`'s thread with its
    // result. One job at a time.
    void start(QObject *owner, std::function<T()> work, std::function<void(T)> done) {
        Q_ASSERT(!watcher_);
        auto promise = std::make_shared<QPromise<T>>();
        watcher_ = new QFutureWatcher<T>(owner);
        done_ = std::move(done);
        QObject::connect(watcher_, &QFutureWatcherBase::finished, owner, [this] {
            // `done` may start the next job.
            std::function<void(T)> done = std::move(done_);
            done(take());
        });
        watcher_->setFuture(promise->future());
        QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
            promise->start();
            promise->addResult(work());
            promise->finish();
        });
    }

    bool isRunning() const { return watcher_ != nullptr; }

    // Waits for the job and gives its result here: `done` does not run.
    T take() {
        Q_ASSERT(watcher_);
        QFutureWatcher<T> *watcher = release();
        watcher->waitForFinished();
        T result = watcher->future().takeResult();
        watcher->deleteLater();
        return result;
    }

    // Waits for the job; its result still reaches `done`.
    void wait() const {
        if (watcher_) watcher_->waitForFinished();
    }

    // `done` does not run; the work runs to its end on the worker, its
    // result unheard of.
    void drop() {
        if (QFutureWatcher<T> *watcher = release()) watcher->deleteLater();
    }

private:
    QFutureWatcher<T> *release() {
        QFutureWatcher<T> *watcher = std::exchange(watcher_, nullptr);
        if (watcher) watcher->disconnect();
        done_ = {};
        return watcher;
    }

    QFutureWatcher<T> *watcher_ = nullptr;
    std::function<void(T)> done_;
};

}  // namespace tessa::platform
