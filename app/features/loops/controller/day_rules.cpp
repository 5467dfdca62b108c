#include "features/loops/controller/day_rules.h"

namespace qm {

bool DayRules::saidDone(const Loop &card) {
    const QString source = card.lastDoneSource.trimmed();
    return source.isEmpty() || !source.startsWith(QLatin1String("sensed"));
}

int DayRules::plannerOrder(bool aHasClockTime, const QDateTime &aAt, bool bHasClockTime, const QDateTime &bAt) {
    if (aHasClockTime != bHasClockTime)
        return aHasClockTime ? 1 : -1;
    const qint64 a = aAt.toMSecsSinceEpoch();
    const qint64 b = bAt.toMSecsSinceEpoch();
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool DayRules::sameDay(const QDateTime &a, const QDateTime &b) { return a.date() == b.date(); }

} // namespace qm
