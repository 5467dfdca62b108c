#include "models/journal/journal_dates.h"

#include <QRegularExpression>

namespace qm::StoragePrefs {

std::optional<QDateTime> parseIsoDate(const QString &text) {
    // One per thread: the journal's dates are also read on workers.
    static thread_local const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-(\d{2})-(\d{2})(?:[T ](\d{2})(?::?(\d{2})(?::?(\d{2})(?:[.,](\d+))?)?)?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const int year = m.captured(1).toInt();
    const QDate date(year, m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    int ms = 0;
    if (!m.captured(7).isEmpty())
        ms = (m.captured(7) + QStringLiteral("000")).left(3).toInt();
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QTime time(hour, minute, second, ms);
    const QString zone = m.captured(8);
    if (zone.isEmpty()) {
        QDateTime local(date, time, Qt::LocalTime);
        if (!local.isValid())
            return std::nullopt;
        return local;
    }
    QDateTime utc(date, time, Qt::UTC);
    if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int oh = digits.left(2).toInt();
        const int om = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        utc = utc.addSecs(-sign * (oh * 3600 + om * 60));
    }
    return utc;
}

QDateTime normalizeDate(const QDateTime &date) {
    QDateTime utc = date.toUTC();
    const QTime t = utc.time();
    utc.setTime(QTime(t.hour(), t.minute(), t.second(), 0));
    return utc;
}

QString isoDateText(const QDateTime &date) {
    if (date.timeSpec() == Qt::LocalTime)
        return date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QString dayKeyFor(const QDateTime &date) {
    const QDate d = date.timeSpec() == Qt::LocalTime ? date.date() : date.toUTC().date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

std::optional<QString> dayKeyForText(const QString &text) {
    const auto parsed = parseIsoDate(text);
    if (!parsed)
        return std::nullopt;
    return dayKeyFor(*parsed);
}

} // namespace qm::StoragePrefs
