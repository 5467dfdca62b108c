#include "features/loops/model/loop_time.h"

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

std::optional<LoopTime> LoopTime::parse(QStringView text) {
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
