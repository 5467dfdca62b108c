#pragma once
// A rate limiter that passes at most one value per 16 ms, always the newest: the first
// value of a quiet moment goes at once, the ones that follow within the interval wait,
// each replacing the one before, and the last of a burst goes when the interval ends.
// The remote screen viewer sends pointer and wheel input through it.

#include "foundation/clock.h"

#include <functional>
#include <optional>

namespace qm {

template <typename T>
class TrailingThrottle {
public:
    static constexpr qint64 kIntervalMs = 16;

    explicit TrailingThrottle(std::function<void(const T &)> action) : m_action(std::move(action)) {
        QObject::connect(&m_timer, &Timer::timeout, &m_timer, [this] { fire(); });
    }
    TrailingThrottle(const TrailingThrottle &) = delete;
    TrailingThrottle &operator=(const TrailingThrottle &) = delete;

    void add(T value) {
        const qint64 now = Clock::instance().elapsedMs();
        if (!m_timer.isActive() && (!m_lastFiredMs || now - *m_lastFiredMs >= kIntervalMs)) {
            m_lastFiredMs = now;
            m_action(value);
            return;
        }
        m_waiting = std::move(value);
        if (!m_timer.isActive())
            m_timer.start(std::max<qint64>(0, kIntervalMs - (now - *m_lastFiredMs)));
    }
    // Drops the waiting value; the time of the last firing stays.
    void cancel() {
        m_timer.stop();
        m_waiting.reset();
    }

private:
    void fire() {
        m_timer.stop();
        if (!m_waiting)
            return;
        T value = std::move(*m_waiting);
        m_waiting.reset();
        m_lastFiredMs = Clock::instance().elapsedMs();
        m_action(value);
    }

    std::function<void(const T &)> m_action;
    Timer m_timer;
    std::optional<qint64> m_lastFiredMs;
    std::optional<T> m_waiting;
};

} // namespace qm
