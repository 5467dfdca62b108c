#include "features/loops/model/board/live_merge.h"

#include "foundation/values.h"

#include <QHash>

#include <algorithm>

namespace qm {

qint64 activityStamp(const QVariant &value) {
    if (isNumber(value))
        return truncatedNumber(value).value_or(0);
    const std::optional<LoopTime> time = LoopTime::read(value);
    return time ? time->milliseconds() : 0;
}

qint64 activityVersion(const Loop &card) {
    const auto stampOf = [](const std::optional<LoopTime> &time) { return time ? time->milliseconds() : 0; };
    return std::max({stampOf(card.updatedAt), activityStamp(card.runMap().value(QStringLiteral("updated_at"))),
                     stampOf(card.closedAt)});
}

QList<Loop> mergeActivitySnapshots(const QList<QList<Loop>> &lists) {
    QList<Loop> merged;
    QList<qint64> versions;
    QHash<QString, qsizetype> placeOf;
    for (const QList<Loop> &list : lists) {
        for (const Loop &card : list) {
            const qint64 version = activityVersion(card);
            const auto found = placeOf.constFind(card.id);
            if (found == placeOf.cend()) {
                placeOf.insert(card.id, merged.size());
                merged << card;
                versions << version;
            } else if (version >= versions.at(*found)) {
                merged[*found] = card;
                versions[*found] = version;
            }
        }
    }
    return merged;
}

} // namespace qm
