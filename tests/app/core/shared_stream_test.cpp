#include "core/shared_stream.h"

#include "foundation/clock.h"
#include "support/virtual_clock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using qm::SharedStream;
using qm::StreamHandlers;
using qm::StreamSubscription;
using qm::test::VirtualClock;

namespace {

// An upstream the test drives by hand: it records every connection and lets the
// test push values, errors and the end into any of them.
struct FakeUpstream {
    struct Connection {
        StreamHandlers<int> handlers;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Connection>> connections;
    std::vector<qint64> connectTimes;
    // Reported synchronously from inside the factory call, when set.
    std::optional<int> valueOnConnect;

    SharedStream<int>::UpstreamFactory factory(VirtualClock *clock) {
        return [this, clock](StreamHandlers<int> handlers) {
            auto connection = std::make_shared<Connection>();
            connection->handlers = std::move(handlers);
            connections.push_back(connection);
            connectTimes.push_back(clock->elapsedMs());
            if (valueOnConnect)
                connection->handlers.onValue(*valueOnConnect);
            return StreamSubscription([connection] { connection->cancelled = true; });
        };
    }

    Connection &current() { return *connections.back(); }
    int count() const { return static_cast<int>(connections.size()); }
    void push(int value) { current().handlers.onValue(value); }
    void fail(const char *what) { current().handlers.onError(std::make_exception_ptr(std::runtime_error(what))); }
};

// What one listener saw: values as numbers, errors as "!<message>".
struct Seen {
    std::vector<QString> events;

    SharedStream<int>::ValueListener onValue() {
        return [this](const int &v) { events.push_back(QString::number(v)); };
    }
    SharedStream<int>::ErrorListener onError() {
        return [this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception &ex) {
                events.push_back(QStringLiteral("!") + QString::fromUtf8(ex.what()));
            }
        };
    }
};

using Events = std::vector<QString>;

class SharedStreamTest : public ::testing::Test {
protected:
    // Lets queued deliveries reach the listeners.
    void deliver() {
        clock.runDue();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<SharedStream<int>> make(qint64 graceMs) {
        return std::make_unique<SharedStream<int>>(upstream.factory(&clock), graceMs);
    }

    VirtualClock clock;
    qm::ScopedClock useClock{&clock};
    FakeUpstream upstream;
};

TEST_F(SharedStreamTest, ListenersShareOneUpstreamAndGetEveryValueInOrder) {
    auto stream = make(30'000);
    Seen a, b;
    StreamSubscription subA = stream->listen(a.onValue(), a.onError());
    StreamSubscription subB = stream->listen(b.onValue(), b.onError());
    EXPECT_EQ(upstream.count(), 1);

    upstream.push(1);
    upstream.push(2);
    EXPECT_TRUE(a.events.empty()) << "values arrive on a later turn of the loop";
    deliver();

    EXPECT_EQ(a.events, (Events{"1", "2"}));
    EXPECT_EQ(b.events, (Events{"1", "2"}));
    EXPECT_EQ(upstream.count(), 1);
}

TEST_F(SharedStreamTest, ANewListenerGetsTheLatestValueBeforeAnyNewOne) {
    auto stream = make(30'000);
    Seen first, late;
    StreamSubscription s1 = stream->listen(first.onValue());
    upstream.push(7);
    deliver();

    StreamSubscription s2 = stream->listen(late.onValue());
    upstream.push(8);
    deliver();

    EXPECT_EQ(late.events, (Events{"7", "8"}));
    EXPECT_EQ(first.events, (Events{"7", "8"}));
}

TEST_F(SharedStreamTest, AListenerThatReturnsWithinTheGraceReusesTheConnection) {
    for (const qint64 grace : {SharedStream<int>::kQueryGraceMs, SharedStream<int>::kUserDocumentGraceMs}) {
        SCOPED_TRACE(grace);
        upstream = FakeUpstream();
        auto stream = make(grace);
        Seen first, again;
        {
            StreamSubscription s = stream->listen(first.onValue());
            upstream.push(5);
            deliver();
        }
        clock.advance(grace - 1);
        EXPECT_FALSE(upstream.current().cancelled);

        StreamSubscription back = stream->listen(again.onValue());
        deliver();
        EXPECT_EQ(again.events, (Events{"5"}));
        EXPECT_EQ(upstream.count(), 1);

        // The grace timer was stopped: the connection outlives the old deadline.
        clock.advance(grace);
        EXPECT_FALSE(upstream.current().cancelled);

        back.cancel();
        clock.advance(grace - 1);
        EXPECT_FALSE(upstream.current().cancelled);
        clock.advance(1);
        EXPECT_TRUE(upstream.current().cancelled);
        EXPECT_FALSE(stream->hasValue());

        // Idle now: the next listener connects afresh and gets no old value.
        Seen fresh;
        StreamSubscription next = stream->listen(fresh.onValue());
        deliver();
        EXPECT_EQ(upstream.count(), 2);
        EXPECT_TRUE(fresh.events.empty());
    }
}

TEST_F(SharedStreamTest, WithoutGraceTheUpstreamGoesWithTheLastListener) {
    auto stream = make(0);
    StreamSubscription a = stream->listen([](const int &) {});
    StreamSubscription b = stream->listen([](const int &) {});
    a.cancel();
    EXPECT_FALSE(upstream.current().cancelled);
    b.cancel();
    EXPECT_TRUE(upstream.current().cancelled);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(SharedStreamTest, ErrorsReachListenersAndReconnectWithGrowingWaits) {
    auto stream = make(30'000);
    Seen seen;
    StreamSubscription sub = stream->listen(seen.onValue(), seen.onError());

    const std::vector<qint64> waits = {2'000, 4'000, 8'000, 16'000, 32'000, 64'000, 120'000, 120'000, 120'000};
    for (size_t i = 0; i < waits.size(); ++i) {
        SCOPED_TRACE(i);
        const int before = upstream.count();
        upstream.fail("offline");
        EXPECT_TRUE(upstream.current().cancelled);
        clock.advance(waits[i] - 1);
        EXPECT_EQ(upstream.count(), before);
        clock.advance(1);
        EXPECT_EQ(upstream.count(), before + 1);
    }
    deliver();
    EXPECT_EQ(seen.events, Events(waits.size(), QStringLiteral("!offline")));
    EXPECT_EQ(stream->listenerCount(), 1);
}

TEST_F(SharedStreamTest, OnlyAValueLongAfterTheLastErrorResetsTheAttempts) {
    auto stream = make(30'000);
    StreamSubscription sub = stream->listen([](const int &) {}, [](std::exception_ptr) {});

    upstream.fail("a"); // wait 2 s
    clock.advance(2'000);
    upstream.push(1); // 2 s after the error: the count stays at 1
    EXPECT_EQ(stream->attempts(), 1);
    upstream.fail("b"); // wait 4 s
    clock.advance(3'999);
    EXPECT_EQ(upstream.count(), 2);
    clock.advance(1);
    EXPECT_EQ(upstream.count(), 3);

    clock.advance(119'999 - 4'000);
    upstream.push(2); // 119.999 s after the last error
    EXPECT_EQ(stream->attempts(), 2);
    clock.advance(1);
    upstream.push(3); // 120 s after it: back to 0
    EXPECT_EQ(stream->attempts(), 0);

    upstream.fail("c");
    const qint64 failedAt = clock.elapsedMs();
    clock.advance(2'000);
    EXPECT_EQ(upstream.count(), 4);
    EXPECT_EQ(upstream.connectTimes.back() - failedAt, 2'000);
}

TEST_F(SharedStreamTest, ReportsFromAReplacedConnectionAreIgnored) {
    auto stream = make(30'000);
    Seen seen;
    StreamSubscription sub = stream->listen(seen.onValue(), seen.onError());
    auto old = upstream.connections.front();
    upstream.fail("gone");
    clock.advance(2'000);
    ASSERT_EQ(upstream.count(), 2);

    old->handlers.onError(std::make_exception_ptr(std::runtime_error("stale")));
    old->handlers.onValue(99);
    old->handlers.onDone();
    deliver();

    EXPECT_EQ(seen.events, (Events{"!gone"}));
    EXPECT_TRUE(stream->isConnected());
    EXPECT_EQ(clock.pendingTimers(), 0) << "no retry was scheduled by the stale error";
}

TEST_F(SharedStreamTest, AfterAnErrorNoStaleValueIsReplayed) {
    auto stream = make(30'000);
    StreamSubscription first = stream->listen([](const int &) {}, [](std::exception_ptr) {});
    upstream.push(4);
    upstream.fail("x");
    deliver();

    Seen late;
    StreamSubscription second = stream->listen(late.onValue());
    deliver();
    EXPECT_TRUE(late.events.empty());

    clock.advance(2'000);
    upstream.push(6);
    deliver();
    EXPECT_EQ(late.events, (Events{"6"}));
}

TEST_F(SharedStreamTest, AnEndedUpstreamKeepsItsValueUntilTheStreamGoesIdle) {
    auto stream = make(30'000);
    Seen a, b;
    StreamSubscription subA = stream->listen(a.onValue());
    upstream.push(3);
    upstream.current().handlers.onDone();
    EXPECT_FALSE(stream->isConnected());
    EXPECT_FALSE(upstream.current().cancelled) << "an ended upstream is let go, not cancelled";

    StreamSubscription subB = stream->listen(b.onValue());
    deliver();
    EXPECT_EQ(b.events, (Events{"3"}));
    EXPECT_EQ(upstream.count(), 1) << "no reconnect while listeners stay";

    subA.cancel();
    subB.cancel();
    clock.advance(30'000);
    EXPECT_FALSE(stream->hasValue());
    StreamSubscription subC = stream->listen([](const int &) {});
    EXPECT_EQ(upstream.count(), 2);
}

TEST_F(SharedStreamTest, AnErrorWhileNobodyListensSchedulesNoRetry) {
    auto stream = make(30'000);
    {
        StreamSubscription s = stream->listen([](const int &) {});
    }
    upstream.fail("late");
    EXPECT_EQ(clock.pendingTimers(), 1) << "only the grace timer";
    clock.advance(30'000);
    EXPECT_EQ(upstream.count(), 1);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(SharedStreamTest, AnUpstreamThatFailsWhileConnectingIsDropped) {
    auto stream = std::make_unique<SharedStream<int>>(
        [this](StreamHandlers<int> handlers) {
            upstream.connections.push_back(std::make_shared<FakeUpstream::Connection>());
            auto connection = upstream.connections.back();
            handlers.onError(std::make_exception_ptr(std::runtime_error("refused")));
            return StreamSubscription([connection] { connection->cancelled = true; });
        },
        30'000);
    Seen seen;
    StreamSubscription sub = stream->listen(seen.onValue(), seen.onError());
    EXPECT_TRUE(upstream.current().cancelled);
    EXPECT_FALSE(stream->isConnected());
    clock.advance(2'000);
    EXPECT_EQ(upstream.count(), 2);
    deliver();
    EXPECT_EQ(seen.events, (Events{"!refused", "!refused"}));
}

TEST_F(SharedStreamTest, ValuesReportedWhileConnectingReachTheFirstListener) {
    upstream.valueOnConnect = 11;
    auto stream = make(30'000);
    Seen seen;
    StreamSubscription sub = stream->listen(seen.onValue());
    deliver();
    EXPECT_EQ(seen.events, (Events{"11"}));
}

TEST_F(SharedStreamTest, ACancelledListenerGetsNothingMore) {
    auto stream = make(30'000);
    Seen a, b;
    StreamSubscription subA = stream->listen(a.onValue());
    StreamSubscription subB = stream->listen(b.onValue());
    upstream.push(1);
    subA.cancel(); // before the queued value was delivered
    deliver();
    EXPECT_TRUE(a.events.empty());
    EXPECT_EQ(b.events, (Events{"1"}));
}

TEST_F(SharedStreamTest, DestroyingTheStreamStopsTheUpstreamAndTimers) {
    auto stream = make(30'000);
    StreamSubscription sub = stream->listen([](const int &) {}, [](std::exception_ptr) {});
    upstream.fail("x");
    EXPECT_EQ(clock.pendingTimers(), 1);
    stream.reset();
    EXPECT_EQ(clock.pendingTimers(), 0);
    sub.cancel(); // safe after the stream has gone
}

TEST(SharedStreamDelayTest, RetryDelaysDoubleUpToTheCap) {
    const std::vector<std::pair<int, qint64>> cases = {{0, 2'000},    {1, 4'000},    {5, 64'000}, {6, 120'000},
                                                       {16, 120'000}, {40, 120'000}, {-1, 2'000}};
    for (const auto &[attempts, expected] : cases)
        EXPECT_EQ(SharedStream<int>::retryDelayMs(attempts), expected) << attempts;
    // The exponent is capped at 16 even when the maximum would allow more.
    EXPECT_EQ(SharedStream<int>::retryDelayMs(30, 1, 1LL << 40), 1LL << 16);
}

} // namespace
