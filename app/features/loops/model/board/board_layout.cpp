#include "features/loops/model/board/board_layout.h"

#include "features/loops/model/card_presentation.h"
#include "features/loops/model/time/card_time.h"

#include <QDateTime>
#include <QTime>

#include <algorithm>

namespace qm {

std::optional<QString> BoardLayout::firstWithRule(const QList<BoardColumn> &columns, const QString &rule) {
    for (const BoardColumn &column : columns)
        if (column.rule == rule)
            return column.id;
    for (const BoardColumn &column : columns)
        if (column.rule == QLatin1String("anytime"))
            return column.id;
    return std::nullopt;
}

std::optional<QString> BoardLayout::ruleOrNull(const QList<BoardColumn> &columns) {
    for (const BoardColumn &column : columns)
        if (column.rule == QLatin1String("working"))
            return column.id;
    return std::nullopt;
}

std::optional<QString> BoardLayout::homeFor(const Loop &card, const QList<BoardColumn> &columns, const LoopTime &now,
                                            const QSet<QString> &customIds, const QSet<QString> &offBoardIds) {
    if (CardPresentation::isArchived(card)) {
        for (const BoardColumn &column : columns)
            if (column.rule == QLatin1String("archived"))
                return column.id;
        return std::nullopt;
    }
    if (card.isDone() && (card.run || card.approvalEventId().isEmpty() || hasSettled(card, now)))
        return firstWithRule(columns, QStringLiteral("done"));
    if (card.isDropped())
        return std::nullopt;
    if (!card.columnId.isEmpty() && offBoardIds.contains(card.columnId))
        return std::nullopt;
    if (card.runStoppedByPerson() || card.runMcpQuietAt(now))
        return firstWithRule(columns, QStringLiteral("done"));
    if (card.runNeedsDecision() || card.runIsProblem(now))
        return firstWithRule(columns, QStringLiteral("waiting"));
    if (!proposalIsLive(card, now))
        return std::nullopt;
    if (card.isProposed())
        return firstWithRule(columns, QStringLiteral("suggested"));
    if (!card.approvalEventId().isEmpty() && !card.filed && !hasSettled(card, now))
        return firstWithRule(columns, QStringLiteral("suggested"));
    if (!card.runActive() && (card.runStatus() != QLatin1String("failed") || !card.runRetryAhead(now))) {
        if (!card.columnId.isEmpty() && customIds.contains(card.columnId))
            return card.columnId;
        if (!card.dueAt)
            return firstWithRule(columns, QStringLiteral("anytime"));
        if (Loop::dayKey(*card.dueAt) <= Loop::dayKey(now)) {
            if (*card.dueAt < now.addSeconds(kNowWindowSeconds))
                return firstWithRule(columns, QStringLiteral("now"));
            return firstWithRule(columns, QStringLiteral("today"));
        }
        return firstWithRule(columns, QStringLiteral("later"));
    }
    if (std::optional<QString> working = ruleOrNull(columns))
        return working;
    return firstWithRule(columns, QStringLiteral("now"));
}

QHash<QString, QList<Loop>> BoardLayout::assign(const QList<BoardColumn> &columns, const QHash<QString, QString> &homes,
                                                const QList<Loop> &cards, const LoopTime &now) {
    QHash<QString, QList<Loop>> board;
    for (const BoardColumn &column : columns)
        board.insert(column.id, {});
    for (const Loop &card : cards) {
        const auto home = homes.constFind(card.id);
        if (home == homes.constEnd())
            continue;
        const auto list = board.find(*home);
        if (list != board.end())
            list->append(card);
    }
    for (const BoardColumn &column : columns)
        sortColumn(board[column.id], column, now);
    return board;
}

void BoardLayout::sortColumn(QList<Loop> &cards, const BoardColumn &column, const LoopTime &now) {
    static const QStringList byLatest{
        QStringLiteral("waiting"), QStringLiteral("working"), QStringLiteral("suggested"), QStringLiteral("attention"),
        QStringLiteral("now"),     QStringLiteral("today"),   QStringLiteral("later")};
    if (column.rule == QLatin1String("done")) {
        sortNewestFirst(cards, &BoardLayout::endedAt);
    } else if (byLatest.contains(column.rule)) {
        sortNewestFirst(cards, [&now](const Loop &card) { return latestAt(card, now); });
    } else {
        std::stable_sort(cards.begin(), cards.end(),
                         [](const Loop &a, const Loop &b) { return handOrder(a) > handOrder(b); });
    }
}

bool BoardLayout::hasSettled(const Loop &card, const LoopTime &now) {
    if (!card.isDone())
        return false;
    if (card.filed || !card.closedAt)
        return true;
    return card.closedAt->microsecondsTo(now) >= kSettleMicroseconds;
}

bool BoardLayout::proposalIsLive(const Loop &card, const LoopTime &now) {
    if (!card.isProposed())
        return true;
    const std::optional<LoopTime> made = card.restoredAt ? card.restoredAt : card.createdAt;
    if (!made)
        return true;
    return *made > now.addSeconds(-kProposalLiveSeconds);
}

LoopTime BoardLayout::latestAt(const Loop &card, const LoopTime &now) {
    if (const std::optional<CardSince> since = CardTime::since(card, now))
        return since->at;
    return card.createdAt.value_or(LoopTime());
}

LoopTime BoardLayout::endedAt(const Loop &card) {
    if (card.closedAt)
        return *card.closedAt;
    if (const std::optional<LoopTime> finished = card.runFinishedAt())
        return *finished;
    if (const std::optional<LoopTime> updated = card.runUpdatedAt())
        return *updated;
    return card.createdAt.value_or(LoopTime());
}

double BoardLayout::handOrder(const Loop &card) {
    if (card.sortOrder)
        return *card.sortOrder;
    if (card.createdAt)
        return double(card.createdAt->milliseconds()) / 100'000.0;
    return 0;
}

void BoardLayout::sortNewestFirst(QList<Loop> &cards, const std::function<LoopTime(const Loop &)> &timeOf) {
    if (cards.size() < 2)
        return;
    QHash<QString, qint64> times;
    for (const Loop &card : cards)
        times.insert(card.id, timeOf(card).microseconds());
    std::sort(cards.begin(), cards.end(), [&times](const Loop &a, const Loop &b) {
        const qint64 ta = times.value(a.id);
        const qint64 tb = times.value(b.id);
        if (ta != tb)
            return ta > tb;
        return a.id < b.id;
    });
}

BoardDrop BoardLayout::dropAction(const LoopTime &now, const BoardColumn &column) {
    BoardDrop drop;
    const QString &rule = column.rule;
    const QDateTime local = now.toLocalTime();
    const auto due = [&drop](const std::optional<LoopTime> &at) {
        drop.at = at;
        drop.hasTime = true;
    };
    if (rule == QLatin1String("now")) {
        due(now.addSeconds(1'800));
    } else if (rule == QLatin1String("today")) {
        const std::optional<LoopTime> five = LoopTime::fromDateTime(QDateTime(local.date(), QTime(17, 0)));
        due(five && *five > now ? five : now.addSeconds(7'200));
    } else if (rule == QLatin1String("later")) {
        due(LoopTime::fromDateTime(QDateTime(local.date().addDays(1), QTime(9, 0))));
    } else if (rule == QLatin1String("anytime")) {
        drop.clearTime = true;
    } else if (rule == QLatin1String("done")) {
        drop.markDone = true;
    } else if (BoardColumn::knownRules().contains(rule)) {
        drop.refused = true;
    } else {
        drop.columnId = column.id;
    }
    return drop;
}

} // namespace qm
