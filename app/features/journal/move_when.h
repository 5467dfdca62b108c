#pragma once
// When a next move put on the person's list is due: the ready-made choices of the
// "By when?" sheet, the date and time the person picks instead, the sentence that
// says when the reminder rings and the body that goes to the backend. Local times
// of this computer until the body turns them into UTC.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

struct MoveWhenChoice {
    QString label;
    QDateTime due;
};

struct MoveWhenPick {
    QDateTime due; // local
    bool hasTime = true;

    // When the reminder rings: the due time, or 09:00 on a date without a time.
    QDateTime rings() const;
    // {"due_at": UTC ISO-8601 with milliseconds and "Z", "has_time"}.
    QVariantMap toBody() const;
    // Passed when it rings no later than a minute from now.
    bool isPassed(const QDateTime &now) const;
};

namespace move_when {
QList<MoveWhenChoice> choices(const QDateTime &now);
QString firstChoice(const QString &hint, const QList<MoveWhenChoice> &choices);
QString describe(const MoveWhenPick &pick, const QDateTime &now);
// The pick after the date picker gave a date.
MoveWhenPick withDate(const MoveWhenPick &pick, const QDate &date, const QDateTime &now);
// The pick after the time picker gave a time.
MoveWhenPick withTime(const MoveWhenPick &pick, int hour, int minute);
} // namespace move_when

// The sheet's state for its QML view.
class MoveWhenSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList choices READ choiceLabels NOTIFY changed)
    Q_PROPERTY(QString chip READ chip NOTIFY changed)
    Q_PROPERTY(bool passed READ passed NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString dateLabel READ dateLabel NOTIFY changed)
    Q_PROPERTY(QString timeLabel READ timeLabel NOTIFY changed)
    Q_PROPERTY(QDateTime pickDay READ pickDay NOTIFY changed)
    Q_PROPERTY(QDateTime initialDay READ initialDay NOTIFY changed)
    Q_PROPERTY(int pickHour READ pickHour NOTIFY changed)
    Q_PROPERTY(int pickMinute READ pickMinute NOTIFY changed)
    Q_PROPERTY(QDateTime firstDay READ firstDay NOTIFY changed)
    Q_PROPERTY(QDateTime lastDay READ lastDay NOTIFY changed)

public:
    explicit MoveWhenSheetModel(QObject *parent = nullptr) : QObject(parent) {}

    // Fixes the choices, the first chip and the first pick from now.
    Q_INVOKABLE void open(const QString &hint);
    Q_INVOKABLE void chooseChip(const QString &label);
    void chooseDate(const QDate &date);
    // The date picker's day (a local date and time; its date counts).
    Q_INVOKABLE void chooseDay(const QDateTime &day) { chooseDate(day.toLocalTime().date()); }
    Q_INVOKABLE void chooseTime(int hour, int minute);
    // The pick's body; empty while it has passed.
    Q_INVOKABLE QVariantMap body() const;
    // Re-reads the clock for the passed test.
    Q_INVOKABLE void refresh() { Q_EMIT changed(); }

    QVariantList choiceLabels() const;
    QString chip() const { return m_chip; }
    bool passed() const;
    QString summary() const;
    QString dateLabel() const;
    QString timeLabel() const;
    QDate pickDate() const { return m_pick.due.date(); }
    int pickHour() const { return m_pick.hasTime ? m_pick.due.time().hour() : 9; }
    int pickMinute() const { return m_pick.hasTime ? m_pick.due.time().minute() : 0; }
    QDate firstDate() const;
    QDate lastDate() const { return firstDate().addYears(1); }
    QDateTime pickDay() const { return QDateTime(pickDate(), QTime(12, 0)); }
    // The day the date picker opens on: the pick's, or today's when the pick lies in the past.
    QDate initialDate() const;
    QDateTime initialDay() const { return QDateTime(initialDate(), QTime(12, 0)); }
    QDateTime firstDay() const { return QDateTime(firstDate(), QTime(0, 0)); }
    QDateTime lastDay() const { return QDateTime(lastDate(), QTime(23, 59)); }
    const MoveWhenPick &pick() const { return m_pick; }

Q_SIGNALS:
    void changed();

private:
    QList<MoveWhenChoice> m_choices;
    QString m_chip;
    MoveWhenPick m_pick;
};

} // namespace qm
