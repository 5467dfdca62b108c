#include "common/text/time_text.h"

#include "common/text/english_names.h"

#include "foundation/clock.h"

namespace qm {

namespace {

QString countAgo(qint64 count, const char *unit) {
    return QStringLiteral("%1 %2%3 ago").arg(count).arg(QLatin1String(unit)).arg(count == 1 ? "" : "s");
}

const QLocale &englishLocale() {
    static const QLocale locale(QStringLiteral("en_US"));
    return locale;
}

} // namespace

QString englishMonthName(int month, bool shortName) {
    if (month < 1 || month > 12)
        return QString();
    return englishLocale().standaloneMonthName(month, shortName ? QLocale::ShortFormat : QLocale::LongFormat);
}

QString englishDayName(int dayOfWeek, QLocale::FormatType format) {
    if (dayOfWeek < 1 || dayOfWeek > 7)
        return QString();
    return englishLocale().standaloneDayName(dayOfWeek, format);
}

std::optional<QString> shortAgo(qint64 seconds, const AgoWords &words) {
    if (seconds < words.justNowBelow && !words.justNow.isEmpty())
        return words.justNow;
    const auto phrase = [&words](qint64 count, const QString &unit) {
        return QString::number(count) + unit + words.after;
    };
    if (seconds < 60 && !words.secondUnit.isEmpty())
        return phrase(seconds, words.secondUnit);
    const qint64 minutes = seconds / 60;
    if (minutes < 60 || !words.hours)
        return phrase(minutes, words.minuteUnit);
    const qint64 hours = seconds / 3600;
    if (hours < 24)
        return phrase(hours, words.hourUnit);
    const qint64 days = seconds / 86400;
    if (!words.daysBelow || days < *words.daysBelow)
        return phrase(days, words.dayUnit);
    if (words.weeks && (!words.weeksBelow || days < *words.weeksBelow))
        return phrase(days / 7, words.weekUnit);
    return std::nullopt;
}

QString timeAgo(const QDateTime &time) {
    const qint64 diffMs = Clock::instance().nowMs() - time.toMSecsSinceEpoch();
    const qint64 minutes = diffMs / 60'000;
    const qint64 hours = diffMs / 3'600'000;
    if (hours >= 24) {
        const QDate date = time.toLocalTime().date();
        return QStringLiteral("%1 %2, %3")
            .arg(englishMonthName(date.month(), true))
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
    QString out = englishMonthName(date.month(), true) + u' ' + QString::number(date.day());
    if (date.year() != today.year())
        out += QStringLiteral(", ") + QString::number(date.year());
    return out + QStringLiteral(", ") + clock;
}

} // namespace qm
