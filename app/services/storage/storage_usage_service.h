#pragma once
// The account's cloud storage at the main backend: the usage by category and the
// clean-up of intermediate render files. Both give none on any failure, which they
// log; the card shows its own words for it.

#include "services/storage/storage_usage.h"

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class StorageUsageService {
public:
    static constexpr const char *kUsagePath = "/api/v2/storage/usage";
    static constexpr const char *kCleanupPath = "/users/storage-cleanup";
    static constexpr qint64 kFetchTimeoutMs = 15'000;
    static constexpr qint64 kCleanupTimeoutMs = 120'000;

    static QCoro::Task<std::optional<StorageUsage>> fetch();
    static QCoro::Task<std::optional<StorageCleanupResult>> cleanup();
};

} // namespace qm
