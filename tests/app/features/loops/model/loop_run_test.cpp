// What a card says about its run, over recorded run maps: active, waiting on the
// person and since when, interrupted, stalled or quiet, failed with a retry ahead,
// driven by an outside tool, owned by an editor, and what the offered answers mean.
#include "features/loops/model/loop.h"

#include "app/features/loops/model/run_cards.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

using namespace qm::test::run_cards;

TEST(LoopRunTest, StatusAndPhaseClassifyTheRun) {
    struct Case {
        const char *name;
        QVariantMap run;
        const char *state;
        bool active, needsInput, open, working, stopped, waitsForEditor;
    };
    const Case cases[] = {
        {"queued", {{"status", "queued"}}, "scheduled", true, false, true, true, false, false},
        {"running, padded", {{"status", " running "}}, "committed", true, false, true, true, false, false},
        {"waiting for a desktop",
         {{"status", "waiting_for_desktop"}},
         "scheduled",
         true,
         false,
         true,
         true,
         false,
         false},
        {"running, waits for the editor window",
         {{"status", "running"}, {"phase", "waiting_for_user"}},
         "scheduled",
         true,
         false,
         true,
         false,
         false,
         true},
        {"needs input", {{"status", "needs_input"}}, "scheduled", false, true, true, false, false, false},
        {"needs input waiting for user",
         {{"status", "needs_input"}, {"phase", "waiting_for_user"}},
         "scheduled",
         false,
         true,
         true,
         false,
         false,
         false},
        {"needs input while running a step",
         {{"status", "needs_input"}, {"phase", "running"}},
         "scheduled",
         false,
         false,
         false,
         false,
         false,
         false},
        {"stopped on an open card", {{"status", "stopped"}}, "scheduled", false, false, false, false, true, false},
        {"cancelled on a closed card", {{"status", "cancelled"}}, "done", false, false, false, false, false, false},
        {"running on a closed card", {{"status", "running"}}, "done", true, false, true, false, false, false},
        {"no status", {{"detail", "x"}}, "scheduled", false, false, false, false, false, false},
        {"a status of another kind", {{"status", 3}}, "scheduled", false, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        const Loop card = cardWithRun(c.run, {{"state", QLatin1String(c.state)}});
        EXPECT_EQ(card.runActive(), c.active) << c.name;
        EXPECT_EQ(card.runNeedsInput(), c.needsInput) << c.name;
        EXPECT_EQ(card.runOpen(), c.open) << c.name;
        EXPECT_EQ(card.runWorking(), c.working) << c.name;
        EXPECT_EQ(card.runStoppedByPerson(), c.stopped) << c.name;
        EXPECT_EQ(card.runWaitsForEditorWindow(), c.waitsForEditor) << c.name;
    }
    EXPECT_FALSE(Loop().runOpen());
    EXPECT_EQ(Loop().runStatus(), QString());
}

TEST(LoopRunTest, AnOverdueCardWithAnOpenRunIsNotShownOverdue) {
    const QVariantMap card{{"due_at", secondsAgo(60)}, {"has_time", true}};
    EXPECT_TRUE(cardWithRun({{"status", "done"}}, card).isOverdueForDisplayAt(kNow));
    EXPECT_FALSE(cardWithRun({{"status", "running"}}, card).isOverdueForDisplayAt(kNow));
}

TEST(LoopRunTest, TextsTimesAndProgress) {
    const Loop card = cardWithRun({{"prompt", " Write hello "},
                                   {"conversation_id", "  "},
                                   {"editor_url", 5},
                                   {"queued_at", secondsAgo(100)},
                                   {"attempt_started_at", "junk"},
                                   {"progress", 1.7},
                                   {"stages", QVariantList{" plan ", "", 3, QVariant()}},
                                   {"stage", 9.8}},
                                  {{"assignee", "agent_x"}});
    EXPECT_EQ(card.runPrompt(), "Write hello");
    EXPECT_EQ(card.runConversationId(), QString());
    EXPECT_EQ(card.runEditorUrl(), QString());
    EXPECT_EQ(card.runAgentId(), "agent_x");
    EXPECT_EQ(card.runStartedAt(), kNow.addSeconds(-100));
    EXPECT_EQ(card.runBeatAt(), kNow.addSeconds(-100));
    EXPECT_EQ(card.runAttemptStartedAt(), kNow.addSeconds(-100));
    EXPECT_EQ(card.runProgress(), 1.0);
    EXPECT_EQ(card.runStages(), (QStringList{"plan", "3"}));
    EXPECT_EQ(card.runStage(), 2);

    EXPECT_EQ(cardWithRun({{"progress", -0.5}}).runProgress(), 0.0);
    EXPECT_FALSE(cardWithRun({{"progress", "0.5"}}).runProgress().has_value());
    EXPECT_EQ(cardWithRun({{"stages", QVariantList{"a", "b"}}}).runStage(), 1);
    EXPECT_EQ(cardWithRun({{"stages", QVariantList{"a", "b"}}, {"stage", -4}}).runStage(), 1);
    EXPECT_EQ(cardWithRun({{"stage", 2}}).runStage(), 0);
    EXPECT_EQ(cardWithRun({{"agent_id", "board"}}, {{"assignee", "x"}}).runAgentId(), "board");
}

TEST(LoopRunTest, RunKeysNamedInCamelCase) {
    EXPECT_EQ(Loop::runKey(u"claimId"), "claim_id");
    EXPECT_EQ(Loop::runKey(u"reportedClaimId"), "reported_claim_id");
    EXPECT_EQ(Loop::runKey(u"replySlots"), "reply_slots");
    EXPECT_EQ(Loop::runKey(u"claim_id"), QString());
}

TEST(LoopRunTest, WaitingSinceFollowsQuestionsThenUpdatesThenTheCard) {
    struct Case {
        const char *name;
        QVariantMap run;
        std::optional<qint64> secondsAgo;
    };
    const Case cases[] = {
        {"the run's asked time",
         {{"status", "needs_input"}, {"asked_at", secondsAgo(300)}, {"updated_at", secondsAgo(10)}},
         300},
        {"the latest of the questions' and the run's asked times; the last lacks one, so the update counts",
         {{"status", "needs_input"},
          {"asked_at", secondsAgo(500)},
          {"updated_at", secondsAgo(100)},
          {"pending_questions",
           QVariantList{QVariantMap{{"question_id", "q1"}, {"needs", "A?"}, {"asked_at", secondsAgo(400)}},
                        QVariantMap{{"question_id", "q2"}, {"needs", "B?"}}}}},
         100},
        {"the latest asked time wins over an earlier update",
         {{"status", "needs_input"},
          {"updated_at", secondsAgo(900)},
          {"pending_questions",
           QVariantList{QVariantMap{{"question_id", "q1"}, {"needs", "A?"}},
                        QVariantMap{{"question_id", "q2"}, {"needs", "B?"}, {"asked_at", secondsAgo(50)}}}}},
         50},
        {"the earlier of the update and the notification attempt of the same question",
         {{"status", "needs_input"},
          {"question_id", " q1 "},
          {"notification_attempt_question_id", "q1"},
          {"notification_attempt_at", secondsAgo(700)},
          {"updated_at", secondsAgo(200)}},
         700},
        {"a notification attempt of another question does not count",
         {{"status", "needs_input"},
          {"question_id", "q1"},
          {"notification_attempt_question_id", "q0"},
          {"notification_attempt_at", secondsAgo(700)},
          {"updated_at", secondsAgo(200)}},
         200},
        {"nothing on the run: the card's creation", {{"status", "needs_input"}}, 3600},
    };
    for (const Case &c : cases) {
        const Loop card = cardWithRun(c.run, {{"created_at", secondsAgo(3600)}});
        const std::optional<LoopTime> since = card.runWaitingSince();
        ASSERT_EQ(since.has_value(), c.secondsAgo.has_value()) << c.name;
        EXPECT_EQ(since->microsecondsTo(kNow), *c.secondsAgo * 1'000'000) << c.name;
    }
    EXPECT_FALSE(cardWithRun({{"status", "needs_input"}}).runWaitingSince().has_value());
}

TEST(LoopRunTest, PendingQuestionsComeFromTheListOrTheRunItself) {
    const QVariantList stored{QVariantMap{{"question_id", "q1"}, {"needs", "A?"}, {"needs_event_id", "ev1"}}, "junk",
                              QVariantMap{{"question_id", "q2"}, {"needs", " "}},
                              QVariantMap{{"question_id", 3}, {"needs", "C?"}, {"needs_event_id", " ev3 "}}};
    const Loop listed = cardWithRun({{"status", "needs_input"}, {"pending_questions", stored}});
    ASSERT_EQ(listed.runPendingQuestions().size(), 2);
    EXPECT_EQ(listed.runQueuedEventIds(), (QStringList{"ev1", "ev3"}));
    const QVariantList gates = listed.runGateQuestions();
    ASSERT_EQ(gates.size(), 2);
    EXPECT_EQ(gates.first().toMap().value("needs"), "C?");

    // A list whose elements all lack "needs" gives none, even when the run has its own.
    const Loop empty = cardWithRun({{"status", "needs_input"},
                                    {"question_id", "q9"},
                                    {"needs", "Run?"},
                                    {"pending_questions", QVariantList{QVariantMap{{"question_id", "q1"}}}}});
    EXPECT_TRUE(empty.runPendingQuestions().isEmpty());

    const Loop own = cardWithRun({{"status", "needs_input"}, {"question_id", " q9 "}, {"needs", " Run? "}});
    ASSERT_EQ(own.runPendingQuestions().size(), 1);
    EXPECT_EQ(own.runPendingQuestions().first().toMap().value("question_id"), "q9");
    EXPECT_EQ(own.runPendingQuestions().first().toMap().value("status"), "needs_input");

    EXPECT_TRUE(cardWithRun({{"status", "running"}, {"pending_questions", stored}}).runPendingQuestions().isEmpty());
}

TEST(LoopRunTest, InterruptedRunsNeedNoDecision) {
    struct Case {
        const char *name;
        QVariantMap run;
        const char *sourceRef;
        bool interrupted;
    };
    const Case cases[] = {
        {"the stop words alone",
         {{"status", "needs_input"}, {"needs", "Stopped — pick it up when you like"}},
         "",
         true},
        {"the continue words alone",
         {{"status", "needs_input"}, {"needs", "Say \"continue\" to resume this work."}},
         "",
         true},
        {"the stop words on an approval card",
         {{"status", "needs_input"}, {"needs", "Stopped — pick it up when you like"}, {"needs_kind", "approval"}},
         "gate:ev1",
         false},
        {"the stop words with options and a kind",
         {{"status", "needs_input"},
          {"needs", "Stopped — pick it up when you like"},
          {"asked_options", QVariantList{"Go"}},
          {"needs_kind", "question"}},
         "",
         false},
        {"kind interrupted",
         {{"status", "needs_input"}, {"needs_kind", " interrupted "}, {"needs", "Pick?"}},
         "",
         true},
        {"a kind wins over the words",
         {{"status", "needs_input"}, {"needs_kind", "question"}, {"needs", "Paused"}},
         "",
         false},
        {"no kind: the words begin interrupted, stopped or paused",
         {{"status", "needs_input"}, {"needs", "PAUSED while you were away"}},
         "",
         true},
        {"no kind: a question", {{"status", "needs_input"}, {"needs", "Which one?"}}, "", false},
        {"not waiting on input", {{"status", "running"}, {"needs_kind", "interrupted"}}, "", false},
    };
    for (const Case &c : cases) {
        const Loop card = cardWithRun(c.run, {{"source_ref", QLatin1String(c.sourceRef)}});
        EXPECT_EQ(card.runWasInterrupted(), c.interrupted) << c.name;
        EXPECT_EQ(card.runNeedsDecision(), card.runNeedsInput() && !c.interrupted) << c.name;
    }
}

TEST(LoopRunTest, AnInterruptedRunAsksToContinueHere) {
    for (const char *first : {"Carry on", "Continue here"}) {
        const Loop card = cardWithRun({{"status", "needs_input"},
                                       {"needs_kind", "device_lost"},
                                       {"needs_reason", "interrupted"},
                                       {"asked_options", QVariantList{QLatin1String(first), "Stop"}}});
        EXPECT_TRUE(card.runAsksContinueHere()) << first;
    }
    EXPECT_FALSE(cardWithRun({{"status", "needs_input"},
                              {"needs_kind", "device_lost"},
                              {"needs_reason", "interrupted"},
                              {"asked_options", QVariantList{"Stop", "Carry on"}}})
                     .runAsksContinueHere());
    EXPECT_EQ(Loop::carryOnAnswer(), "Carry on");
}

TEST(LoopRunTest, StalledAndStaleRunsCountStrictlyToTheMicrosecond) {
    struct Case {
        const char *name;
        QVariantMap run;
        bool stale, stalled, paused;
    };
    const Case cases[] = {
        {"beat exactly 240 s ago", {{"status", "running"}, {"updated_at", secondsAgo(240)}}, false, false, false},
        {"beat 240 s and 1 µs ago",
         {{"status", "running"}, {"updated_at", kNow.addMicroseconds(-240'000'001).text()}},
         true,
         true,
         true},
        {"no beat: the start counts", {{"status", "running"}, {"started_at", secondsAgo(241)}}, true, true, true},
        {"no beat, no start: the card's creation", {{"status", "running"}}, true, true, true},
        {"an outside tool's run is stalled but never paused",
         {{"status", "running"}, {"updated_at", secondsAgo(300)}, {"driver", "mcp"}},
         true,
         true,
         false},
        {"waiting for the editor 600 s",
         {{"status", "waiting_for_editor"}, {"updated_at", secondsAgo(600)}},
         false,
         false,
         false},
        {"waiting for the editor 601 s",
         {{"status", "waiting_for_editor"}, {"updated_at", secondsAgo(601)}},
         false,
         true,
         true},
        {"waiting for the person to open the editor",
         {{"status", "waiting_for_editor"}, {"phase", "waiting_for_user"}, {"updated_at", secondsAgo(5000)}},
         false,
         false,
         false},
        {"interrupted runs are stalled",
         {{"status", "needs_input"}, {"needs_kind", "interrupted"}},
         false,
         true,
         false},
        {"a question is not stalled",
         {{"status", "needs_input"}, {"updated_at", secondsAgo(5000)}},
         false,
         false,
         false},
    };
    for (const Case &c : cases) {
        const Loop card = cardWithRun(c.run, {{"created_at", secondsAgo(3600)}});
        EXPECT_EQ(card.runIsStale(kNow), c.stale) << c.name;
        EXPECT_EQ(card.runStalled(kNow), c.stalled) << c.name;
        EXPECT_EQ(card.runPausedAt(kNow), c.paused) << c.name;
    }
}

TEST(LoopRunTest, FailedRunsWithARetryAheadStillWork) {
    struct Case {
        const char *name;
        QVariantMap run;
        bool workingAt, problem, attention, waitsOnYou;
    };
    const Case cases[] = {
        {"failed, retry ahead",
         {{"status", "failed"}, {"retry_at", kNow.addSeconds(60).text()}},
         true,
         false,
         true,
         false},
        {"failed, retry passed", {{"status", "failed"}, {"retry_at", secondsAgo(1)}}, false, true, true, true},
        {"failed, retry exactly now", {{"status", "failed"}, {"retry_at", kNow.text()}}, false, true, true, true},
        {"failed, retry junk", {{"status", "failed"}, {"retry_at", "soon"}}, false, true, true, true},
        {"abandoned", {{"status", "abandoned"}}, false, true, true, true},
        {"running with a fresh beat",
         {{"status", "running"}, {"updated_at", secondsAgo(10)}},
         true,
         false,
         false,
         false},
        {"a question", {{"status", "needs_input"}, {"needs", "Which?"}}, false, false, false, true},
        {"interrupted", {{"status", "needs_input"}, {"needs_kind", "interrupted"}}, false, true, true, true},
        {"waiting for the editor window",
         {{"status", "queued"}, {"phase", "waiting_for_user"}},
         false,
         true,
         false,
         true},
        {"stopped by the person", {{"status", "stopped"}}, false, false, false, false},
        {"done", {{"status", "done"}}, false, false, false, false},
    };
    for (const Case &c : cases) {
        const Loop card = cardWithRun(c.run);
        EXPECT_EQ(card.runWorkingAt(kNow), c.workingAt) << c.name;
        EXPECT_EQ(card.runIsProblem(kNow), c.problem) << c.name;
        EXPECT_EQ(card.runNeedsAttention(kNow), c.attention) << c.name;
        EXPECT_EQ(card.runWaitsOnYou(kNow), c.waitsOnYou) << c.name;
        EXPECT_EQ(card.runEndedUnfinished(kNow), c.attention || card.runStoppedByPerson()) << c.name;
    }
    // A closed card's run is nobody's problem.
    EXPECT_FALSE(cardWithRun({{"status", "failed"}}, {{"state", "done"}}).runIsProblem(kNow));
}

TEST(LoopRunTest, OutsideToolRuns) {
    struct Case {
        const char *name;
        QVariantMap run;
        const char *text;
        const char *client;
        bool quiet;
    };
    const Case cases[] = {
        {"codex client, beat 900 s ago",
         {{"driver", "mcp"}, {"status", "running"}, {"client", "Codex-CLI"}, {"updated_at", secondsAgo(900)}},
         "x",
         "Codex",
         false},
        {"mcp_client when client is missing, beat 901 s ago",
         {{"driver", "mcp"}, {"status", "running"}, {"mcp_client", "codex"}, {"updated_at", secondsAgo(901)}},
         "x",
         "Codex",
         true},
        {"claude-code, no beat",
         {{"driver", "mcp"}, {"status", "running"}, {"client", "claude-code"}},
         "x",
         "Claude",
         true},
        {"the card's words name codex",
         {{"driver", "mcp"}, {"status", "queued"}},
         "Work From Codex: tidy",
         "Codex",
         false},
        {"not driven from outside", {{"status", "running"}}, "x", "Claude", false},
    };
    for (const Case &c : cases) {
        const Loop card = cardWithRun(c.run, {{"text", QLatin1String(c.text)}});
        EXPECT_EQ(card.runMcpClient(), QLatin1String(c.client)) << c.name;
        EXPECT_EQ(card.runMcpQuietAt(kNow), c.quiet) << c.name;
        // A quiet outside tool's run no longer counts as working.
        EXPECT_EQ(card.runWorkingAt(kNow), card.runWorking() && !c.quiet) << c.name;
    }
    const QVariantList two{QVariantMap{{"question_id", "a"}, {"needs", "A"}},
                           QVariantMap{{"question_id", "b"}, {"needs", "B"}}};
    EXPECT_TRUE(
        cardWithRun(
            {{"driver", "mcp"}, {"status", "needs_input"}, {"needs_reason", "unclaimed"}, {"pending_questions", two}})
            .runDeadMcpHead());
    EXPECT_FALSE(
        cardWithRun(
            {{"driver", "mcp"}, {"status", "needs_input"}, {"needs_reason", "question"}, {"pending_questions", two}})
            .runDeadMcpHead());
}

TEST(LoopRunTest, EditorRuns) {
    struct Case {
        QVariantMap run;
        const char *assignee;
        bool owned;
        const char *key;
        const char *noun;
    };
    const Case cases[] = {
        {{{"agent_id", "studio"}, {"editor_agent_id", " Board "}}, "", true, "board", "board"},
        {{{"editor_agent_id", "music"}}, "image", true, "music", "music editor"},
        {{{"agent_id", "primary"}, {"editor_agent_id", "studio"}}, "board", false, "video", "video editor"},
        {{}, "", false, "video", "video editor"},
    };
    for (const Case &c : cases) {
        const Loop card = cardWithRun(c.run, {{"assignee", QLatin1String(c.assignee)}});
        EXPECT_EQ(card.runOwnedByEditor(), c.owned) << c.key;
        EXPECT_EQ(card.runEditorKey(), QLatin1String(c.key));
        EXPECT_EQ(card.runEditorNoun(), QLatin1String(c.noun));
    }
    EXPECT_TRUE(cardWithRun({{"resume_with", "r"}, {"resume_kind", "editor_results"}}).runHasEditorResultsReady());
    EXPECT_TRUE(cardWithRun({{"resume_with", "r"}, {"detail", "Editor results ready for the primary agent"}})
                    .runHasEditorResultsReady());
    EXPECT_FALSE(cardWithRun({{"resume_with", "r"},
                              {"resume_kind", "other"},
                              {"detail", "Editor results ready for "
                                         "the primary agent"}})
                     .runHasEditorResultsReady());
    EXPECT_FALSE(cardWithRun({{"resume_kind", "editor_results"}}).runHasEditorResultsReady());
}

TEST(LoopRunTest, ApprovalValuesOfTheOfferedAnswers) {
    struct Case {
        const char *name;
        QVariantList options;
        QVariant values;
        QStringList expected; // for indexes -1 ... options
    };
    const Case cases[] = {
        {"two options", {"Yes", "No"}, {}, {"", "once", "no", ""}},
        {"three options", {"Once", "Always", "No"}, {}, {"", "once", "run", "no", ""}},
        {"four options", {"a", "b", "c", "d"}, {}, {"", "", "", "", "", ""}},
        {"stored values, one unknown", {"a", "b"}, QVariantList{"run", "maybe"}, {"", "run", "", ""}},
        {"stored values of the wrong length", {"a", "b"}, QVariantList{"run"}, {"", "once", "no", ""}},
        {"blank options are not offered", {"a", " ", "b"}, {}, {"", "once", "no", ""}},
    };
    for (const Case &c : cases) {
        QVariantMap run{{"status", "needs_input"}, {"asked_options", c.options}};
        if (c.values.isValid())
            run.insert("answer_values", c.values);
        const Loop card = cardWithRun(run);
        QVariantMap question{{"asked_options", c.options}, {"answer_values", c.values}};
        for (qsizetype index = -1; index < c.expected.size() - 1; ++index) {
            EXPECT_EQ(card.approvalValueAt(index), c.expected.at(index + 1)) << c.name << " " << index;
            // A gate question offers its stored options as they are, blanks included.
            if (QString(c.name) != "blank options are not offered") {
                EXPECT_EQ(Loop::gateValueAt(question, index), c.expected.at(index + 1)) << c.name << " " << index;
            }
        }
    }
}

TEST(LoopRunTest, ApprovalsAndGatesLapseAfterADay) {
    const QVariantMap approval{{"status", "needs_input"},
                               {"needs_kind", "approval"},
                               {"needs_event_id", "ev1"},
                               {"asked_options", QVariantList{"Allow", "Deny"}},
                               {"asked_at", secondsAgo(86400)}};
    EXPECT_TRUE(cardWithRun(approval).runHasAnswerableApproval());
    EXPECT_TRUE(cardWithRun(approval).runApprovalLapsedAt(kNow));
    EXPECT_FALSE(cardWithRun(approval).runApprovalLapsedAt(kNow.addMicroseconds(-1)));
    QVariantMap noEvent = approval;
    noEvent.remove("needs_event_id");
    EXPECT_FALSE(cardWithRun(noEvent).runHasAnswerableApproval());
    EXPECT_FALSE(cardWithRun(noEvent).runApprovalLapsedAt(kNow));

    const QVariantMap gate{{"needs_event_id", "ev2"}, {"asked_at", secondsAgo(86399)}};
    EXPECT_FALSE(Loop::gateLapsedAt(gate, kNow));
    EXPECT_TRUE(Loop::gateLapsedAt(gate, kNow.addSeconds(1)));
    EXPECT_FALSE(Loop::gateLapsedAt({{"asked_at", secondsAgo(90000)}}, kNow));
    EXPECT_EQ(Loop::askedAtOf(gate), kNow.addSeconds(-86399));
}

} // namespace
