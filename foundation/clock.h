#pragma once
// Time for the whole program. Every "now", timer and delay goes through the
// process-wide Clock so that tests can swap in a virtual clock and advance
// time instead of sleeping.

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class CancellationToken;

class Clock {
public:
    using TimerId = quint64;

    virtual ~Clock() = default;

    // Wall-clock time in UTC.
    virtual QDateTime now() const = 0;
    // Milliseconds since the Unix epoch (wall clock).
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
    // Microseconds since the Unix epoch (wall clock).
    virtual qint64 nowUs() const { return nowMs() * 1000; }
    // Monotonic milliseconds, for measuring intervals.
    virtual qint64 elapsedMs() const = 0;

    // Calls fn once after delayMs (0 means "on the next turn of the loop").
    // The returned id can be cancelled until the call has happened.
    virtual TimerId schedule(qint64 delayMs, std::function<void()> fn) = 0;
    virtual void cancel(TimerId id) = 0;

    // The clock in use. The real clock unless a test installed another.
    static Clock &instance();
    // Installs clock (not owned) as the process clock; nullptr restores the real clock.
    static void install(Clock *clock);

    // Expires when this clock is destroyed, so that timers made on a test's clock
    // never touch it afterwards.
    std::weak_ptr<void> lifetime() const { return m_alive; }

private:
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The real clock: wall time from the system, timers on the Qt event loop.
class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    QDateTime now() const override;
    qint64 nowUs() const override;
    qint64 elapsedMs() const override;
    TimerId schedule(qint64 delayMs, std::function<void()> fn) override;
    void cancel(TimerId id) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Installs a clock for the lifetime of the guard (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock *clock) { Clock::install(clock); }
    ~ScopedClock() { Clock::install(nullptr); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;
};

// A single-shot or periodic timer on the process clock. Stopped when destroyed.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject *parent = nullptr);
    ~Timer() override;

    void start(qint64 intervalMs);         // single shot
    void startPeriodic(qint64 intervalMs); // fires every intervalMs until stopped
    void stop();
    bool isActive() const { return m_id != 0; }
    qint64 interval() const { return m_interval; }

    // Calls fn once after delayMs unless context is destroyed first.
    static void singleShot(qint64 delayMs, QObject *context, std::function<void()> fn);

Q_SIGNALS:
    void timeout();

private:
    void arm();
    void disarm();
    Clock *m_clock = nullptr;
    std::weak_ptr<void> m_clockAlive;
    Clock::TimerId m_id = 0;
    qint64 m_interval = 0;
    bool m_periodic = false;
    quint64 m_generation = 0;
};

// Thrown into an awaiting coroutine when its CancellationToken fires.
class CancelledError : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

// Awaits delayMs on the process clock. With a token, a cancel ends the wait early
// by throwing CancelledError.
QCoro::Task<void> delay(qint64 delayMs, std::shared_ptr<CancellationToken> token = {});

} // namespace qm
