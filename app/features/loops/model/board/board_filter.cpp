#include "features/loops/model/board/board_filter.h"

#include "features/loops/model/board/assignees.h"
#include "features/loops/model/time/activity_clock.h"

#include <QSet>

#include <algorithm>

namespace qm {

QString boardFilterModeName(BoardFilterMode mode) {
    switch (mode) {
    case BoardFilterMode::mine:
        return QStringLiteral("mine");
    case BoardFilterMode::agent:
        return QStringLiteral("agent");
    case BoardFilterMode::everything:
        break;
    }
    return QStringLiteral("everything");
}

QList<Loop> BoardFilter::apply(const QList<Loop> &cards, const BoardFilter &filter, const CanonicalIdOf &canonicalOf,
                               const IsAvatarId &isAvatar) {
    QList<Loop> out;
    out.reserve(cards.size());
    for (const Loop &card : cards) {
        if (allows(filter, card, canonicalOf, isAvatar))
            out.append(card);
    }
    return out;
}

bool BoardFilter::allows(const BoardFilter &filter, const Loop &card, const CanonicalIdOf &canonicalOf,
                         const IsAvatarId &isAvatar) {
    if (!_avatarAllows(filter, card, canonicalOf, isAvatar))
        return false;
    switch (filter.mode) {
    case BoardFilterMode::everything:
        return !isUpkeep(card);
    case BoardFilterMode::agent:
        return canonicalOf(card.assignee) == canonicalOf(filter.agentId.value_or(QString()));
    case BoardFilterMode::mine:
        if (isUpkeep(card))
            return false;
        return isOwnCard(card, canonicalOf, isAvatar) || waitsOnPerson(card);
    }
    return false;
}

bool BoardFilter::waitsOnPerson(const Loop &card) {
    if (card.runNeedsDecision() || card.runIsProblem(ActivityClock::now()))
        return true;
    return !card.approvalEventId().isEmpty() && !card.run && card.isOpen();
}

bool BoardFilter::isOwnCard(const Loop &card, const CanonicalIdOf &canonicalOf, const IsAvatarId &isAvatar) {
    const QString assignee = card.assignee.trimmed();
    if (assignee.isEmpty() || canonicalOf(assignee) == QLatin1String(Assignee::kMeId))
        return true;
    return isAvatar && isAvatar(assignee);
}

bool BoardFilter::isUpkeep(const Loop &card) {
    return card.system && card.kind == QLatin1String("reflect") && card.origin == QLatin1String("agent");
}

bool BoardFilter::_avatarAllows(const BoardFilter &filter, const Loop &card, const CanonicalIdOf &canonicalOf,
                                const IsAvatarId &) {
    if (!filter.avatarId)
        return true;
    const QString target = canonicalOf(*filter.avatarId);
    if (canonicalOf(card.assignee) == target)
        return true;
    const QVariantList avatars = card.displayAvatars();
    for (const QVariant &entry : avatars) {
        const QString id = entry.toMap().value(QStringLiteral("id")).toString();
        if (id == QLatin1String(Assignee::kMeId))
            continue;
        if (canonicalOf(id) == target)
            return true;
    }
    return false;
}

QList<Loop> BoardFilter::foldDelegatedSteps(const QList<Loop> &cards) {
    QSet<QString> ids;
    ids.reserve(cards.size());
    for (const Loop &card : cards)
        ids.insert(card.id);
    QList<Loop> out;
    out.reserve(cards.size());
    for (const Loop &card : cards) {
        const QString parent = card.runParentRunId();
        const bool delegated = !parent.isEmpty() && ids.contains(parent);
        if (!delegated || (card.runNeedsInput() && !card.runWasInterrupted()))
            out.append(card);
    }
    return out;
}

QStringList BoardFilter::agentsWithWork(const QList<Loop> &cards) {
    QSet<QString> seen;
    QStringList out;
    for (const Loop &card : cards) {
        if (!card.assignee.isEmpty() && !seen.contains(card.assignee)) {
            seen.insert(card.assignee);
            out.append(card.assignee);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace qm
