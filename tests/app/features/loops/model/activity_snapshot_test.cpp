// The activity snapshot at a fixed moment (Friday 2026-05-01, 08:00 in New York): the
// group each kind of card lands in, the orders of the groups, the board and the desk
// lists, the open counts per who-filter, the requests that wait on the person, the
// chats' live activity, and that members are worked out once, on first read, with each
// assignee looked up once.
#include "features/loops/model/activity_snapshot.h"

#include "features/loops/model/board/assignees.h"
#include "features/loops/model/board/board_layout.h"

#include "run_cards.h"
#include "support/scoped_time_zone.h"
#include "support/virtual_clock.h"

#include "app/features/loops/model/board_cards.h"

#include <gtest/gtest.h>

using namespace qm;
using qm::test::run_cards::kNow;
using qm::test::run_cards::secondsAgo;

namespace activity_snapshot_test {

// A local time in the test's zone, in the card time form.
QString local(const char *text) { return LoopTime::parse(QString::fromLatin1(text))->text(); }

Loop card(const QString &id, QVariantMap data) {
    if (!data.contains("state"))
        data.insert("state", "committed");
    return Loop::fromFirestore(id, data);
}

using test::board_cards::column;
using test::board_cards::idsOf;
using test::board_cards::mainColumns;

QStringList idsOf(const ActivitySnapshot::Cards &cards) {
    QStringList ids;
    for (const Loop *c : cards)
        ids << c->id;
    return ids;
}

ActivitySnapshot snapshotOf(const QList<Loop> &cards, const BoardFilter &filter = BoardFilter::everyone(),
                            const QList<RunDevice> &online = {}, const LoopTime &now = kNow) {
    return ActivitySnapshot(&AssigneeDirectory::canonicalAgentId, cards, mainColumns(), filter, {}, now, {}, online);
}

// The names of the groups of the snapshot that hold the card.
QStringList groupsOf(const ActivitySnapshot &s, const QString &id) {
    const QList<std::pair<const char *, const ActivitySnapshot::Cards *>> groups{
        {"archived", &s.archived()},         {"workingNow", &s.workingNow()}, {"paused", &s.paused()},
        {"waitingOnYou", &s.waitingOnYou()}, {"overdue", &s.overdue()},       {"today", &s.today()},
        {"upcoming", &s.upcoming()},         {"anytime", &s.anytime()},       {"done", &s.done()},
        {"doneToday", &s.doneToday()},       {"proposals", &s.proposals()}};
    QStringList names;
    for (const auto &[name, cards] : groups) {
        if (idsOf(*cards).contains(id))
            names << QString::fromLatin1(name);
    }
    return names;
}

class ActivitySnapshotTest : public ::testing::Test {
protected:
    qm::test::ScopedTimeZone zone{"America/New_York"};
    qm::test::VirtualClock clock{kNow.toUtc()};
    ScopedClock useClock{&clock};
};

TEST_F(ActivitySnapshotTest, EachKindOfCardLandsInItsGroups) {
    const QList<RunDevice> desk{{"dev_desk", "Desk"}};
    const QVariantMap queuedForDesk{
        {"status", "queued"}, {"executor_device", "dev_desk"}, {"updated_at", secondsAgo(10)}};
    struct Case {
        const char *name;
        QVariantMap data;
        QStringList groups;
        QList<RunDevice> online = {};
    };
    const QList<Case> cases{
        {"committed, its run works now",
         {{"due_at", local("2026-05-01T20:00:00")},
          {"has_time", true},
          {"run", QVariantMap{{"status", "running"}, {"updated_at", secondsAgo(10)}}}},
         {"workingNow"}},
        {"the same run stopped by the person",
         {{"due_at", local("2026-05-01T20:00:00")},
          {"has_time", true},
          {"run", QVariantMap{{"status", "stopped"}, {"finished_at", secondsAgo(60)}}}},
         {"done", "doneToday"}},
        {"queued for its computer, which is offline", {{"run", queuedForDesk}}, {"paused"}},
        {"queued for its computer, which is online", {{"run", queuedForDesk}}, {"workingNow"}, desk},
        {"running, silent past the beat window",
         {{"run", QVariantMap{{"status", "running"}, {"updated_at", secondsAgo(300)}}}},
         {"paused"}},
        {"its run asks the person",
         {{"run", QVariantMap{{"status", "needs_input"}, {"asked_at", secondsAgo(60)}}}},
         {"waitingOnYou"}},
        {"its run failed with no retry ahead",
         {{"run", QVariantMap{{"status", "failed"}, {"finished_at", secondsAgo(60)}}}},
         {"waitingOnYou"}},
        {"its run failed with a retry ahead",
         {{"run", QVariantMap{{"status", "failed"}, {"retry_at", kNow.addSeconds(60).text()}}}},
         {"workingNow"}},
        {"all day, due today", {{"due_at", local("2026-05-01")}, {"has_time", false}}, {"today"}},
        {"all day, due yesterday", {{"due_at", local("2026-04-30")}, {"has_time", false}}, {"overdue"}},
        {"timed, due an hour ago", {{"due_at", secondsAgo(3600)}, {"has_time", true}}, {"overdue"}},
        {"timed, due a minute before midnight",
         {{"due_at", local("2026-05-01T23:59:00")}, {"has_time", true}},
         {"today"}},
        {"timed, due at midnight", {{"due_at", local("2026-05-02T00:00:00")}, {"has_time", true}}, {"upcoming"}},
        {"scheduled, no due time", {{"state", "scheduled"}}, {"anytime"}},
        {"done an hour ago", {{"state", "done"}, {"closed_at", secondsAgo(3600)}}, {"done", "doneToday"}},
        {"done last night", {{"state", "done"}, {"closed_at", local("2026-04-30T23:59:00")}}, {"done"}},
        {"dropped", {{"state", "dropped"}}, {}},
        {"filed, nothing pending", {{"filed", true}}, {"archived"}},
        {"filed, its run waits for the answer",
         {{"filed", true}, {"run", QVariantMap{{"status", "needs_input"}, {"asked_at", secondsAgo(60)}}}},
         {"waitingOnYou"}},
        {"a suggestion of an hour ago", {{"state", "proposed"}, {"created_at", secondsAgo(3600)}}, {"proposals"}},
        {"a suggestion of four days ago", {{"state", "proposed"}, {"created_at", secondsAgo(4 * 86'400)}}, {}},
        {"an outside tool's run, quiet since this morning",
         {{"run", QVariantMap{{"status", "running"}, {"driver", "mcp"}, {"updated_at", secondsAgo(1000)}}}},
         {"done", "doneToday"}},
        {"an outside tool's run, quiet since last night though it says it finished today",
         {{"run", QVariantMap{{"status", "running"},
                              {"driver", "mcp"},
                              {"started_at", local("2026-04-30T22:00:00")},
                              {"finished_at", secondsAgo(60)}}}},
         {"done"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("lp_card");
        EXPECT_EQ(groupsOf(snapshotOf({card(id, c.data)}, BoardFilter::everyone(), c.online), id), c.groups);
    }
}

TEST_F(ActivitySnapshotTest, TodayLastsADayOfSecondsFromThisMorningsMidnight) {
    struct Case {
        const char *name;
        const char *now;
        const char *due;
        const char *group;
    };
    // Today is 86,400 s from local midnight: on the day the clocks go back it ends at
    // 23:00, on the day they go forward at 01:00 the next morning.
    const QList<Case> cases{
        {"the day the clocks go back, before its end", "2026-11-01T08:00:00", "2026-11-01T22:30:00", "today"},
        {"the day the clocks go back, late evening", "2026-11-01T08:00:00", "2026-11-01T23:30:00", "upcoming"},
        {"the day the clocks go back, after midnight", "2026-11-01T08:00:00", "2026-11-02T00:30:00", "upcoming"},
        {"the day the clocks go forward, late evening", "2026-03-08T08:00:00", "2026-03-08T23:30:00", "today"},
        {"the day the clocks go forward, after midnight", "2026-03-08T08:00:00", "2026-03-09T00:30:00", "today"},
        {"the day the clocks go forward, after its end", "2026-03-08T08:00:00", "2026-03-09T01:30:00", "upcoming"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LoopTime now = *LoopTime::parse(QString::fromLatin1(c.now));
        const ActivitySnapshot s = snapshotOf({card("lp_due", {{"due_at", local(c.due)}, {"has_time", true}})},
                                              BoardFilter::everyone(), {}, now);
        EXPECT_EQ(groupsOf(s, "lp_due"), QStringList{QString::fromLatin1(c.group)});
    }
}

TEST_F(ActivitySnapshotTest, GroupsKeepTheirOrders) {
    const QVariantMap working{{"status", "running"}, {"updated_at", secondsAgo(10)}};
    const QVariantMap stalled{{"status", "running"}, {"updated_at", secondsAgo(400)}};
    const QList<Loop> cards{
        // Working: ordered by creation (no since-line), equal times by id.
        card("lp_w2", {{"run", working}, {"created_at", secondsAgo(100)}}),
        card("lp_w1", {{"run", working}, {"created_at", secondsAgo(100)}}),
        card("lp_w3", {{"run", working}, {"created_at", secondsAgo(50)}}),
        card("lp_paused", {{"run", stalled}, {"created_at", secondsAgo(500)}}),
        // Planned.
        card("lp_later", {{"due_at", local("2026-05-03T09:00:00")}, {"has_time", true}}),
        card("lp_overdue", {{"due_at", secondsAgo(7200)}, {"has_time", true}, {"created_at", secondsAgo(9000)}}),
        card("lp_soon", {{"due_at", local("2026-05-01T10:00:00")}, {"has_time", true}}),
        card("lp_tonight", {{"due_at", local("2026-05-01T21:00:00")}, {"has_time", true}}),
        card("lp_any_low", {{"sort_order", 2}}),
        card("lp_any_first", {{"sort_order", 5}}),
        card("lp_any_second", {{"sort_order", 5}}),
        // Done: latest ended first.
        card("lp_done_old", {{"state", "done"}, {"closed_at", secondsAgo(7200)}}),
        card("lp_done_new", {{"state", "done"}, {"closed_at", secondsAgo(60)}}),
        card("lp_stopped", {{"run", QVariantMap{{"status", "stopped"}, {"finished_at", secondsAgo(600)}}}}),
    };
    const ActivitySnapshot s = snapshotOf(cards);

    EXPECT_EQ(idsOf(s.workingNow()), QStringList({"lp_w3", "lp_w1", "lp_w2"}));
    EXPECT_EQ(idsOf(s.paused()), QStringList({"lp_paused"}));
    EXPECT_EQ(idsOf(s.anytime()), QStringList({"lp_any_first", "lp_any_second", "lp_any_low"}));
    EXPECT_EQ(idsOf(s.done()), QStringList({"lp_done_new", "lp_stopped", "lp_done_old"}));
    EXPECT_EQ(idsOf(s.upNextAll()), QStringList({"lp_paused", "lp_overdue", "lp_soon", "lp_tonight", "lp_later",
                                                 "lp_any_first", "lp_any_second", "lp_any_low"}));
}

TEST_F(ActivitySnapshotTest, CustomColumnsHoldTheirCardsOutsideTheDeskLists) {
    const QList<Loop> cards{
        card("lp_filed_today", {{"due_at", local("2026-05-01T18:00:00")}, {"has_time", true}, {"column_id", "mine"}}),
        card("lp_today", {{"due_at", local("2026-05-01T19:00:00")}, {"has_time", true}}),
        card("lp_overdue", {{"due_at", secondsAgo(600)}, {"has_time", true}}),
        card("lp_filed_later", {{"due_at", local("2026-05-04T09:00:00")}, {"has_time", true}, {"column_id", "mine"}}),
        card("lp_later", {{"due_at", local("2026-05-05T09:00:00")}, {"has_time", true}}),
        card("lp_filed_any", {{"column_id", "mine"}, {"sort_order", 1}}),
        card("lp_any", {{"sort_order", 3}}),
        card("lp_idea", {{"state", "proposed"}, {"created_at", secondsAgo(60)}}),
        card("lp_filed_idea", {{"state", "proposed"}, {"created_at", secondsAgo(30)}, {"column_id", "mine"}}),
        card("lp_stalled",
             {{"run", QVariantMap{{"status", "running"}, {"updated_at", secondsAgo(400)}}}, {"column_id", "mine"}}),
    };
    const ActivitySnapshot s = snapshotOf(cards);

    // The person's column in hand order; equal hand orders keep the input order.
    EXPECT_EQ(idsOf(s.board().value("mine")), QStringList({"lp_filed_any", "lp_filed_today", "lp_filed_later"}));
    EXPECT_EQ(s.customColumns(), QList<BoardColumn>{column("mine", "custom")});
    EXPECT_EQ(s.board().size(), mainColumns().size());
    EXPECT_EQ(idsOf(s.board().value("suggested")), QStringList({"lp_filed_idea", "lp_idea"}));
    EXPECT_EQ(idsOf(s.board().value("working")), QStringList({"lp_stalled"}));

    EXPECT_EQ(idsOf(s.today()), QStringList({"lp_filed_today", "lp_today"}));
    EXPECT_EQ(idsOf(s.deskToday()), QStringList({"lp_overdue", "lp_today"}));
    EXPECT_EQ(idsOf(s.deskLater()), QStringList({"lp_later"}));
    EXPECT_EQ(idsOf(s.deskAnytime()), QStringList({"lp_any"}));
    EXPECT_EQ(idsOf(s.deskSuggested()), QStringList({"lp_filed_idea", "lp_idea"}));
    EXPECT_EQ(idsOf(s.deskPaused()), QStringList({"lp_stalled"}));
}

TEST_F(ActivitySnapshotTest, TheWhoFilterDecidesWhatIsVisibleButNotTheWholeWork) {
    const QVariantMap asking{{"status", "needs_input"}, {"asked_at", secondsAgo(60)}};
    const QList<Loop> cards{
        card("lp_mine", {}),
        card("lp_agent_busy",
             {{"assignee", "writer"},
              {"run",
               QVariantMap{{"status", "running"}, {"updated_at", secondsAgo(5)}, {"conversation_id", "c_busy"}}}}),
        card("lp_agent_asks", {{"assignee", "Studio"}, {"run", asking}}),
        card("lp_upkeep", {{"assignee", "writer"}, {"system", true}, {"kind", "reflect"}, {"origin", "agent"}}),
    };
    struct Case {
        const char *name;
        BoardFilter filter;
        QStringList visible;
    };
    const QList<Case> cases{
        {"everyone", BoardFilter::everyone(), {"lp_mine", "lp_agent_busy", "lp_agent_asks"}},
        {"me", BoardFilter::mine(), {"lp_mine", "lp_agent_asks"}},
        {"the writer", BoardFilter::forAgent("writer"), {"lp_agent_busy", "lp_upkeep"}},
        {"the video agent by another name", BoardFilter::forAgent("video"), {"lp_agent_asks"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ActivitySnapshot s = snapshotOf(cards, c.filter);
        EXPECT_EQ(idsOf(s.visible()), c.visible);
        // The activity light's figures read every card whatever the board shows.
        EXPECT_EQ(s.waitingCount(), 1);
        EXPECT_EQ(s.chats().value("c_busy"), ChatActivity::working);
        EXPECT_EQ(s.agentsWithWork(), QStringList({"Studio", "writer"}));
    }
}

TEST_F(ActivitySnapshotTest, CountsTheCardsAFilterShowsOpen) {
    const QVariantMap working{{"status", "running"}, {"updated_at", secondsAgo(10)}};
    const QVariantMap asking{{"status", "needs_input"}, {"asked_at", secondsAgo(60)}};
    struct Case {
        const char *name;
        QList<Loop> cards;
        BoardFilter filter;
        int count;
    };
    const QList<Case> cases{
        {"open cards count, finished, filed and homeless ones do not",
         {card("lp_a", {}), card("lp_b", {{"due_at", secondsAgo(60)}, {"has_time", true}}),
          card("lp_done", {{"state", "done"}, {"closed_at", secondsAgo(60)}}), card("lp_filed", {{"filed", true}}),
          card("lp_dropped", {{"state", "dropped"}})},
         BoardFilter::everyone(),
         2},
        {"a working step of a card on the board does not count",
         {card("lp_parent", {{"run", working}}),
          card("lp_step", {{"run", QVariantMap{{"status", "running"}, {"parent_run_id", "lp_parent"}}}})},
         BoardFilter::everyone(),
         1},
        {"a step that needs a decision counts",
         {card("lp_parent", {{"run", working}}),
          card("lp_step", {{"run", QVariantMap{{"status", "needs_input"}, {"parent_run_id", "lp_parent"}}}})},
         BoardFilter::everyone(),
         2},
        {"a step whose parent the filter hides counts",
         {card("lp_parent", {{"run", working}}),
          card("lp_step",
               {{"assignee", "writer"}, {"run", QVariantMap{{"status", "running"}, {"parent_run_id", "lp_parent"}}}})},
         BoardFilter::forAgent("writer"),
         1},
        {"under me, an agent's card counts only while it waits on the person",
         {card("lp_mine", {}), card("lp_agent", {{"assignee", "writer"}, {"run", working}}),
          card("lp_agent_asks", {{"assignee", "writer"}, {"run", asking}})},
         BoardFilter::mine(),
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ActivitySnapshot s = snapshotOf(c.cards, BoardFilter::everyone());
        EXPECT_EQ(s.countFor(c.filter), c.count);
    }
}

TEST_F(ActivitySnapshotTest, CountsEachWaitingRequestOnceWithinTheQuietWindow) {
    const qint64 quiet = ActivitySnapshot::quietAfter().count();
    ASSERT_EQ(quiet, 7 * 86'400);
    const auto asking = [](const QString &askedAt, const QVariantMap &more = {}) {
        QVariantMap run{{"status", "needs_input"}, {"asked_at", askedAt}};
        run.insert(more);
        return run;
    };
    struct Case {
        const char *name;
        QList<Loop> cards;
        int count;
    };
    const QList<Case> cases{
        {"a stored card and the request behind it",
         {card("lp_a", {{"run", asking(secondsAgo(60), {{"needs_event_id", "ev_1"}})}}),
          card("ar_ev_1", {{"source_ref", "gate:ev_1"}, {"run", asking(secondsAgo(60))}})},
         1},
        {"two requests",
         {card("lp_a", {{"run", asking(secondsAgo(60))}}), card("lp_b", {{"run", asking(secondsAgo(60))}})},
         2},
        {"asked exactly at the window's start", {card("lp_a", {{"run", asking(secondsAgo(quiet))}})}, 1},
        {"asked before the window", {card("lp_a", {{"run", asking(secondsAgo(quiet + 1))}})}, 0},
        {"no asked time: created within the window",
         {card("lp_a", {{"created_at", secondsAgo(3600)}, {"run", QVariantMap{{"status", "needs_input"}}}})},
         1},
        {"no asked time: created before the window",
         {card("lp_a", {{"created_at", secondsAgo(8 * 86'400)}, {"run", QVariantMap{{"status", "needs_input"}}}})},
         0},
        {"a problem counts",
         {card("lp_a", {{"run", QVariantMap{{"status", "failed"}, {"finished_at", secondsAgo(60)}}}})},
         1},
        {"a closed card that asks does not", {card("lp_a", {{"state", "done"}, {"run", asking(secondsAgo(60))}})}, 0},
        {"working cards do not",
         {card("lp_a", {{"run", QVariantMap{{"status", "running"}, {"updated_at", secondsAgo(5)}}}})},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snapshotOf(c.cards).waitingCount(), c.count);
    }
}

TEST_F(ActivitySnapshotTest, AChatTakesTheStrongestActivityOfItsCards) {
    const QVariantMap working{{"status", "running"}, {"updated_at", secondsAgo(5)}};
    const QVariantMap asking{{"status", "needs_input"}, {"asked_at", secondsAgo(60)}};
    const QVariantMap failed{{"status", "failed"}, {"finished_at", secondsAgo(60)}};
    const auto withChat = [](QVariantMap run, const char *chat) {
        run.insert("conversation_id", chat);
        return run;
    };
    const QList<Loop> cards{
        card("lp_1", {{"conversation_id", "c_both"}, {"run", working}}),
        card("lp_2", {{"conversation_id", "c_both"}, {"run", asking}}),
        card("lp_3", {{"run", withChat(failed, "c_problem")}}),
        card("lp_4", {{"run", withChat(working, "c_problem")}}),
        card("lp_5", {{"run", withChat(working, "c_working")}}),
        card("lp_6", {{"conversation_id", "c_idle"}, {"run", QVariantMap{{"status", "done"}}}}),
        // Filed with a failed run: archived, so out of the live chats.
        card("lp_7", {{"conversation_id", "c_filed"}, {"filed", true}, {"run", failed}}),
        card("lp_8", {{"run", asking}}),
    };
    const QHash<QString, ChatActivity> expected{
        {"c_both", ChatActivity::waiting}, {"c_problem", ChatActivity::problem}, {"c_working", ChatActivity::working}};
    EXPECT_EQ(snapshotOf(cards).chats(), expected);
}

TEST_F(ActivitySnapshotTest, WorksMembersOutOnFirstReadAndAsksEachAssigneeOnce) {
    QHash<QString, int> canonicalCalls;
    QHash<QString, int> avatarCalls;
    const QList<Loop> cards{card("lp_1", {{"assignee", "writer"}}), card("lp_2", {{"assignee", "writer"}}),
                            card("lp_3", {{"assignee", "av_anna"}}), card("lp_4", {})};
    const ActivitySnapshot s(
        [&](const QString &id) {
            ++canonicalCalls[id];
            return AssigneeDirectory::canonicalAgentId(id);
        },
        cards, mainColumns(), BoardFilter::mine(),
        [&](const QString &id) {
            ++avatarCalls[id];
            return id == QLatin1String("av_anna");
        },
        kNow);
    EXPECT_TRUE(canonicalCalls.isEmpty());
    EXPECT_TRUE(avatarCalls.isEmpty());

    const ActivitySnapshot::Cards &visible = s.visible();
    EXPECT_EQ(idsOf(visible), QStringList({"lp_3", "lp_4"}));
    EXPECT_EQ(&s.visible(), &visible);

    EXPECT_EQ(s.countFor(BoardFilter::everyone()), 4);
    EXPECT_EQ(s.countFor(BoardFilter::forAgent("writer")), 2);
    EXPECT_EQ(s.countFor(BoardFilter::mine()), 2);
    EXPECT_EQ(s.countFor(BoardFilter::forAvatar("av_anna")), 1);
    for (auto it = canonicalCalls.cbegin(); it != canonicalCalls.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    for (auto it = avatarCalls.cbegin(); it != avatarCalls.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();

    // A count is kept per filter: asking again looks nothing up.
    canonicalCalls.clear();
    EXPECT_EQ(s.countFor(BoardFilter::forAgent("writer")), 2);
    EXPECT_TRUE(canonicalCalls.isEmpty());
}

TEST_F(ActivitySnapshotTest, OrdersAndFreshnessOfLooseCards) {
    const QList<Loop> due{card("lp_b", {{"due_at", secondsAgo(60)}, {"has_time", true}}),
                          card("lp_a", {{"due_at", secondsAgo(600)}, {"has_time", true}}),
                          card("lp_c", {{"due_at", secondsAgo(60)}, {"has_time", true}})};
    EXPECT_EQ(idsOf(ActivitySnapshot::soonestFirst(due)), QStringList({"lp_a", "lp_b", "lp_c"}));

    const QList<Loop> suggestions{
        card("lp_old", {{"state", "proposed"}, {"created_at", secondsAgo(3 * 86'400)}}),
        card("lp_new", {{"state", "proposed"}, {"created_at", secondsAgo(60)}}),
        card("lp_mid", {{"state", "proposed"}, {"created_at", secondsAgo(3600)}}),
        card("lp_back",
             {{"state", "proposed"}, {"created_at", secondsAgo(9 * 86'400)}, {"restored_at", secondsAgo(600)}}),
        card("lp_kept", {})};
    EXPECT_EQ(idsOf(ActivitySnapshot::selectProposals(suggestions, kNow)),
              QStringList({"lp_new", "lp_back", "lp_mid"}));

    struct Case {
        const char *name;
        QVariantMap data;
        LoopTime fresh;
    };
    const QList<Case> cases{
        {"fired after it was made",
         {{"created_at", secondsAgo(600)}, {"last_fired_at", secondsAgo(60)}},
         kNow.addSeconds(-60)},
        {"made after it last fired",
         {{"created_at", secondsAgo(60)}, {"last_fired_at", secondsAgo(600)}},
         kNow.addSeconds(-60)},
        {"waiting since later than it fired",
         {{"last_fired_at", secondsAgo(600)},
          {"run", QVariantMap{{"status", "needs_input"}, {"asked_at", secondsAgo(30)}}}},
         kNow.addSeconds(-30)},
        {"neither", {}, LoopTime()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ActivitySnapshot::freshAt(card("lp_x", c.data), kNow), c.fresh);
    }
}

TEST_F(ActivitySnapshotTest, PlacesAndFiltersCardsAsTheBoardRulesDo) {
    const QVariantMap working{{"status", "running"}, {"updated_at", secondsAgo(10)}};
    const QList<Loop> cards{
        card("lp_asks",
             {{"assignee", "writer"}, {"run", QVariantMap{{"status", "needs_input"}, {"asked_at", secondsAgo(90)}}}}),
        card("lp_works", {{"run", working}, {"created_at", secondsAgo(30)}}),
        card("lp_works_too", {{"run", working}, {"created_at", secondsAgo(30)}}),
        card("lp_step", {{"run", QVariantMap{{"status", "running"}, {"parent_run_id", "lp_works"}}}}),
        card("lp_asking_step", {{"run", QVariantMap{{"status", "needs_input"}, {"parent_run_id", "lp_works"}}}}),
        card("lp_idea", {{"state", "proposed"}, {"created_at", secondsAgo(60)}}),
        card("lp_now", {{"due_at", kNow.addSeconds(3600).text()}, {"has_time", true}}),
        card("lp_today", {{"due_at", local("2026-05-01T20:00:00")}, {"has_time", true}}),
        card("lp_later", {{"due_at", local("2026-05-04T09:00:00")}, {"has_time", true}}),
        card("lp_any_1", {{"sort_order", 1}}),
        card("lp_any_9", {{"sort_order", 9}}),
        card("lp_mine", {{"column_id", "mine"}}),
        card("lp_done_1", {{"state", "done"}, {"closed_at", secondsAgo(600)}}),
        card("lp_done_2",
             {{"state", "done"}, {"run", QVariantMap{{"status", "done"}, {"finished_at", secondsAgo(60)}}}}),
        card("lp_filed", {{"state", "done"}, {"filed", true}}),
        card("lp_dropped", {{"state", "dropped"}}),
        card("lp_elsewhere", {{"column_id", "other_board_column"}}),
        card("lp_upkeep", {{"system", true}, {"kind", "reflect"}, {"origin", "agent"}, {"assignee", "writer"}}),
    };
    const CanonicalIdOf canonicalOf = &AssigneeDirectory::canonicalAgentId;
    for (const BoardFilter &filter : {BoardFilter::everyone(), BoardFilter::mine(), BoardFilter::forAgent("writer")}) {
        SCOPED_TRACE(boardFilterModeName(filter.mode).toStdString());
        const ActivitySnapshot s(canonicalOf, cards, mainColumns(), filter, {}, kNow, {"other_board_column"});
        const QList<Loop> visible = BoardFilter::foldDelegatedSteps(BoardFilter::apply(cards, filter, canonicalOf, {}));
        EXPECT_EQ(idsOf(s.visible()), idsOf(visible));

        QHash<QString, QString> homes;
        for (const Loop &c : cards) {
            if (const auto home = BoardLayout::homeFor(c, mainColumns(), kNow, {"mine"}, {"other_board_column"}))
                homes.insert(c.id, *home);
        }
        const QHash<QString, QList<Loop>> expected = BoardLayout::assign(mainColumns(), homes, visible, kNow);
        ASSERT_EQ(s.board().keys().size(), expected.keys().size());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(idsOf(s.board().value(it.key())), idsOf(it.value())) << it.key().toStdString();
    }
    const ActivitySnapshot everyone = snapshotOf(cards);
    EXPECT_EQ(idsOf(everyone.board().value("done")), QStringList({"lp_done_2", "lp_done_1"}));
    EXPECT_EQ(idsOf(everyone.board().value("anytime")), QStringList({"lp_any_9", "lp_any_1", "lp_elsewhere"}));
}

TEST_F(ActivitySnapshotTest, ItsListsPointAtItsOwnCardsAlsoAfterAMove) {
    const QList<Loop> cards{card("lp_a", {{"sort_order", 1}}), card("lp_b", {{"sort_order", 2}})};
    ActivitySnapshot first = snapshotOf(cards);
    const ActivitySnapshot::Cards anytime = first.anytime();
    ASSERT_EQ(idsOf(anytime), QStringList({"lp_b", "lp_a"}));
    EXPECT_EQ(anytime.first(), &first.cards().at(1));

    const ActivitySnapshot moved(std::move(first));
    EXPECT_EQ(anytime.first(), &moved.cards().at(1));
    EXPECT_EQ(moved.anytime(), anytime);
    EXPECT_EQ(moved.anytime().first()->id, QStringLiteral("lp_b"));
}

} // namespace activity_snapshot_test
