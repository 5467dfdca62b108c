#include "virtual_clock.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <stdexcept>

namespace qm::test {

VirtualClock::VirtualClock(QDateTime start) {
    if (!start.isValid())
        start = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    m_startWallMs = start.toMSecsSinceEpoch();
}

QDateTime VirtualClock::now() const {
    return QDateTime::fromMSecsSinceEpoch(m_startWallMs + m_wallOffsetMs + m_elapsedMs, Qt::UTC);
}

qint64 VirtualClock::nowUs() const { return (m_startWallMs + m_wallOffsetMs + m_elapsedMs) * 1000; }

namespace {

// Timer ids are never reused by another virtual clock in the process, and stay apart from
// the real clock's small numbers: an object that kept the id of a timer on a case's clock
// (gone at the case's end) and cancels it on the clock of a later case, or on the real
// one, cancels nothing there.
std::atomic<Clock::TimerId> nextTimerId{Clock::TimerId(1) << 40};

} // namespace

Clock::TimerId VirtualClock::schedule(qint64 delayMs, std::function<void()> fn) {
    const TimerId id = nextTimerId++;
    const DueKey key{m_elapsedMs + std::max<qint64>(0, delayMs), m_seq++};
    m_timers.emplace(key, std::make_pair(id, std::move(fn)));
    m_byId.emplace(id, key);
    return id;
}

void VirtualClock::cancel(TimerId id) {
    auto it = m_byId.find(id);
    if (it == m_byId.end())
        return;
    m_timers.erase(it->second);
    m_byId.erase(it);
}

void VirtualClock::advance(qint64 ms) {
    const qint64 target = m_elapsedMs + std::max<qint64>(0, ms);
    QCoreApplication::processEvents();
    int fired = 0;
    while (!m_timers.empty()) {
        auto it = m_timers.begin();
        if (it->first.dueMs > target)
            break;
        if (++fired > 1000000)
            throw std::runtime_error("VirtualClock: timers keep falling due (zero-interval loop?)");
        m_elapsedMs = it->first.dueMs;
        auto fn = std::move(it->second.second);
        m_byId.erase(it->second.first);
        m_timers.erase(it);
        if (fn)
            fn();
        QCoreApplication::processEvents();
    }
    m_elapsedMs = target;
    QCoreApplication::processEvents();
}

void VirtualClock::setNow(const QDateTime &now) {
    m_wallOffsetMs = now.toMSecsSinceEpoch() - m_startWallMs - m_elapsedMs;
}

qint64 VirtualClock::msUntilNextTimer() const {
    if (m_timers.empty())
        return -1;
    return m_timers.begin()->first.dueMs - m_elapsedMs;
}

} // namespace qm::test
