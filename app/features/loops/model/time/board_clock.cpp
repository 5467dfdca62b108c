#include "features/loops/model/time/board_clock.h"

#include "features/loops/model/time/activity_clock.h"
#include "foundation/clock.h"

#include <vector>

namespace qm {

MinuteClock::MinuteClock() : m_value(ActivityClock::now()) {}

MinuteClock::~MinuteClock() = default;

MinuteClock::ListenerId MinuteClock::addListener(std::function<void()> listener) {
    const ListenerId id = m_nextId++;
    m_listeners.emplace(id, std::move(listener));
    if (!m_timer) {
        m_timer = std::make_unique<Timer>();
        connect(m_timer.get(), &Timer::timeout, this, &MinuteClock::tick);
        m_timer->startPeriodic(kTickMs);
    }
    return id;
}

void MinuteClock::removeListener(ListenerId id) {
    m_listeners.erase(id);
    if (m_listeners.empty() && m_timer) {
        m_timer->stop();
        m_timer.reset();
    }
}

bool MinuteClock::isTicking() const { return m_timer && m_timer->isActive(); }

void MinuteClock::tick() {
    m_value = ActivityClock::now();
    // The listeners of this tick are those registered when it began.
    std::vector<ListenerId> ids;
    ids.reserve(m_listeners.size());
    for (const auto &entry : m_listeners)
        ids.push_back(entry.first);
    for (const ListenerId id : ids) {
        const auto found = m_listeners.find(id);
        if (found == m_listeners.end())
            continue; // removed by an earlier listener of this tick
        const std::function<void()> listener = found->second;
        listener();
    }
}

MinuteClock &BoardClock::minute() {
    static MinuteClock *clock = new MinuteClock();
    return *clock;
}

} // namespace qm
