#include "features/recordings/model/recording_days.h"

#include <QLocale>

namespace qm::recordingdays {

QString dayKey(const QDateTime &time) {
    const QDate d = time.toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

QString dayLabel(const QDateTime &time, const QDateTime &now) {
    const QDate day = time.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    // Calendar days, not 24-hour periods: a night with a clock change is 23 or 25 hours.
    const qint64 count = day.daysTo(today);
    if (count == 0)
        return QStringLiteral("Today");
    if (count == 1)
        return QStringLiteral("Yesterday");
    const QLocale locale;
    if (day.year() == today.year())
        return locale.toString(day, QStringLiteral("dddd, MMM d"));
    return locale.toString(day, QStringLiteral("MMM d, yyyy"));
}

} // namespace qm::recordingdays
