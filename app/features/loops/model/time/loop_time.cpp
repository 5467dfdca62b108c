#include "features/loops/model/time/loop_time.h"

#include <QRegularExpression>

namespace qm {

namespace {

qint64 loopTimeFloorDiv(qint64 value, qint64 by) {
    const qint64 quotient = value / by;
    return (value % by != 0 && value < 0) ? quotient - 1 : quotient;
}

} // namespace

std::optional<LoopTime> LoopTime::fromDateTime(const QDateTime &time) {
    if (!time.isValid())
        return std::nullopt;
    return LoopTime(time.toMSecsSinceEpoch() * 1000);
}

std::optional<LoopTime> LoopTime::read(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return fromDateTime(value.toDateTime());
    case QMetaType::QString:
        return parse(value.toString());
    default:
        return std::nullopt;
    }
}

namespace {

// Days from 1970-01-01 to the proleptic Gregorian date.
qint64 loopTimeDaysFromCivil(qint64 y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

// The digits at [from, from + count) as a number; -1 when one is not a digit.
int loopTimeDigits(QStringView text, qsizetype from, qsizetype count) {
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The card time form itself ("2026-05-01T12:00:00.000Z", 3 or 6 fractional digits),
// read by hand: a board reads thousands of them. None for any other text, which the
// general reader then takes.
std::optional<LoopTime> loopTimeCardForm(QStringView t) {
    if ((t.size() != 24 && t.size() != 27) || t.back() != u'Z' || t[4] != u'-' || t[7] != u'-' || t[10] != u'T' ||
        t[13] != u':' || t[16] != u':' || t[19] != u'.')
        return std::nullopt;
    const int year = loopTimeDigits(t, 0, 4), month = loopTimeDigits(t, 5, 2), day = loopTimeDigits(t, 8, 2);
    const int hour = loopTimeDigits(t, 11, 2), minute = loopTimeDigits(t, 14, 2), second = loopTimeDigits(t, 17, 2);
    const qsizetype fractionDigits = t.size() - 21;
    const int fraction = loopTimeDigits(t, 20, fractionDigits);
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || fraction < 0 || day > QDate(year, month, 1).daysInMonth())
        return std::nullopt;
    const qint64 seconds = loopTimeDaysFromCivil(year, month, day) * 86'400 + hour * 3600 + minute * 60 + second;
    return LoopTime::fromMicroseconds(seconds * 1'000'000 + (fractionDigits == 3 ? fraction * 1000LL : fraction));
}

} // namespace

std::optional<LoopTime> LoopTime::parse(QStringView text) {
    if (const std::optional<LoopTime> card = loopTimeCardForm(text))
        return card;
    static const QRegularExpression form(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})"
        "(?:[Tt ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?(Z|z|[+-][0-9]{2}(?::?[0-9]{2})?)?)?$"));
    const QRegularExpressionMatch match = form.match(text.trimmed().toString());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.capturedView(1).toInt(), match.capturedView(2).toInt(), match.capturedView(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    const bool hasClock = match.hasCaptured(4);
    const QTime clock = hasClock ? QTime(match.capturedView(4).toInt(), match.capturedView(5).toInt(),
                                         match.hasCaptured(6) ? match.capturedView(6).toInt() : 0)
                                 : QTime(0, 0);
    if (!clock.isValid())
        return std::nullopt;
    qint64 fraction = 0;
    if (match.hasCaptured(7)) {
        const QString digits = match.captured(7).left(6).leftJustified(6, QLatin1Char('0'));
        fraction = digits.toLongLong();
    }
    const QStringView zone = match.capturedView(8);
    qint64 epochMs = 0;
    if (zone.isEmpty()) {
        const QDateTime local(date, clock, Qt::LocalTime);
        if (!local.isValid())
            return std::nullopt;
        epochMs = local.toMSecsSinceEpoch();
    } else {
        qint64 offsetSeconds = 0;
        if (zone != u"Z" && zone != u"z") {
            const QString digits = zone.mid(1).toString().remove(QLatin1Char(':'));
            const int hours = digits.left(2).toInt();
            const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
            if (hours > 23 || minutes > 59)
                return std::nullopt;
            offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(u'-') ? -1 : 1);
        }
        epochMs = QDateTime(date, clock, Qt::UTC).toMSecsSinceEpoch() - offsetSeconds * 1000;
    }
    return LoopTime(epochMs * 1000 + fraction);
}

qint64 LoopTime::milliseconds() const { return loopTimeFloorDiv(m_us, 1000); }

QDateTime LoopTime::toLocalTime() const { return QDateTime::fromMSecsSinceEpoch(milliseconds(), Qt::LocalTime); }

QDateTime LoopTime::toUtc() const { return QDateTime::fromMSecsSinceEpoch(milliseconds(), Qt::UTC); }

QString LoopTime::text() const {
    const qint64 millis = milliseconds();
    const qint64 withinSecond = m_us - loopTimeFloorDiv(m_us, 1'000'000) * 1'000'000;
    QString out = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    out += QLatin1Char('.');
    if (withinSecond % 1000 == 0)
        out += QStringLiteral("%1").arg(withinSecond / 1000, 3, 10, QLatin1Char('0'));
    else
        out += QStringLiteral("%1").arg(withinSecond, 6, 10, QLatin1Char('0'));
    out += QLatin1Char('Z');
    return out;
}

QString LoopTime::textOf(const QDateTime &time) {
    const std::optional<LoopTime> instant = fromDateTime(time);
    return instant ? instant->text() : QString();
}

} // namespace qm
