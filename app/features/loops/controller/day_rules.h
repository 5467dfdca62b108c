#pragma once
// Small rules of the day views: whether a repeating card's last "done" was said by the
// person (a completion the computer only sensed does not show as done in the planner),
// the order of a day's planner entries (all-day entries first, then the timed ones by
// time), and whether two moments fall on the same calendar day.

#include "features/loops/model/loop.h"

#include <QDateTime>

namespace qm {

class DayRules {
public:
    // True when the card's last done source, trimmed, is empty or does not begin
    // with "sensed".
    static bool saidDone(const Loop &card);
    // Negative when the first entry comes first, zero when they tie, positive after:
    // entries that agree on having a clock time go by time, earlier first; otherwise
    // the one without a clock time comes first.
    static int plannerOrder(bool aHasClockTime, const QDateTime &aAt, bool bHasClockTime, const QDateTime &bAt);
    // The year, month and day of both as each time holds them (no conversion between
    // time zones).
    static bool sameDay(const QDateTime &a, const QDateTime &b);
};

} // namespace qm
