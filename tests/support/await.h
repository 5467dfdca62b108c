#pragma once
// Running tasks to completion in tests.

#include "traffic.h"
#include "virtual_clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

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
    explicit AwaitTimeout(const QString &underWay = {})
        : std::runtime_error(underWay.isEmpty()
                                 ? std::string("task did not finish in time")
                                 : "task did not finish in time; still under way: " + underWay.toStdString()) {}
};

// Processes the events that arrive within maxMs real milliseconds, sleeping while
// none does (rather than spinning): returns after the first batch or after maxMs.
inline void processEventsFor(int maxMs) {
    QAbstractEventDispatcher *dispatcher = QThread::currentThread()->eventDispatcher();
    if (!dispatcher)
        return;
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(maxMs);
    dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
}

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
// idle (no event was processed) and nothing real is on its way (traffic::quiet():
// the fake servers have nothing due, no bytes are in flight between them and the
// code under test, no worker job runs), up to maxVirtualMs of virtual time. So a
// virtual watchdog never fires ahead of an answer, a stream's real pause or a job
// that is already under way, while a server that holds a request without answering
// lets time move. idleRealMs additionally asks for that much real idle time before
// each jump, for work the test support cannot see (a child process, a peer outside
// this process). realTimeoutMs bounds the whole wait in real time.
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
    QString underWay; // what held virtual time back last, for the time-out message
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
            underWay.clear();
            // A timer due now moves no time; a later one waits until nothing real is
            // on its way.
            if (next >= 0 && clock->elapsedMs() - virtualStart + next <= options.maxVirtualMs &&
                (next == 0 || traffic::quiet(&underWay))) {
                clock->advance(next);
                idleSince.restart();
                continue;
            }
        }
        if (deadline.hasExpired())
            throw AwaitTimeout(underWay);
        processEventsFor(5);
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
        processEventsFor(5);
    }
    return true;
}

// Turns the event loop until it has nothing left to do: no event is pending and
// nothing real is on its way (traffic::quiet(): the fake servers have nothing due,
// no bytes in flight, no worker job). Virtual time does not move. The wait for "and
// then nothing more happens" checks, instead of a real-time pause; false when the
// loop is still busy after realTimeoutMs.
inline bool settle(int realTimeoutMs = 5000) {
    QDeadlineTimer deadline(realTimeoutMs);
    auto *dispatcher = QThread::currentThread()->eventDispatcher();
    for (;;) {
        QCoreApplication::sendPostedEvents();
        const bool busy = dispatcher ? dispatcher->processEvents(QEventLoop::AllEvents) : false;
        if (!busy && traffic::quiet())
            return true;
        if (deadline.hasExpired())
            return false;
        if (!busy)
            processEventsFor(5);
    }
}

} // namespace qm::test
