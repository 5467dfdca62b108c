#pragma once
// A task's result within a time limit on the process clock: none when the task fails
// or has not finished in time. The task itself runs on to its end; what it gives
// later is dropped.

#include "foundation/async.h"
#include "foundation/clock.h"

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

namespace detail {
template <class T>
QCoro::Task<void> settleInto(QCoro::Task<T> task, Completer<std::optional<T>> done) {
    try {
        T value = co_await std::move(task);
        done.complete(std::optional<T>(std::move(value)));
    } catch (...) {
        done.complete(std::optional<T>());
    }
}
} // namespace detail

template <class T>
QCoro::Task<std::optional<T>> withinTime(QCoro::Task<T> task, qint64 limitMs) {
    Completer<std::optional<T>> done;
    spawn(detail::settleInto<T>(std::move(task), done));
    if (done.isCompleted()) {
        std::optional<T> early = co_await done;
        co_return early;
    }
    std::function<void()> expire = [done]() mutable { done.complete(std::optional<T>()); };
    const Clock::TimerId timer = Clock::instance().schedule(limitMs, std::move(expire));
    std::optional<T> out = co_await done;
    Clock::instance().cancel(timer);
    co_return out;
}

} // namespace qm
