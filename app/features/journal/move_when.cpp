#include "features/journal/move_when.h"

#include "foundation/clock.h"
#include "models/journal/journal_dates.h"

#include <QLocale>

namespace qm {

QDateTime MoveWhenPick::rings() const { return hasTime ? due : QDateTime(due.date(), QTime(9, 0)); }

QVariantMap MoveWhenPick::toBody() const {
    return {{QStringLiteral("due_at"), StoragePrefs::isoDateText(due.toUTC())}, {QStringLiteral("has_time"), hasTime}};
}

bool MoveWhenPick::isPassed(const QDateTime &now) const {
    return rings().toMSecsSinceEpoch() <= now.toMSecsSinceEpoch() + 60'000;
}

namespace move_when {

QList<MoveWhenChoice> choices(const QDateTime &nowAny) {
    const QDateTime now = nowAny.toLocalTime();
    const QDate today = now.date();
    QList<MoveWhenChoice> out;
    QDateTime hour = now.addSecs(3600);
    hour.setTime(QTime(hour.time().hour(), hour.time().minute()));
    const int up = (5 - hour.time().minute() % 5) % 5;
    out.append({QStringLiteral("In an hour"), hour.addSecs(up * 60)});
    if (now.time().hour() < 17)
        out.append({QStringLiteral("Later today"), QDateTime(today, QTime(18, 0))});
    if (now < QDateTime(today, QTime(20, 30)))
        out.append({QStringLiteral("Tonight"), QDateTime(today, QTime(21, 0))});
    out.append({QStringLiteral("Tomorrow"), QDateTime(today.addDays(1), QTime(9, 0))});
    out.append({QStringLiteral("Next week"), QDateTime(today.addDays(7), QTime(9, 0))});
    return out;
}

QString firstChoice(const QString &hint, const QList<MoveWhenChoice> &choices) {
    auto offered = [&](const QString &label) {
        for (const MoveWhenChoice &c : choices) {
            if (c.label == label)
                return true;
        }
        return false;
    };
    QString preferred = QStringLiteral("Later today");
    if (hint == QLatin1String("now"))
        preferred = QStringLiteral("In an hour");
    else if (hint == QLatin1String("tonight"))
        preferred = QStringLiteral("Tonight");
    else if (hint == QLatin1String("tomorrow"))
        preferred = QStringLiteral("Tomorrow");
    if (offered(preferred))
        return preferred;
    return offered(QStringLiteral("Tonight")) ? QStringLiteral("Tonight") : QStringLiteral("Tomorrow");
}

QString describe(const MoveWhenPick &pick, const QDateTime &now) {
    const QLocale locale;
    const QDate day = pick.due.date();
    const qint64 days = now.toLocalTime().date().daysTo(day);
    QString dayPart;
    if (days == 0)
        dayPart = QStringLiteral("Today");
    else if (days == 1)
        dayPart = QStringLiteral("Tomorrow");
    else
        dayPart = locale.toString(day, QStringLiteral("ddd d MMM"));
    const QString timePart = locale.toString(pick.rings().time(), QStringLiteral("h:mm AP")).toLower();
    return dayPart + (pick.hasTime ? QStringLiteral(", ") : QStringLiteral(", reminder at ")) + timePart;
}

MoveWhenPick withDate(const MoveWhenPick &pick, const QDate &date, const QDateTime &nowAny) {
    const QDateTime now = nowAny.toLocalTime();
    if (date == now.date())
        return {QDateTime(date, QTime((now.time().hour() + 1) % 24, 0)).addDays(now.time().hour() == 23 ? 1 : 0), true};
    if (pick.hasTime)
        return {QDateTime(date, QTime(pick.due.time().hour(), pick.due.time().minute())), true};
    return {QDateTime(date, QTime(9, 0)), false};
}

MoveWhenPick withTime(const MoveWhenPick &pick, int hour, int minute) {
    return {QDateTime(pick.due.date(), QTime(hour, minute)), true};
}

} // namespace move_when

void MoveWhenSheetModel::open(const QString &hint) {
    const QDateTime now = Clock::instance().now().toLocalTime();
    m_choices = move_when::choices(now);
    m_chip = move_when::firstChoice(hint, m_choices);
    for (const MoveWhenChoice &c : m_choices) {
        if (c.label == m_chip)
            m_pick = {c.due, true};
    }
    Q_EMIT changed();
}

void MoveWhenSheetModel::chooseChip(const QString &label) {
    for (const MoveWhenChoice &c : m_choices) {
        if (c.label == label) {
            m_chip = label;
            m_pick = {c.due, true};
            Q_EMIT changed();
        }
    }
}

void MoveWhenSheetModel::chooseDate(const QDate &date) {
    if (!date.isValid())
        return;
    m_chip.clear();
    m_pick = move_when::withDate(m_pick, date, Clock::instance().now());
    Q_EMIT changed();
}

void MoveWhenSheetModel::chooseTime(int hour, int minute) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return;
    m_chip.clear();
    m_pick = move_when::withTime(m_pick, hour, minute);
    Q_EMIT changed();
}

QVariantMap MoveWhenSheetModel::body() const { return passed() ? QVariantMap() : m_pick.toBody(); }

QVariantList MoveWhenSheetModel::choiceLabels() const {
    QVariantList out;
    for (const MoveWhenChoice &c : m_choices)
        out << c.label;
    return out;
}

bool MoveWhenSheetModel::passed() const { return !m_pick.due.isValid() || m_pick.isPassed(Clock::instance().now()); }

QString MoveWhenSheetModel::summary() const {
    if (passed())
        return QStringLiteral("That time has passed. Pick a later one.");
    return QStringLiteral("Reminder: ") + move_when::describe(m_pick, Clock::instance().now());
}

QString MoveWhenSheetModel::dateLabel() const {
    if (!m_chip.isEmpty() || !m_pick.due.isValid())
        return QStringLiteral("Pick a date");
    return QLocale().toString(m_pick.due.date(), QStringLiteral("ddd d MMM"));
}

QString MoveWhenSheetModel::timeLabel() const {
    if (!m_chip.isEmpty() || !m_pick.hasTime || !m_pick.due.isValid())
        return QStringLiteral("Pick a time");
    return QLocale().toString(m_pick.due.time(), QStringLiteral("h:mm AP")).toLower();
}

QDate MoveWhenSheetModel::initialDate() const {
    const QDateTime now = Clock::instance().now().toLocalTime();
    if (!m_pick.due.isValid() || m_pick.due < now)
        return now.date();
    return m_pick.due.date();
}

QDate MoveWhenSheetModel::firstDate() const { return Clock::instance().now().toLocalTime().date(); }

} // namespace qm
