#pragma once
// The focused day of the workspace: one date shared by the planner and the life map,
// so that moving to a day in one moves the other. Lives for the process (registered
// permanently on first use) and starts at the day it was made; it does not move on at
// midnight by itself.

#include <QDate>
#include <QDateTime>
#include <QObject>

namespace qm {

class WorkspaceDay : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDate day READ day NOTIFY dayChanged)

public:
    WorkspaceDay();

    // The registered one, else a new one registered permanently.
    static WorkspaceDay &to();

    QDate day() const { return m_day; }
    // True when the focused day changed (its observers are then told); another time on
    // the focused day changes nothing.
    bool focus(const QDate &day);
    bool focus(const QDateTime &time) { return focus(time.toLocalTime().date()); }

    // Whether both fall on the same calendar day, each as its time holds it.
    static bool sameDay(const QDateTime &a, const QDateTime &b);

Q_SIGNALS:
    void dayChanged();

private:
    QDate m_day;
};

} // namespace qm
