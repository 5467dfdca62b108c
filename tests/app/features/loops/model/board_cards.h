#pragma once
// Columns and card lists for the tests of the board's placement and the snapshot: a
// column of a rule, the main board's columns in display order, and a list's card ids.

#include "features/loops/model/board/boards.h"
#include "features/loops/model/loop.h"

#include <QList>
#include <QStringList>

namespace qm::test::board_cards {

inline BoardColumn column(const QString &id, const QString &rule) {
    BoardColumn c;
    c.id = id;
    c.rule = rule;
    return c;
}

// The main board's columns, one custom column ("mine") among them.
inline QList<BoardColumn> mainColumns() {
    return {column("waiting", "waiting"),  column("working", "working"), column("suggested", "suggested"),
            column("now", "now"),          column("today", "today"),     column("anytime", "anytime"),
            column("later", "later"),      column("mine", "custom"),     column("done", "done"),
            column("archived", "archived")};
}

inline QStringList idsOf(const QList<Loop> &cards) {
    QStringList ids;
    for (const Loop &card : cards)
        ids << card.id;
    return ids;
}

} // namespace qm::test::board_cards
