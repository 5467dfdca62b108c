#pragma once
// Local calendar days of a span of dates, worked out once: which day an instant falls
// on and its local date-time, without asking the system's time zone for every instant
// (each such question costs the C library a look at the zone file). One question per
// day's midnight builds it; a day whose midnight and next midnight have the same
// offset from UTC gives its instants that offset, a day with a change of offset inside
// it asks the system for each.

#include "features/loops/model/time/loop_time.h"

#include <QDate>
#include <QDateTime>
#include <QList>

namespace qm {

class LocalDays {
public:
    // The days from `first` to `last`, both included.
    LocalDays(const QDate &first, const QDate &last);

    // The local day of the instant; an invalid date outside the span.
    QDate dayOf(const LoopTime &time) const;
    // The instant in local time (with the day's offset from UTC).
    QDateTime localOf(const LoopTime &time) const;

private:
    int indexOf(qint64 ms) const;

    QDate m_first;
    QList<qint64> m_starts; // UTC milliseconds of each local midnight, one past the last day
    QList<int> m_offsets;   // offset from UTC at each midnight, seconds
};

} // namespace qm
