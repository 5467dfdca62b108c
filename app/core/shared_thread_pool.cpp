#include "core/shared_thread_pool.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace qm {

void settleSharedThreadPool(QThreadPool *pool) {
    QThreadPool *target = pool ? pool : QThreadPool::globalInstance();
    target->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, kSharedPoolThreads));
    target->setExpiryTimeout(kSharedPoolIdleMs);
}

} // namespace qm
