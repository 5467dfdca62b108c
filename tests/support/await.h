#pragma once
// Running tasks to completion in tests.

#include "virtual_clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include <qcoro/qcorotask.h>

namespace qm::test {

class AwaitTimeout : public std::runtime_error {
public:
    AwaitTimeout() : std::runtime_error("task did not finish in time") {}
};

namespace detail {
template <class T>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr error;
    bool done = false;
};

template <class T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value.emplace();
        } else {
            out->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
} // namespace detail

// Runs the event loop until task finishes and returns its value (rethrowing its
// error). With a virtual clock, time jumps to the next timer whenever the loop is
// idle (no event was processed) for idleRealMs of real time, up to maxVirtualMs of
// virtual time. A test that streams from a fake server with real pauses while a
// virtual watchdog is pending passes an idleRealMs longer than those pauses, or
// advances the clock itself. realTimeoutMs bounds the whole wait in real time.
struct AwaitOptions {
    int realTimeoutMs = 10000;
    qint64 maxVirtualMs = 24LL * 3600 * 1000;
    int idleRealMs = 0;
};

template <class T>
T await(QCoro::Task<T> task, VirtualClock *clock, AwaitOptions options) {
    auto out = std::make_shared<detail::Outcome<T>>();
    auto runner = detail::capture<T>(std::move(task), out);
    QDeadlineTimer deadline(options.realTimeoutMs);
    const qint64 virtualStart = clock ? clock->elapsedMs() : 0;
    QElapsedTimer idleSince;
    idleSince.start();
    auto *dispatcher = QThread::currentThread()->eventDispatcher();
    while (!out->done) {
        QCoreApplication::sendPostedEvents();
        const bool busy = dispatcher ? dispatcher->processEvents(QEventLoop::AllEvents) : false;
        if (out->done)
            break;
        if (busy) {
            idleSince.restart();
            continue;
        }
        if (clock && idleSince.elapsed() >= options.idleRealMs) {
            const qint64 next = clock->msUntilNextTimer();
            if (next >= 0 && clock->elapsedMs() - virtualStart + next <= options.maxVirtualMs) {
                clock->advance(next);
                idleSince.restart();
                continue;
            }
        }
        if (deadline.hasExpired())
            throw AwaitTimeout();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    if (out->error)
        std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out->value);
}

template <class T>
T await(QCoro::Task<T> task, VirtualClock *clock = nullptr, int realTimeoutMs = 10000,
        qint64 maxVirtualMs = 24LL * 3600 * 1000) {
    return await(std::move(task), clock, AwaitOptions{realTimeoutMs, maxVirtualMs, 0});
}

// The code() of the Error a task fails with, "<none>" when it succeeds. Other
// exceptions propagate, so an unexpected kind of failure fails the test loudly.
template <class Error, class T>
QString failureCode(QCoro::Task<T> task, VirtualClock *clock = nullptr) {
    try {
        await(std::move(task), clock);
    } catch (const Error &e) {
        return e.code();
    }
    return QStringLiteral("<none>");
}

// Spins the event loop until pred() holds or realTimeoutMs passes; returns pred().
template <class Pred>
bool waitUntil(Pred pred, int realTimeoutMs = 5000) {
    QDeadlineTimer deadline(realTimeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

} // namespace qm::test
