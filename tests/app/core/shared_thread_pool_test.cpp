#include "core/shared_thread_pool.h"

#include <QDeadlineTimer>

#include <QDir>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <algorithm>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Whether a thread of this process with this id is still there.
bool sharedPoolThreadLives(pid_t tid) { return QDir(QStringLiteral("/proc/self/task/%1").arg(tid)).exists(); }

// A burst of picture work: sixteen short jobs; the ids of the threads that ran them.
QSet<pid_t> sharedPoolBurst(QThreadPool &pool) {
    QMutex mutex;
    QSet<pid_t> threads;
    int done = 0;
    for (int i = 0; i < 16; ++i)
        pool.start([&] {
            QThread::msleep(10);
            const QMutexLocker locked(&mutex);
            threads.insert(gettid());
            ++done;
        });
    // Not waitForDone: it ends the pool's threads itself.
    const QDeadlineTimer deadline(10'000);
    for (;;) {
        {
            const QMutexLocker locked(&mutex);
            if (done == 16 || deadline.hasExpired())
                return threads;
        }
        QThread::msleep(5);
    }
}

TEST(SharedThreadPool, AfterABurstOfWorkFewThreadsRanItAndNoneOutlivesTheRestAfterIt) {
    QThreadPool pool;
    qm::settleSharedThreadPool(&pool);
    const QSet<pid_t> threads = sharedPoolBurst(pool);
    EXPECT_GE(threads.size(), 1);
    EXPECT_LE(threads.size(), qm::kSharedPoolThreads);
    // The idle threads end within the rest that follows the last input (5 s), not
    // half a minute later in the quiet after it.
    QDeadlineTimer deadline(4'500);
    const auto anyLives = [&threads] {
        return std::any_of(threads.cbegin(), threads.cend(), [](pid_t tid) { return sharedPoolThreadLives(tid); });
    };
    while (anyLives() && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_FALSE(anyLives()) << "a thread of the pool was still waiting for work 4.5 s after the burst";
    // The pool starts threads again for the next burst.
    EXPECT_GE(sharedPoolBurst(pool).size(), 1);
}

} // namespace
