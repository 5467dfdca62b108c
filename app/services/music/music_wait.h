#pragma once
// A wait with a limit on the process clock, for the music service's short look-ups.

#include "foundation/async.h"
#include "foundation/clock.h"

#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm::music {

class WaitTimedOut : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
template <class T>
QCoro::Task<void> settle(QCoro::Task<T> task, Completer<T> done) {
    try {
        T value = co_await std::move(task);
        done.complete(std::move(value));
    } catch (...) {
        done.completeError(std::current_exception());
    }
}
} // namespace detail

// The task's result, or WaitTimedOut with message when limitMs pass first (the task
// runs on and its result is dropped).
template <class T>
QCoro::Task<T> withLimit(QCoro::Task<T> task, qint64 limitMs, QString message) {
    Completer<T> done;
    const Clock::TimerId timer = Clock::instance().schedule(
        limitMs, [done, message]() mutable { done.completeError(WaitTimedOut(message.toStdString())); });
    spawn(detail::settle<T>(std::move(task), done));
    try {
        T value = co_await done;
        Clock::instance().cancel(timer);
        co_return value;
    } catch (...) {
        Clock::instance().cancel(timer);
        throw;
    }
}

} // namespace qm::music
