#pragma once
// The two ways a time is written next to content: relative ("5 minutes ago") and
// as a chat clock ("9:05 AM", "Mar 5, 9:05 AM"). "Now" comes from qm::Clock.

#include <QDateTime>
#include <QString>

namespace qm {

// Relative time from now: "Just now" under a minute (and for times in the
// future), "N minute(s) ago", "N hour(s) ago", and from 24 hours on the local date
// as "MMM d, yyyy" ("Mar 5, 2025").
QString timeAgo(const QDateTime &time);

// The clock time of a chat message in local time: "9:05 AM" today; otherwise with
// the month and day before it, and the year too when it is not this year
// ("Mar 5, 9:05 AM", "Dec 31, 2024, 11:59 PM").
QString chatClockTime(const QDateTime &time);

// Just the clock part: 12-hour clock without a leading zero, two-digit minutes,
// "AM" or "PM".
QString clockPart(const QTime &time);

} // namespace qm
