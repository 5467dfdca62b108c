#include "features/loops/planner/local_days.h"

#include <algorithm>

namespace qm {

LocalDays::LocalDays(const QDate &first, const QDate &last) : m_first(first) {
    if (!first.isValid() || !last.isValid() || last < first)
        return;
    for (QDate day = first; day <= last.addDays(1); day = day.addDays(1)) {
        const QDateTime midnight = day.startOfDay();
        m_starts << midnight.toMSecsSinceEpoch();
        m_offsets << midnight.offsetFromUtc();
    }
}

int LocalDays::indexOf(qint64 ms) const {
    if (m_starts.size() < 2 || ms < m_starts.first() || ms >= m_starts.last())
        return -1;
    const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), ms);
    return static_cast<int>(after - m_starts.cbegin()) - 1;
}

QDate LocalDays::dayOf(const LoopTime &time) const {
    const int index = indexOf(time.milliseconds());
    return index < 0 ? QDate() : m_first.addDays(index);
}

QDateTime LocalDays::localOf(const LoopTime &time) const {
    const qint64 ms = time.milliseconds();
    const int index = indexOf(ms);
    if (index < 0 || m_offsets.at(index) != m_offsets.at(index + 1))
        return time.toLocalTime();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, m_offsets.at(index));
}

} // namespace qm
