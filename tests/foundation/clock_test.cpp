#include "foundation/clock.h"
#include "foundation/run_context.h"
#include "support/await.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace qm;
using qm::test::VirtualClock;

TEST(VirtualClockTest, FiresTimersInDueOrderAndAdvancesNow) {
    VirtualClock clock;
    ScopedClock use(&clock);
    const QDateTime start = Clock::instance().now();
    std::vector<int> order;
    Clock::instance().schedule(300, [&] { order.push_back(3); });
    Clock::instance().schedule(100, [&] { order.push_back(1); });
    Clock::instance().schedule(200, [&] { order.push_back(2); });
    clock.advance(150);
    EXPECT_EQ(order, std::vector<int>({1}));
    clock.advance(1000);
    EXPECT_EQ(order, std::vector<int>({1, 2, 3}));
    EXPECT_EQ(start.msecsTo(Clock::instance().now()), 1150);
}

TEST(VirtualClockTest, CancelledTimerNeverFires) {
    VirtualClock clock;
    ScopedClock use(&clock);
    bool fired = false;
    auto id = Clock::instance().schedule(10, [&] { fired = true; });
    Clock::instance().cancel(id);
    clock.advance(100);
    EXPECT_FALSE(fired);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(VirtualClockTest, AnIdFromAnotherClockCancelsNothing) {
    // A case's clock goes at its end; an object that kept the id of a timer on it and
    // cancels it on the next case's clock must not take away one of that clock's timers.
    Clock::TimerId stale = 0;
    {
        VirtualClock gone;
        stale = gone.schedule(500, [] {});
    }
    VirtualClock next;
    int fired = 0;
    next.schedule(500, [&] { ++fired; });
    next.cancel(stale);
    next.advance(500);
    EXPECT_EQ(fired, 1);
}

TEST(TimerTest, PeriodicTimerFiresEveryIntervalUntilStopped) {
    VirtualClock clock;
    ScopedClock use(&clock);
    Timer timer;
    int ticks = 0;
    QObject::connect(&timer, &Timer::timeout, [&] { ++ticks; });
    timer.startPeriodic(30000);
    clock.advance(95000);
    EXPECT_EQ(ticks, 3);
    timer.stop();
    clock.advance(60000);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.isActive());
}

TEST(TimerTest, RestartReplacesThePendingShot) {
    VirtualClock clock;
    ScopedClock use(&clock);
    Timer timer;
    int shots = 0;
    QObject::connect(&timer, &Timer::timeout, [&] { ++shots; });
    timer.start(1000);
    clock.advance(900);
    timer.start(1000); // restarted before it fired
    clock.advance(900);
    EXPECT_EQ(shots, 0);
    clock.advance(100);
    EXPECT_EQ(shots, 1);
}

TEST(TimerTest, DestroyedTimerAndDeadContextDoNotFire) {
    VirtualClock clock;
    ScopedClock use(&clock);
    int fired = 0;
    {
        Timer timer;
        QObject::connect(&timer, &Timer::timeout, [&] { ++fired; });
        timer.start(10);
    }
    auto *context = new QObject;
    Timer::singleShot(10, context, [&] { ++fired; });
    delete context;
    clock.advance(100);
    EXPECT_EQ(fired, 0);
}

TEST(TimerTest, TimerOutlivingItsClockIsHarmless) {
    Timer timer;
    {
        VirtualClock clock;
        ScopedClock use(&clock);
        timer.start(1000);
    }
    timer.stop(); // must not touch the destroyed clock
    SUCCEED();
}

TEST(DelayTest, SixtySecondWaitEndsOnVirtualTime) {
    VirtualClock clock;
    ScopedClock use(&clock);
    bool done = false;
    // Named: the coroutine reaches done through the lambda, which must outlive it.
    auto body = [&]() -> QCoro::Task<void> {
        co_await qm::delay(60000);
        done = true;
    };
    auto task = body();
    clock.advance(59999);
    EXPECT_FALSE(done);
    clock.advance(1);
    EXPECT_TRUE(done);
}

TEST(DelayTest, CancelEndsTheWaitWithCancelledError) {
    VirtualClock clock;
    ScopedClock use(&clock);
    auto token = CancellationToken::create();
    bool cancelled = false;
    auto body = [&]() -> QCoro::Task<void> {
        try {
            co_await qm::delay(120000, token);
        } catch (const CancelledError &) {
            cancelled = true;
        }
    };
    auto task = body();
    clock.advance(1000);
    token->cancel(QStringLiteral("stop"));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(DelayTest, AlreadyCancelledTokenThrowsAtOnce) {
    VirtualClock clock;
    ScopedClock use(&clock);
    auto token = CancellationToken::create();
    token->cancel();
    EXPECT_THROW(qm::test::await(qm::delay(5000, token), &clock), CancelledError);
    EXPECT_EQ(clock.elapsedMs(), 0);
}

TEST(DelayTest, RealClockDelayCompletes) {
    QElapsedTimer t;
    t.start();
    qm::test::await(qm::delay(20));
    EXPECT_GE(t.elapsed(), 15);
}
