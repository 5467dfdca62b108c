// The board's layout rules: each card's home column (every rule in its order and the
// stand-ins of a board lacking a column), the settling and lapsing boundaries, the
// order inside a column, and what a drop on each kind of column asks for. The local
// zone is pinned to New York.
#include "features/loops/model/board/board_layout.h"

#include "features/loops/model/time/card_time.h"
#include "services/loops/loops_repository.h"

#include <QByteArray>

#include "app/features/loops/model/board_cards.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace qm;

namespace board_layout_test {

LoopTime at(const char *local) { return *LoopTime::parse(QString::fromLatin1(local)); }
QString text(const char *local) { return at(local).text(); }

// Tuesday 2026-03-03, 21:00 in New York.
const LoopTime kNow = at("2026-03-03T21:00:00-05:00");

Loop card(const QString &id, const QVariantMap &data) { return Loop::fromFirestore(id, data); }

using test::board_cards::column;
using test::board_cards::idsOf;
using test::board_cards::mainColumns;

class BoardLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_hadZone = qEnvironmentVariableIsSet("TZ");
        m_zone = qgetenv("TZ");
        qputenv("TZ", "America/New_York");
        tzset();
    }
    void TearDown() override {
        if (m_hadZone)
            qputenv("TZ", m_zone);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_hadZone = false;
    QByteArray m_zone;
};

TEST_F(BoardLayoutTest, HomeOfACardFollowsTheRulesInOrder) {
    const QVariantMap running{{"status", "running"}, {"updated_at", kNow.text()}};
    const QVariantMap queued{{"status", "queued"}};
    const QVariantMap asking{{"status", "needs_input"}, {"needs", "Which one?"}};
    struct Case {
        const char *name;
        QVariantMap data;
        std::optional<QString> home;
        LoopTime now = kNow;
    };
    const QList<Case> cases{
        {"plain card without a due time", {{"state", "committed"}}, "anytime"},
        {"filed", {{"filed", true}}, "archived"},
        {"filed with a run under way", {{"filed", true}, {"run", running}}, "working"},
        {"filed and asking", {{"filed", true}, {"run", asking}}, "waiting"},
        {"done", {{"state", "done"}, {"closed_at", kNow.text()}}, "done"},
        {"done from an approval, 23 h ago",
         {{"state", "done"}, {"source_ref", "idea:ev1"}, {"closed_at", kNow.addSeconds(-23 * 3600).text()}},
         "suggested"},
        {"done from an approval, 24 h ago",
         {{"state", "done"}, {"source_ref", "idea:ev1"}, {"closed_at", kNow.addSeconds(-24 * 3600).text()}},
         "done"},
        {"done from an approval and filed",
         {{"state", "done"}, {"source_ref", "idea:ev1"}, {"filed", true}, {"closed_at", kNow.text()}},
         "archived"},
        {"done from an approval with a run",
         {{"state", "done"},
          {"source_ref", "idea:ev1"},
          {"closed_at", kNow.text()},
          {"run", QVariantMap{{"status", "done"}}}},
         "done"},
        {"dropped", {{"state", "dropped"}}, std::nullopt},
        {"in a column of another board", {{"column_id", "elsewhere"}}, std::nullopt},
        {"stopped by the person", {{"run", QVariantMap{{"status", "stopped"}}}}, "done"},
        {"asking the person", {{"run", asking}}, "waiting"},
        {"outside tool gone quiet",
         {{"run", QVariantMap{{"status", "running"}, {"driver", "mcp"}, {"updated_at", kNow.addSeconds(-901).text()}}}},
         "done"},
        {"outside tool still beating",
         {{"run", QVariantMap{{"status", "running"}, {"driver", "mcp"}, {"updated_at", kNow.addSeconds(-60).text()}}}},
         "working"},
        {"failed", {{"run", QVariantMap{{"status", "failed"}}}}, "waiting"},
        {"failed with a retry ahead",
         {{"run", QVariantMap{{"status", "failed"}, {"retry_at", kNow.addSeconds(60).text()}}}},
         "working"},
        {"suggestion four days old",
         {{"state", "proposed"}, {"created_at", kNow.addSeconds(-4 * 86'400).text()}},
         std::nullopt},
        {"suggestion restored",
         {{"state", "proposed"},
          {"created_at", kNow.addSeconds(-4 * 86'400).text()},
          {"restored_at", kNow.addSeconds(-60).text()}},
         "suggested"},
        {"suggestion without times", {{"state", "proposed"}}, "suggested"},
        {"open card from an approval", {{"source_ref", "draft:ev2"}}, "suggested"},
        {"in a custom column", {{"column_id", "mine"}, {"due_at", kNow.text()}, {"has_time", true}}, "mine"},
        {"in a custom column with a queued run", {{"column_id", "mine"}, {"run", queued}}, "working"},
        {"due 23:30 seen at 21:00", {{"due_at", text("2026-03-03T23:30:00-05:00")}, {"has_time", true}}, "now"},
        {"due 23:30 seen at 20:00",
         {{"due_at", text("2026-03-03T23:30:00-05:00")}, {"has_time", true}},
         "today",
         at("2026-03-03T20:00:00-05:00")},
        {"due 00:30 tomorrow seen at 23:00",
         {{"due_at", text("2026-03-04T00:30:00-05:00")}, {"has_time", true}},
         "later",
         at("2026-03-03T23:00:00-05:00")},
        {"overdue since yesterday", {{"due_at", text("2026-03-02T09:00:00-05:00")}, {"has_time", true}}, "now"},
        {"due next week", {{"due_at", text("2026-03-10T09:00:00-05:00")}, {"has_time", true}}, "later"},
    };
    const QSet<QString> custom{"mine"};
    const QSet<QString> offBoard{"elsewhere"};
    for (const Case &c : cases)
        EXPECT_EQ(BoardLayout::homeFor(card("lp_a", c.data), mainColumns(), c.now, custom, offBoard), c.home) << c.name;
}

TEST_F(BoardLayoutTest, ABoardLackingAColumnUsesItsStandIns) {
    const Loop done = card("lp_a", {{"state", "done"}, {"closed_at", kNow.text()}});
    const Loop queued = card("lp_b", {{"run", QVariantMap{{"status", "queued"}}}});
    const Loop filed = card("lp_c", {{"filed", true}});
    const QList<BoardColumn> anytimeOnly{column("x", "custom"), column("any", "anytime")};
    EXPECT_EQ(BoardLayout::homeFor(done, anytimeOnly, kNow, {"x"}, {}), "any");
    EXPECT_EQ(BoardLayout::homeFor(queued, anytimeOnly, kNow, {"x"}, {}), "any");
    EXPECT_EQ(BoardLayout::homeFor(filed, anytimeOnly, kNow, {"x"}, {}), std::nullopt);
    const QList<BoardColumn> plain{column("x", "custom")};
    EXPECT_EQ(BoardLayout::homeFor(done, plain, kNow, {"x"}, {}), std::nullopt);
    const QList<BoardColumn> nowOnly{column("n", "now"), column("n2", "now")};
    EXPECT_EQ(BoardLayout::homeFor(queued, nowOnly, kNow, {}, {}), "n");
}

TEST_F(BoardLayoutTest, SettlingAndLapsingBoundaries) {
    const auto closed = [](qint64 microsecondsAgo) {
        return card("lp_a", {{"state", "done"}, {"closed_at", kNow.addMicroseconds(-microsecondsAgo).text()}});
    };
    EXPECT_TRUE(BoardLayout::hasSettled(closed(86'400'000'000), kNow));
    EXPECT_FALSE(BoardLayout::hasSettled(closed(86'399'999'999), kNow));
    EXPECT_TRUE(BoardLayout::hasSettled(card("lp_a", {{"state", "done"}}), kNow));
    EXPECT_TRUE(
        BoardLayout::hasSettled(card("lp_a", {{"state", "done"}, {"filed", true}, {"closed_at", kNow.text()}}), kNow));
    EXPECT_FALSE(BoardLayout::hasSettled(card("lp_a", {{"state", "dropped"}}), kNow));

    const auto proposed = [](qint64 secondsAgo) {
        return card("lp_a", {{"state", "proposed"}, {"created_at", kNow.addSeconds(-secondsAgo).text()}});
    };
    EXPECT_TRUE(BoardLayout::proposalIsLive(proposed(259'199), kNow));
    EXPECT_FALSE(BoardLayout::proposalIsLive(proposed(259'200), kNow));
    EXPECT_TRUE(BoardLayout::proposalIsLive(card("lp_a", {{"created_at", kNow.addSeconds(-900'000).text()}}), kNow));
}

TEST_F(BoardLayoutTest, TimesThatOrderACard) {
    EXPECT_EQ(BoardLayout::latestAt(card("lp_a", {}), kNow), LoopTime());
    const LoopTime made = kNow.addSeconds(-3600);
    EXPECT_EQ(BoardLayout::latestAt(card("lp_a", {{"created_at", made.text()}}), kNow), made);
    const Loop asking =
        card("lp_a", {{"created_at", made.text()},
                      {"run", QVariantMap{{"status", "needs_input"}, {"updated_at", kNow.addSeconds(-60).text()}}}});
    const std::optional<CardSince> since = CardTime::since(asking, kNow);
    ASSERT_TRUE(since.has_value());
    EXPECT_NE(since->at, made);
    EXPECT_EQ(BoardLayout::latestAt(asking, kNow), since->at);

    struct Case {
        QVariantMap data;
        double order;
    };
    const QList<Case> cases{
        {{{"sort_order", 5.5}, {"created_at", made.text()}}, 5.5},
        {{{"created_at", "2023-11-14T22:13:20.000Z"}}, 17'000'000.0},
        {{}, 0.0},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(BoardLayout::handOrder(card("lp_a", c.data)), c.order);
        EXPECT_DOUBLE_EQ(LoopsRepository::handOrder(card("lp_a", c.data)), c.order);
    }
}

TEST_F(BoardLayoutTest, AssignFillsAndOrdersEveryColumn) {
    const QString due = text("2026-03-03T21:30:00-05:00");
    const QString made = kNow.addSeconds(-600).text();
    const QList<Loop> cards{
        card("lp_b", {{"due_at", due}, {"has_time", true}, {"created_at", made}}),
        card("lp_a", {{"due_at", due}, {"has_time", true}, {"created_at", made}}),
        card("lp_c", {{"due_at", due}, {"has_time", true}, {"created_at", kNow.text()}}),
        card("lp_low", {{"sort_order", 2}}),
        card("lp_high", {{"sort_order", 5}}),
        card("lp_none", {}),
        card("lp_old", {{"state", "done"}, {"closed_at", kNow.addSeconds(-7200).text()}}),
        card("lp_new", {{"state", "done"}, {"closed_at", kNow.addSeconds(-60).text()}}),
        card("lp_ran", {{"state", "done"},
                        {"run", QVariantMap{{"status", "done"}, {"finished_at", kNow.addSeconds(-600).text()}}}}),
        card("lp_gone", {{"state", "dropped"}}),
        card("lp_lost", {}),
    };
    QHash<QString, QString> homes;
    for (const Loop &c : cards)
        if (const std::optional<QString> home = BoardLayout::homeFor(c, mainColumns(), kNow, {"mine"}, {}))
            homes.insert(c.id, *home);
    homes.insert("lp_lost", "nowhere");
    const QHash<QString, QList<Loop>> board = BoardLayout::assign(mainColumns(), homes, cards, kNow);
    EXPECT_EQ(board.size(), mainColumns().size());
    EXPECT_EQ(idsOf(board.value("now")), (QStringList{"lp_c", "lp_a", "lp_b"}));
    EXPECT_EQ(idsOf(board.value("anytime")), (QStringList{"lp_high", "lp_low", "lp_none"}));
    EXPECT_EQ(idsOf(board.value("done")), (QStringList{"lp_new", "lp_ran", "lp_old"}));
    EXPECT_TRUE(board.value("today").isEmpty());
    EXPECT_TRUE(board.contains("mine"));

    QList<Loop> single{cards.first()};
    BoardLayout::sortNewestFirst(single, [](const Loop &) -> LoopTime { throw std::logic_error("not asked"); });
    EXPECT_EQ(single.size(), 1);
}

TEST_F(BoardLayoutTest, WhatADropAsksFor) {
    const LoopTime six = at("2026-03-03T18:00:00-05:00");
    const LoopTime four = at("2026-03-03T16:00:00-05:00");
    const LoopTime monthEnd = at("2026-03-31T23:50:00-04:00");
    struct Case {
        const char *name;
        LoopTime now;
        BoardColumn column;
        BoardDrop drop;
    };
    const auto timed = [](const LoopTime &when) {
        BoardDrop drop;
        drop.at = when;
        drop.hasTime = true;
        return drop;
    };
    BoardDrop clear;
    clear.clearTime = true;
    BoardDrop done;
    done.markDone = true;
    BoardDrop refused;
    refused.refused = true;
    BoardDrop into;
    into.columnId = "mine";
    const QList<Case> cases{
        {"now", six, column("n", "now"), timed(six.addSeconds(1'800))},
        {"today after five", six, column("t", "today"), timed(at("2026-03-03T20:00:00-05:00"))},
        {"today before five", four, column("t", "today"), timed(at("2026-03-03T17:00:00-05:00"))},
        {"today at five", at("2026-03-03T17:00:00-05:00"), column("t", "today"),
         timed(at("2026-03-03T19:00:00-05:00"))},
        {"later at a month's end", monthEnd, column("l", "later"), timed(at("2026-04-01T09:00:00-04:00"))},
        {"anytime", six, column("a", "anytime"), clear},
        {"done", six, column("d", "done"), done},
        {"suggested", six, column("s", "suggested"), refused},
        {"archived", six, column("s", "archived"), refused},
        {"attention", six, column("s", "attention"), refused},
        {"working", six, column("s", "working"), refused},
        {"waiting", six, column("s", "waiting"), refused},
        {"custom", six, column("mine", "custom"), into},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BoardLayout::dropAction(c.now, c.column), c.drop) << c.name;
}

} // namespace board_layout_test
