// The agent chat as the person sees it: an approval the server holds for the open
// conversation shows as a gate card under the turn that asked it, and once it is
// answered elsewhere (the board, another device) the thread shows it as one answered
// line.

#include "app/features/main/search_agent_view/search_agent_drawer_fixture.h"

#include "features/approvals/thread_server_cards.h"
#include "features/main/view/search_agent/thread/agent_thread_approvals.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/requests/server_approvals.h"

using namespace qm;

namespace {

class ThreadServerGatesTest : public test::SearchAgentDrawerTest {
protected:
    void SetUp() override {
        ThreadServerCards::resetForTests();
        test::SearchAgentDrawerTest::SetUp();
    }
    void TearDown() override {
        ServerApprovals::resetForTests();
        ThreadServerCards::resetForTests();
        test::SearchAgentDrawerTest::TearDown();
    }
    static AgentChatMessage said(const QString &id, const QString &role, const QString &content, const QDateTime &at) {
        AgentChatMessage m;
        m.id = id;
        m.role = role;
        m.content = content;
        m.timestamp = at;
        return m;
    }
    void putApproval(const QString &status, const QDateTime &asked) {
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc("users/" + uid + "/agent_approvals/ap_chat1"),
            {{"conversationId", "chat_gates"},
             {"question", "Publish the beach video now?"},
             {"reason", "It goes to TikTok and YouTube."},
             {"options", QVariantList{"Publish", "Hold"}},
             {"eventId", "ev_chat1"},
             {"createdAt", asked},
             {"status", status}}));
    }
};

TEST_F(ThreadServerGatesTest, AServerApprovalShowsInItsTurnAndBecomesOneAnsweredLine) {
    load();
    const QDateTime now = Clock::instance().now();
    AgentChatConversation conversation;
    conversation.id = "chat_gates";
    conversation.title = "Gates";
    conversation.createdAt = now;
    conversation.updatedAt = now;
    conversation.userId = uid;
    conversation.messages = {said("m1", "user", "Make and post the beach video", now.addSecs(-30)),
                             said("m2", "assistant", "It is ready. I need your OK to publish it.", now.addSecs(-10))};
    run(controller->showConversation(conversation));
    settle();
    putApproval("pending", now.addSecs(-20));
    until([&] { return screen()->thread()->indexOfKey("gate_ap_chat1") >= 0; }, 100);
    // In the reply of the turn that asked it: after the person's message, beside the reply.
    QStringList kinds;
    for (const auto &item : screen()->thread()->items())
        kinds << item.kind.name() + ":" + item.key();
    const int gateRow = screen()->thread()->indexOfKey("gate_ap_chat1");
    ASSERT_GT(gateRow, 0);
    EXPECT_EQ(kinds.at(0).section(':', 0, 0), "user") << kinds.join(" ").toStdString();
    EXPECT_EQ(kinds.at(gateRow).section(':', 0, 0), "serverGate");
    until([&] { return shows("gate_Publish"); }, 100);
    EXPECT_EQ(harness->text("gate_question"), "Publish the beach video now?");
    EXPECT_TRUE(shows("gate_Hold"));
    shoot("server_gate_waiting");

    putApproval("approved", now.addSecs(-20));
    until([&] { return shows("gate_line_text"); }, 100);
    QStringList lines;
    for (QQuickItem *item : harness->findAll("gate_line_text"))
        if (test::QmlHarness::isEffectivelyVisible(item))
            lines << item->property("text").toString();
    ASSERT_EQ(lines.size(), 1) << "one answered line";
    EXPECT_TRUE(lines.first().contains("Publish")) << lines.first().toStdString();
    EXPECT_FALSE(shows("gate_Hold"));
    shoot("server_gate_answered");
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join("\n").toStdString();
}

} // namespace
