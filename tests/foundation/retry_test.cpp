#include "foundation/retry.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

using namespace qm;
using qm::test::VirtualClock;

namespace {

struct StillBusyError : std::runtime_error {
    StillBusyError() : std::runtime_error("busy") {}
};

} // namespace

TEST(RetryPolicyTest, WaitsGrowUpToTheCapAndJitterTakesOffAShare) {
    struct Case {
        const char *name;
        RetryPolicy policy;
        std::vector<qint64> waits;
    };
    const Case cases[] = {
        {"doubling to a cap",
         {.attempts = 6, .baseDelayMs = 500, .factor = 2, .maxDelayMs = 3000},
         {500, 1000, 2000, 3000, 3000}},
        {"a fixed pause", {.attempts = 4, .baseDelayMs = 1500, .factor = 1}, {1500, 1500, 1500}},
        {"half jitter, the random source at its middle",
         {.attempts = 3, .baseDelayMs = 1000, .factor = 2, .jitter = 0.5, .random = [] { return 0.5; }},
         {750, 1500}},
        {"full jitter, the random source at zero",
         {.attempts = 3, .baseDelayMs = 1000, .jitter = 1, .random = [] { return 0.0; }},
         {1000, 2000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qint64> waits;
        for (int n = 0; n + 1 < c.policy.attempts; ++n)
            waits.push_back(c.policy.delayAfter(n));
        EXPECT_EQ(waits, c.waits);
    }
}

TEST(RetryTest, FailedAttemptsAreTriedAgainAfterTheirWaitsOnTheClock) {
    VirtualClock clock;
    ScopedClock use(&clock);
    std::vector<qint64> startedAt;
    const std::function<QCoro::Task<int>(int)> attempt = [&](int n) -> QCoro::Task<int> {
        startedAt.push_back(clock.elapsedMs());
        if (n < 2)
            throw StillBusyError();
        co_return 40 + n;
    };
    std::optional<int> result;
    auto body = [&]() -> QCoro::Task<void> {
        result = co_await retryWithBackoff<int>({.attempts = 4, .baseDelayMs = 100, .factor = 3}, attempt);
    };
    auto task = body();
    EXPECT_EQ(startedAt, std::vector<qint64>({0}));
    clock.advance(99);
    EXPECT_EQ(startedAt.size(), 1u);
    clock.advance(1);
    clock.advance(300);
    EXPECT_EQ(startedAt, std::vector<qint64>({0, 100, 400}));
    EXPECT_EQ(result, 42);
}

TEST(RetryTest, TheLastFailureOrOneNotWorthRetryingIsThrownOn) {
    VirtualClock clock;
    ScopedClock use(&clock);
    int tries = 0;
    const std::function<QCoro::Task<void>(int)> alwaysBusy = [&](int) -> QCoro::Task<void> {
        ++tries;
        throw StillBusyError();
        co_return;
    };
    bool threw = false;
    auto body = [&]() -> QCoro::Task<void> {
        try {
            co_await retryWithBackoff<void>({.attempts = 3, .baseDelayMs = 10}, alwaysBusy);
        } catch (const StillBusyError &) {
            threw = true;
        }
    };
    auto task = body();
    clock.advance(10);
    clock.advance(20);
    EXPECT_EQ(tries, 3);
    EXPECT_TRUE(threw);
    EXPECT_EQ(clock.pendingTimers(), 0);

    tries = 0;
    threw = false;
    const RetryPredicate onlyOthers = [](std::exception_ptr e, int) {
        try {
            std::rethrow_exception(e);
        } catch (const StillBusyError &) {
            return false;
        } catch (...) {
            return true;
        }
    };
    auto once = [&]() -> QCoro::Task<void> {
        try {
            co_await retryWithBackoff<void>({.attempts = 3, .baseDelayMs = 10}, alwaysBusy, onlyOthers);
        } catch (const StillBusyError &) {
            threw = true;
        }
    };
    auto second = once();
    EXPECT_EQ(tries, 1);
    EXPECT_TRUE(threw);
}

TEST(RetryTest, ACancelEndsTheWaitAndNoMoreAttemptsStart) {
    VirtualClock clock;
    ScopedClock use(&clock);
    auto token = CancellationToken::create();
    int tries = 0;
    const std::function<QCoro::Task<void>(int)> alwaysBusy = [&](int) -> QCoro::Task<void> {
        ++tries;
        throw StillBusyError();
        co_return;
    };
    bool cancelled = false;
    auto body = [&]() -> QCoro::Task<void> {
        try {
            co_await retryWithBackoff<void>({.attempts = 5, .baseDelayMs = 1000}, alwaysBusy, retryAnyFailure, token);
        } catch (const CancelledError &) {
            cancelled = true;
        }
    };
    auto task = body();
    clock.advance(500);
    token->cancel();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(clock.pendingTimers(), 0);
    clock.advance(10'000);
    EXPECT_EQ(tries, 1);
}
