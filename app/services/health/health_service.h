#pragma once
// The person's health profile from the platform's health-data store. This desktop has
// no such store: isAvailable is false, so refresh computes and reads nothing and
// answers none, the access request answers Unavailable (and never marks health as
// connected), and the background collector does not start. Nothing here writes the
// local profile, so cached stays none.

#include <QDateTime>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

enum class HealthPermission { Granted, Denied, Unavailable };

// A profile as the backend takes it: the 14-day baseline and the recent snapshot.
struct HealthProfile {
    QVariantMap baseline;
    QVariantMap recent;
    QDateTime computedAt;
};

class HealthService {
public:
    static constexpr const char *kConnectedKey = "health_connected";

    static bool isAvailable() { return false; }
    static QCoro::Task<HealthPermission> requestAuthorization() { co_return HealthPermission::Unavailable; }
    // None where no health data can be read.
    static QCoro::Task<std::optional<HealthProfile>> refresh(bool force = false) {
        Q_UNUSED(force);
        co_return std::nullopt;
    }
    static std::optional<HealthProfile> cached() { return std::nullopt; }
};

class HealthBackground {
public:
    // False at once where no health data exists.
    static QCoro::Task<bool> start() { co_return false; }
};

} // namespace qm
