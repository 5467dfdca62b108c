#pragma once
// A clock over a virtual clock that adds microseconds within the current millisecond
// to nowUs: the virtual clock itself counts whole milliseconds. Everything else
// (now, timers) is the virtual clock's.

#include "support/virtual_clock.h"

namespace qm::test {

class MicrosecondClock final : public qm::Clock {
public:
    explicit MicrosecondClock(VirtualClock &base, int microseconds) : m_base(base), m_us(microseconds) {}

    QDateTime now() const override { return m_base.now(); }
    qint64 nowUs() const override { return m_base.nowUs() + m_us; }
    qint64 elapsedMs() const override { return m_base.elapsedMs(); }
    TimerId schedule(qint64 delayMs, std::function<void()> fn) override {
        return m_base.schedule(delayMs, std::move(fn));
    }
    void cancel(TimerId id) override { m_base.cancel(id); }

private:
    VirtualClock &m_base;
    int m_us;
};

} // namespace qm::test
