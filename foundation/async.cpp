#include "foundation/async.h"

#include "foundation/diagnostics.h"
#include "foundation/handoff.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QSet>

#include <atomic>

namespace qm {

namespace {
QCoro::Task<void> guarded(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        log::reportUncaught(std::current_exception());
    }
}
} // namespace

void spawn(QCoro::Task<void> &&task) {
    // The task runs on; dropping the wrapper detaches it.
    auto detached = guarded(std::move(task));
    Q_UNUSED(detached);
}

void reportUncaught(std::exception_ptr error) { log::reportUncaught(error); }

namespace detail {

namespace {

constexpr int kExitWaitMs = 5000;

QMutex g_workersLock;

QSet<QThread *> &runningWorkers() {
    static QSet<QThread *> workers;
    return workers;
}

// From the application object's destructor: the jobs still running get a few
// seconds to end (a job stuck longer, such as an open system prompt, is left).
void waitForWorkers() {
    QDeadlineTimer deadline(kExitWaitMs);
    QSet<QThread *> running;
    {
        const QMutexLocker lock(&g_workersLock);
        running = runningWorkers();
    }
    for (QThread *thread : running)
        thread->wait(deadline);
}

} // namespace

void trackWorker(QThread *thread) {
    static const bool registered = [] {
        qAddPostRoutine(waitForWorkers);
        return true;
    }();
    Q_UNUSED(registered);
    const QMutexLocker lock(&g_workersLock);
    runningWorkers().insert(thread);
}

void untrackWorker(QThread *thread) {
    const QMutexLocker lock(&g_workersLock);
    runningWorkers().remove(thread);
}

} // namespace detail

namespace {
std::atomic<int> g_handoffs{0};
} // namespace

int workerJobsRunning() {
    const QMutexLocker lock(&detail::g_workersLock);
    return static_cast<int>(detail::runningWorkers().size()) + g_handoffs.load();
}

std::shared_ptr<void> trackHandoff() {
    ++g_handoffs;
    return std::shared_ptr<void>(nullptr, [](void *) { --g_handoffs; });
}

} // namespace qm
