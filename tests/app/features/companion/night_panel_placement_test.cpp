// The agent chat places "While you slept" above the companion's conversation, and
// above no other.
#include "app/features/main/search_agent_view/search_agent_drawer_fixture.h"
#include "core/api_client.h"
#include "features/main/controller/search_agent_controller.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "support/fake_http_server.h"

using namespace qm;

namespace {

class NightPanelPlacementTest : public test::SearchAgentDrawerTest {
protected:
    void SetUp() override {
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        SearchAgentDrawerTest::SetUp();
        server.route("GET", "/api/agent/companion/night/history")
            .json(200,
                  QVariantMap{{"nights", QVariantList{QVariantMap{
                                             {"date", "2026-03-19"},
                                             {"items", QVariantList{QVariantMap{{"title", "A quieter route to work"},
                                                                                {"line", "The river path opened."}}}},
                                             {"searches", 2},
                                             {"reads", 3}}}}});
    }
    void TearDown() override {
        SearchAgentDrawerTest::TearDown();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
    }
    void open(const QString &id) {
        AgentChatConversation c;
        c.id = id;
        c.title = QStringLiteral("Companion");
        c.createdAt = c.updatedAt = Clock::instance().now();
        c.userId = uid;
        AgentChatMessage m = AgentChatConversation::createMessage(QStringLiteral("Good morning!"), c.id, "assistant");
        m.id = id + QStringLiteral("_msg_0");
        c.messages.append(m);
        ASSERT_TRUE(run(AgentChatStorageService::saveConversation(c)));
        ASSERT_TRUE(run(controller->loadConversation(c.id)));
    }

    test::FakeHttpServer server;
};

} // namespace

TEST_F(NightPanelPlacementTest, TheCompanionConversationShowsTheNightAboveItsThread) {
    open(QStringLiteral("c_legacy_chat_companion"));
    load();
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("nightPanelFrame"); }));
    EXPECT_EQ(harness->text("nightPanelTitle"), "While you slept · Thursday, 19 Mar");
    ASSERT_TRUE(harness->waitUntil([&] { return harness->exists("chat_thread"); }));
    const QQuickItem *panel = harness->find("nightShiftPanel");
    const QQuickItem *thread = harness->find("chat_thread");
    EXPECT_LT(panel->mapToScene({0, 0}).y() + panel->height(), thread->mapToScene({0, 0}).y() + 1);
    harness->screenshot(shots + "/night_panel_above_companion.png");
}

TEST_F(NightPanelPlacementTest, AnotherConversationHasNoPanel) {
    open(SearchAgentController::newConversationId());
    load();
    ASSERT_TRUE(harness->waitUntil([&] { return harness->exists("chat_thread"); }));
    EXPECT_FALSE(harness->exists("nightShiftPanel"));
    EXPECT_TRUE(server.requestsTo("/api/agent/companion/night/history").isEmpty());
}

TEST_F(NightPanelPlacementTest, TheCompanionConversationOpenedLaterMakesThePanelThen) {
    open(SearchAgentController::newConversationId());
    load();
    ASSERT_TRUE(harness->waitUntil([&] { return harness->exists("chat_thread"); }));
    EXPECT_FALSE(harness->exists("nightShiftPanel"));
    EXPECT_FALSE(harness->exists("nightPanelFrame"));
    open(QStringLiteral("c_legacy_chat_companion"));
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("nightPanelFrame"); }));
    EXPECT_EQ(harness->text("nightPanelTitle"), "While you slept · Thursday, 19 Mar");
    const QQuickItem *panel = harness->find("nightShiftPanel");
    const QQuickItem *thread = harness->find("chat_thread");
    // The chat's column gives it its room on the next layout.
    EXPECT_TRUE(harness->waitUntil([&] { return panel->height() > 0; }));
    EXPECT_LT(panel->mapToScene({0, 0}).y() + panel->height(), thread->mapToScene({0, 0}).y() + 1);
}
