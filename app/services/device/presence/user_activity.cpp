#include "services/device/presence/user_activity.h"

#include "foundation/async.h"
#include "foundation/time_limit.h"
#include "platform/host/host_readings.h"

namespace qm {

std::optional<qint64> UserActivity::idleSeconds() {
    try {
        return platform::HostReadings::idleSeconds(platform::HostPaths{});
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<qint64>> UserActivity::idleSecondsSoon() {
    auto job = []() { return UserActivity::idleSeconds(); };
    auto reading = runOnWorker(std::move(job));
    const std::optional<std::optional<qint64>> idle = co_await withinTime(std::move(reading), kReadingMs);
    co_return idle.value_or(std::nullopt);
}

std::optional<bool> UserActivity::isActive(std::optional<qint64> idle) {
    if (!idle)
        return std::nullopt;
    return *idle <= kActiveSeconds;
}

} // namespace qm
