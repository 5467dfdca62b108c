#pragma once
// The posting analytics of the scheduler: one recommended publish time, and the
// statistics of a period (posts published, success rate, posting by weekday, the best
// hours by engagement). Both are read from the main backend's answers; a value of the
// wrong kind throws CalendarRowError so that the caller gives its empty result.

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace qm {

struct OptimalSlot {
    QDateTime publishAtUtc;
    QString reason;

    // "publish_at_utc" is required and must parse; "reason" is taken as text.
    static OptimalSlot fromJson(const QVariantMap &row);
    bool operator==(const OptimalSlot &) const = default;
};

struct SchedulerAnalytics {
    int periodDays = 30;
    int postedCount = 0;
    double successRatePct = 0;
    // Weekday index (0 Monday .. 6 Sunday) to posts, in the answer's key order.
    QList<std::pair<int, int>> postingByWeekday;
    QVariantList bestHoursByEngagement;

    static SchedulerAnalytics fromJson(const QVariantMap &reply);

    // A map whose keys are read as decimal integers (0 when they do not parse; a later
    // key wins) and whose values must be numbers, cut toward zero; anything but a map
    // gives none.
    static QList<std::pair<int, int>> toIntIntMap(const QVariant &value);
    // Keys kept as text; values must be numbers.
    static QMap<QString, int> toStringIntMap(const QVariant &value);
};

} // namespace qm
