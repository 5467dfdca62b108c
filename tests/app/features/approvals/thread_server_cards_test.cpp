// The server's approval questions of a chat thread as gate cards: which records a
// thread's turn shows, a question settled before this program saw it left out, one
// seen waiting kept with its new state, per account and forgotten at sign-out; and the
// questions of waiting activity cards of the thread.

#include "features/approvals/thread_server_cards.h"
#include "features/approvals/waiting_job_questions.h"

#include "features/loops/model/loop.h"
#include "foundation/values.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

const QDateTime kNow = QDateTime::fromString("2026-03-07T09:00:00Z", Qt::ISODate);

QVariantMap record(const QString &id, const QString &status, qint64 agoS, const QString &thread = "chat_11") {
    QVariantMap r{{"id", id}, {"status", status}, {"conversationId", thread}, {"question", "Post " + id + "?"}};
    if (agoS >= 0)
        r.insert("createdAt", kNow.addSecs(-agoS));
    return r;
}

QStringList idsOf(const QList<FlowGateEvent> &gates) {
    QStringList ids;
    for (const FlowGateEvent &g : gates)
        ids << g.approvalId.value_or(QString());
    return ids;
}

class ThreadServerCardsTest : public test::StoreTest {
protected:
    void SetUp() override { ThreadServerCards::resetForTests(); }
    void TearDown() override {
        ThreadServerCards::resetForTests();
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    QList<FlowGateEvent> gates(const QVariantList &records, bool pendingOnly = false,
                               const ApprovalsWindow &window = {}, const QSet<QString> &drawn = {},
                               const QVariantList &extra = {}) {
        return ThreadServerCards::gatesFor(records, extra, "c_legacy_chat_11", pendingOnly, window, drawn, kNow);
    }
};

TEST_F(ThreadServerCardsTest, AThreadShowsItsWaitingQuestionsInTheWindowOnceOldestFirst) {
    signIn("servercards.ada@example.com");
    const qint64 from = kNow.addSecs(-100).toMSecsSinceEpoch();
    const qint64 until = kNow.addSecs(-10).toMSecsSinceEpoch();
    const QVariantList records{record("ap_late", "pending", 20),
                               record("ap_early", "pending", 90),
                               record("ap_before", "pending", 200),
                               record("ap_after", "pending", 5),
                               record("ap_other", "pending", 50, "chat_12"),
                               record(" ", "pending", 50),
                               record("ap_drawn", "pending", 40),
                               record("ap_late", "pending", 20)};
    EXPECT_EQ(idsOf(gates(records, false, {from, until}, {"ap_drawn"})), (QStringList{"ap_early", "ap_late"}));

    // A record without a time only while the window is open at its end.
    EXPECT_TRUE(gates({record("ap_untimed", "pending", -1)}, false, {from, until}).isEmpty());
    EXPECT_EQ(idsOf(gates({record("ap_untimed", "pending", -1), record("ap_timed", "pending", 30)}, false,
                          {from, std::nullopt})),
              (QStringList{"ap_timed", "ap_untimed"}))
        << "those without a time last";

    // The thread's standing permissions come after the stream's records.
    const QVariantList extra{QVariantMap{{"id", "sp_0123abcd"},
                                         {"status", "pending"},
                                         {"conversationId", "chat_11"},
                                         {"createdAt", kNow.addSecs(-60)},
                                         {"question", "Always allow posting?"}}};
    const QList<FlowGateEvent> withExtra = gates({}, false, {}, {}, extra);
    ASSERT_EQ(withExtra.size(), 1);
    EXPECT_EQ(withExtra.first().title.value_or(""), "Always allow posting?");

    const QVariantMap row = ThreadServerCards::rowOf(withExtra.first());
    EXPECT_EQ(row.value("key"), "gate_sp_0123abcd");
    EXPECT_EQ(FlowGateEvent::fromJson(row).approvalId.value_or(""), "sp_0123abcd");
}

TEST_F(ThreadServerCardsTest, OnlyQuestionsSeenWaitingStayWithTheirNewState) {
    signIn("servercards.seen@example.com");
    EXPECT_TRUE(gates({record("ap_old", "approved", 30)}).isEmpty()) << "settled before this program saw it";

    EXPECT_EQ(idsOf(gates({record("ap_new", "pending", 30)})), QStringList{"ap_new"});
    EXPECT_TRUE(ThreadServerCards::seenWaiting("ap_new"));
    const QList<FlowGateEvent> settled = gates({record("ap_new", "denied", 30)});
    ASSERT_EQ(settled.size(), 1);
    EXPECT_EQ(settled.first().status, "approved");
    EXPECT_TRUE(gates({record("ap_new", "denied", 30)}, true).isEmpty()) << "pending only leaves it out";

    // Another person on this computer, or the same after signing out, never saw it.
    signOutIfSignedIn();
    signIn("servercards.other@example.com");
    EXPECT_FALSE(ThreadServerCards::seenWaiting("ap_new"));
    EXPECT_TRUE(gates({record("ap_new", "denied", 30)}).isEmpty());
    signOutIfSignedIn();
    signIn("servercards.seen@example.com");
    EXPECT_FALSE(ThreadServerCards::seenWaiting("ap_new")) << "forgotten at sign-out";
}

TEST_F(ThreadServerCardsTest, ABlankThreadShowsNothing) {
    signIn("servercards.blank@example.com");
    EXPECT_TRUE(ThreadServerCards::gatesFor({record("ap_1", "pending", 5)}, {}, "  ", false, {}, {}, kNow).isEmpty());
}

Loop waitingCard(const QString &id, const QVariantMap &run, const QVariantMap &more = {}) {
    QVariantMap data{{"text", "Make the video"}, {"state", "committed"}, {"run", run}};
    for (auto it = more.begin(); it != more.end(); ++it)
        data.insert(it.key(), it.value());
    return Loop::fromFirestore(id, data);
}

TEST(WaitingJobQuestions, TheThreadsWaitingCardsBecomeQuestionGatesOldestFirst) {
    const QVariantMap waiting{{"status", "needs_input"},
                              {"phase", "waiting_for_user"},
                              {"conversation_id", "chat_123"},
                              {"needs", "  Which cut do you like?  "},
                              {"question_id", " q_1 "},
                              {"asked_options", QVariantList{"Cut A", "Cut B"}},
                              {"asked_at", "2026-03-07T08:00:00.000Z"}};
    QVariantMap working = waiting;
    working.insert("phase", "working");
    QVariantMap done = waiting;
    done.insert("status", "done");
    QVariantMap early = waiting;
    early.insert("asked_at", "2026-03-07T07:00:00.000Z");
    early.remove("phase");
    QVariantMap untimed = waiting;
    untimed.remove("asked_at");
    QVariantMap elsewhere = waiting;
    elsewhere.insert("conversation_id", "chat_999");
    const QList<Loop> cards{waitingCard("lp_a", waiting),
                            waitingCard("lp_working", working),
                            waitingCard("lp_done", done),
                            waitingCard("lp_early", early),
                            waitingCard("lp_drawn", waiting),
                            waitingCard("lp_other", elsewhere),
                            waitingCard("lp_own", elsewhere, {{"conversation_id", "c_legacy_chat_123"}}),
                            waitingCard("lp_untimed", untimed)};

    const QList<FlowGateEvent> gates = WaitingJobQuestions::questionsFor("c_legacy_chat_123", {"lp_drawn"}, cards);
    QStringList ids;
    for (const FlowGateEvent &g : gates)
        ids << g.activityId.value_or("");
    ASSERT_EQ(ids.size(), 4);
    EXPECT_EQ(ids.first(), "lp_untimed") << "a question without a time sorts first";
    EXPECT_EQ(ids.mid(1, 1), QStringList{"lp_early"});
    EXPECT_TRUE(ids.contains("lp_a") && ids.contains("lp_own"));

    const FlowGateEvent &gate = gates.last();
    EXPECT_EQ(gate.status, "pending");
    EXPECT_EQ(gate.flow, "editor-review");
    EXPECT_EQ(gate.brief, "Which cut do you like?");
    EXPECT_EQ(gate.questionId.value_or(""), "q_1");
    EXPECT_EQ(gate.options, (QStringList{"Cut A", "Cut B"}));
    EXPECT_EQ(gate.kind.value_or(""), "question");
    EXPECT_EQ(gate.editor.value_or(""), "primary");

    // The plain app chat id matches its "c_legacy_" form the other way round too.
    EXPECT_EQ(WaitingJobQuestions::questionsFor("chat_123", {}, {waitingCard("lp_b", waiting)}).size(), 1);
    EXPECT_TRUE(WaitingJobQuestions::questionsFor("", {}, cards).isEmpty());
}

} // namespace

namespace {

class WaitingJobQuestionsMemoryTest : public test::StoreTest {
protected:
    void SetUp() override { WaitingJobQuestions::resetForTests(); }
    void TearDown() override {
        WaitingJobQuestions::resetForTests();
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
};

} // namespace

TEST_F(WaitingJobQuestionsMemoryTest, AQuestionSeenWaitingStaysAsHowItSettled) {
    const QVariantMap waitingRun{{"status", "needs_input"},
                                 {"conversation_id", "chat_run_lp_cut"},
                                 {"needs", "Which cut?"},
                                 {"question_id", "q_7"},
                                 {"asked_options", QVariantList{"Cut A", "Cut B"}}};
    const FlowGateEvent waiting = WaitingJobQuestions::gateOf(waitingCard("lp_cut", waitingRun));
    struct Case {
        QVariantMap run;
        std::optional<QString> status; // none: still waiting
        QString selected;
    };
    QVariantMap answered{{"status", "queued"}, {"last_answer", " Cut B "}};
    QVariantMap stopped{{"status", "stopped"}};
    QVariantMap nextQuestion = waitingRun;
    nextQuestion.insert("question_id", "q_8");
    const QList<Case> cases{{waitingRun, std::nullopt, ""},
                            {answered, QString("approved"), "Cut B"},
                            {stopped, QString("stopped"), ""},
                            {{{"status", "running"}}, QString("resolved"), ""},
                            {nextQuestion, QString("resolved"), ""}};
    for (const Case &k : cases) {
        const auto settled = WaitingJobQuestions::settledGate(waiting, waitingCard("lp_cut", k.run));
        ASSERT_EQ(settled.has_value(), k.status.has_value()) << qm::json::encode(k.run).toStdString();
        if (!settled)
            continue;
        EXPECT_EQ(settled->status, *k.status);
        EXPECT_EQ(settled->selectedOption.value_or(""), k.selected);
        EXPECT_EQ(settled->brief, "Which cut?");
    }
    EXPECT_EQ(WaitingJobQuestions::settledGate(waiting, std::nullopt)->status, "resolved") << "the card is gone";

    // Remembered for the signed-in account and forgotten at sign-out.
    EXPECT_TRUE(WaitingJobQuestions::rememberWaiting("chat_run_lp_cut", {waiting}).isEmpty()) << "nobody signed in";
    signIn("jobs.ada@example.com");
    EXPECT_TRUE(WaitingJobQuestions::rememberWaiting("chat_run_lp_cut", {waiting}).isEmpty());
    EXPECT_EQ(WaitingJobQuestions::rememberWaiting("chat_run_lp_cut", {}), QStringList{"lp_cut"});
    ASSERT_TRUE(WaitingJobQuestions::seenWaiting("chat_run_lp_cut", "lp_cut"));
    WaitingJobQuestions::rememberSettled("chat_run_lp_cut",
                                         *WaitingJobQuestions::settledGate(waiting, waitingCard("lp_cut", answered)));
    ASSERT_EQ(WaitingJobQuestions::settledIn("chat_run_lp_cut").size(), 1);
    EXPECT_EQ(WaitingJobQuestions::settledIn("chat_run_lp_cut").first().selectedOption.value_or(""), "Cut B");
    EXPECT_FALSE(WaitingJobQuestions::seenWaiting("chat_run_lp_cut", "lp_cut"));
    signOutIfSignedIn();
    signIn("jobs.ada@example.com");
    EXPECT_TRUE(WaitingJobQuestions::settledIn("chat_run_lp_cut").isEmpty()) << "forgotten at sign-out";
}
