#pragma once
// The person's health profile: a 14-day baseline and a snapshot of the last day or
// two, tagged with the current avatar, in the forms the settings box and the cloud
// keep (`users/{uid}/health`). Values are rounded when written (halves away from
// zero); missing and non-finite values leave their key out.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

// Key and value pairs in their table order (the signature follows it).
using HealthEntries = QList<QPair<QString, QVariant>>;

struct HealthBaseline {
    int windowDays = 14;
    std::optional<double> restingHr;
    std::optional<double> hrvSdnn;
    std::optional<double> respRate;
    std::optional<double> sleepHours;
    std::optional<double> sleepQuality;
    std::optional<double> weeklyMindfulMin;

    HealthEntries entries() const;
    QVariantMap toMap() const;
    // None when a value has the wrong type.
    static std::optional<HealthBaseline> fromMap(const QVariantMap &map);
    bool operator==(const HealthBaseline &) const = default;
};

struct HealthSnapshot {
    std::optional<double> restingHr;
    std::optional<double> hrvSdnn;
    std::optional<double> lastSleepHours;
    std::optional<double> lastSleepQuality;
    std::optional<double> steps;
    std::optional<double> activeKcal;
    std::optional<double> exerciseMin;
    std::optional<QString> lastWorkoutType;
    std::optional<double> lastWorkoutMin;
    std::optional<QDateTime> lastWorkoutAt;
    std::optional<double> hrMin;
    std::optional<double> hrAvg;
    std::optional<double> hrMax;
    std::optional<double> spo2;
    std::optional<double> respRate;
    std::optional<double> mindfulMinToday;
    std::optional<int> idleHoursNow;
    std::optional<double> standMinToday;

    HealthEntries entries() const;
    QVariantMap toMap() const;
    static std::optional<HealthSnapshot> fromMap(const QVariantMap &map);
    bool operator==(const HealthSnapshot &) const = default;
};

struct HealthProfile {
    HealthBaseline baseline;
    HealthSnapshot recent;
    QString avatarId;
    QDateTime updatedAt;

    // {"avatarId", "baseline", "recent", "updatedAt": UTC ISO-8601}
    QVariantMap toFirestore() const;
    // None when a value has the wrong type; an unreadable time is 1 January 2000.
    static std::optional<HealthProfile> fromMap(const QVariantMap &map);
    // A metric besides the window, or anything in the snapshot.
    bool hasAnyData() const;
    // "avatar|{baseline}|{snapshot without lastWorkoutAt}": a change of the workout's
    // time alone is no change.
    QString syncSignature() const;
};

namespace health {
// value x 10^decimals rounded (halves away from zero) and divided back.
double rounded(double value, int decimals);
// The signature's form of a value: numbers in their shortest form with a decimal point.
QString signatureText(const QVariant &value);
} // namespace health

} // namespace qm
