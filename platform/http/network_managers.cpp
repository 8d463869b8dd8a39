#include "platform/http/network_managers.h"

#include <QCoreApplication>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThread>

#include <utility>

namespace tessa::platform {
namespace {

// Managers kept between requests, each with its connections and its thread.
constexpr qsizetype kKeptManagers = 4;

QString originOf(const QUrl &url) {
    return url.scheme() + QLatin1String("://") + url.host() + QLatin1Char(':') +
           QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

// Where the main thread's retired managers end: a manager's destructor
// waits up to 5 s for its thread, which the rest of a cut answer may keep
// busy for longer.
QThread *endingThread = nullptr;

void endAway(QNetworkAccessManager *manager) {
    if (!endingThread) {
        endingThread = new QThread;
        endingThread->setObjectName(QStringLiteral("Network manager ending"));
        endingThread->start();
    }
    manager->moveToThread(endingThread);
    manager->deleteLater();
}

class Pool {
public:
    // `endsAway`: retired managers end on the ending thread, not this one.
    explicit Pool(bool endsAway) : endsAway_(endsAway) {}
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;
    // Every manager ends with it, those under way too: their requests end
    // instead of waiting for a manager that is gone.
    ~Pool() {
        idle_.clear();
        for (const QPointer<QNetworkAccessManager> &manager : std::exchange(made_, {}) + std::exchange(retiring_, {}))
            delete manager.data();
    }

    QNetworkAccessManager *take(const QUrl &url) {
        const QString origin = originOf(url);
        for (qsizetype i = idle_.size() - 1; i >= 0; --i)
            if (idle_[i].origin == origin) return idle_.takeAt(i).manager;
        if (!idle_.isEmpty()) return idle_.takeLast().manager;
        made_.removeIf([](const QPointer<QNetworkAccessManager> &manager) { return manager.isNull(); });
        auto *manager = new QNetworkAccessManager;
        made_.append(manager);
        return manager;
    }

    void giveBack(QNetworkAccessManager *manager, const QUrl &url) {
        idle_.append({manager, originOf(url)});
        if (idle_.size() > kKeptManagers) retire(idle_.takeFirst().manager);
    }

    void retire(QNetworkAccessManager *manager) {
        made_.removeAll(manager);
        retiring_.append(manager);
        // Not at once: the request may be ending inside a signal of its reply,
        // which the manager takes with it.
        QMetaObject::invokeMethod(
            manager,
            [this, manager] {
                retiring_.removeAll(manager);
                if (endsAway_)
                    endAway(manager);
                else
                    delete manager;
            },
            Qt::QueuedConnection);
    }

private:
    struct Idle {
        QNetworkAccessManager *manager;
        QString origin;  // of its last request
    };
    QList<Idle> idle_;                             // the latest last
    QList<QPointer<QNetworkAccessManager>> made_;  // and not retired
    QList<QPointer<QNetworkAccessManager>> retiring_;
    const bool endsAway_;
};

// The main thread's pool goes as the application object does: kept until
// process exit, its managers could no longer end their connections and
// threads.
Pool *mainThreadPool = nullptr;

void endMainThreadPool() {
    delete std::exchange(mainThreadPool, nullptr);
    // Their replies and connections were handed over for later deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (QThread *thread = std::exchange(endingThread, nullptr)) {
        thread->quit();
        thread->wait();
        delete thread;
    }
}

// The calling thread's pool: the main thread's lives as long as the
// application object, another thread's as long as the thread.
Pool &threadPool() {
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        thread_local Pool perThread(false);
        return perThread;
    }
    if (!mainThreadPool) {
        mainThreadPool = new Pool(true);
        qAddPostRoutine(endMainThreadPool);
    }
    return *mainThreadPool;
}

}  // namespace

QNetworkAccessManager *NetworkManagers::take(const QUrl &url) { return threadPool().take(url); }

void NetworkManagers::giveBack(QNetworkAccessManager *manager, const QUrl &url) { threadPool().giveBack(manager, url); }

void NetworkManagers::retire(QNetworkAccessManager *manager) { threadPool().retire(manager); }

}  // namespace tessa::platform
