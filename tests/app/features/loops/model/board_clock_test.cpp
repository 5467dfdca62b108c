// The minute clock: it ticks every 60 s from the first listener on, sets its value to
// the current time and calls its listeners; without listeners no timer runs; listeners
// added or removed during a tick take effect as they should.
#include "features/loops/model/time/board_clock.h"

#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using namespace qm;

namespace board_clock_test {

class MinuteClockTest : public ::testing::Test {
protected:
    test::VirtualClock clock;
    ScopedClock useClock{&clock};
};

TEST_F(MinuteClockTest, TicksEveryMinuteFromTheFirstListenerOnlyWhileListened) {
    MinuteClock minute;
    const LoopTime created = minute.value();
    const int idle = clock.pendingTimers();
    EXPECT_FALSE(minute.isTicking());

    clock.advance(25'000); // not on the wall clock's minute
    int calls = 0;
    LoopTime seen;
    const MinuteClock::ListenerId id = minute.addListener([&] {
        ++calls;
        seen = minute.value();
    });
    EXPECT_TRUE(minute.isTicking());
    EXPECT_EQ(clock.pendingTimers(), idle + 1);

    clock.advance(59'999);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(minute.value(), created);
    clock.advance(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, created.addSeconds(85));
    clock.advance(120'000);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(minute.value(), created.addSeconds(205));

    minute.removeListener(id);
    EXPECT_FALSE(minute.isTicking());
    EXPECT_EQ(clock.pendingTimers(), idle);
    clock.advance(600'000);
    EXPECT_EQ(calls, 3);

    // The next listener starts a new timer, counted from its own arrival.
    clock.advance(10'000);
    int again = 0;
    const MinuteClock::ListenerId next = minute.addListener([&] { ++again; });
    clock.advance(59'000);
    EXPECT_EQ(again, 0);
    clock.advance(1'000);
    EXPECT_EQ(again, 1);
    minute.removeListener(next);
}

TEST_F(MinuteClockTest, ChangesDuringATickTakeEffectAsTheyShould) {
    MinuteClock minute;
    int added = 0;
    int removed = 0;
    MinuteClock::ListenerId later = 0;
    MinuteClock::ListenerId addedId = 0;
    const MinuteClock::ListenerId first = minute.addListener([&] {
        if (addedId == 0)
            addedId = minute.addListener([&] { ++added; });
        minute.removeListener(later);
    });
    later = minute.addListener([&] { ++removed; });

    clock.advance(60'000);
    EXPECT_EQ(added, 0);   // first called on the next tick
    EXPECT_EQ(removed, 0); // removed before its turn: not called
    clock.advance(60'000);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(minute.listenerCount(), 2);

    minute.removeListener(first);
    minute.removeListener(addedId);
    EXPECT_FALSE(minute.isTicking());
}

TEST_F(MinuteClockTest, TheBoardHasOneMinuteClock) {
    MinuteClock &minute = BoardClock::minute();
    EXPECT_EQ(&minute, &BoardClock::minute());
    // Pages of earlier tests may still be registered and listening: the board's clock
    // ticks exactly while it has listeners.
    const int before = minute.listenerCount();
    EXPECT_EQ(minute.isTicking(), before > 0);
    const auto id = minute.addListener([] {});
    EXPECT_TRUE(minute.isTicking());
    minute.removeListener(id);
    EXPECT_EQ(minute.listenerCount(), before);
    EXPECT_EQ(minute.isTicking(), before > 0);
}

} // namespace board_clock_test
