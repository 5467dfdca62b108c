// The agent chat screen offscreen against the chat controller over a scripted agent
// loop, the embedded stores and the virtual clock: what the person sees at each step
// of a turn (the start screen, the question sent with Enter, the waiting line, the
// streamed text with its activity log, the finished answer with its footer), the
// composer's keys and buttons, and the thread's rows as the list keeps them.

#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/search_agent/agent_chat_screen.h"
#include "features/main/view/search_agent/agent_chat_thread.h"

#include "app/services/agent/turn/scripted_turn_loop.h"
#include "app/services/theme/fake_system_theme.h"
#include "core/qml_module.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/turn/desktop_agent_service.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace qm;

namespace {

using test::ScriptedLoop;

// A piece of text, a pause, a tool step with a pause inside it, more text and the end.
QCoro::Task<void> answerScript(TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) {
    run.sinks.text->add(QStringLiteral("Let me look."));
    co_await qm::delay(500);
    onEvent(AgentEvent::toolStart(QStringLiteral("read"), {{QStringLiteral("path"), QStringLiteral("a.md")}}));
    co_await qm::delay(500);
    onEvent(AgentEvent::toolResult(QStringLiteral("read"), {{QStringLiteral("success"), true}}));
    run.sinks.text->add(QStringLiteral("\n\nIt says A."));
    co_await qm::delay(100);
    onEvent(AgentEvent::done(QStringLiteral("Let me look.\n\nIt says A.")));
}

// Runs until stopped, after a first piece of text.
QCoro::Task<void> longScript(TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) {
    run.sinks.text->add(QStringLiteral("Working on it"));
    try {
        co_await qm::delay(60'000, run.context.cancel);
    } catch (const CancelledError &) {
        co_return;
    }
    onEvent(AgentEvent::done(QStringLiteral("Working on it. Done.")));
}

const char *kView = R"(
import QtQuick
import Quillmere

SearchAgentDrawer {
    width: 900; height: 760
    controller: chat
}
)";

class SearchAgentDrawerTest : public test::StoreTest {
protected:
    void SetUp() override {
        ConversationBlocksAdapter::useSite(nullptr);
        uid = signIn(QStringLiteral("view_%1@example.com").arg(test::currentTestName().toLower()));
        loop->script = answerScript;
        service = std::make_shared<DesktopAgentService>(loop, std::make_shared<test::NoTypedAnswers>());
        controller = std::make_unique<SearchAgentController>();
        controller->setDesktopAgent(service);
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        AppThemeService::resetInstanceForTests();
        AppThemeService::instance().setSystemThemeSource(&system);
        run(AppThemeService::instance().init());
        QDir().mkpath(shots);
    }
    void TearDown() override {
        harness.reset();
        controller.reset();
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
    AgentChatScreen *screen() { return harness->rootObject()->property("screen").value<AgentChatScreen *>(); }

    // Waits (moving virtual time) until the condition holds, then lets the view catch up.
    void until(std::function<bool()> pred, qint64 stepMs = 10) {
        auto waiting = [](std::function<bool()> p, qint64 step) -> QCoro::Task<void> {
            for (int i = 0; i < 100000 && !p(); ++i)
                co_await qm::delay(step);
        };
        run(waiting(std::move(pred), stepMs));
        settle();
    }
    void pass(qint64 ms) {
        auto waiting = [](qint64 m) -> QCoro::Task<void> { co_await qm::delay(m); };
        run(waiting(ms));
        settle();
    }
    void settle() {
        QCoreApplication::processEvents();
        if (harness)
            harness->waitForRendering();
    }
    bool shows(const QString &name) const { return harness->isVisible(name); }
    // The texts of every visible item called name, in order.
    QStringList texts(const QString &name) const {
        QStringList out;
        for (QQuickItem *item : harness->findAll(name)) {
            if (test::QmlHarness::isEffectivelyVisible(item))
                out.append(item->property("text").toString());
        }
        return out;
    }
    void shoot(const QString &name) {
        system.setLight(true);
        settle();
        harness->screenshot(shots + "/" + name + "_light.png");
        system.setLight(false);
        settle();
        harness->screenshot(shots + "/" + name + "_dark.png");
        system.setLight(true);
        settle();
    }

    const QString shots = "/tmp/quillmere-shots/agent_chat";
    QString uid;
    test::FakeSystemTheme system{true};
    std::shared_ptr<ScriptedLoop> loop = std::make_shared<ScriptedLoop>();
    std::shared_ptr<DesktopAgentService> service;
    std::unique_ptr<SearchAgentController> controller;
    std::unique_ptr<test::QmlHarness> harness;
};

} // namespace

TEST_F(SearchAgentDrawerTest, AnEmptyChatShowsTheStartScreenWithItsThreeQuestions) {
    load();
    EXPECT_EQ(screen()->body(), QStringLiteral("start"));
    EXPECT_TRUE(shows("chat_start"));
    QStringList questions;
    for (QQuickItem *card : harness->findAll("starter_question"))
        questions.append(card->childItems().at(0)->property("text").toString());
    EXPECT_EQ(questions, AgentChatScreen::fallbackQuestions());
    EXPECT_TRUE(shows("chat_history_button"));
    EXPECT_TRUE(shows("chat_new_button"));
    EXPECT_TRUE(shows("composer_send_button"));
    EXPECT_FALSE(shows("composer_stop_button"));
    shoot("start_screen");
}

TEST_F(SearchAgentDrawerTest, AQuestionSentWithEnterStreamsIntoTheThreadStepByStep) {
    load();
    ASSERT_EQ(screen()->controller(), controller.get());
    harness->typeText("composer_field", "What is in a.md?");
    settle();
    EXPECT_EQ(controller->composerText(), QStringLiteral("What is in a.md?"));
    harness->pressKey("composer_field", Qt::Key_Return);
    settle();
    // Sent: the thread shows the question and the waiting line; the composer is empty.
    EXPECT_EQ(screen()->body(), QStringLiteral("thread"));
    EXPECT_EQ(harness->text("composer_field"), QString());
    EXPECT_TRUE(shows("composer_stop_button"));
    EXPECT_EQ(texts("user_bubble_text"), QStringList{"What is in a.md?"});
    EXPECT_TRUE(shows("activity_shimmer"));
    shoot("turn_waiting");

    // The first text arrives.
    until([&] { return controller->liveText().contains(QStringLiteral("Let me look.")); });
    EXPECT_TRUE(harness->waitUntil([&] { return texts("answer_text_block") == QStringList{"Let me look."}; }));
    EXPECT_FALSE(shows("activity_shimmer"));
    EXPECT_FALSE(shows("answer_footer"));

    // The tool runs: the live log names it.
    until([&] {
        for (const auto &e : controller->liveEvents())
            if (eventAs<ThinkingStepEvent>(e))
                return true;
        return false;
    });
    EXPECT_TRUE(harness->waitUntil([&] { return shows("activity_header_text"); }));
    shoot("turn_working");

    // The end: both paragraphs, the summary header and the footer with Copy.
    until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    EXPECT_TRUE(harness->waitUntil([&] { return shows("answer_footer"); }));
    EXPECT_EQ(texts("answer_text_block"), (QStringList{"Let me look.", "It says A."}));
    EXPECT_FALSE(shows("composer_stop_button"));
    EXPECT_TRUE(shows("composer_send_button"));
    shoot("turn_done");

    // Copy puts the answer on the clipboard.
    harness->click("answer_copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Let me look.\n\nIt says A."));
}

TEST_F(SearchAgentDrawerTest, TheComposerKeys) {
    load();
    // Enter on an empty composer: nothing sent, no new line.
    harness->pressKey("composer_field", Qt::Key_Return);
    settle();
    EXPECT_EQ(harness->text("composer_field"), QString());
    EXPECT_TRUE(loop->runs.empty());
    EXPECT_EQ(screen()->body(), QStringLiteral("start"));
    // Shift+Enter breaks the line.
    harness->typeText("composer_field", "one");
    harness->pressKey("composer_field", Qt::Key_Return, Qt::ShiftModifier);
    harness->typeText("composer_field", "two");
    settle();
    EXPECT_EQ(harness->text("composer_field"), QStringLiteral("one\ntwo"));
    // Ctrl+V asks for a pasted picture and lets the text paste happen.
    QGuiApplication::clipboard()->setText(QStringLiteral(" three"));
    harness->pressKey("composer_field", Qt::Key_V, Qt::ControlModifier);
    settle();
    EXPECT_EQ(screen()->pasteRequests(), 1);
    EXPECT_EQ(harness->text("composer_field"), QStringLiteral("one\ntwo three"));
    EXPECT_EQ(screen()->body(), QStringLiteral("start"));
}

TEST_F(SearchAgentDrawerTest, AFocusRequestPutsTheCaretAtTheEndOfTheComposersText) {
    load();
    controller->setComposerText("what is on my calendar");
    settle();
    EXPECT_FALSE(harness->property("composer_field", "activeFocus").toBool());
    controller->focusComposer(); // as push-to-talk does after a dictation
    settle();
    EXPECT_TRUE(harness->property("composer_field", "activeFocus").toBool());
    EXPECT_EQ(harness->property("composer_field", "cursorPosition").toInt(), 22);
    shoot("composer_focused");
}

TEST_F(SearchAgentDrawerTest, DuringATurnTheStopButtonStandsAloneUntilSomethingIsTyped) {
    loop->script = longScript;
    load();
    harness->typeText("composer_field", "Take your time");
    harness->pressKey("composer_field", Qt::Key_Return);
    until([&] { return controller->liveText().contains(QStringLiteral("Working")); });
    EXPECT_TRUE(shows("composer_stop_button"));
    EXPECT_FALSE(shows("send_during_turn"));
    harness->typeText("composer_field", "x");
    settle();
    EXPECT_TRUE(shows("composer_stop_button"));
    EXPECT_TRUE(shows("send_during_turn"));
    shoot("turn_stop_and_send");
    harness->click("composer_stop_button");
    until([&] { return !controller->canStopTurn(); });
    EXPECT_FALSE(shows("composer_stop_button"));
}

TEST_F(SearchAgentDrawerTest, AStreamedAnswerChangesOnlyItsLastBlock) {
    AgentChatThread thread;
    thread.setController(controller.get());
    loop->script = longScript;
    spawn(controller->submitQuery(QStringLiteral("Write a lot")));
    until([&] { return controller->isStreaming(); });
    for (int i = 0; i < 30; ++i) {
        controller->handleStreamEvent(makeEvent<ChunkEvent>(QStringLiteral("Paragraph %1 grows").arg(i)));
        controller->flushChunkUi();
        thread.refresh();
        controller->handleStreamEvent(makeEvent<ChunkEvent>(QStringLiteral(" and ends.\n\n")));
        controller->flushChunkUi();
        thread.refresh();
        const auto changes = thread.lastChanges();
        EXPECT_LE(changes.inserted + changes.changed + changes.removed, 2) << i;
    }
    QStringList blocks;
    for (const auto &item : thread.items()) {
        if (item.kind == QLatin1String("text"))
            blocks.append(item.data.value("text").toString());
    }
    EXPECT_GE(blocks.size(), 30);
    run(controller->stopActiveAgentTask());
}

TEST_F(SearchAgentDrawerTest, TheHistorySheetListsConversationsAndOpensOne) {
    load();
    spawn(controller->submitQuery(QStringLiteral("What is in a.md?")));
    until([&] { return !controller->isLoading() && !controller->isStreaming() && controller->conversationId() != ""; });
    run(controller->startNewConversation());
    settle();
    EXPECT_EQ(screen()->body(), QStringLiteral("start"));
    harness->click("chat_history_button");
    until([&] { return controller->chatHistoryModel()->count() > 0; });
    ASSERT_TRUE(harness->waitUntil([&] { return shows("chat_history_entry"); }));
    EXPECT_EQ(texts("chat_history_title"), QStringList{"What is in a.md?"});
    shoot("history_sheet");
    harness->click("chat_history_entry");
    until([&] { return screen()->body() == QLatin1String("thread") && controller->openingConversationId().isEmpty(); });
    EXPECT_TRUE(harness->waitUntil([&] { return texts("user_bubble_text") == QStringList{"What is in a.md?"}; }));
    EXPECT_FALSE(shows("chat_history_dialog"));
}

TEST(AgentChatThreadTextTest, BlocksSplitAtBlankLinesOutsideCodeFences) {
    EXPECT_EQ(AgentChatThread::textBlocks("a\n\nb\n\n\n c"), (QStringList{"a", "b", " c"}));
    EXPECT_EQ(AgentChatThread::textBlocks("intro\n\n```\nx\n\ny\n```\n\nend"),
              (QStringList{"intro", "```\nx\n\ny\n```", "end"}));
    EXPECT_EQ(AgentChatThread::textBlocks(""), QStringList());
}

TEST(AgentChatScreenTest, BodiesAndStarterQuestions) {
    EXPECT_EQ(AgentChatScreen::bodyFor("chat_1", true, "q", true), "opening");
    EXPECT_EQ(AgentChatScreen::bodyFor("", false, "", false), "start");
    EXPECT_EQ(AgentChatScreen::bodyFor("", false, "q", false), "thread");
    EXPECT_EQ(AgentChatScreen::bodyFor("", false, "", true), "thread");
    EXPECT_EQ(AgentChatScreen::bodyFor("", true, "", false), "thread");
    EXPECT_EQ(AgentChatScreen::resolveStarterQuestions({"a?", " a? ", "b?", "c?", "d?"}),
              (QStringList{"a?", "b?", "c?"}));
    EXPECT_EQ(AgentChatScreen::resolveStarterQuestions({}), AgentChatScreen::fallbackQuestions());
}
