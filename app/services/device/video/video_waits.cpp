#include "services/device/video/video_waits.h"

#include "foundation/async.h"

namespace qm {

void Latch::fire() {
    if (m_state->fired)
        return;
    m_state->fired = true;
    auto state = m_state; // listeners may drop the last other reference
    auto listeners = std::move(state->listeners);
    state->listeners.clear();
    for (const auto &fn : listeners)
        fn();
}

void Latch::onFire(std::function<void()> fn) const {
    if (m_state->fired) {
        fn();
        return;
    }
    m_state->listeners.push_back(std::move(fn));
}

QCoro::Task<int> firstOf(std::vector<Latch> latches, std::optional<qint64> timeoutMs) {
    for (size_t i = 0; i < latches.size(); ++i) {
        if (latches[i].fired())
            co_return static_cast<int>(i);
    }
    Completer<int> first;
    for (size_t i = 0; i < latches.size(); ++i) {
        const int index = static_cast<int>(i);
        latches[i].onFire([first, index]() mutable { first.complete(index); });
    }
    Clock &clock = Clock::instance();
    std::optional<Clock::TimerId> timer;
    if (timeoutMs)
        timer = clock.schedule(std::max<qint64>(0, *timeoutMs), [first]() mutable { first.complete(-1); });
    const int which = co_await first;
    if (timer && which != -1)
        clock.cancel(*timer);
    co_return which;
}

QCoro::Task<bool> waitOrLatch(qint64 ms, Latch latch) {
    std::vector<Latch> latches{latch};
    auto waiting = firstOf(std::move(latches), std::max<qint64>(0, ms));
    const int which = co_await std::move(waiting);
    co_return which == 0;
}

} // namespace qm
