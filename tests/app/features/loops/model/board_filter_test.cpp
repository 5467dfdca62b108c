#include "features/loops/model/board/assignees.h"
#include "features/loops/model/board/board_filter.h"

#include "app/features/loops/model/run_cards.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QSet>

namespace qm {
namespace {

using test::run_cards::kNow;

Loop filterCard(const QString &id, const QVariantMap &fields) { return Loop::fromFirestore(id, fields); }

QString filterCanonical(const QString &id) { return AssigneeDirectory::canonicalAgentId(id); }

// Whether an id names one of the person's avatars: "av_max" and "av_ida".
bool filterIsAvatar(const QString &id) { return id == u"av_max" || id == u"av_ida"; }

QStringList passing(const QList<Loop> &cards, const BoardFilter &filter, const IsAvatarId &isAvatar = filterIsAvatar) {
    QStringList ids;
    for (const Loop &card : BoardFilter::apply(cards, filter, filterCanonical, isAvatar))
        ids.append(card.id);
    return ids;
}

class BoardFilterTest : public ::testing::Test {
protected:
    test::VirtualClock clock{kNow.toUtc()};

    // One card of every sort the filters tell apart.
    QList<Loop> cards{
        filterCard("mine", {{"text", "Water the plants"}}),
        filterCard("me_explicit", {{"text", "Call mum"}, {"assignee", "__me__"}}),
        filterCard("avatar_task", {{"text", "Post a story"}, {"assignee", "av_max"}}),
        filterCard("agent_busy",
                   {{"text", "Write report"}, {"assignee", "primary"}, {"run", QVariantMap{{"status", "running"}}}}),
        filterCard("agent_asks", {{"text", "Book flights"},
                                  {"assignee", "primary"},
                                  {"run", QVariantMap{{"status", "needs_input"}, {"needs", "Which day?"}}}}),
        filterCard("agent_failed",
                   {{"text", "Sync"}, {"assignee", "primary"}, {"run", QVariantMap{{"status", "failed"}}}}),
        filterCard("approval_open", {{"text", "Approve"}, {"assignee", "primary"}, {"source_ref", "gate:ev1"}}),
        filterCard("approval_done",
                   {{"text", "Approved"}, {"assignee", "primary"}, {"source_ref", "gate:ev2"}, {"state", "done"}}),
        filterCard(
            "upkeep",
            {{"text", "Reflect"}, {"kind", "reflect"}, {"origin", "agent"}, {"system", true}, {"assignee", "primary"}}),
        filterCard("studio_card", {{"text", "Cut trailer"}, {"assignee", "video"}}),
        filterCard("about_ida", {{"text", "Plan a chat"},
                                 {"assignee", "primary"},
                                 {"context", QVariantMap{{"avatars", QVariantList{QVariantMap{{"id", "av_ida"}}}}}}}),
    };
};

TEST_F(BoardFilterTest, EachFilterShowsItsCards) {
    struct Case {
        const char *name;
        BoardFilter filter;
        QStringList shown;
    };
    const QList<Case> cases{
        {"everyone",
         BoardFilter::everyone(),
         {"mine", "me_explicit", "avatar_task", "agent_busy", "agent_asks", "agent_failed", "approval_open",
          "approval_done", "studio_card", "about_ida"}},
        {"me: own, avatars' and what waits on the person",
         BoardFilter::mine(),
         {"mine", "me_explicit", "avatar_task", "agent_asks", "agent_failed", "approval_open"}},
        {"one agent, upkeep included",
         BoardFilter::forAgent("primary"),
         {"agent_busy", "agent_asks", "agent_failed", "approval_open", "approval_done", "upkeep", "about_ida"}},
        {"studio and video are one agent", BoardFilter::forAgent(" Studio"), {"studio_card"}},
        {"an avatar: its cards and the cards about it", BoardFilter::forAvatar("av_ida"), {"about_ida"}},
        {"an avatar's own card", BoardFilter::forAvatar("av_max"), {"avatar_task"}},
        {"an avatar filter applies in any mode",
         BoardFilter{BoardFilterMode::mine, std::nullopt, "av_max"},
         {"avatar_task"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(passing(cards, c.filter), c.shown) << c.name;
}

TEST_F(BoardFilterTest, WithoutAnAvatarTestAnAvatarsCardIsAnAgentsUnderMe) {
    EXPECT_FALSE(passing(cards, BoardFilter::mine(), {}).contains("avatar_task"));
    EXPECT_FALSE(BoardFilter::allows(BoardFilter::mine(), cards[2], filterCanonical));
}

TEST_F(BoardFilterTest, TheMeEntryOfAContextIsNoAvatar) {
    const Loop card =
        filterCard("ctx_me", {{"assignee", "primary"},
                              {"context", QVariantMap{{"avatars", QVariantList{QVariantMap{{"id", "__me__"}}}}}}});
    EXPECT_FALSE(BoardFilter::allows(BoardFilter::forAvatar("__me__"), card, filterCanonical, filterIsAvatar));
}

TEST_F(BoardFilterTest, DelegatedStepsFoldIntoTheirParentUntilTheyAsk) {
    const QVariantMap working{{"status", "running"}, {"parent_run_id", "parent"}};
    const QVariantMap asking{{"status", "needs_input"}, {"parent_run_id", "parent"}};
    const QVariantMap interrupted{
        {"status", "needs_input"}, {"needs_kind", "interrupted"}, {"parent_run_id", "parent"}};
    const QVariantMap orphan{{"status", "running"}, {"parent_run_id", " elsewhere "}};
    const QList<Loop> board{
        filterCard("parent", {{"text", "Make a video"}}), filterCard("step_working", {{"run", working}}),
        filterCard("step_asking", {{"run", asking}}),     filterCard("step_interrupted", {{"run", interrupted}}),
        filterCard("step_orphan", {{"run", orphan}}),
    };
    QStringList kept;
    for (const Loop &card : BoardFilter::foldDelegatedSteps(board))
        kept.append(card.id);
    EXPECT_EQ(kept, (QStringList{"parent", "step_asking", "step_orphan"}));
}

TEST_F(BoardFilterTest, AgentsWithWorkAreDistinctSortedAndLeaveThePersonOut) {
    EXPECT_EQ(BoardFilter::agentsWithWork(cards), (QStringList{"__me__", "av_max", "primary", "video"}));
    EXPECT_TRUE(BoardFilter::agentsWithWork({cards[0]}).isEmpty());
}

TEST_F(BoardFilterTest, ModeNames) {
    EXPECT_EQ(boardFilterModeName(BoardFilterMode::mine), "mine");
    EXPECT_EQ(boardFilterModeName(BoardFilterMode::agent), "agent");
    EXPECT_EQ(boardFilterModeName(BoardFilterMode::everything), "everything");
}

} // namespace
} // namespace qm
