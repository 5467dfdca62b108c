#pragma once
// The system's clock moved to another instant: wall time runs as the system's does,
// from the instant given; timers and elapsed time are the system's own. The test main
// puts it in the real clock's place when QM_TEST_CLOCK_START names an instant, so that
// the suite can be run at a year's last minute or across a change of summer time.

#include "foundation/clock.h"

#include <QDateTime>

namespace qm::test {

class ShiftedClock final : public qm::Clock {
public:
    explicit ShiftedClock(const QDateTime &start) : m_shiftMs(m_system.nowMs() - start.toMSecsSinceEpoch()) {}

    QDateTime now() const override { return m_system.now().addMSecs(-m_shiftMs); }
    qint64 nowUs() const override { return m_system.nowUs() - m_shiftMs * 1000; }
    qint64 elapsedMs() const override { return m_system.elapsedMs(); }
    TimerId schedule(qint64 delayMs, std::function<void()> fn) override {
        return m_system.schedule(delayMs, std::move(fn));
    }
    void cancel(TimerId id) override { m_system.cancel(id); }

private:
    qm::SystemClock m_system;
    qint64 m_shiftMs;
};

} // namespace qm::test
