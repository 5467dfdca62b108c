// What the chat thread follows of the account on the real store: the server's approval
// records of the open thread as gate rows, and the question of an activity card whose
// run waits in this thread, shown waiting and, once the run was answered elsewhere (the
// board), as one answered line.

#include "features/main/view/search_agent/thread/agent_thread_approvals.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/qml_module.h"
#include "features/approvals/thread_server_cards.h"
#include "features/approvals/waiting_job_questions.h"
#include "features/main/view/search_agent/cards/agent_flow_gate_card.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/requests/server_approvals.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class ThreadQuestionsTest : public test::StoreTest {
protected:
    ThreadQuestionsTest() { awaitOptions = test::AwaitOptions{20000, 3600LL * 1000, 50}; }
    void SetUp() override {
        ThreadServerCards::resetForTests();
        WaitingJobQuestions::resetForTests();
        signOutIfSignedIn();
        uid = signIn("threadq." + test::currentTestName().toLower() + "@example.com");
    }
    void TearDown() override {
        ServerApprovals::resetForTests();
        ThreadServerCards::resetForTests();
        WaitingJobQuestions::resetForTests();
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    template <class Pred>
    bool until(Pred pred) {
        for (int i = 0; i < 40 && !pred(); ++i) {
            clock.advance(600);
            test::settle();
        }
        return pred();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc("users/" + uid + "/" + path),
                                                           data));
    }
    QVariantMap waitingCard() const {
        return {{"text", "Make the beach video"},
                {"state", "committed"},
                {"run", QVariantMap{{"status", "needs_input"},
                                    {"phase", "waiting_for_user"},
                                    {"conversation_id", "chat_run_lp_beach01"},
                                    {"needs", "Which cut should go out?"},
                                    {"question_id", "q_1"},
                                    {"asked_options", QVariantList{"Cut A", "Cut B"}},
                                    {"asked_at", isoString(clock.now().addSecs(-60))}}}};
    }
    QString uid;
};

TEST_F(ThreadQuestionsTest, TheThreadFollowsItsServerApprovalsAsGateRows) {
    put("agent_approvals/ap_t1", {{"conversationId", "c_legacy_chat_77"},
                                  {"status", "pending"},
                                  {"question", "Send the newsletter?"},
                                  {"createdAt", clock.now().addSecs(-30)}});
    put("agent_approvals/ap_t2", {{"conversationId", "chat_78"}, {"status", "pending"}});
    AgentThreadApprovals approvals;
    approvals.follow("chat_77");
    ASSERT_TRUE(until([&] { return approvals.serverRecords().size() == 1; }));
    const QVariantList rows = approvals.serverGatesIn({}, ApprovalsWindow{}, false, {});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().toMap().value("key"), "gate_ap_t1");
    EXPECT_EQ(FlowGateEvent::fromJson(rows.first().toMap()).title.value_or(""), "Send the newsletter?");
    EXPECT_TRUE(approvals.serverGatesIn({}, ApprovalsWindow{}, false, {"ap_t1"}).isEmpty()) << "drawn by the turn";
}

TEST_F(ThreadQuestionsTest, AnotherPersonOnTheSameThreadIdFollowsOnlyTheirOwnRecords) {
    put("agent_approvals/ap_ada", {{"conversationId", "chat_77"}, {"status", "pending"}});
    AgentThreadApprovals approvals;
    approvals.follow("chat_77");
    ASSERT_TRUE(until([&] { return approvals.serverRecords().size() == 1; }));
    signOutIfSignedIn();
    uid = signIn("threadq.other-person@example.com");
    put("agent_approvals/ap_bo", {{"conversationId", "chat_77"}, {"status", "pending"}});
    approvals.follow("chat_77");
    ASSERT_TRUE(until([&] {
        return approvals.serverRecords().size() == 1 &&
               approvals.serverRecords().first().toMap().value("id") == QVariant("ap_bo");
    }));
}

TEST_F(ThreadQuestionsTest, ACardsQuestionShowsWaitingAndThenAsOneAnsweredLine) {
    put("loops/lp_beach01", waitingCard());
    AgentThreadApprovals approvals;
    approvals.follow("chat_run_lp_beach01");
    ASSERT_TRUE(until([&] { return approvals.jobQuestions({}).size() == 1; }));
    QVariantMap row = approvals.jobQuestions({}).first().toMap();
    EXPECT_EQ(row.value("key"), "job_question_lp_beach01");
    FlowGateEvent gate = FlowGateEvent::fromJson(row);
    EXPECT_EQ(gate.status, "pending");
    EXPECT_EQ(gate.brief, "Which cut should go out?");
    EXPECT_TRUE(approvals.jobQuestions({"lp_beach01"}).isEmpty()) << "drawn by the turn itself";

    // Shown in the thread as the person sees it.
    run(platform::Platform::instance().settings().open());
    loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
    test::QmlHarness harness;
    harness.addImportPath(kQmlImportPath);
    harness.setInitialProperties({{"gateRow", row}});
    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    property var gateRow: ({})
    width: 520; height: 300
    color: AppTheme.scaffoldBackground
    AgentFlowGateCard { objectName: "job_gate"; x: 16; y: 16; width: 488; gate: parent.gateRow }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("gate_question"); }));
    EXPECT_EQ(harness.text("gate_question"), "Which cut should go out?");
    EXPECT_TRUE(harness.isVisible("gate_Cut A"));
    EXPECT_TRUE(harness.isVisible("gate_Cut B"));
    test::shootLightAndDark(harness, "thread-job-question-waiting");

    // Answered on the board: the run goes on, and the thread keeps one answered line.
    QVariantMap card = waitingCard();
    card.insert("run", QVariantMap{{"status", "queued"},
                                   {"phase", "queued"},
                                   {"conversation_id", "chat_run_lp_beach01"},
                                   {"last_answer", "Cut B"}});
    put("loops/lp_beach01", card);
    ASSERT_TRUE(until([&] {
        const QVariantList rows = approvals.jobQuestions({});
        return rows.size() == 1 && FlowGateEvent::fromJson(rows.first().toMap()).status == "approved";
    }));
    row = approvals.jobQuestions({}).first().toMap();
    gate = FlowGateEvent::fromJson(row);
    EXPECT_EQ(gate.selectedOption.value_or(""), "Cut B");
    harness.rootObject()->setProperty("gateRow", row);
    auto *model =
        qobject_cast<AgentFlowGateCardModel *>(harness.findObject("job_gate")->property("model").value<QObject *>());
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(harness.waitUntil([&] { return model->card()->form() == "line"; }));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(harness.findAll("gate_line_text").size(), 1);
    EXPECT_TRUE(harness.text("gate_line_text").contains("Cut B")) << harness.text("gate_line_text").toStdString();
    test::shootLightAndDark(harness, "thread-job-question-answered");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace
