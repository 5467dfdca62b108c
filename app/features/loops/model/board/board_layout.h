#pragma once
// Where the activity cards sit on the board that is shown: each card's home column,
// every column filled and put in order, and what dropping a card on a column asks for.
// Pure functions of the card, the columns and the time the caller passes.
//
// A column is found by its rule, the first in list order winning; the done, now,
// today... column of a board without one is its "anytime" column (the archived and
// working columns have no such stand-in).

#include "features/loops/model/board/boards.h"
#include "features/loops/model/loop.h"
#include "features/loops/model/time/loop_time.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace qm {

// What dropping a card on a column asks for.
struct BoardDrop {
    // The new due time; set together with `hasTime`.
    std::optional<LoopTime> at;
    bool hasTime = false;
    // The card loses its due time.
    bool clearTime = false;
    bool markDone = false;
    // The card moves into this (custom) column.
    QString columnId;
    // The column takes no drops.
    bool refused = false;

    bool operator==(const BoardDrop &) const = default;
};

class BoardLayout {
public:
    // A finished card stays "unsettled" this long after it was closed.
    static constexpr qint64 kSettleMicroseconds = 86'400'000'000;
    // A suggestion lapses this long after it was made (or restored).
    static constexpr qint64 kProposalLiveSeconds = 259'200;
    // A card due today within this time goes to the now column.
    static constexpr qint64 kNowWindowSeconds = 10'800;

    // The card's home on the shown board (columns in display order), or none when it
    // has no place there. `customIds`: the ids of those columns whose rule is
    // "custom"; `offBoardIds`: the ids of the columns of every other board.
    static std::optional<QString> homeFor(const Loop &card, const QList<BoardColumn> &columns, const LoopTime &now,
                                          const QSet<QString> &customIds, const QSet<QString> &offBoardIds);
    // Column id to its cards in order; every column has an entry. Cards without a
    // home, or whose home is not a column here, are left out.
    static QHash<QString, QList<Loop>> assign(const QList<BoardColumn> &columns, const QHash<QString, QString> &homes,
                                              const QList<Loop> &cards, const LoopTime &now);

    // A done card that is filed, has no close time, or was closed a day ago or more.
    static bool hasSettled(const Loop &card, const LoopTime &now);
    // Not a suggestion, or one made (restored) less than three days ago.
    static bool proposalIsLive(const Loop &card, const LoopTime &now);
    // The time of the card's since-line, else its creation, else the epoch.
    static LoopTime latestAt(const Loop &card, const LoopTime &now);
    // When the card ended: closed, else its run finished, else its run's last update,
    // else its creation, else the epoch.
    static LoopTime endedAt(const Loop &card);
    // "sort_order", else the creation time in ms / 100,000, else 0.
    static double handOrder(const Loop &card);
    // Larger time first, equal times by card id; each card's time computed once.
    static void sortNewestFirst(QList<Loop> &cards, const std::function<LoopTime(const Loop &)> &timeOf);

    // What a drop on the column asks for at `now` (local days and clock times).
    static BoardDrop dropAction(const LoopTime &now, const BoardColumn &column);

private:
    static std::optional<QString> firstWithRule(const QList<BoardColumn> &columns, const QString &rule);
    static std::optional<QString> ruleOrNull(const QList<BoardColumn> &columns);
    static void sortColumn(QList<Loop> &cards, const BoardColumn &column, const LoopTime &now);
};

} // namespace qm
