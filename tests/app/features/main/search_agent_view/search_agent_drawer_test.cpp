// The agent chat screen offscreen against the chat controller over a scripted agent
// loop, the embedded stores and the virtual clock: what the person sees at each step
// of a turn (the start screen, the question sent with Enter, the waiting line, the
// streamed text with its activity log, the finished answer with its footer), the
// composer's keys and buttons, the thread's rows as the list keeps them, its older
// pages loaded from the top, and a media card's new take (from a scripted website).

#include "app/features/main/search_agent_view/search_agent_drawer_fixture.h"

#include "features/main/controller/growing_text.h"
#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/search_agent/agent_chat_screen.h"
#include "features/main/view/search_agent/text/agent_chat_words.h"
#include "features/main/view/search_agent/thread/agent_chat_thread.h"
#include "features/main/view/search_agent/thread/thread_scroll_controller.h"

#include "app/services/agent/turn/scripted_turn_loop.h"
#include "app/services/theme/fake_system_theme.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "routes/app_navigator.h"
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

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QSet>
#include <QSignalSpy>

#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace qm;
using qm::test::SearchAgentDrawerTest;

namespace {

using test::answerScript;
using test::longScript;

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
    // The header grows in on first showing.
    EXPECT_TRUE(harness->waitUntil([&] { return harness->property("chat_start_title", "opacity").toDouble() >= 1; }));
    shoot("start_screen");
}

TEST_F(SearchAgentDrawerTest, TheSettingsButtonOpensTheChatSettingsOverTheChat) {
    // The sheet reads the model catalogue from the website: here one that is down.
    test::FakeHttpServer website;
    website.route("GET", "/api/studio/models").json(503, QVariantMap{{"error", "down"}});
    const QByteArray before = qgetenv(EnvConfig::kWebsiteUrlEnvVar);
    qputenv(EnvConfig::kWebsiteUrlEnvVar, website.baseUrl().toUtf8());
    load();
    // The settings are made when they are first asked for, not with the chat.
    EXPECT_FALSE(harness->exists("agentChatSettingsOverlay"));
    EXPECT_FALSE(harness->exists("agentChatSettingsSheetLoader"));
    harness->click("chat_settings_button");
    ASSERT_TRUE(harness->waitUntil([&] { return shows("agentChatSettingsOverlay"); }));
    QQuickItem *overlay = harness->find("agentChatSettingsOverlay");
    EXPECT_EQ(overlay->parentItem(), harness->find("search_agent_drawer"));
    EXPECT_EQ(overlay->size(), harness->find("search_agent_drawer")->size());
    EXPECT_TRUE(harness->waitUntil([&] { return shows("modelsFailedRow"); }, 15000));
    shoot("settings_sheet_over_chat");
    // "What I know about you" closes the settings and opens the life model screen over the chat.
    AppNavigator::instance().setRoot("/agent-chat", "AgentChatPage");
    harness->click("lifeModelRow");
    EXPECT_TRUE(harness->waitUntil([&] { return !shows("agentChatSettingsOverlay"); }));
    EXPECT_EQ(AppNavigator::instance().currentPage().value("screen"), "LifeModelScreen");
    EXPECT_EQ(AppNavigator::instance().depth(), 2);
    // Asked for again, the same settings open once more.
    harness->click("chat_settings_button");
    ASSERT_TRUE(harness->waitUntil([&] { return shows("agentChatSettingsOverlay"); }));
    EXPECT_EQ(harness->findAll("agentChatSettingsOverlay"), QList<QQuickItem *>{overlay});
    EXPECT_TRUE(harness->waitUntil([&] { return shows("modelsFailedRow"); }, 15000));
    qputenv(EnvConfig::kWebsiteUrlEnvVar, before);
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
    // The live turn's box enters with a short fade.
    EXPECT_TRUE(harness->waitUntil([&] { return shows("activity_shimmer"); }));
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
    // The person opens the log while the turn works.
    EXPECT_FALSE(shows("activity_steps"));
    harness->click("activity_header");
    EXPECT_TRUE(harness->waitUntil([&] { return shows("activity_steps"); }));

    // The end: both paragraphs, the summary header and the footer with Copy.
    until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    EXPECT_TRUE(harness->waitUntil([&] { return shows("answer_footer"); }));
    EXPECT_EQ(texts("answer_text_block"), (QStringList{"Let me look.", "It says A."}));
    EXPECT_FALSE(shows("composer_stop_button"));
    EXPECT_TRUE(shows("composer_send_button"));
    // The saved turn's rows replace the live ones, and the log the person opened stays open.
    EXPECT_TRUE(shows("activity_steps"));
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

TEST_F(SearchAgentDrawerTest, WhatIsTypedWhileThePageSettlesStaysInTheComposerWithItsFocus) {
    // A stored conversation, to open while the person types.
    AgentChatConversation stored;
    stored.id = SearchAgentController::newConversationId();
    stored.title = QStringLiteral("Tea");
    stored.createdAt = Clock::instance().now();
    stored.updatedAt = stored.createdAt;
    stored.userId = uid;
    for (const char *role : {"user", "assistant"}) {
        AgentChatMessage m =
            AgentChatConversation::createMessage(QStringLiteral("About tea, %1").arg(role), stored.id, role);
        m.id = stored.id + QStringLiteral("_") + role;
        stored.messages.append(m);
    }
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(stored)));
    load();
    harness->typeText("composer_field", "How hot should");
    // The page settles around the words: time passes (the start screen's questions
    // arrive, any delayed work of the new screen runs), then the body switches to the
    // conversation that opens.
    pass(1'500);
    EXPECT_EQ(harness->text("composer_field"), QStringLiteral("How hot should"));
    run(controller->loadConversation(stored.id));
    until([&] { return screen()->body() == QStringLiteral("thread"); });
    pass(500);
    EXPECT_EQ(harness->text("composer_field"), QStringLiteral("How hot should"));
    EXPECT_EQ(controller->composerText(), QStringLiteral("How hot should"));
    EXPECT_TRUE(harness->property("composer_field", "activeFocus").toBool());
    EXPECT_TRUE(loop->runs.empty());
    // The next keys go on where the words end.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_I, Qt::Key_T})
        harness->pressKey(key);
    settle();
    EXPECT_EQ(harness->text("composer_field"), QStringLiteral("How hot should it"));
}

TEST(ComposerAfterSendTest, OnlyTheWordsThatWentLeaveTheComposer) {
    struct Case {
        const char *composer, *sent, *after;
    };
    const Case cases[] = {
        {"How hot?", "How hot?", ""},
        {"  How hot? ", "How hot?", ""},
        {"H", "H", ""},
        // Typed while the send was on its way: it stays.
        {"How hot? And how long", "How hot?", "And how long"},
        {"How hot should the water be", "H", "ow hot should the water be"},
        // Other words than the ones sent (a starter question, a caller's text): kept.
        {"my own draft", "What should I learn next?", "my own draft"},
        {"", "How hot?", ""},
        {"draft", "", "draft"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SearchAgentController::composerAfterSend(QString::fromUtf8(c.composer), QString::fromUtf8(c.sent)),
                  QString::fromUtf8(c.after))
            << c.composer << " / " << c.sent;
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
            blocks.append(thread.dataOf(item).value("text").toString());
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
    // The sheet is made the first time it is asked for.
    EXPECT_EQ(harness->rootObject()->findChild<QObject *>(QStringLiteral("chat_history_popup")), nullptr);
    harness->click("chat_history_button");
    until([&] { return controller->chatHistoryModel()->count() > 0; });
    ASSERT_TRUE(harness->waitUntil([&] { return shows("chat_history_entry"); }));
    EXPECT_NE(harness->rootObject()->findChild<QObject *>(QStringLiteral("chat_history_popup")), nullptr);
    EXPECT_EQ(texts("chat_history_title"), QStringList{"What is in a.md?"});
    shoot("history_sheet");
    harness->click("chat_history_entry");
    until([&] { return screen()->body() == QLatin1String("thread") && controller->openingConversationId().isEmpty(); });
    EXPECT_TRUE(harness->waitUntil([&] { return texts("user_bubble_text") == QStringList{"What is in a.md?"}; }));
    EXPECT_FALSE(shows("chat_history_dialog"));
}

TEST_F(SearchAgentDrawerTest, TheHistorySheetShowsEachConversationsPreviewSurfaceCountAndAge) {
    const QDateTime now = Clock::instance().now();
    const auto stored = [&](const QString &id, const QVariantMap &extra) {
        QVariantMap data{{"createdAt", now.addDays(-30)}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            data.insert(it.key(), it.value());
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc(QStringLiteral("users/%1/conversations/%2").arg(uid, id)), data));
    };
    // An image editor's thread with a preview, and a plain chat without one.
    stored("c_image_poster", {{"title", "Sunset poster"},
                              {"updatedAt", now.addSecs(-2 * 3600)},
                              {"messageCount", qint64(4)},
                              {"lastMessagePreview", "Made the warmer take"},
                              {"resume", QVariantMap{{"surface", "image"}}}});
    stored("chat_plain", {{"title", "Plain chat"}, {"updatedAt", now.addDays(-9)}, {"messageCount", qint64(1)}});
    load();
    harness->click("chat_history_button");
    ASSERT_TRUE(harness->waitUntil([&] { return texts("chat_history_title").size() == 2; }));
    EXPECT_EQ(texts("chat_history_title"), (QStringList{"Sunset poster", "Plain chat"}));
    // Only the conversation with a preview shows one; only the editor's thread its surface.
    EXPECT_EQ(texts("chat_history_preview"), QStringList{"Made the warmer take"});
    EXPECT_EQ(texts("chat_history_surface_label"), QStringList{"Image"});
    EXPECT_EQ(texts("chat_history_count"), (QStringList{"4 messages", "1 messages"}));
    const QDate old = now.addDays(-9).toLocalTime().date();
    EXPECT_EQ(texts("chat_history_age"),
              (QStringList{"2h ago", QStringLiteral("%1/%2/%3").arg(old.day()).arg(old.month()).arg(old.year())}));
    // No conversation is open: each entry leads on with a forward mark.
    EXPECT_EQ(harness->findAll("chat_history_forward_mark").size(), 2);
    EXPECT_TRUE(harness->findAll("chat_history_open_mark").isEmpty());
    EXPECT_EQ(harness->findAll("chat_history_face").size(), 2);
    shoot("history_sheet_details");
}

TEST_F(SearchAgentDrawerTest, TheHistorySheetReadsItsNextPageOnlyNearTheEndOfItsList) {
    const QDateTime now = Clock::instance().now();
    // Thirteen conversations: a page of ten, then three more.
    for (int i = 0; i < 13; ++i) {
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc(
                QStringLiteral("users/%1/conversations/paged_%2").arg(uid).arg(i, 2, 10, QChar('0'))),
            QVariantMap{{"title", QStringLiteral("Talk %1").arg(i)},
                        {"createdAt", now.addDays(-40)},
                        {"updatedAt", now.addSecs(-3600 * (i + 1))},
                        {"messageCount", qint64(2)},
                        {"lastMessagePreview", QStringLiteral("The words of talk %1").arg(i)}}));
    }
    load();
    harness->click("chat_history_button");
    until([&] { return controller->chatHistoryModel()->count() == 10 && !controller->isLoadingHistory(); });
    ASSERT_TRUE(controller->hasMoreHistory());
    ASSERT_TRUE(harness->waitUntil([&] { return shows("chat_history_entry"); }));
    QQuickItem *list = harness->find("chat_history_list");
    ASSERT_NE(list, nullptr);
    // Far from the end, nothing more is read.
    const qreal end = list->property("originY").toReal() + list->property("contentHeight").toReal() - list->height();
    ASSERT_GT(end - list->property("contentY").toReal(), 200) << "the first page must fill more than the sheet";
    pass(300);
    EXPECT_EQ(controller->chatHistoryModel()->count(), 10);
    // The person turns the wheel down until the list's end is near: the next page comes,
    // with a spinner under the last entry while it is read.
    // A turn of the wheel far from the end reads nothing more.
    const QPointF centre = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    QWheelEvent wheel(centre, harness->window()->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(harness->window(), &wheel);
    EXPECT_TRUE(harness->waitUntil(
        [&] { return list->property("contentY").toReal() > list->property("originY").toReal() + 4; }));
    pass(100);
    EXPECT_FALSE(controller->isLoadingMoreHistory());
    EXPECT_EQ(controller->chatHistoryModel()->count(), 10);
    // Within 200 of the end the next page is asked for, with a spinner under the last
    // entry while it is read.
    list->setProperty("contentY", end - 150);
    until([&] { return controller->chatHistoryModel()->count() == 13 && !controller->isLoadingMoreHistory(); });
    EXPECT_EQ(controller->chatHistoryModel()->count(), 13);
    // The last page read, a scroll to the very end asks for nothing more.
    EXPECT_FALSE(controller->hasMoreHistory());
    EXPECT_FALSE(shows("chat_history_more_loading"));
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    settle();
    EXPECT_TRUE(texts("chat_history_title").contains(QStringLiteral("Talk 12")));
    shoot("history_sheet_paged");
}

TEST_F(SearchAgentDrawerTest, TheHistorySheetsHeaderEmptyStateRefreshAndKeys) {
    load();
    harness->click("chat_history_button");
    until([&] { return !controller->isLoadingHistory(); });
    EXPECT_FALSE(shows("chat_history_loading"));
    EXPECT_EQ(texts("chat_history_empty_text"), QStringList{"No conversations yet"});
    EXPECT_EQ(texts("sheet_header_title"), QStringList{"Chat History"});
    EXPECT_TRUE(shows("chat_history_drag_handle"));
    shoot("history_sheet_empty");

    // A conversation saved elsewhere shows once the person asks for the list again, by
    // the refresh button or by F5 in the list.
    const QDateTime now = Clock::instance().now();
    const auto stored = [&](const QString &id, const QString &title, int minutesAgo) {
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc(QStringLiteral("users/%1/conversations/%2").arg(uid, id)),
            QVariantMap{
                {"title", title}, {"createdAt", now.addDays(-1)}, {"updatedAt", now.addSecs(-60 * minutesAgo)}}));
    };
    stored("chat_from_phone", "From the phone", 5);
    QQuickItem *refresh = harness->find("chat_history_refresh");
    ASSERT_NE(refresh, nullptr);
    harness->click(refresh);
    until([&] { return !controller->isLoadingHistory() && controller->chatHistoryModel()->count() == 1; });
    EXPECT_TRUE(harness->waitUntil([&] { return texts("chat_history_title") == QStringList{"From the phone"}; }));
    EXPECT_FALSE(shows("chat_history_empty"));

    stored("chat_from_tablet", "From the tablet", 1);
    harness->pressKey("chat_history_list", Qt::Key_F5);
    until([&] { return !controller->isLoadingHistory() && controller->chatHistoryModel()->count() == 2; });
    // Top to bottom as shown (a row made later stands later among the list's children).
    const auto titlesDown = [&] {
        QList<QQuickItem *> shown;
        for (QQuickItem *item : harness->findAll("chat_history_title"))
            if (test::QmlHarness::isEffectivelyVisible(item))
                shown.append(item);
        std::sort(shown.begin(), shown.end(),
                  [](QQuickItem *a, QQuickItem *b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
        QStringList out;
        for (QQuickItem *item : shown)
            out.append(item->property("text").toString());
        return out;
    };
    EXPECT_TRUE(harness->waitUntil([&] {
        return titlesDown() == (QStringList{"From the tablet", "From the phone"});
    })) << titlesDown().join('|').toStdString();

    // The arrow keys walk the entries (a ring marks the one they are on), Delete asks
    // before deleting it, Enter opens it and closes the sheet.
    harness->pressKey("chat_history_list", Qt::Key_Down);
    settle();
    const QList<QQuickItem *> rings = harness->findAll("chat_history_focus_ring");
    int ringsShown = 0;
    for (QQuickItem *ring : rings)
        ringsShown += test::QmlHarness::isEffectivelyVisible(ring) ? 1 : 0;
    EXPECT_EQ(ringsShown, 1);
    EXPECT_EQ(harness->find("chat_history_list")->property("currentIndex").toInt(), 1);
    harness->pressKey(Qt::Key_Delete);
    EXPECT_TRUE(harness->waitUntil([&] { return shows("delete_chat_dialog"); }));
    harness->click("delete_chat_cancel");
    EXPECT_TRUE(harness->waitUntil([&] { return !shows("delete_chat_dialog"); }));
    EXPECT_EQ(controller->chatHistoryModel()->count(), 2);
    harness->pressKey("chat_history_list", Qt::Key_Return);
    until([&] { return controller->conversationId() != "" && controller->openingConversationId().isEmpty(); });
    EXPECT_TRUE(controller->conversationId().contains(QStringLiteral("chat_from_phone")));
    EXPECT_TRUE(harness->waitUntil([&] { return !shows("chat_history_dialog"); }));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(SearchAgentDrawerTest, TappingTheOpenConversationInTheHistoryReadsItOnlyWhenTheStoreHoldsMore) {
    load();
    spawn(controller->submitQuery(QStringLiteral("What is in a.md?")));
    until([&] { return !controller->isLoading() && !controller->isStreaming() && controller->conversationId() != ""; });
    harness->click("chat_history_button");
    until([&] { return controller->chatHistoryModel()->count() > 0 && !controller->isLoadingHistory(); });
    ASSERT_TRUE(harness->waitUntil([&] { return shows("chat_history_open_mark"); }));
    // The open one's card carries more of the accent at its top than at its foot.
    {
        harness->waitForRendering();
        QQuickItem *card = harness->find("chat_history_entry");
        const QImage image = harness->grab();
        const auto accentShare = [&](qreal y) {
            const QPointF at = card->mapToScene(QPointF(card->width() - 60, y));
            const QColor c = image.pixelColor((at * image.devicePixelRatio()).toPoint());
            return c.blue() - c.red();
        };
        EXPECT_GT(accentShare(5), accentShare(card->height() - 5) + 4);
    }
    QSignalSpy reloaded(controller.get(), &SearchAgentController::conversationChanged);
    harness->click("chat_history_entry");
    pass(200);
    EXPECT_FALSE(shows("chat_history_dialog"));
    EXPECT_EQ(reloaded.count(), 0) << "the open conversation was read again with nothing new in the store";

    // Another device added a message: the same tap reads the conversation again.
    AgentChatConversation stored = *controller->currentConversation();
    AgentChatMessage added =
        AgentChatConversation::createMessage(QStringLiteral("Written on the phone"), stored.id, "user");
    added.id = stored.id + QStringLiteral("_msg_phone");
    stored.messages.append(added);
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(stored)));
    harness->click("chat_history_button");
    until([&] { return !controller->isLoadingHistory(); });
    ASSERT_TRUE(harness->waitUntil([&] { return shows("chat_history_open_mark"); }));
    harness->click("chat_history_entry");
    EXPECT_TRUE(harness->waitUntil([&] {
        pass(20);
        return texts("user_bubble_text").contains(QStringLiteral("Written on the phone"));
    }));
}

// ---- older pages and media cards ---------------------------------------------------------------------------

namespace {

// The rows a list model sends to its view (changed, inserted or removed) and how often
// it starts over (a reset or a new layout), from its making on.
struct RowsSent {
    explicit RowsSent(QAbstractItemModel &model) {
        const auto touch = [this](int from, int to) {
            for (int r = from; r <= to; ++r)
                touched.insert(r);
        };
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [touch](const QModelIndex &from, const QModelIndex &to) { touch(from.row(), to.row()); });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [touch](const QModelIndex &, int from, int to) { touch(from, to); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [touch](const QModelIndex &, int from, int to) { touch(from, to); });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { ++resets; });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &model, [this] { ++resets; });
    }
    QSet<int> touched;
    int resets = 0;
};

AgentChatConversation conversationOf(const QString &uid, const QString &title) {
    AgentChatConversation c;
    c.id = SearchAgentController::newConversationId();
    c.title = title;
    c.createdAt = c.updatedAt = Clock::instance().now();
    c.userId = uid;
    return c;
}

} // namespace

TEST_F(SearchAgentDrawerTest, ScrollingToTheTopLoadsOlderMessagesUnderTheIndicator) {
    awaitOptions.idleRealMs = 100;
    AgentChatConversation c = conversationOf(uid, QStringLiteral("Long talk"));
    for (int i = 0; i < 40; ++i) {
        // Long enough that the newest page fills more than the view.
        AgentChatMessage m = AgentChatConversation::createMessage(
            QStringLiteral("Line %1\n\n").arg(i) + QString(QStringLiteral("Some words to read. ")).repeated(30), c.id,
            i % 2 == 0 ? "user" : "assistant");
        m.id = QStringLiteral("%1_msg_%2").arg(c.id).arg(i);
        c.messages.append(m);
    }
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(c)));
    ASSERT_TRUE(run(controller->loadConversation(c.id)));
    ASSERT_TRUE(controller->hasOlderMessages());
    load();
    ASSERT_TRUE(harness->waitUntil([&] { return harness->exists("chat_thread"); }));
    EXPECT_TRUE(harness->isVisible("older_messages_indicator"));
    EXPECT_FALSE(harness->isVisible("older_messages_ring"));
    harness->screenshot(shots + "/older_messages_indicator.png");

    // The person turns the wheel over the thread and goes on up to its top.
    QQuickItem *list = harness->find("chat_thread");
    const QPointF centre = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    QWheelEvent wheel(centre, harness->window()->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(harness->window(), &wheel);
    EXPECT_FALSE(controller->threadScroll()->holdingEnd());
    list->setProperty("contentY", list->property("originY"));
    settle();
    until([&] { return controller->currentConversation()->messages.size() == 40; });
    EXPECT_TRUE(controller->currentConversation()->messages.first().content.startsWith(QStringLiteral("Line 0\n")));
    EXPECT_FALSE(controller->hasOlderMessages());
    EXPECT_TRUE(harness->waitUntil([&] { return !harness->isVisible("older_messages_indicator"); }));
}

TEST_F(SearchAgentDrawerTest, AFlushOnALongThreadTouchesOnlyTheLiveRows) {
    AgentChatConversation c = conversationOf(uid, QStringLiteral("Long talk"));
    for (int i = 0; i < 40; ++i) {
        AgentChatMessage m = AgentChatConversation::createMessage(
            QStringLiteral("Line %1\n\n").arg(i) + QString(QStringLiteral("Some words to read. ")).repeated(30), c.id,
            i % 2 == 0 ? "user" : "assistant");
        m.id = QStringLiteral("%1_msg_%2").arg(c.id).arg(i);
        c.messages.append(m);
    }
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(c)));
    ASSERT_TRUE(run(controller->loadConversation(c.id)));
    AgentChatThread thread;
    thread.setController(controller.get());
    loop->script = longScript;
    spawn(controller->submitQuery(QStringLiteral("Write a lot")));
    until([&] { return controller->isStreaming(); });
    // The answer's first words take the waiting line's place.
    controller->handleStreamEvent(makeEvent<ChunkEvent>(QStringLiteral("Here it comes.\n\n")));
    controller->flushChunkUi();
    thread.refresh();

    // The rows each flush sends to the list.
    QList<int> touched;
    int resets = 0;
    QObject::connect(&thread, &QAbstractItemModel::dataChanged, &thread,
                     [&](const QModelIndex &from, const QModelIndex &to) {
                         for (int r = from.row(); r <= to.row(); ++r)
                             touched.append(r);
                     });
    QObject::connect(&thread, &QAbstractItemModel::rowsInserted, &thread, [&](const QModelIndex &, int from, int to) {
        for (int r = from; r <= to; ++r)
            touched.append(r);
    });
    QObject::connect(&thread, &QAbstractItemModel::modelReset, &thread, [&] { ++resets; });
    QObject::connect(&thread, &QAbstractItemModel::layoutChanged, &thread, [&] { ++resets; });
    QObject::connect(&thread, &QAbstractItemModel::rowsRemoved, &thread, [&] { ++resets; });

    const qsizetype storedRows = thread.indexOfKey(QStringLiteral("head_streaming"));
    ASSERT_GT(storedRows, 40);
    for (int i = 0; i < 60; ++i) {
        for (const QString &piece : {QStringLiteral("Paragraph %1 grows").arg(i), QStringLiteral(" and ends.\n\n")}) {
            touched.clear();
            controller->handleStreamEvent(makeEvent<ChunkEvent>(piece));
            controller->flushChunkUi();
            thread.refresh();
            const auto changes = thread.lastChanges();
            // Only the answer's last block and the one that opened after it are looked at,
            // however many rows stand above them.
            EXPECT_LE(changes.visited, 2) << i;
            EXPECT_LE(changes.inserted + changes.changed + changes.removed, 2) << i;
            EXPECT_FALSE(touched.isEmpty()) << i;
            for (int row : touched) {
                EXPECT_GT(row, storedRows) << i;
                EXPECT_EQ(thread.items().at(row).kind, QStringLiteral("text")) << i;
            }
        }
    }
    EXPECT_EQ(resets, 0);
    // The rows are the ones a list built from nothing shows.
    AgentChatThread fresh;
    fresh.setController(controller.get());
    ASSERT_EQ(fresh.items().size(), thread.items().size());
    for (qsizetype i = 0; i < fresh.items().size(); ++i)
        EXPECT_EQ(fresh.items().at(i), thread.items().at(i)) << fresh.items().at(i).key().toStdString();
    QString shown;
    for (const auto &item : thread.items()) {
        if (item.kind == QLatin1String("text") && item.key().startsWith(QStringLiteral("turn_text_turn_")) &&
            thread.items().indexOf(item) > storedRows)
            shown += thread.dataOf(item).value("text").toString() + QStringLiteral("\n\n");
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("Paragraph 59 grows and ends.")));
    run(controller->stopActiveAgentTask());
}

TEST_F(SearchAgentDrawerTest, AnAnswerGrownFlushByFlushShowsTheBlocksOfOneBuiltWhole) {
    AgentChatThread thread;
    thread.setController(controller.get());
    loop->script = longScript;
    spawn(controller->submitQuery(QStringLiteral("Write a lot")));
    until([&] { return controller->liveText() == QStringLiteral("Working on it"); });
    thread.refresh();

    // Each step: new text added at the end, or the whole answer replaced; the live
    // answer's text blocks it must show after; and whether it is a plain addition,
    // which touches only the answer's last blocks.
    struct Step {
        const char *what;
        QString piece;
        bool rewrite;
        QStringList blocks;
        bool alone;
    };
    const QList<Step> steps = {
        {"a paragraph", "\n\nIntro paragraph.\n\n", false, {"Working on it", "Intro paragraph."}, true},
        {"the next grows", "Second grows", false, {"Working on it", "Intro paragraph.", "Second grows"}, true},
        {"a code fence opens with a blank line inside",
         " on.\n\n```\ncode line\n\n",
         false,
         {"Working on it", "Intro paragraph.", "Second grows on.", "```\ncode line"},
         true},
        {"the fence closes",
         "more code\n```\n\nAfter the code.",
         false,
         {"Working on it", "Intro paragraph.", "Second grows on.", "```\ncode line\n\nmore code\n```",
          "After the code."},
         true},
        {"a question block opens and is not shown",
         "\n\n[FOLLOWUP]What next?\n",
         false,
         {"Working on it", "Intro paragraph.", "Second grows on.", "```\ncode line\n\nmore code\n```",
          "After the code."},
         false},
        {"it closes and the answer goes on",
         "[/FOLLOWUP]\n\nClosing words.",
         false,
         {"Working on it", "Intro paragraph.", "Second grows on.", "```\ncode line\n\nmore code\n```",
          "After the code.", "Closing words."},
         false},
        {"the whole answer is replaced", "A new answer.\n\nShort.", true, {"A new answer.", "Short."}, false},
        {"and grows again", " More.\n\n", false, {"A new answer.", "Short. More."}, true},
        {"a line that ends in a question",
         "Is that so?",
         false,
         {"A new answer.", "Short. More.", "Is that so?"},
         true},
        {"and its answer",
         " Yes.\n\n~~~\nopen",
         false,
         {"A new answer.", "Short. More.", "Is that so? Yes.", "~~~\nopen"},
         true},
    };
    for (const Step &step : steps) {
        const quint64 rewrites = controller->responseRewrites();
        if (step.rewrite) {
            controller->handleStreamEvent(makeEvent<FullResponseEvent>(step.piece));
        } else {
            controller->handleStreamEvent(makeEvent<ChunkEvent>(step.piece));
            controller->flushChunkUi();
        }
        EXPECT_EQ(controller->responseRewrites() != rewrites, step.rewrite) << step.what;
        thread.refresh();
        const auto changes = thread.lastChanges();
        if (step.alone) {
            EXPECT_LE(changes.visited, 2) << step.what;
        }

        const auto liveBlocks = [](const AgentChatThread &t) {
            QStringList out;
            for (const auto &item : t.items()) {
                if (item.kind == QLatin1String("text"))
                    out.append(t.dataOf(item).value("text").toString());
            }
            return out;
        };
        EXPECT_EQ(liveBlocks(thread), step.blocks) << step.what;
        // The rows are the ones a list built from nothing shows.
        AgentChatThread fresh;
        fresh.setController(controller.get());
        ASSERT_EQ(fresh.items().size(), thread.items().size()) << step.what;
        for (qsizetype i = 0; i < fresh.items().size(); ++i)
            EXPECT_EQ(fresh.items().at(i), thread.items().at(i))
                << step.what << " " << fresh.items().at(i).key().toStdString();
    }
    run(controller->stopActiveAgentTask());
}

TEST_F(SearchAgentDrawerTest, TheLiveAnswerGrowsInPlaceWhileTheThreadFollowsIt) {
    AgentChatThread thread;
    thread.setController(controller.get());
    loop->script = longScript;
    spawn(controller->submitQuery(QStringLiteral("Write a lot")));
    until([&] { return controller->liveText() == QStringLiteral("Working on it"); });
    thread.refresh();
    // A piece added to a text nobody else holds goes on in its buffer, which moves only
    // when it has to grow; a text copied on every flush is in a new buffer each time
    // (the old one is still held while the copy is made).
    int moves = 0;
    const void *buffer = controller->responseText().constData();
    const quint64 rewrites = controller->responseRewrites();
    for (int i = 0; i < 200; ++i) {
        controller->handleStreamEvent(
            makeEvent<ChunkEvent>(i % 10 == 9 ? QStringLiteral("end.\n\n") : QStringLiteral("word ")));
        controller->flushChunkUi();
        thread.refresh();
        EXPECT_LE(thread.lastChanges().visited, 2) << i;
        const void *now = controller->responseText().constData();
        moves += now != buffer;
        buffer = now;
    }
    EXPECT_EQ(controller->responseRewrites(), rewrites);
    EXPECT_LE(moves, 20);
    EXPECT_EQ(thread.dataOf(thread.items().last()).value("text").toString(),
              QString(QStringLiteral("word ")).repeated(9) + "end.");
    run(controller->stopActiveAgentTask());
}

TEST_F(SearchAgentDrawerTest, AnAnswerStreamedPieceByPieceLooksTheSameAsItOpenedWhole) {
    loop->script = longScript;
    load();
    spawn(controller->submitQuery(QStringLiteral("Write a lot")));
    until([&] { return controller->liveText() == QStringLiteral("Working on it"); });
    QString answer = QStringLiteral("\n\n## A heading\n\nSome **bold** words and `code` in a line.\n\n"
                                    "- one item\n- two items\n\n```\nint x = 1;\n\nint y = 2;\n```\n\n"
                                    "> A quote to end the first part.\n\n");
    for (int i = 0; i < 8; ++i)
        answer += QStringLiteral("Paragraph %1 has a few words that wrap across the width of the chat when it "
                                 "is long enough to do so.\n\n")
                      .arg(i);
    answer += QStringLiteral("~~~\nan open fence at the end");
    // Pieces that cut words, lines and the fences anywhere, each flushed and drawn.
    for (qsizetype at = 0; at < answer.size(); at += 37) {
        controller->handleStreamEvent(makeEvent<ChunkEvent>(answer.mid(at, 37)));
        controller->flushChunkUi();
        settle();
    }
    ASSERT_TRUE(controller->isStreaming());
    // The view catches up with the end of the answer, its buffer of rows beyond the screen
    // filled (the list fills it a moment of real time after the rows are first shown).
    const auto buffered = [&] {
        QQuickItem *list = harness->find(QStringLiteral("chat_thread"));
        return list && !list->property("opening").toBool();
    };
    pass(1000);
    EXPECT_TRUE(harness->waitUntil(buffered));
    settle();
    // Each block shown, by its text: its size and the block drawn alone (the list's
    // scroll position, which may differ by a fraction of a pixel, plays no part).
    struct Drawn {
        QSizeF size;
        QImage image;
    };
    const auto drawnBlocks = [&] {
        QMap<QString, Drawn> out;
        for (QQuickItem *block : harness->findAll("answer_text_block")) {
            if (!test::QmlHarness::isEffectivelyVisible(block))
                continue;
            Drawn drawn{block->size(), {}};
            const QSharedPointer<QQuickItemGrabResult> result = block->grabToImage();
            if (result) {
                bool ready = false;
                QObject::connect(result.data(), &QQuickItemGrabResult::ready, result.data(), [&] { ready = true; });
                EXPECT_TRUE(harness->waitUntil([&] { return ready; }));
                drawn.image = result->image();
            }
            out.insert(block->property("text").toString(), drawn);
        }
        return out;
    };
    const QMap<QString, Drawn> grown = drawnBlocks();
    harness->screenshot(shots + "/answer_grown.png");
    // The same answer in a view built from nothing over the same chat.
    load();
    pass(1000);
    EXPECT_TRUE(harness->waitUntil(buffered));
    settle();
    const QMap<QString, Drawn> whole = drawnBlocks();
    harness->screenshot(shots + "/answer_whole.png");
    int compared = 0;
    for (auto it = whole.cbegin(); it != whole.cend(); ++it) {
        if (!grown.contains(it.key()))
            continue;
        ++compared;
        EXPECT_EQ(grown.value(it.key()).size, it.value().size) << it.key().toStdString();
        EXPECT_FALSE(it.value().image.isNull()) << it.key().toStdString();
        EXPECT_TRUE(grown.value(it.key()).image == it.value().image) << it.key().toStdString();
    }
    // The blocks in view at the end: the fence, the paragraphs and the open fence.
    EXPECT_GE(compared, 8);
    EXPECT_TRUE(whole.contains(QStringLiteral("~~~\nan open fence at the end")));
    EXPECT_TRUE(grown.contains(QStringLiteral("~~~\nan open fence at the end")));
    run(controller->stopActiveAgentTask());
}

TEST_F(SearchAgentDrawerTest, SentAttachmentsShowAVideosPosterAndNeverLoadAnotherComputersPath) {
    test::FakeHttpServer website;
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(QColor("#E07A5F"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    test::RouteBuilder poster = website.route("GET", "/poster.png");
    poster.respond(200, png, {{"Content-Type", "image/png"}});
    load();
    const auto attachment = [](const QString &type, const QString &url, std::optional<QString> thumbnail = {}) {
        ChatMediaAttachment a;
        a.type = type;
        a.url = url;
        a.thumbnailUrl = std::move(thumbnail);
        return a;
    };
    spawn(controller->submitQuery(
        QStringLiteral("Look at these"),
        {attachment("Video", website.baseUrl() + "/clip.mp4", website.baseUrl() + "/poster.png"),
         attachment("video", website.baseUrl() + "/other.mp4"),
         // A path of the computer that sent it: nothing is read from this one's disk.
         attachment("image", "/home/someone/private.png"), attachment("audio", website.baseUrl() + "/song.mp3")}));
    // How many items of that name are on screen (every tile has each part).
    const auto shown = [&](const char *name) {
        qsizetype n = 0;
        for (QQuickItem *item : harness->findAll(QString::fromLatin1(name)))
            n += test::QmlHarness::isEffectivelyVisible(item) ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(harness->waitUntil([&] { return harness->findAll("sent_attachment").size() == 4; }));
    // The poster loads from its address and carries the play badge.
    ASSERT_TRUE(harness->waitUntil([&] { return shown("sent_video_poster") == 1; }, 10000));
    EXPECT_EQ(shown("sent_video_play_badge"), 1);
    EXPECT_EQ(poster.hits(), 1);
    // The video without a poster and the song show their label tiles; the picture of
    // another computer shows the struck-through picture and is never loaded.
    EXPECT_EQ(texts("sent_attachment_label_text"), (QStringList{"VIDEO", "AUDIO"}));
    EXPECT_EQ(shown("sent_attachment_unloadable"), 1);
    for (QQuickItem *item : harness->findAll("sent_attachment"))
        EXPECT_FALSE(item->property("address").toString().startsWith(QLatin1Char('/')));
    shoot("sent_attachments");
    run(controller->stopActiveAgentTask());
}

TEST_F(SearchAgentDrawerTest, APicturesNewTakeIsMadeFromTheCard) {
    awaitOptions.idleRealMs = 100;
    test::FakeHttpServer website;
    QImage image(800, 800, QImage::Format_RGB32);
    image.fill(QColor("#3D5A80"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    website.route("GET", "/cat.png").respond(200, png, {{"Content-Type", "image/png"}});
    website.route("GET", "/cat2.png").respond(200, png, {{"Content-Type", "image/png"}});
    const QString picture = website.baseUrl() + "/cat.png";
    qputenv(EnvConfig::kWebsiteUrlEnvVar, website.baseUrl().toUtf8());
    AgentChatConversation c = conversationOf(uid, QStringLiteral("Pictures"));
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
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(c)));
    ASSERT_TRUE(run(controller->loadConversation(c.id)));
    website.route("POST", ImageTakeService::kPath)
        .json(200, QVariantMap{{"url", website.baseUrl() + "/cat2.png"}})
        .json(400, QVariantMap{{"message", "The studio is closed."}});
    load();
    until([&] { return harness->isVisible("agentImageCard"); });
    EXPECT_EQ(harness->text("image_bar_label"), "");
    harness->click("image_bar");
    until([&] {
        QQuickItem *tray = harness->find("image_tray");
        return harness->isVisible("image_regenerate") && tray->height() == tray->childItems().first()->height();
    });
    // The open tray reaches below the window: the person scrolls down to it.
    const auto toEnd = [&] {
        QMetaObject::invokeMethod(harness->find("chat_thread"), "positionViewAtEnd");
        settle();
    };
    toEnd();
    EXPECT_EQ(harness->text("image_prompt"), QStringLiteral("a cat"));
    harness->typeText("image_prompt", " in a hat");
    harness->click("image_regenerate");
    until([&] {
        return website.requestsTo(ImageTakeService::kPath).size() == 1 && harness->text("image_bar_label") == "2 / 2";
    });
    const QVariantMap sent =
        QJsonDocument::fromJson(website.requestsTo(ImageTakeService::kPath).first().body).toVariant().toMap();
    EXPECT_TRUE(sent.value("prompt").toString().contains("in a hat")) << sent.value("prompt").toString().toStdString();
    EXPECT_TRUE(harness->property("image_picture", "address").toString().endsWith("/cat2.png"));

    // A take that fails says why in the tray and keeps the takes.
    toEnd();
    harness->click("image_regenerate");
    until([&] { return harness->isVisible("image_error"); });
    EXPECT_EQ(harness->text("image_error"), QStringLiteral("The studio is closed."));
    EXPECT_EQ(harness->text("image_bar_label"), "2 / 2");
    harness->screenshot(shots + "/image_card_take_failed.png");
    for (const QString &warning : harness->warnings())
        ADD_FAILURE() << warning.toStdString();
    qunsetenv(EnvConfig::kWebsiteUrlEnvVar);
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

TEST_F(SearchAgentDrawerTest, AQuestionAfterALongAnswerTouchesOnlyTheRowsOfWhatChanged) {
    // A stored talk whose answer is thousands of blocks long.
    AgentChatConversation c = conversationOf(uid, QStringLiteral("Long answer"));
    AgentChatMessage question = AgentChatConversation::createMessage(QStringLiteral("Tell me all"), c.id, "user");
    question.id = c.id + QStringLiteral("_msg_0");
    QString longText;
    for (int i = 0; i < 3000; ++i)
        longText += QStringLiteral("Paragraph %1 of the long answer.\n\n").arg(i);
    AgentChatMessage answer = AgentChatConversation::createMessage(longText, c.id, "assistant");
    answer.id = c.id + QStringLiteral("_msg_1");
    c.messages = {question, answer};
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(c)));
    ASSERT_TRUE(run(controller->loadConversation(c.id)));
    AgentChatThread thread;
    thread.setController(controller.get());
    thread.refresh();
    const qsizetype longRows = thread.count();
    ASSERT_GT(longRows, 3000);

    // Every rebuild from the question to its saved answer: the rows it looked at, and
    // the rows it sent to the list.
    QList<AgentChatThread::Changes> rebuilds;
    QObject::connect(&thread, &AgentChatThread::updated, &thread, [&] { rebuilds.append(thread.lastChanges()); });
    RowsSent sent(thread);
    const QSet<int> &touched = sent.touched;
    const int &resets = sent.resets;

    run(controller->submitQuery(QStringLiteral("And a short one")));
    until([&] { return !controller->isStreaming() && !controller->isLoading(); });
    settle();
    ASSERT_FALSE(rebuilds.isEmpty());
    for (qsizetype i = 0; i < rebuilds.size(); ++i) {
        // However long the answer above, a rebuild looks at the new turn's rows and the
        // long answer's footer, not at its thousands of blocks.
        EXPECT_LT(rebuilds.at(i).visited, 40) << i;
        EXPECT_LT(rebuilds.at(i).inserted + rebuilds.at(i).changed + rebuilds.at(i).removed, 40) << i;
        // Nor does it search the long answer for questions again.
        EXPECT_LT(rebuilds.at(i).searched, 2000) << i;
    }
    // Of the rows above, only the first question changed (its actions went to the new
    // one): none of the long answer's blocks was sent again.
    ASSERT_FALSE(touched.isEmpty());
    for (int r : std::as_const(touched))
        EXPECT_TRUE(r == 0 || r >= longRows - 3) << r;
    EXPECT_EQ(thread.items().at(0).kind, QStringLiteral("user"));
    EXPECT_FALSE(thread.items().at(0).data.value("showActions").toBool());
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(controller->currentConversation()->messages.size(), 4);

    // The rows are the ones a list built from nothing shows.
    AgentChatThread fresh;
    fresh.setController(controller.get());
    ASSERT_EQ(fresh.items().size(), thread.items().size());
    for (qsizetype i = 0; i < fresh.items().size(); ++i)
        EXPECT_EQ(fresh.items().at(i), thread.items().at(i)) << fresh.items().at(i).key().toStdString();
}

TEST(GrowingTextTest, TheWholeAnswerGivenAgainWithTheSameWordsIsNoRewrite) {
    GrowingText text;
    QString source;
    text.appendThrough(source, u"Part one. ");
    text.appendThrough(source, u"Part two.");
    const quint64 grown = text.rewrites();
    // The turn's end gives the whole answer again, a string of its own with the same words.
    const QString whole = QStringLiteral("Part one. ") + QStringLiteral("Part two.");
    text = whole;
    EXPECT_EQ(text.rewrites(), grown);
    // The answer is held once: the whole one given is taken, the pieces' copy let go.
    EXPECT_TRUE(text.text().isSharedWith(whole));
    // The whole answer given with words its pieces had not brought yet goes on from them.
    text = whole + QStringLiteral(" Part three.");
    EXPECT_EQ(text.rewrites(), grown);
    EXPECT_EQ(text.text(), QStringLiteral("Part one. Part two. Part three."));
    // Other words, or the same words cut short, are a rewrite.
    text = QStringLiteral("Part one. Part 2. Part three.");
    EXPECT_EQ(text.rewrites(), grown + 1);
    EXPECT_EQ(text.text(), QStringLiteral("Part one. Part 2. Part three."));
    text = QStringLiteral("Part one.");
    EXPECT_EQ(text.rewrites(), grown + 2);
    text.clear();
    text = QString();
    EXPECT_EQ(text.rewrites(), grown + 4);
}

TEST_F(SearchAgentDrawerTest, AStreamedAnswerThatEndsKeepsItsRowsAndOnlyTheLiveOnesEnter) {
    // A long answer streamed, then ended and saved as the turn's reply.
    QString longText;
    for (int i = 0; i < 2000; ++i)
        longText += QStringLiteral("Paragraph %1 of the streamed answer.\n\n").arg(i);
    longText += QStringLiteral("The last words.");
    auto release = std::make_shared<bool>(false);
    auto turns = std::make_shared<int>(0);
    loop->script = [longText, release, turns](TurnLoopDriver::Run run,
                                              std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        // The question after it has a short answer.
        const QString words = (*turns)++ == 0 ? longText : QStringLiteral("A short answer.");
        run.sinks.text->add(words);
        while (!*release)
            co_await qm::delay(20);
        onEvent(AgentEvent::done(words));
    };
    AgentChatThread thread;
    thread.setController(controller.get());
    spawn(controller->submitQuery(QStringLiteral("Write it all")));
    until([&] { return controller->isStreaming() && controller->responseText().endsWith(QStringLiteral("words.")); });
    controller->flushChunkUi();
    thread.refresh();
    const int first = thread.indexOfKey(QStringLiteral("head_streaming")) + 1;
    int lastText = -1;
    for (int r = 0; r < thread.count(); ++r)
        if (thread.items().at(r).kind == QLatin1String("text"))
            lastText = r;
    ASSERT_GE(lastText - first, 2000);
    // While it streams, the live turn's text rows are read with its entrance.
    EXPECT_EQ(thread.get(lastText).value("rowData").toMap().value("entranceKey").toString(), "streaming");
    EXPECT_EQ(thread.get(first + 1).value("rowData").toMap().value("entranceKey").toString(), "streaming");

    // The rows the end sends to the list.
    RowsSent sent(thread);
    const QSet<int> &touched = sent.touched;
    const int &resets = sent.resets;
    QList<AgentChatThread::Changes> rebuilds;
    QObject::connect(&thread, &AgentChatThread::updated, &thread, [&] { rebuilds.append(thread.lastChanges()); });
    *release = true;
    until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    settle();
    ASSERT_FALSE(rebuilds.isEmpty());
    EXPECT_EQ(resets, 0);
    // The answer's text rows stay the rows they were: at most the few around its ends
    // (the head, the last block, the footer) are sent again.
    int textTouched = 0;
    for (int r : std::as_const(touched))
        textTouched += r < thread.count() && thread.items().at(r).kind == QLatin1String("text") ? 1 : 0;
    EXPECT_LE(textTouched, 2);
    for (const auto &changes : std::as_const(rebuilds)) {
        EXPECT_LT(changes.inserted + changes.changed + changes.removed, 20);
        // The saved reply is the answer already searched for questions: not searched again.
        EXPECT_LT(changes.searched, 2000);
        // Nor are its 2,000 rows compared one by one: they are the rows the list holds.
        EXPECT_LT(changes.visited, 50);
    }
    // Saved, its rows play no entrance any more, and they are the rows a list built from
    // nothing shows.
    int savedText = -1;
    for (int r = 0; r < thread.count(); ++r)
        if (thread.items().at(r).kind == QLatin1String("text"))
            savedText = r;
    ASSERT_GE(savedText, 0);
    EXPECT_FALSE(thread.get(savedText).value("rowData").toMap().contains("entranceKey"));
    AgentChatThread fresh;
    fresh.setController(controller.get());
    ASSERT_EQ(fresh.items().size(), thread.items().size());
    for (qsizetype i = 0; i < fresh.items().size(); ++i)
        EXPECT_EQ(fresh.items().at(i), thread.items().at(i)) << fresh.items().at(i).key().toStdString();

    // A question after it: the rebuilds look at the long reply's rows as they were, and
    // search none of its words for questions again.
    rebuilds.clear();
    run(controller->submitQuery(QStringLiteral("And a short one")));
    until([&] { return !controller->isStreaming() && !controller->isLoading(); });
    settle();
    ASSERT_FALSE(rebuilds.isEmpty());
    for (const auto &changes : std::as_const(rebuilds))
        EXPECT_LT(changes.searched, 2000);
}

TEST_F(SearchAgentDrawerTest, TheEndOfALongStreamedAnswerBuildsTheRowsAroundItNotItsRows) {
    // An answer of 20,000 blocks streamed, then ended and saved as the turn's reply: each
    // rebuild makes the few rows around the answer and refers to its rows where they are
    // kept, instead of copying all of them into a new list.
    QString longText;
    for (int i = 0; i < 20000; ++i)
        longText += QStringLiteral("Block %1 of the long answer.\n\n").arg(i);
    longText += QStringLiteral("The end.");
    auto release = std::make_shared<bool>(false);
    loop->script = [longText, release](TurnLoopDriver::Run run,
                                       std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        run.sinks.text->add(longText);
        while (!*release)
            co_await qm::delay(20);
        onEvent(AgentEvent::done(longText));
    };
    AgentChatThread thread;
    thread.setController(controller.get());
    spawn(controller->submitQuery(QStringLiteral("Write a long one")));
    until([&] { return controller->isStreaming() && controller->responseText().endsWith(QStringLiteral("end.")); });
    controller->flushChunkUi();
    thread.refresh();
    ASSERT_GE(thread.count(), 20000);

    QList<AgentChatThread::Changes> rebuilds;
    QObject::connect(&thread, &AgentChatThread::updated, &thread, [&] { rebuilds.append(thread.lastChanges()); });
    *release = true;
    until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    settle();
    ASSERT_FALSE(rebuilds.isEmpty());
    for (const auto &changes : std::as_const(rebuilds)) {
        EXPECT_LT(changes.built, 300);
        EXPECT_LT(changes.visited, 50);
        EXPECT_LT(changes.inserted + changes.changed + changes.removed, 20);
    }
    // The rows are those a list built from nothing shows, with the saved reply's keys
    // (its footer after the answer's last block).
    AgentChatThread fresh;
    fresh.setController(controller.get());
    ASSERT_EQ(fresh.items().size(), thread.items().size());
    for (qsizetype i = 0; i < fresh.items().size(); ++i)
        ASSERT_EQ(fresh.items().at(i), thread.items().at(i)) << fresh.items().at(i).key().toStdString();
    const int footer = thread.indexOfKey(QStringLiteral("turn_footer_turn_1"));
    ASSERT_GT(footer, 20000);
    EXPECT_EQ(thread.items().at(footer - 1).text, QStringLiteral("The end."));
    EXPECT_EQ(thread.items().at(footer - 20001).text, QStringLiteral("Block 0 of the long answer."));
}

TEST_F(SearchAgentDrawerTest, ALongStreamedAnswerIsSearchedAndCutOnceThroughItsEndAndTheQuestionAfterIt) {
    // A long answer streamed, its last words flushed before the end came or still
    // waiting for the next flush when the whole answer came with the end.
    QString longText;
    for (int i = 0; i < 2000; ++i)
        longText += QStringLiteral("Paragraph %1 of the streamed answer.\n\n").arg(i);
    const QString lastWords = QStringLiteral("The last words.");
    for (const bool lastWordsWait : {false, true}) {
        SCOPED_TRACE(lastWordsWait ? "last words waiting at the end" : "last words flushed before the end");
        auto release = std::make_shared<bool>(false);
        auto turns = std::make_shared<int>(0);
        loop->script = [longText, lastWords, lastWordsWait, release,
                        turns](TurnLoopDriver::Run run,
                               std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
            if ((*turns)++ > 0) {
                run.sinks.text->add(QStringLiteral("A short answer."));
                onEvent(AgentEvent::done(QStringLiteral("A short answer.")));
                co_return;
            }
            run.sinks.text->add(longText);
            if (!lastWordsWait)
                run.sinks.text->add(lastWords);
            while (!*release)
                co_await qm::delay(20);
            if (lastWordsWait)
                run.sinks.text->add(lastWords);
            onEvent(AgentEvent::done(longText + lastWords));
        };
        run(controller->startNewConversation());
        settle();
        AgentChatThread thread;
        thread.setController(controller.get());
        spawn(controller->submitQuery(QStringLiteral("Write it all")));
        until([&] { return controller->isStreaming() && controller->responseText().size() >= longText.size(); });
        controller->flushChunkUi();
        thread.refresh();
        ASSERT_GT(thread.count(), 2000);

        // Every rebuild from the end of the answer to the end of the question after it.
        QList<AgentChatThread::Changes> rebuilds;
        QObject::connect(&thread, &AgentChatThread::updated, &thread, [&] { rebuilds.append(thread.lastChanges()); });
        *release = true;
        until([&] { return !controller->isLoading() && !controller->isStreaming(); });
        settle();
        ASSERT_EQ(controller->currentConversation()->messages.size(), 2);
        EXPECT_TRUE(controller->currentConversation()->messages.last().content.endsWith(lastWords));
        // The ended answer is held once, not once as it streamed and once as it ended.
        EXPECT_TRUE(controller->liveText().isSharedWith(controller->responseText()));
        run(controller->submitQuery(QStringLiteral("And a short one")));
        until([&] { return !controller->isStreaming() && !controller->isLoading(); });
        settle();
        ASSERT_EQ(controller->currentConversation()->messages.size(), 4);
        ASSERT_GE(rebuilds.size(), 2);
        for (qsizetype i = 0; i < rebuilds.size(); ++i) {
            // The long answer's words were searched and cut as they came: its end, its
            // saved reply and the question after it go on from there.
            EXPECT_LT(rebuilds.at(i).searched, 2000) << i;
            EXPECT_LT(rebuilds.at(i).cut, 2000) << i;
        }
        // The rows are the ones a list built from nothing shows, the last words with them.
        AgentChatThread fresh;
        fresh.setController(controller.get());
        ASSERT_EQ(fresh.items().size(), thread.items().size());
        for (qsizetype i = 0; i < fresh.items().size(); ++i)
            EXPECT_EQ(fresh.items().at(i), thread.items().at(i)) << fresh.items().at(i).key().toStdString();
        bool lastWordsShown = false;
        for (const AgentChatThread::Item &row : thread.items())
            lastWordsShown = lastWordsShown || (row.kind == QLatin1String("text") &&
                                                thread.dataOf(row).value("text").toString().endsWith(lastWords));
        EXPECT_TRUE(lastWordsShown);
    }
}

TEST_F(SearchAgentDrawerTest, TheFooterOfALongAnswerSpeaksItsBeginningNotTheWholeAnswer) {
    // The footer's words are made on the UI thread whenever the footer is: an answer of
    // megabytes made them from all of its text (seconds of script), though no screen
    // reader reads it out whole.
    QString longText = QStringLiteral("**Start** of the answer.\n\n");
    for (int n = 0; longText.size() < 6 * kSpokenAnswerChars; ++n)
        longText += QStringLiteral("Paragraph %1 says **one line per request** to `access.log`.\n\n").arg(n);
    longText += QStringLiteral("The very end.");
    loop->script = [longText](TurnLoopDriver::Run run,
                              std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        run.sinks.text->add(longText);
        onEvent(AgentEvent::done(longText));
        co_return;
    };
    load();
    harness->typeText("composer_field", "Write it all");
    harness->pressKey("composer_field", Qt::Key_Return);
    until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    ASSERT_TRUE(harness->waitUntil([&] { return shows("answer_footer"); }));
    QQuickItem *row = harness->find("answer_footer");
    while (row && row->metaObject()->indexOfProperty("spokenText") < 0)
        row = row->parentItem();
    ASSERT_NE(row, nullptr);
    const QString spoken = row->property("spokenText").toString();
    EXPECT_TRUE(spoken.startsWith(QStringLiteral("Companion: Start of the answer.\n\nParagraph 0 says one line per "
                                                 "request to access.log.")))
        << spoken.left(120).toStdString();
    EXPECT_TRUE(spoken.endsWith(QChar(0x2026)));
    EXPECT_LE(spoken.size(), kSpokenAnswerChars + 20);
    EXPECT_FALSE(spoken.contains(QStringLiteral("The very end.")));
    // The rows show the answer whole, its end with them.
    EXPECT_TRUE(
        harness->waitUntil([&] { return texts("answer_text_block").contains(QStringLiteral("The very end.")); }));
}

TEST_F(SearchAgentDrawerTest, AFiveMebibyteAnswerIsSavedAndOpensWholeAfterARestart) {
    // An answer five times longer than one stored document holds.
    QString longText;
    for (int n = 0; longText.size() * 2 < 5 * 1024 * 1024; ++n)
        longText += QStringLiteral("Paragraph %1 says **one line per request** to `access.log`.\n\n").arg(n);
    longText += QStringLiteral("The last words of the long answer.");
    loop->script = [longText](TurnLoopDriver::Run run,
                              std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        run.sinks.text->add(longText);
        co_await qm::delay(100);
        onEvent(AgentEvent::done(longText));
    };
    load();
    spawn(controller->submitQuery(QStringLiteral("Write it all")));
    until([&] { return !loop->runs.empty(); });
    until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    pass(500);
    // Kept: no "Not saved" card.
    EXPECT_EQ(controller->notSavedText(), QString());
    EXPECT_FALSE(shows("turn_failure_headline"));
    const QString id = controller->conversationId();
    const auto stored = run(AgentChatStorageService::loadConversation(id));
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->messages.size(), 2);
    EXPECT_TRUE(stored->messages.last().content == longText);

    // The program starts again and opens the chat: the whole answer, at its end.
    harness.reset();
    controller = std::make_unique<SearchAgentController>();
    controller->setDesktopAgent(service);
    ASSERT_TRUE(run(controller->loadConversation(id)));
    ASSERT_EQ(controller->currentConversation()->messages.size(), 2);
    EXPECT_TRUE(controller->currentConversation()->messages.last().content == longText);
    load();
    ASSERT_TRUE(harness->waitUntil([&] {
        return texts("answer_text_block").contains(QStringLiteral("The last words of the long answer."));
    })) << texts("answer_text_block").join('|').left(300).toStdString();
    EXPECT_TRUE(texts("user_bubble_text").isEmpty() || texts("user_bubble_text") == QStringList{"Write it all"});
    shoot("five_mebibyte_answer_after_restart");
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}
