// The rows of live chat runs as tables: stop presses applied, one row per chat with its
// representative, title, waiting and stopping state, and the chats of live runs added to
// a snapshot's chat activities.

#include "features/loops/controller/loops_controller.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

AgentRunInfo chatRun(const QString &id, const QString &chat, const QString &title = {},
                     const QString &surface = QStringLiteral("desktop")) {
    AgentRunInfo run;
    run.runId = id;
    run.conversationId = chat;
    run.title = title;
    run.surface = surface;
    run.startedAt = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    return run;
}

QStringList idsOf(const QList<AgentRunInfo> &runs) {
    QStringList out;
    for (const AgentRunInfo &run : runs)
        out << run.runId + ":" + run.phase;
    return out;
}

LiveStopPress pressOf(QSet<QString> ids, std::optional<LiveStopOutcome> outcome, bool hidden) {
    LiveStopPress press;
    press.runIds = std::make_shared<const QSet<QString>>(std::move(ids));
    press.outcome = outcome;
    press.hidden = hidden;
    return press;
}

TEST(LiveChatRows, StopPressesHideOrMarkTheirRuns) {
    const QList<AgentRunInfo> runs{chatRun("a", "x"), chatRun("b", "y"), chatRun("c", "z")};
    struct Case {
        const char *name;
        QList<LiveStopPress> presses;
        QStringList rows;
    };
    const QList<Case> cases{
        {"no press", {}, {"a:running", "b:running", "c:running"}},
        {"hidden", {pressOf({"a"}, LiveStopOutcome::stopped, true)}, {"b:running", "c:running"}},
        {"failed", {pressOf({"a"}, LiveStopOutcome::failed, false)}, {"a:running", "b:running", "c:running"}},
        {"under way", {pressOf({"a", "b"}, std::nullopt, false)}, {"a:stopping", "b:stopping", "c:running"}},
        {"accepted", {pressOf({"c"}, LiveStopOutcome::stopping, false)}, {"a:running", "b:running", "c:stopping"}},
    };
    for (const Case &k : cases)
        EXPECT_EQ(idsOf(LoopsController::withStops(runs, k.presses)), k.rows) << k.name;
}

TEST(LiveChatRows, OneRowPerChatAtItsFirstRunsPlace) {
    const QList<AgentRunInfo> rows =
        LoopsController::oneRowPerChat({chatRun("a", "chat_12", "read_file"), chatRun("b", ""),
                                        chatRun("c", " c_legacy_chat_12 ", "Drafting the mail")});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].runId, "a");
    EXPECT_EQ(rows[0].title, "Drafting the mail") << "a tool name that has words of its own is no title";
    EXPECT_EQ(rows[0].conversationId, "c_legacy_chat_12");
    EXPECT_EQ(rows[1].runId, "b");

    // The server's own run stands for the chat; one run stopping stops the row.
    AgentRunInfo mirrored = chatRun("m", "c_5", "Mirror", "server");
    mirrored.writer = "app";
    AgentRunInfo server = chatRun("s", "c_5", "On the server", "server");
    AgentRunInfo stopping = chatRun("d", "c_5", "Here");
    stopping.stopRequestedAt = QDateTime(QDate(2026, 5, 1), QTime(12, 1), Qt::UTC);
    const QList<AgentRunInfo> one = LoopsController::oneRowPerChat({stopping, mirrored, server});
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].runId, "s");
    EXPECT_EQ(one[0].phase, "stopping");
    EXPECT_EQ(one[0].stopRequestedAt, stopping.stopRequestedAt);
    EXPECT_EQ(one[0].title, "Here");
}

TEST(LiveChatRows, AChatThatWaitsOnThePersonIsTitledSo) {
    const QDateTime start(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    AgentRunInfo asking = chatRun("w", "c_9", "Thinking");
    asking.phase = "waiting_for_user";
    struct Case {
        const char *name;
        QList<AgentRunInfo> runs;
        QHash<QString, std::optional<QDateTime>> since;
        QString title;
    };
    const QList<Case> cases{
        {"a run waits for the person", {asking}, {}, "Waiting for your OK"},
        {"asked after the start",
         {chatRun("r", "c_9", "Thinking")},
         {{"c_9", start.addSecs(-29)}},
         "Waiting for your OK"},
        {"asked long before the start", {chatRun("r", "c_9", "Thinking")}, {{"c_9", start.addSecs(-30)}}, "Thinking"},
        {"asked at no known time",
         {chatRun("r", "c_9", "Thinking")},
         {{"c_legacy_c_9", std::nullopt}},
         "Waiting for your OK"},
        {"nothing asked", {chatRun("r", "c_9", "Thinking")}, {}, "Thinking"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(LoopsController::oneRowPerChat(k.runs, k.since).value(0).title, k.title) << k.name;
}

TEST(LiveChatRows, LiveRunsAddTheirChatsAsWorking) {
    const QHash<QString, ChatActivity> chats{{"chat_7", ChatActivity::waiting}};
    EXPECT_EQ(LoopsController::withLiveChats(chats, {}), chats);
    const QHash<QString, ChatActivity> out = LoopsController::withLiveChats(
        chats, {chatRun("a", "chat_7"), chatRun("b", "c_legacy_chat_8"), chatRun("c", "conv_x"), chatRun("d", " ")});
    const QHash<QString, ChatActivity> expected{{"chat_7", ChatActivity::waiting},
                                                {"c_legacy_chat_7", ChatActivity::working},
                                                {"chat_8", ChatActivity::working},
                                                {"c_legacy_chat_8", ChatActivity::working},
                                                {"conv_x", ChatActivity::working}};
    EXPECT_EQ(out, expected);
}

} // namespace
