#pragma once
// Small waiting pieces shared by the video runners: a one-shot latch that any number
// of waits can listen to, and a wait for the first of several latches or a time-out
// on the process clock.

#include "foundation/clock.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace qm {

class Latch {
public:
    Latch() : m_state(std::make_shared<State>()) {}

    bool fired() const { return m_state->fired; }
    // Fires once; listeners run in the order they were added.
    void fire();
    // Runs fn when the latch fires (at once when it has fired already).
    void onFire(std::function<void()> fn) const;

    bool operator==(const Latch &other) const { return m_state == other.m_state; }

private:
    struct State {
        bool fired = false;
        std::vector<std::function<void()>> listeners;
    };
    std::shared_ptr<State> m_state;
};

// The index of the first latch that fires, or -1 when timeoutMs passes first (none:
// no limit). A latch that has already fired answers at once.
QCoro::Task<int> firstOf(std::vector<Latch> latches, std::optional<qint64> timeoutMs = std::nullopt);

// Waits ms on the process clock, or less when the latch fires first; true when it fired.
QCoro::Task<bool> waitOrLatch(qint64 ms, Latch latch);

} // namespace qm
