#pragma once
// A clock for tests: time stands still until the test advances it, and then every
// timer that falls due fires in order of its due time, with queued events
// processed after each one. A 60-second watchdog is tested in milliseconds.

#include "foundation/clock.h"

#include <QDateTime>

#include <atomic>
#include <map>
#include <utility>

namespace qm::test {

class VirtualClock final : public qm::Clock {
public:
    // Starts at 2026-01-01T00:00:00Z unless told otherwise.
    explicit VirtualClock(QDateTime start = QDateTime());

    QDateTime now() const override;
    qint64 nowUs() const override;
    qint64 elapsedMs() const override { return m_elapsedMs; }
    TimerId schedule(qint64 delayMs, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    // Moves time forward by ms, firing every timer due on the way (and timers those
    // timers schedule, if they fall due within the window).
    void advance(qint64 ms);
    // Fires what is due now (zero-delay timers) and processes queued events.
    void runDue() { advance(0); }
    // Sets the wall-clock time without firing timers (a clock change).
    void setNow(const QDateTime &now);

    int pendingTimers() const { return static_cast<int>(m_timers.size()); }
    // Milliseconds until the next timer is due, or -1 when none is pending.
    qint64 msUntilNextTimer() const;

private:
    struct DueKey {
        qint64 dueMs;
        quint64 seq;
        bool operator<(const DueKey &o) const { return dueMs != o.dueMs ? dueMs < o.dueMs : seq < o.seq; }
    };
    // The time is read from other threads too (a picture loader's cache asks what time
    // it is), while the test's thread moves it: the readings are atomic.
    qint64 m_startWallMs;
    std::atomic<qint64> m_elapsedMs = 0;
    std::atomic<qint64> m_wallOffsetMs = 0;
    quint64 m_seq = 0;
    std::map<DueKey, std::pair<TimerId, std::function<void()>>> m_timers;
    std::map<TimerId, DueKey> m_byId;
};

} // namespace qm::test
