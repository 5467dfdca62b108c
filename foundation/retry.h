#pragma once
// Trying a piece of async work again after a failure, with waits that grow: the wait
// after the first failed attempt is baseDelayMs, each later one factor times the one
// before, never more than maxDelayMs; jitter takes up to that share off each wait at
// random (the random source can be given, for tests). The waits run on the project's
// clock, so tests move virtual time; a cancel ends a wait at once with CancelledError.
//
// Which failures are worth another attempt is the caller's to say: retryWithBackoff
// hands each exception to shouldRetry, and throws it on when shouldRetry says no or
// when the attempts are used up.

#include "foundation/clock.h"
#include "foundation/run_context.h"

#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace qm {

struct RetryPolicy {
    int attempts = 3; // attempts in all, the first one included
    qint64 baseDelayMs = 1'000;
    double factor = 2.0;
    qint64 maxDelayMs = 30'000;
    double jitter = 0.0; // 0 to 1
    // A number in [0, 1); the process's random generator when empty.
    std::function<double()> random;

    // The wait after the given failed attempt (0 for the first).
    qint64 delayAfter(int failedAttempt) const;
};

using RetryPredicate = std::function<bool(std::exception_ptr error, int failedAttempt)>;

// Every exception is worth another attempt, except a cancel.
bool retryAnyFailure(std::exception_ptr error, int failedAttempt);

// Runs attempt(0), attempt(1), ... until one returns, waiting policy.delayAfter(n)
// between them.
template <class T>
QCoro::Task<T> retryWithBackoff(RetryPolicy policy, std::function<QCoro::Task<T>(int attempt)> attempt,
                                RetryPredicate shouldRetry = retryAnyFailure,
                                std::shared_ptr<CancellationToken> cancel = {}) {
    for (int n = 0;; ++n) {
        if (cancel)
            cancel->throwIfCancelled();
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await attempt(n);
                co_return;
            } else {
                co_return co_await attempt(n);
            }
        } catch (const CancelledError &) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (n + 1 >= policy.attempts || !shouldRetry(failure, n))
            std::rethrow_exception(failure);
        co_await delay(policy.delayAfter(n), cancel);
    }
}

} // namespace qm
