#pragma once
// The minute clock that moves a card's time phrases on while the board is open: a
// time value that is set to the current time every 60 s and calls its listeners
// after each tick. The ticks count from the moment the first listener came, not from
// the wall clock's minute. The timer runs only while at least one listener is
// registered, so with no card tile and no activity light open nothing ticks.
//
// A listener added during a tick is first called on the next tick; one removed during
// a tick is not called again, not even later in that tick.

#include "features/loops/model/time/loop_time.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>

namespace qm {

class Timer;

class MinuteClock : public QObject {
    Q_OBJECT
public:
    using ListenerId = quint64;
    static constexpr qint64 kTickMs = 60'000;

    MinuteClock();
    ~MinuteClock() override;

    // The time of the last tick (of the clock's creation before the first tick).
    LoopTime value() const { return m_value; }

    // Registers the listener and starts the timer when none runs; gives the id that
    // removes it.
    ListenerId addListener(std::function<void()> listener);
    // Removes the listener; the last one out stops the timer.
    void removeListener(ListenerId id);

    bool isTicking() const;
    int listenerCount() const { return static_cast<int>(m_listeners.size()); }

private:
    void tick();

    LoopTime m_value;
    ListenerId m_nextId = 1;
    std::map<ListenerId, std::function<void()>> m_listeners;
    std::unique_ptr<Timer> m_timer;
};

class BoardClock {
public:
    // The one minute clock, created on first use and kept for the life of the process.
    static MinuteClock &minute();
};

} // namespace qm
