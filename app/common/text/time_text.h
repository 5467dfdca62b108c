#pragma once
// The two ways a time is written next to content: relative ("5 minutes ago") and
// as a chat clock ("9:05 AM", "Mar 5, 9:05 AM"). "Now" comes from qm::Clock.

#include <QDateTime>
#include <QString>

#include <optional>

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

// How a short "ago" phrase reads where it is shown; each place fixes its own words.
struct AgoWords {
    // Under justNowBelow seconds (a minute unless told), and for a time ahead of now;
    // empty: counts from "0m ago".
    QString justNow;
    qint64 justNowBelow = 60;
    // Days are counted below this many days; none: days without end.
    std::optional<qint64> daysBelow = 7;
    // Then weeks ("4w ago") below this many days; none: weeks without end.
    bool weeks = false;
    std::optional<qint64> weeksBelow;
    // False: minutes without end ("90 min ago"), never hours or days.
    bool hours = true;
    // The word after each count and the words after the unit: "5m ago", "5 min ago",
    // "5m". With a unit for seconds, under a minute is counted in seconds ("12s").
    QString secondUnit;
    QString minuteUnit = QStringLiteral("m");
    QString hourUnit = QStringLiteral("h");
    QString dayUnit = QStringLiteral("d");
    QString weekUnit = QStringLiteral("w");
    QString after = QStringLiteral(" ago");
};

// "just now", "5m ago", "3h ago", "6d ago", "4w ago" for a time that many seconds
// before now (whole units, rounded down); none past the last unit, where the caller
// writes its own date.
std::optional<QString> shortAgo(qint64 seconds, const AgoWords &words);

// "January" ... "December" ("Jan" ... "Dec" when short), whatever the locale; empty
// outside 1 to 12.
QString englishMonthName(int month, bool shortName = false);

} // namespace qm
