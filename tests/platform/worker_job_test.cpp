// A job on a worker thread whose result comes back to its owner's thread:
// once, there, and never after it was taken, dropped, or the owner went.
#include "platform/storage/worker_job.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace tessa::platform;
using namespace tessa::test;

namespace {

struct Delivery {
    std::optional<int> result;
    QThread *thread = nullptr;
    int times = 0;
};

struct Owner : QObject {
    WorkerJob<int> job;
};

// Lets the pool's jobs end and the owner's thread take up what they posted.
void settleJobs() {
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace

TEST(WorkerJob, TheResultReachesTheOwnerOnItsThreadUnlessTakenDroppedOrTheOwnerIsGone) {
    enum class Then { waited, taken, dropped, ownerGone };
    const struct {
        const char *name;
        Then then;
        bool delivered;
    } cases[] = {
        {"left to run", Then::waited, true},
        {"taken here", Then::taken, false},
        {"dropped", Then::dropped, false},
        {"the owner goes while it runs", Then::ownerGone, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = std::make_unique<Owner>();
        Delivery delivery;
        QSemaphore gate;
        QThread *worker = nullptr;
        owner->job.start(
            owner.get(),
            [&gate, &worker] {
                gate.acquire();
                worker = QThread::currentThread();
                return 42;
            },
            [&delivery](int result) {
                delivery.result = result;
                delivery.thread = QThread::currentThread();
                ++delivery.times;
            });
        EXPECT_TRUE(owner->job.isRunning());
        switch (c.then) {
        case Then::waited:
            gate.release();
            EXPECT_TRUE(waitUntil([&] { return delivery.times > 0; }));
            break;
        case Then::taken:
            gate.release();
            EXPECT_EQ(owner->job.take(), 42);
            break;
        case Then::dropped:
            owner->job.drop();
            gate.release();
            break;
        case Then::ownerGone:
            owner.reset();
            gate.release();
            break;
        }
        settleJobs();
        EXPECT_NE(worker, QThread::currentThread()) << "the work ran on the owner's thread";
        if (owner) {
            EXPECT_FALSE(owner->job.isRunning());
        }
        EXPECT_EQ(delivery.times, c.delivered ? 1 : 0);
        if (c.delivered) {
            EXPECT_EQ(delivery.result, 42);
            EXPECT_EQ(delivery.thread, QThread::currentThread());
        }
    }
}

// The result reaches `done` once the owner's loop runs: a new job may start
// from there.
TEST(WorkerJob, TheNextJobMayStartFromWhereTheLastOneIsDelivered) {
    Owner owner;
    QList<int> delivered;
    std::function<void(int)> done = [&](int result) {
        delivered << result;
        if (result < 3)
            owner.job.start(
                &owner, [result] { return result + 1; }, done);
    };
    owner.job.start(
        &owner, [] { return 1; }, done);
    EXPECT_TRUE(waitUntil([&] { return delivered.size() == 3; }));
    settleJobs();
    EXPECT_EQ(delivered, QList<int>({1, 2, 3}));
    EXPECT_FALSE(owner.job.isRunning());
}
