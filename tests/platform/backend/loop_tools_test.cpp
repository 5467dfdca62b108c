// The embedded backend's card and run tools, called as the agent web client runs them.

#include "loop_cards_test_support.h"
#include "support/scoped_time_zone.h"

#include <QRegularExpression>

namespace {

using qm::test::HttpAnswer;

class LoopToolsTest : public qm::test::LoopCardsFixture {
protected:
    // "Today" is the local day: the cards' times are read in UTC.
    qm::test::ScopedTimeZone zone{"UTC"};
    QString created(const QVariantMap &arguments) {
        const QVariantMap data = toolData("loops", arguments);
        return data.value("loop_id").toString();
    }
};

TEST_F(LoopToolsTest, CreateWritesTheStoredCardForm) {
    clock.advance(1234);
    const QString id = created({{"action", "create"},
                                {"text", "  Call the dentist "},
                                {"note", "Ask about Friday"},
                                {"when", "2026-01-03T15:30:00+01:00"},
                                {"kind", "body"},
                                {"effort_min", 15}});
    EXPECT_TRUE(QRegularExpression("^lp_[0-9a-f]{32}$").match(id).hasMatch()) << id.toStdString();
    const QVariantMap stored = card(id);
    EXPECT_EQ(stored.value("id").toString(), id);
    EXPECT_EQ(stored.value("text").toString(), "Call the dentist");
    EXPECT_EQ(stored.value("note").toString(), "Ask about Friday");
    EXPECT_EQ(stored.value("kind").toString(), "body");
    EXPECT_EQ(stored.value("state").toString(), "scheduled");
    EXPECT_EQ(stored.value("origin").toString(), "chat");
    EXPECT_EQ(stored.value("due_at").toString(), "2026-01-03T14:30:00.000Z");
    EXPECT_EQ(stored.value("next_fire_at").toString(), "2026-01-03T14:30:00.000Z");
    EXPECT_EQ(stored.value("has_time"), QVariant(true));
    EXPECT_EQ(stored.value("effort_min").toLongLong(), 15);
    EXPECT_EQ(stored.value("created_at").toString(), "2026-01-01T00:00:01.234Z");
    EXPECT_EQ(stored.value("updated_at").toString(), "2026-01-01T00:00:01.234Z");
    const QVariantMap repeat = stored.value("repeat").toMap();
    EXPECT_EQ(repeat.value("freq").toString(), "none");
    EXPECT_EQ(repeat.value("weekdays").toList(), QVariantList());
    EXPECT_TRUE(repeat.contains("until") && qm::isNull(repeat.value("until")));
    EXPECT_FALSE(stored.contains("run"));

    // A day card fires at 09:00 on its day; a proposed card does not fire.
    const QString day = created({{"action", "create"}, {"text", "Water the plants"}, {"when", "2026-01-05"}});
    const QVariantMap dayCard = card(day);
    EXPECT_EQ(dayCard.value("has_time"), QVariant(false));
    EXPECT_EQ(dayCard.value("due_at").toString(),
              qm::isoString(QDateTime(QDate(2026, 1, 5), QTime(0, 0), Qt::LocalTime)));
    EXPECT_EQ(dayCard.value("next_fire_at").toString(),
              qm::isoString(QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::LocalTime)));
    const QString proposed =
        created({{"action", "propose"}, {"text", "Stretch"}, {"when", "2026-01-05"}, {"origin", "journal"}});
    EXPECT_EQ(card(proposed).value("state").toString(), "proposed");
    EXPECT_TRUE(qm::isNull(card(proposed).value("next_fire_at")));
    EXPECT_EQ(card(proposed).value("origin").toString(), "journal");

    const QString weekly =
        created({{"action", "create"}, {"text", "Run"}, {"repeat", "weekly"}, {"weekdays", QVariantList{1, 3.7}}});
    const QVariantMap weeklyRepeat = card(weekly).value("repeat").toMap();
    EXPECT_EQ(weeklyRepeat.value("freq").toString(), "weekly");
    EXPECT_EQ(weeklyRepeat.value("weekdays").toList(), QVariantList({1, 3}));
}

TEST_F(LoopToolsTest, AgentWorkWithoutATimeIsQueuedAndCanBeClaimed) {
    const QString id = created({{"action", "create"}, {"text", "Write hello"}, {"for_agent", true}});
    const QVariantMap stored = card(id);
    EXPECT_EQ(stored.value("assignee").toString(), "primary");
    EXPECT_EQ(stored.value("agent_task").toMap().value("prompt").toString(), "Write hello");
    const QVariantMap run = stored.value("run").toMap();
    EXPECT_EQ(run.value("status").toString(), "queued");
    EXPECT_EQ(run.value("conversation_id").toString(), "chat_run_" + id);
    const HttpAnswer answer = claim(id, executor("desk-1"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json().value("prompt").toString(), "Write hello");

    // An avatar that is not the person's own is refused.
    const QVariantMap refused =
        tool("loops", {{"action", "create"}, {"text", "Post"}, {"for_agent", true}, {"avatar_id", "someone"}});
    EXPECT_EQ(refused.value("success"), QVariant(false));
}

TEST_F(LoopToolsTest, ListTodayAndTheChangesOfACard) {
    const QString today = created({{"action", "create"}, {"text", "Today"}, {"when", "2026-01-01T10:00:00Z"}});
    const QString later = created({{"action", "create"}, {"text", "Later"}, {"when", "2026-02-01"}});
    const QString someday = created({{"action", "create"}, {"text", "Someday"}});
    // A stored card with a field of the wrong type is left out, not the whole list.
    putCard("lp_22222222222222222222222222222222", {{"text", 5}, {"state", "committed"}});

    QVariantMap data = toolData("loops", {{"action", "list"}});
    EXPECT_EQ(data.value("count").toInt(), 3);
    data = toolData("loops", {{"action", "today"}});
    ASSERT_EQ(data.value("due").toList().size(), 1);
    EXPECT_EQ(data.value("due").toList().at(0).toMap().value("id").toString(), today);

    clock.advance(60'000);
    data = toolData("loops", {{"action", "update"}, {"loop_id", later}, {"text", "Later on"}, {"when", ""}});
    EXPECT_EQ(data.value("loop").toMap().value("text").toString(), "Later on");
    QVariantMap stored = card(later);
    EXPECT_EQ(stored.value("text").toString(), "Later on");
    EXPECT_EQ(stored.value("state").toString(), "committed");
    EXPECT_TRUE(qm::isNull(stored.value("due_at")));
    EXPECT_EQ(stored.value("updated_at").toString(), nowText());

    clock.advance(60'000);
    toolData("loops", {{"action", "done"}, {"loop_id", today}});
    stored = card(today);
    EXPECT_EQ(stored.value("state").toString(), "done");
    EXPECT_EQ(stored.value("closed_at").toString(), nowText());
    EXPECT_EQ(stored.value("updated_at").toString(), nowText());
    toolData("loops", {{"action", "drop"}, {"loop_id", someday}});
    EXPECT_EQ(card(someday).value("state").toString(), "dropped");
    EXPECT_EQ(toolData("loops", {{"action", "list"}}).value("count").toInt(), 1);
    EXPECT_EQ(toolData("loops", {{"action", "list"}, {"state", "done"}}).value("count").toInt(), 1);
    EXPECT_EQ(toolData("loops", {{"action", "list"}, {"state", "all"}, {"limit", 2}}).value("count").toInt(), 2);

    // A snooze counts from now when the card's time has passed, else from its time.
    toolData("loops", {{"action", "snooze"}, {"loop_id", later}, {"minutes", 30}});
    stored = card(later);
    EXPECT_EQ(stored.value("due_at").toString(), qm::isoString(clock.now().addSecs(30 * 60)));
    EXPECT_EQ(stored.value("next_fire_at").toString(), stored.value("due_at").toString());
    EXPECT_EQ(stored.value("state").toString(), "scheduled");
    EXPECT_EQ(stored.value("has_time"), QVariant(true));
    toolData("loops", {{"action", "snooze"}, {"loop_id", later}});
    EXPECT_EQ(card(later).value("due_at").toString(), qm::isoString(clock.now().addSecs(90 * 60)));
    EXPECT_EQ(card(later).value("snoozed_from").toString(), stored.value("due_at").toString());
}

TEST_F(LoopToolsTest, DoneOnACardWithAnOpenRunEndsTheRun) {
    const QString id = created({{"action", "create"}, {"text", "Write hello"}, {"for_agent", true}});
    toolData("loops", {{"action", "drop"}, {"loop_id", id}});
    EXPECT_EQ(runOf(id).value("status").toString(), "cancelled");
    EXPECT_EQ(runOf(id).value("finished_at").toString(), nowText());
}

TEST_F(LoopToolsTest, WhatThisComputerCannotDoFailsAtOnce) {
    struct Row {
        QVariantMap arguments;
        QString error;
    };
    const QList<Row> rows = {
        {{{"action", "plan"}}, "plan is not available on this computer"},
        {{{"action", "boards"}}, "boards is not available on this computer"},
        {{{"action", "file"}, {"loop_id", "lp_1"}}, "file is not available on this computer"},
        {{{"action", "add_column"}, {"title", "Soon"}}, "add_column is not available on this computer"},
        {{{"action", "remove_column"}}, "remove_column is not available on this computer"},
        {{{"action", "juggle"}}, "Unknown action \"juggle\" for loops."},
        {{{"action", "create"}}, "create needs the text of the card."},
        {{{"action", "create"}, {"text", "x"}, {"kind", "dance"}},
         "kind must be one of body, create, ship, connect, voice, reflect, rest."},
        {{{"action", "create"}, {"text", "x"}, {"when", "next week"}},
         "when must be an ISO-8601 date, or a date and time with its offset."},
        {{{"action", "create"}, {"text", "x"}, {"repeat", "hourly"}},
         "repeat must be one of none, daily, weekdays, weekly, monthly."},
        {{{"action", "create"}, {"text", "x"}, {"repeat", "weekly"}, {"weekdays", QVariantList{9}}},
         "weekdays are the numbers 1 (Monday) to 7 (Sunday)."},
        {{{"action", "update"}, {"loop_id", "lp_1"}}, "There is no card lp_1."},
        {{{"action", "done"}, {"loop_id", "lp_ffffffffffffffffffffffffffffffff"}},
         "There is no card lp_ffffffffffffffffffffffffffffffff."},
        {{{"action", "snooze"}, {"loop_id", "lp_1"}, {"minutes", 0}}, "minutes must be between 1 and 527040."},
    };
    for (const Row &row : rows) {
        const QVariantMap answer = tool("loops", row.arguments);
        EXPECT_EQ(answer.value("success"), QVariant(false)) << row.error.toStdString();
        EXPECT_EQ(answer.value("error").toString(), row.error);
    }
    // A request's card ("ar_") is never written.
    const QVariantMap virtualCard = tool("loops", {{"action", "done"}, {"loop_id", "ar_device_7"}});
    EXPECT_EQ(virtualCard.value("success"), QVariant(false));
    EXPECT_FALSE(exists(cardPath("ar_device_7")));
    EXPECT_EQ(toolData("loops", {{"action", "list"}, {"state", "all"}}).value("count").toInt(), 0);
}

TEST_F(LoopToolsTest, SessionsListsRunsAndStopsOne) {
    putCard("lp_33333333333333333333333333333333", queuedCard("lp_33333333333333333333333333333333"));
    QVariantMap waiting = queuedCard("lp_44444444444444444444444444444444");
    QVariantMap run = waiting.value("run").toMap();
    run.insert("status", "needs_input");
    run.insert("phase", "waiting_for_user");
    run.insert("needs", "Which folder?");
    waiting.insert("run", run);
    putCard("lp_44444444444444444444444444444444", waiting);
    QVariantMap ended = queuedCard("lp_55555555555555555555555555555555");
    run = ended.value("run").toMap();
    run.insert("status", "done");
    ended.insert("run", run);
    putCard("lp_55555555555555555555555555555555", ended);

    QVariantMap data = toolData("sessions", {{"action", "list"}});
    QStringList ids;
    for (const QVariant &session : data.value("sessions").toList())
        ids << session.toMap().value("session_id").toString();
    ids.sort();
    EXPECT_EQ(ids, QStringList({"lp_33333333333333333333333333333333", "lp_44444444444444444444444444444444"}));
    const HttpAnswer listed = send("GET", "/api/agent/sessions");
    EXPECT_EQ(listed.status, 200);
    EXPECT_EQ(listed.json().value("sessions").toList().size(), 2);

    // The card runner's stop.
    data =
        toolData("sessions",
                 {{"action", "stop"}, {"session_id", "lp_33333333333333333333333333333333"}, {"initiated_by", "user"}});
    EXPECT_EQ(data.value("ok"), QVariant(true));
    run = runOf("lp_33333333333333333333333333333333");
    EXPECT_EQ(run.value("status").toString(), "stopped");
    EXPECT_EQ(run.value("stopped_by").toString(), "user");
    EXPECT_EQ(run.value("updated_at").toString(), nowText());
    // The agent's own sessions tool stops through its own path.
    const HttpAnswer stopped = post("/api/agent/sessions/stop", {{"card_id", "lp_44444444444444444444444444444444"}});
    EXPECT_EQ(stopped.status, 200);
    EXPECT_EQ(stopped.json().value("stopped"), QVariant(true));
    EXPECT_EQ(runOf("lp_44444444444444444444444444444444").value("status").toString(), "stopped");
    // Nothing runs on an ended card.
    data = toolData("sessions", {{"action", "stop"}, {"session_id", "lp_55555555555555555555555555555555"}});
    EXPECT_EQ(data.value("ok"), QVariant(false));
    EXPECT_EQ(runOf("lp_55555555555555555555555555555555").value("status").toString(), "done");
    EXPECT_EQ(toolData("sessions", {{"action", "list"}}).value("sessions").toList().size(), 0);
    EXPECT_EQ(post("/api/agent/sessions/stop", {{"card_id", "lp_66666666666666666666666666666666"}}).status, 404);
}

TEST_F(LoopToolsTest, AToolCallWithoutATokenIsRefused) {
    const HttpAnswer answer =
        send("POST", "/api/agent/tools/loops/execute",
             qm::json::encode(QVariantMap{{"arguments", QVariantMap{{"action", "create"}, {"text", "Sneaky"}}}}),
             QByteArray());
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(toolData("loops", {{"action", "list"}, {"state", "all"}}).value("count").toInt(), 0);
}

} // namespace
