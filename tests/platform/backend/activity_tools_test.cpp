// The embedded backend's activity card tools over a real socket: each action of
// activity_run on the turn's card, the question of request_decision, and the refusals.

#include "foundation/values.h"
#include "loop_cards_test_support.h"

#include <gtest/gtest.h>

namespace {

class ActivityToolsTest : public qm::test::LoopCardsFixture {
protected:
    QVariantMap call(const QString &tool, const QVariantMap &arguments, const QVariantMap &extra = {}) {
        QVariantMap body = extra;
        body.insert("arguments", arguments);
        const auto answer = post("/api/agent/server-tools/" + tool + "/execute", body);
        EXPECT_EQ(answer.status, 200);
        return qm::json::decodeMap(answer.body).value_or(QVariantMap());
    }
    static QVariantMap dataOf(const QVariantMap &answer) {
        return answer.value("result").toMap().value("data").toMap();
    }
};

TEST_F(ActivityToolsTest, ARunGoesThroughItsStagesAsksAndEnds) {
    putCard("lp_job", {{"text", "Cut the trailer"}, {"state", "committed"}});
    QVariantMap answer = call("activity_run", {{"action", "start"},
                                               {"activity_id", "lp_job"},
                                               {"stages", QVariantList{"Script", "Shots", ""}},
                                               {"detail", "Writing"}});
    EXPECT_EQ(answer.value("success"), true);
    EXPECT_EQ(dataOf(answer).value("status"), "running");
    EXPECT_EQ(runOf("lp_job").value("stages").toStringList(), QStringList({"Script", "Shots"}));
    EXPECT_EQ(runOf("lp_job").value("stage"), 1);

    // The card may be named by the turn instead of the arguments.
    call("activity_run", {{"action", "update"}, {"stage", 2}, {"detail", "Framing"}}, {{"activity_id", "lp_job"}});
    EXPECT_EQ(runOf("lp_job").value("stage"), 2);
    EXPECT_EQ(runOf("lp_job").value("live_detail"), "Framing");

    answer = call("activity_run", {{"action", "wait"},
                                   {"activity_id", "lp_job"},
                                   {"needs", "Which cut?"},
                                   {"options", QVariantList{"Short", "Long"}}});
    const QVariantMap asked = dataOf(answer).value("needs_input").toMap();
    EXPECT_EQ(asked.value("title"), "Which cut?");
    EXPECT_EQ(asked.value("options").toStringList(), QStringList({"Short", "Long"}));
    QVariantMap run = runOf("lp_job");
    EXPECT_EQ(run.value("status"), "needs_input");
    EXPECT_EQ(run.value("phase"), "waiting_for_user");
    EXPECT_EQ(run.value("asked_options").toStringList(), QStringList({"Short", "Long"}));
    EXPECT_EQ(run.value("question_id"), asked.value("question_id"));
    EXPECT_FALSE(run.value("asked_at").toString().isEmpty());

    struct Case {
        QVariantMap arguments;
        QString status;
        QString key;
        QString value;
    };
    const QList<Case> endings{
        {{{"action", "complete"}, {"detail", "Saved the cut"}}, "done", "note", "Saved the cut"},
        {{{"action", "fail"}, {"error", "The render crashed"}}, "failed", "error", "The render crashed"},
        {{{"action", "stop"}, {"detail", "Stopped as asked"}}, "stopped", "detail", "Stopped as asked"},
    };
    for (const Case &k : endings) {
        SCOPED_TRACE(k.status.toStdString());
        QVariantMap arguments = k.arguments;
        arguments.insert("activity_id", "lp_job");
        answer = call("activity_run", arguments);
        EXPECT_EQ(dataOf(answer).value("status"), k.status);
        EXPECT_EQ(runOf("lp_job").value("status"), k.status);
        EXPECT_EQ(runOf("lp_job").value(k.key), k.value);
    }
    EXPECT_EQ(dataOf(answer).value("say"), "Stopped as asked");
}

TEST_F(ActivityToolsTest, ADecisionIsAskedOnTheTurnsCard) {
    putCard("lp_turn", {{"text", "Plan the week"}, {"state", "committed"}});
    const QVariantMap answer = call("request_decision",
                                    {{"question", "Post on Monday or Tuesday?"},
                                     {"options", QVariantList{"Monday", "Tuesday"}},
                                     {"question_id", "q_week"}},
                                    {{"activity_id", "lp_turn"}});
    EXPECT_EQ(dataOf(answer).value("status"), "needs_input");
    const QVariantMap run = runOf("lp_turn");
    EXPECT_EQ(run.value("needs"), "Post on Monday or Tuesday?");
    EXPECT_EQ(run.value("question_id"), "q_week");
}

TEST_F(ActivityToolsTest, TheProgramsParentActivityNamesTheTurnsCard) {
    // The program names the turn's card as the call's "parent_activity_id".
    putCard("lp_parent", {{"text", "Plan the lunch"}, {"state", "committed"}});
    const QVariantMap answer =
        call("request_decision", {{"question", "Thursday or Friday?"}, {"options", QVariantList{"Thursday", "Friday"}}},
             {{"parent_activity_id", "lp_parent"}});
    EXPECT_EQ(dataOf(answer).value("status"), "needs_input");
    EXPECT_EQ(runOf("lp_parent").value("needs"), "Thursday or Friday?");
}

TEST_F(ActivityToolsTest, UnknownActionsAndCardsAreRefusedWithAReason) {
    putCard("lp_here", {{"text", "Here"}, {"state", "committed"}});
    const QList<std::pair<QString, QVariantMap>> cases{
        {"activity_run", {{"action", "explode"}, {"activity_id", "lp_here"}}},
        {"activity_run", {{"action", "start"}}},
        {"activity_run", {{"action", "start"}, {"activity_id", "lp_missing"}}},
        {"activity_run", {{"action", "start"}, {"activity_id", "ar_ev_1"}}},
        {"activity_run", {{"action", "wait"}, {"activity_id", "lp_here"}}},
        {"request_decision", {{"activity_id", "lp_here"}}},
    };
    for (const auto &[tool, arguments] : cases) {
        const QVariantMap answer = call(tool, arguments);
        EXPECT_EQ(answer.value("success"), false) << qm::json::encode(arguments).toStdString();
        EXPECT_FALSE(answer.value("result").toMap().value("error").toString().isEmpty());
    }
    EXPECT_FALSE(card("lp_here").contains("run"));
    EXPECT_FALSE(exists(cardPath("lp_missing")));
}

} // namespace
