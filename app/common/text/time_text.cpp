#include "common/text/time_text.h"

#include "foundation/clock.h"

#include <array>

namespace qm {

namespace {

QString monthShortName(int month) {
    static const std::array<const char *, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (month < 1 || month > 12)
        return QString();
    return QString::fromLatin1(kMonths[static_cast<size_t>(month - 1)]);
}

QString countAgo(qint64 count, const char *unit) {
    return QStringLiteral("%1 %2%3 ago").arg(count).arg(QLatin1String(unit)).arg(count == 1 ? "" : "s");
}

} // namespace

QString timeAgo(const QDateTime &time) {
    const qint64 diffMs = Clock::instance().nowMs() - time.toMSecsSinceEpoch();
    const qint64 minutes = diffMs / 60'000;
    const qint64 hours = diffMs / 3'600'000;
    if (hours >= 24) {
        const QDate date = time.toLocalTime().date();
        return QStringLiteral("%1 %2, %3")
            .arg(monthShortName(date.month()))
            .arg(date.day())
            .arg(date.year(), 4, 10, QLatin1Char('0'));
    }
    if (hours >= 1)
        return countAgo(hours, "hour");
    if (minutes >= 1)
        return countAgo(minutes, "minute");
    return QStringLiteral("Just now");
}

QString clockPart(const QTime &time) {
    const int hour = time.hour();
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour12)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString chatClockTime(const QDateTime &time) {
    const QDateTime local = time.toLocalTime();
    const QDate today = Clock::instance().now().toLocalTime().date();
    const QDate date = local.date();
    const QString clock = clockPart(local.time());
    if (date == today)
        return clock;
    QString out = monthShortName(date.month()) + u' ' + QString::number(date.day());
    if (date.year() != today.year())
        out += QStringLiteral(", ") + QString::number(date.year());
    return out + QStringLiteral(", ") + clock;
}

} // namespace qm
