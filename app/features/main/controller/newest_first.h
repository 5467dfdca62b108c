#pragma once
// Lists of feed items and records ordered by their time as stored (ISO-8601 text).

#include <QDateTime>
#include <QList>
#include <QString>

#include <algorithm>
#include <optional>
#include <vector>

namespace qm {

// The time of a stored ISO-8601 text, read after trimming its blanks; none when it
// does not read as a date and time.
inline std::optional<QDateTime> storedTimeOf(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QDateTime t = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(trimmed, Qt::ISODate);
    return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
}

// A new list: the items whose time reads as a date and time first, newest first; the
// items without a readable time after them. Equal times, and the items without a
// time, keep their order. Each item's time is read once.
template <typename T, typename TimeOf>
QList<T> newestFirst(const QList<T> &items, TimeOf timeOf) {
    struct Timed {
        std::optional<QDateTime> time;
        qsizetype index;
    };
    std::vector<Timed> order;
    order.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        order.push_back({storedTimeOf(timeOf(items.at(i))), i});
    std::stable_sort(order.begin(), order.end(), [](const Timed &a, const Timed &b) {
        if (a.time && b.time)
            return *a.time > *b.time;
        return a.time.has_value() && !b.time.has_value();
    });
    QList<T> sorted;
    sorted.reserve(items.size());
    for (const Timed &t : order)
        sorted.append(items.at(t.index));
    return sorted;
}

} // namespace qm
