#pragma once
// The libraries' days: a day key per local calendar date, its label ("Today",
// "Yesterday", "Thursday, Mar 7", "Mar 7, 2023"), and runs of items of one day.
// Days are counted on the calendar, so a day with a clock change is still one day.

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace qm::recordingdays {

// The local date as "2024-03-07" (the year not zero-filled).
QString dayKey(const QDateTime &time);
QString dayLabel(const QDateTime &time, const QDateTime &now);

template <class T>
struct DayGroup {
    QString key;
    QString label;
    QList<T> items;
};

// Runs of consecutive items of the same day, in list order.
template <class T>
QList<DayGroup<T>> groupByDay(const QList<T> &items, const std::function<QDateTime(const T &)> &timeOf,
                              const QDateTime &now) {
    QList<DayGroup<T>> groups;
    for (const T &item : items) {
        const QDateTime time = timeOf(item);
        const QString key = dayKey(time);
        if (groups.isEmpty() || groups.last().key != key)
            groups.append(DayGroup<T>{key, dayLabel(time, now), {}});
        groups.last().items.append(item);
    }
    return groups;
}

} // namespace qm::recordingdays
