#include "async.h"

#include "diagnostics.h"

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

} // namespace qm
