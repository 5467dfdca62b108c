#include "foundation/retry.h"

#include <QRandomGenerator>

#include <cmath>

namespace qm {

qint64 RetryPolicy::delayAfter(int failedAttempt) const {
    double wait = static_cast<double>(baseDelayMs) * std::pow(factor, std::max(0, failedAttempt));
    wait = std::min(wait, static_cast<double>(maxDelayMs));
    if (jitter > 0) {
        const double r = random ? random() : QRandomGenerator::global()->generateDouble();
        wait -= wait * std::clamp(jitter, 0.0, 1.0) * std::clamp(r, 0.0, 1.0);
    }
    return std::max<qint64>(0, std::llround(wait));
}

bool retryAnyFailure(std::exception_ptr, int) { return true; }

} // namespace qm
