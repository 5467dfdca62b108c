#pragma once
// The person's health profile from the platform's health-data store (see
// health_profile.h). This desktop has no such store: isAvailable is false, so refresh
// computes and reads nothing and answers none, the access request answers Unavailable
// (and never marks health as connected), and the background collector does not start.
// Nothing here writes the local profile, so cached finds none unless the settings box
// already holds one.
//
// The computation is whole and tested against a store a test gives (`HealthStore`):
// the baseline over 14 days, the snapshot of the last 24 and 48 hours and of today, the
// 6-hour cache, and the mirror to users/{uid}/health (the profile when its signature
// changes, one document per day and signature).

#include "services/health/health_profile.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

enum class HealthPermission { Granted, Denied, Unavailable };

enum class HealthDataType {
    RestingHeartRate,
    HeartRateVariability,
    RespiratoryRate,
    SleepAsleep,
    SleepInBed,
    Mindfulness,
    Steps,
    ActiveEnergy,
    ExerciseTime,
    HeartRate,
    BloodOxygen,
    Workout,
};

// One sample: its times and a number, or a workout with its activity (e.g. "HIGH_INTENSITY").
struct HealthSample {
    QDateTime start;
    QDateTime end;
    std::optional<double> value;
    std::optional<QString> workoutActivity;
};

// The platform's health-data store: the samples of a type between two times (duplicates
// removed), and read access to a list of types.
class HealthStore {
public:
    virtual ~HealthStore() = default;
    virtual QCoro::Task<QList<HealthSample>> samples(HealthDataType type, QDateTime from, QDateTime to) = 0;
    virtual QCoro::Task<bool> requestAccess(QList<HealthDataType> types) = 0;
};

class HealthService {
public:
    static constexpr const char *kConnectedKey = "health_connected";
    static constexpr const char *kProfileKey = "health_profile_v1";
    static constexpr const char *kComputedAtKey = "health_profile_computed_at_v1";
    static constexpr qint64 kFreshForMs = 6 * 3600'000;
    static constexpr int kWindowDays = 14;

    static HealthService &instance();

    static bool isAvailable();
    static QCoro::Task<HealthPermission> requestAuthorization();
    // The profile, recomputed when forced or when the cached one is 6 hours old; none
    // where no health data can be read.
    static QCoro::Task<std::optional<HealthProfile>> refresh(bool force = false);
    static std::optional<HealthProfile> cached();

    static QCoro::Task<HealthBaseline> computeBaseline(HealthStore &store, QDateTime now);
    static QCoro::Task<HealthSnapshot> computeRecent(HealthStore &store, QDateTime now);
    // The newest sample's number (by end time); none for none.
    static std::optional<double> latest(QList<HealthSample> samples);
    static std::optional<double> sum(const QList<HealthSample> &samples);
    static std::optional<double> average(const QList<HealthSample> &samples);
    // Whole minutes of each sample (truncated), summed, in hours.
    static double asleepHours(const QList<HealthSample> &samples);
    // The rest of the combined user id "<uid>_<avatar>" after "<uid>_", else empty.
    static QString avatarIdOf(const QString &combinedUserId, const QString &uid);

    // Tests, and a platform with health data: the store (none here) and where the
    // combined user id comes from (the home controller).
    static void setStore(std::shared_ptr<HealthStore> store);
    static void setCombinedUserIdSource(std::function<QString()> source);
    static void resetForTests();

private:
    static QCoro::Task<QList<HealthSample>> fetch(HealthStore &store, HealthDataType type, QDateTime from,
                                                  QDateTime to);
    static QString currentAvatarId();

    std::shared_ptr<HealthStore> m_store;
    std::function<QString()> m_combinedUserId;
    std::optional<HealthProfile> m_profile;
};

// The cloud mirror of the profile. Never fails to its caller; a signature or day key
// is kept only after its write went through, so a failed write is tried again.
class HealthRepository {
public:
    static constexpr const char *kSignatureKey = "health_profile_sig_v1";
    static constexpr const char *kDailyKey = "health_daily_key_v1";

    static QCoro::Task<void> sync(HealthProfile profile);
    // "YYYY-MM-DD" of the local date.
    static QString dateId(const QDateTime &time);
};

class HealthBackground {
public:
    // False at once where no health data exists.
    static QCoro::Task<bool> start() { co_return false; }
};

} // namespace qm
