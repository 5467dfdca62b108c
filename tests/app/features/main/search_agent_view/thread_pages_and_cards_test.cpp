// The agent chat's thread offscreen against the chat controller over the embedded
// stores and the virtual clock: the older-messages indicator at its top and the
// older pages it loads as the person scrolls up, and the actions of a media card (a
// picture's new take made by a scripted website on 127.0.0.1, shown on the card).

#include "features/main/controller/search_agent_controller.h"

#include "app/services/agent/turn/scripted_turn_loop.h"
#include "app/services/theme/fake_system_theme.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/turn/desktop_agent_service.h"
#include "services/ai/image_take_service.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const char *kView = R"(
import QtQuick
import Quillmere

SearchAgentDrawer {
    width: 900; height: 760
    controller: chat
}
)";

class ThreadPagesAndCardsTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 100;
        ConversationBlocksAdapter::useSite(nullptr);
        uid = signIn(QStringLiteral("pages_%1@example.com").arg(test::currentTestName().toLower()));
        qputenv(EnvConfig::kWebsiteUrlEnvVar, website.baseUrl().toUtf8());
        controller = std::make_unique<SearchAgentController>();
        controller->setDesktopAgent(
            std::make_shared<DesktopAgentService>(loop, std::make_shared<test::NoTypedAnswers>()));
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        AppThemeService::resetInstanceForTests();
        AppThemeService::instance().setSystemThemeSource(&system);
        run(AppThemeService::instance().init());
        QDir().mkpath(shots);
    }
    void TearDown() override {
        harness.reset();
        controller.reset();
        qunsetenv(EnvConfig::kWebsiteUrlEnvVar);
        AgentRunsWatcher::resetInstanceForTests();
        ConversationBlocksAdapter::useSite(nullptr);
        AppThemeService::instance().setSystemThemeSource(nullptr);
        StoreTest::TearDown();
    }
    void load() {
        harness = std::make_unique<test::QmlHarness>();
        harness->addImportPath(kQmlImportPath);
        harness->setContextProperty("chat", controller.get());
        harness->setWindowSize({900, 760});
        harness->loadInline(kView);
        ASSERT_TRUE(harness->waitForRendering());
    }
    void settle() {
        QCoreApplication::processEvents();
        if (harness)
            harness->waitForRendering();
    }
    void until(std::function<bool()> pred) {
        auto waiting = [](std::function<bool()> p) -> QCoro::Task<void> {
            for (int i = 0; i < 100000 && !p(); ++i) {
                QCoreApplication::processEvents();
                co_await qm::delay(10);
            }
        };
        run(waiting(std::move(pred)));
        settle();
    }
    QString store(const AgentChatConversation &c) {
        EXPECT_TRUE(run(AgentChatStorageService::saveConversation(c)));
        return c.id;
    }
    AgentChatConversation conversation(const QString &title) {
        AgentChatConversation c;
        c.id = SearchAgentController::newConversationId();
        c.title = title;
        c.createdAt = c.updatedAt = Clock::instance().now();
        c.userId = uid;
        return c;
    }
    void scrollToTop() {
        QQuickItem *list = harness->find("chat_thread");
        list->setProperty("contentY", list->property("originY"));
        settle();
    }

    const QString shots = "/tmp/quillmere-shots/agent_chat";
    QString uid;
    test::FakeHttpServer website;
    test::FakeSystemTheme system{true};
    std::shared_ptr<test::ScriptedLoop> loop = std::make_shared<test::ScriptedLoop>();
    std::unique_ptr<SearchAgentController> controller;
    std::unique_ptr<test::QmlHarness> harness;
};

} // namespace

TEST_F(ThreadPagesAndCardsTest, ScrollingToTheTopLoadsOlderMessagesUnderTheIndicator) {
    AgentChatConversation c = conversation(QStringLiteral("Long talk"));
    for (int i = 0; i < 40; ++i) {
        // Long enough that the newest page fills more than the view.
        AgentChatMessage m = AgentChatConversation::createMessage(
            QStringLiteral("Line %1\n\n").arg(i) + QString(QStringLiteral("Some words to read. ")).repeated(30), c.id,
            i % 2 == 0 ? "user" : "assistant");
        m.id = QStringLiteral("%1_msg_%2").arg(c.id).arg(i);
        c.messages.append(m);
    }
    store(c);
    ASSERT_TRUE(run(controller->loadConversation(c.id)));
    ASSERT_TRUE(controller->hasOlderMessages());
    load();
    ASSERT_TRUE(harness->waitUntil([&] { return harness->exists("chat_thread"); }));
    EXPECT_TRUE(harness->isVisible("older_messages_indicator"));
    EXPECT_FALSE(harness->isVisible("older_messages_ring"));
    harness->screenshot(shots + "/older_messages_indicator.png");

    scrollToTop();
    until([&] { return controller->currentConversation()->messages.size() == 40; });
    EXPECT_TRUE(controller->currentConversation()->messages.first().content.startsWith(QStringLiteral("Line 0\n")));
    EXPECT_FALSE(controller->hasOlderMessages());
    EXPECT_TRUE(harness->waitUntil([&] { return !harness->isVisible("older_messages_indicator"); }));
}

TEST_F(ThreadPagesAndCardsTest, APicturesNewTakeIsMadeFromTheCard) {
    const QString picture = QStringLiteral("https://e.com/cat.png");
    AgentChatConversation c = conversation(QStringLiteral("Pictures"));
    AgentChatMessage ask = AgentChatConversation::createMessage(QStringLiteral("Draw a cat"), c.id, "user");
    AgentChatMessage reply = AgentChatConversation::createMessage(QStringLiteral("Here it is."), c.id, "assistant");
    reply.streamingEvents = QVariantList{QVariantMap{{"type", "final_response"}, {"content", "Here it is."}},
                                         QVariantMap{{"type", "media_generated"},
                                                     {"media_type", "image"},
                                                     {"url", picture},
                                                     {"context", QVariantMap{{"cardKind", "image-gen"},
                                                                             {"prompt", "a cat"},
                                                                             {"aspectRatio", "1:1"},
                                                                             {"takes", QVariantList{picture}},
                                                                             {"takeIndex", 0},
                                                                             {"takeCount", 1}}}}};
    c.messages = {ask, reply};
    store(c);
    ASSERT_TRUE(run(controller->loadConversation(c.id)));
    website.route("POST", ImageTakeService::kPath)
        .json(200, QVariantMap{{"url", "https://e.com/cat2.png"}})
        .json(500, QVariantMap{{"message", "The studio is closed."}});
    load();
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("media_regenerate"); }));
    harness->click("media_regenerate");
    settle();
    ASSERT_TRUE(harness->isVisible("media_prompt"));
    EXPECT_EQ(harness->text("media_prompt"), QStringLiteral("a cat"));
    harness->typeText("media_prompt", " in a hat");
    harness->click("media_generate");
    until([&] {
        return website.requestsTo(ImageTakeService::kPath).size() == 1 && harness->isVisible("media_take_count");
    });
    EXPECT_EQ(harness->text("media_take_count"), QStringLiteral("Take 2 of 2"));
    EXPECT_EQ(harness->property("media_image", "source").toString(), QStringLiteral("https://e.com/cat2.png"));

    // A take that fails says why under the card.
    harness->click("media_regenerate");
    settle();
    harness->click("media_generate");
    until([&] { return harness->isVisible("media_take_failure"); });
    EXPECT_EQ(harness->text("media_take_failure"), QStringLiteral("The studio is closed."));
    harness->screenshot(shots + "/media_card_take_failed.png");
}
