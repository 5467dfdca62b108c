// The agent chat screen's composer and thread pieces offscreen against the chat
// controller (scripted agent loop, embedded stores, virtual clock): attachment previews
// with their note sheet and the video hint, dictation's listening bar, the card of a
// message that was never answered, approval cards placed in the turn that asked them,
// a reply that a notification brings into view, renaming and deleting a chat from the
// history sheet, and the sheet's waiting chip narrowing it to the chats that wait.
// Screenshots in light and dark go to /tmp/quillmere-shots/agent_chat.

#include "app/features/main/search_agent_view/search_agent_drawer_fixture.h"

#include "app/features/loops/marks/delivered_runs.h"
#include "app/services/local/scripted_stt_bridge.h"

#include "core/api_client.h"
#include "features/loops/model/loop.h"
#include "features/loops/model/time/loop_time.h"
#include "features/main/view/search_agent/cards/post_draft_card_model.h"
#include "features/main/view/search_agent/thread/agent_thread_approvals.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "routes/app_navigator.h"
#include "services/agent/profiles/agent_profile.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/ai/search_agent_service.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/device/channel/editor_presence.h"
#include "services/local/dictation/mic_permission.h"
#include "services/requests/chat_activity.h"
#include "support/fake_http_server.h"
#include "widgets/dialogs/dialog_host.h"

#include <QTest>

#include <algorithm>

using namespace qm;

namespace {

class AgentChatScreenPartsTest : public test::SearchAgentDrawerTest {
protected:
    void SetUp() override {
        // The approval service is one for the process: each case starts without the
        // watches and streams an earlier one left.
        BrowserApprovalService::resetForTests();
        test::SearchAgentDrawerTest::SetUp();
    }
    void TearDown() override {
        SttBridge::install(nullptr);
        MicPermission::install(nullptr);
        BrowserApprovalService::resetForTests();
        DialogHost::resetInstanceForTests();
        test::SearchAgentDrawerTest::TearDown();
    }

    static ChatMediaAttachment attachment(const QString &type, const QString &url, const QString &file) {
        ChatMediaAttachment a;
        a.type = type;
        a.url = url;
        a.title = file;
        a.metadata = QVariantMap{{"original_filename", file}};
        return a;
    }
    static AgentChatMessage message(const QString &id, const QString &role, const QString &content,
                                    const QDateTime &at) {
        AgentChatMessage m;
        m.id = id;
        m.role = role;
        m.content = content;
        m.timestamp = at;
        return m;
    }
    // Opens a stored-looking conversation with these messages.
    void show(QList<AgentChatMessage> messages, const QString &id = QStringLiteral("chat_parts")) {
        AgentChatConversation conversation;
        conversation.id = id;
        conversation.title = QStringLiteral("Parts");
        conversation.createdAt = Clock::instance().now();
        conversation.updatedAt = conversation.createdAt;
        conversation.userId = uid;
        conversation.messages = std::move(messages);
        run(controller->showConversation(conversation));
        settle();
    }
    // One answered chat, and the history sheet open on it.
    void openHistoryOfOneChat() {
        spawn(controller->submitQuery(QStringLiteral("What is in a.md?")));
        until([&] {
            return !controller->isLoading() && !controller->isStreaming() && controller->conversationId() != "";
        });
        harness->click("chat_history_button");
        until([&] { return controller->chatHistoryModel()->count() > 0; });
        ASSERT_TRUE(harness->waitUntil([&] { return shows("chat_history_entry"); }));
    }
    void rightClick(const QString &name) {
        QQuickItem *item = harness->find(name);
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(harness->window(), Qt::RightButton, Qt::NoModifier, centre);
        settle();
    }
};

} // namespace

TEST_F(AgentChatScreenPartsTest, AttachmentsTakeNotesAndAVideoGetsTheEditingHint) {
    load();
    controller->setPendingAttachments({attachment("image", "https://cdn.example.com/logo.png", "logo.png"),
                                       attachment("video", "https://cdn.example.com/intro.mp4", "intro.mp4")});
    settle();
    ASSERT_TRUE(harness->waitUntil([&] { return harness->findAll("composer_attachment").size() == 2; }));
    EXPECT_EQ(texts("composer_attachment_caption"), (QStringList{"Add a note", "Add a note"}));
    // The send circle is live with files alone.
    EXPECT_TRUE(shows("composer_send_button"));
    // Nobody's computer answers here: the offline words.
    until([&] { return screen()->videoHint() != ""; });
    EXPECT_EQ(harness->text("composer_video_hint_text"),
              QStringLiteral("Video editing happens on your computer — open Quillmere there and I can put this on the "
                             "timeline."));
    EXPECT_EQ(AgentChatScreen::videoHintFor(true, {"open_editor"}, "Studio PC"),
              QStringLiteral("Ask me to open this on Studio PC and it lands on the timeline."));
    EXPECT_EQ(AgentChatScreen::videoHintFor(true, {"open_editor"}, " "),
              QStringLiteral("Ask me to open this on your computer and it lands on the timeline."));
    EXPECT_EQ(AgentChatScreen::videoHintFor(true, {"screen"}, "Studio PC"), screen()->videoHint());

    // The note sheet of the video: its kind, its file name and its example. The sheet is
    // made when a note is first opened.
    EXPECT_FALSE(harness->exists("attachment_note_sheet"));
    EXPECT_FALSE(harness->exists("attachment_note_field"));
    harness->click(harness->findAll("composer_attachment_tile").at(1));
    settle();
    ASSERT_TRUE(harness->waitUntil([&] { return shows("attachment_note_sheet"); }));
    EXPECT_EQ(harness->text("attachment_note_title"), QStringLiteral("Describe this video"));
    EXPECT_EQ(harness->text("attachment_note_name"), QStringLiteral("intro.mp4"));
    EXPECT_EQ(harness->property("attachment_note_field", "placeholderText").toString(),
              QStringLiteral("e.g. my intro clip — use the first 5 seconds"));
    harness->typeText("attachment_note_field", "use the first 5 seconds");
    settle();
    shoot("attachment_note_sheet");
    harness->click("attachment_note_save");
    settle();
    EXPECT_TRUE(harness->waitUntil([&] { return !shows("attachment_note_sheet"); }));
    ASSERT_EQ(controller->pendingAttachments().size(), 2);
    EXPECT_EQ(controller->pendingAttachments().at(1).description.value_or(""),
              QStringLiteral("use the first 5 seconds"));
    EXPECT_TRUE(harness->waitUntil([&] {
        return texts("composer_attachment_caption") == QStringList({"Add a note", "Note added"});
    }));
    shoot("composer_attachments");
    // The picture's caption opens the sheet made the first time, now for the picture.
    harness->click(harness->findAll("composer_attachment_caption").at(0));
    settle();
    ASSERT_TRUE(harness->waitUntil([&] { return shows("attachment_note_sheet"); }));
    EXPECT_EQ(harness->findAll("attachment_note_sheet").size(), 1);
    EXPECT_EQ(harness->text("attachment_note_name"), QStringLiteral("logo.png"));
    EXPECT_EQ(harness->property("attachment_note_field", "text").toString(), QString());
    harness->typeText("attachment_note_field", "the new logo");
    settle();
    harness->click("attachment_note_save");
    settle();
    EXPECT_TRUE(harness->waitUntil([&] { return !shows("attachment_note_sheet"); }));
    EXPECT_EQ(controller->pendingAttachments().at(0).description.value_or(""), QStringLiteral("the new logo"));

    // A blank note removes the note; the position is checked again when it is saved.
    screen()->saveAttachmentNote(1, "   ");
    screen()->saveAttachmentNote(5, "lost");
    settle();
    EXPECT_FALSE(controller->pendingAttachments().at(1).description.has_value());
    EXPECT_TRUE(screen()->attachmentNote(5).isEmpty());

    // Removing the video drops the hint; removing the last file hides the previews.
    harness->click(harness->findAll("composer_attachment_remove").at(1));
    settle();
    EXPECT_TRUE(harness->waitUntil([&] { return !shows("composer_video_hint"); }));
    harness->click("composer_attachment_remove");
    settle();
    EXPECT_TRUE(controller->pendingAttachments().isEmpty());
    EXPECT_FALSE(shows("composer_attachments"));
}

TEST_F(AgentChatScreenPartsTest, DictationShowsTheListeningBarUntilStopped) {
    test::ScriptedBridge bridge;
    SttBridge::install(&bridge);
    MicPermission::install(nullptr);
    load();
    EXPECT_FALSE(shows("composer_listening_bar"));
    EXPECT_FALSE(harness->exists("composer_listening_text")) << "the bar is made when dictation starts";
    EXPECT_EQ(harness->property("composer_mic_button", "label").toString(), QStringLiteral("Dictate with voice"));
    harness->click("composer_mic_button");
    until([&] { return controller->isRecording(); });
    EXPECT_TRUE(harness->waitUntil([&] { return shows("composer_listening_bar"); }));
    EXPECT_EQ(harness->text("composer_listening_text"), QStringLiteral("Listening — speak, then tap stop"));
    EXPECT_EQ(harness->property("composer_mic_button", "label").toString(), QStringLiteral("Stop dictation"));
    EXPECT_TRUE(shows("composer_mic_pulse"));
    shoot("composer_listening");
    bridge.transcriptOnStop = QStringLiteral("Hello there");
    harness->click("composer_listening_stop");
    until([&] { return !controller->isRecording(); });
    EXPECT_TRUE(harness->waitUntil([&] { return !shows("composer_listening_bar"); }));
    EXPECT_TRUE(harness->waitUntil([&] { return !harness->exists("composer_listening_text"); }));
    EXPECT_TRUE(loop->runs.empty());
}

TEST_F(AgentChatScreenPartsTest, TextLeftInTheComposerIsSentWhenItIsShownAgain) {
    controller->setComposerText(QStringLiteral("Left from before"));
    load();
    EXPECT_TRUE(loop->runs.empty());
    pass(300);
    until([&] { return !loop->runs.empty(); });
    EXPECT_TRUE(harness->waitUntil([&] { return texts("user_bubble_text") == QStringList{"Left from before"}; }));
}

// The composer's circles are reached by the keys: Shift+Tab from the field to "Add an
// attachment", Tab on to "Dictate with voice" and then "Send" once there is text, each
// with its ring; Space on "Send" sends.
TEST_F(AgentChatScreenPartsTest, TheKeysReachTheComposersCirclesAndSend) {
    load();
    QQuickItem *field = harness->find("composer_field");
    field->forceActiveFocus();
    controller->setComposerText(QStringLiteral("By the keys"));
    settle();
    const auto focusedWithRing = [&](const char *name) {
        QQuickItem *item = harness->find(name);
        QQuickItem *ring = item->findChild<QQuickItem *>("focusRing");
        return item->hasActiveFocus() && ring && ring->isVisible();
    };
    QTest::keyClick(harness->window(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(focusedWithRing("composer_attach_button"));
    QTest::keyClick(harness->window(), Qt::Key_Tab);
    EXPECT_TRUE(field->hasActiveFocus());
    QTest::keyClick(harness->window(), Qt::Key_Tab);
    EXPECT_TRUE(focusedWithRing("composer_mic_button"));
    QTest::keyClick(harness->window(), Qt::Key_Tab);
    ASSERT_TRUE(focusedWithRing("composer_send_button"));
    harness->waitForRendering(100);
    harness->screenshot(
        QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath())).filePath("composer-keys-send.png"));
    EXPECT_TRUE(loop->runs.empty());
    QTest::keyClick(harness->window(), Qt::Key_Space);
    until([&] { return !loop->runs.empty(); });
    EXPECT_FALSE(loop->runs.empty()) << "Space on Send sends";
}

TEST_F(AgentChatScreenPartsTest, AMessageNeverAnsweredOffersToTryAgain) {
    load();
    const QDateTime now = Clock::instance().now();
    show({message("m1", "user", "Plan my week", now.addSecs(-30))});
    // Too young to count: no card yet; once 90 s have passed it shows.
    EXPECT_FALSE(shows("turn_failure_card"));
    pass(61'000);
    ASSERT_TRUE(harness->waitUntil([&] { return shows("turn_failure_card"); }));
    EXPECT_EQ(harness->text("turn_failure_message"), QStringLiteral("This was interrupted before it was answered."));
    shoot("unanswered_message");
    harness->click("turn_failure_retry");
    until([&] { return !loop->runs.empty(); });
    until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    EXPECT_TRUE(harness->waitUntil([&] { return !shows("turn_failure_card"); }));
}

TEST_F(AgentChatScreenPartsTest, AFailureThatNamesTheModelServerSettingsOpensThem) {
    const QString refused =
        QString::fromUtf8("The AI model did not accept its key. Check the key in Settings \u203a Model server.");
    // The backend answers from this computer: a failure is not taken for being offline.
    const QByteArray backend = qgetenv(ApiClient::kBaseUrlEnvVar);
    qputenv(ApiClient::kBaseUrlEnvVar, "http://127.0.0.1:9");
    const auto restore = qScopeGuard([&] { qputenv(ApiClient::kBaseUrlEnvVar, backend); });
    load();
    // An error in other words offers no way there; the model setting's own does.
    const QList<std::pair<QString, QString>> failures{
        {"upstream exploded", "Something went wrong on our side. Please try again in a few moments."},
        {refused, refused}};
    for (const auto &[said, shown] : failures) {
        SCOPED_TRACE(said.toStdString());
        loop->script = [said = said](TurnLoopDriver::Run,
                                     std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
            onEvent(AgentEvent::error(said));
            co_return;
        };
        run(controller->submitQuery(QStringLiteral("Hello")));
        until([&] { return !controller->isLoading() && !controller->isStreaming(); });
        ASSERT_TRUE(harness->waitUntil([&, shown = shown] { return texts("turn_failure_message").contains(shown); }))
            << texts("turn_failure_message").join("|").toStdString();
        EXPECT_EQ(shows("turn_failure_model_settings"), said == refused);
        EXPECT_EQ(texts("turn_failure_headline").last(),
                  said == refused ? "The AI model needs its settings" : "Response interrupted");
    }
    shoot("failure_opens_model_settings");
    harness->click("turn_failure_model_settings");
    const auto top = [] { return AppNavigator::instance().currentPage().value("screen").toString(); };
    ASSERT_TRUE(harness->waitUntil([&] { return top() == "ModelServerSettings"; })) << top().toStdString();
}

TEST_F(AgentChatScreenPartsTest, AnEarlierMessageNeverAnsweredKeepsItsCardWhereItStands) {
    load();
    const QDateTime now = Clock::instance().now();
    // The first question's program ended before it answered; the person asked again.
    show({message("m1", "user", "Plan my week", now.addSecs(-600)),
          message("m2", "user", "Tell me a story", now.addSecs(-300)),
          message("m3", "assistant", "Once upon a time", now.addSecs(-290))});
    ASSERT_TRUE(harness->waitUntil([&] { return shows("turn_failure_card"); }));
    EXPECT_EQ(texts("turn_failure_message"), QStringList{"This was interrupted before it was answered."});
    EXPECT_EQ(screen()->thread()->indexOfKey("unanswered_m1"), screen()->thread()->indexOfKey("m1") + 1);
    // Only the last message's card tries again.
    EXPECT_FALSE(shows("turn_failure_retry"));
    // A message answered in its turn has none.
    show({message("m1", "user", "Plan my week", now.addSecs(-600)),
          message("m2", "assistant", "Monday: rest", now.addSecs(-590)),
          message("m3", "user", "Tell me a story", now.addSecs(-300)),
          message("m4", "assistant", "Once upon a time", now.addSecs(-290))});
    EXPECT_TRUE(harness->waitUntil([&] { return !shows("turn_failure_card"); }));
}

TEST_F(AgentChatScreenPartsTest, AnApprovalShowsInTheTurnThatAskedItAndIsAnsweredThere) {
    load();
    const QDateTime now = Clock::instance().now();
    show({message("m1", "user", "Tidy my downloads", now.addSecs(-20)),
          message("m2", "assistant", "I need your OK to run a command.", now.addSecs(-10))});
    BrowserApprovalService::RaiseOptions options;
    options.conversationId = QStringLiteral("chat_parts");
    options.card = QVariantMap{{"what", "Run a command"}, {"target", "rm -r ~/Downloads/tmp"}};
    run(BrowserApprovalService::instance().raise("run_command", "shell_1", true, "rm -r ~/Downloads/tmp", {}, "run-1",
                                                 "shell://local", options));
    // The device approval card: the full request card, its question in the ask's words,
    // what it runs, and its buttons keyed "approval_".
    until([&] { return harness->isVisible("browser_approval_shell_1"); }, 100);
    const int cardRow = screen()->thread()->indexOfKey("approval_shell_1");
    EXPECT_GT(cardRow, screen()->thread()->indexOfKey("turn_text_turn_1_0"));
    EXPECT_TRUE(shows("approval_form_full"));
    EXPECT_TRUE(shows("approval_question"));
    EXPECT_FALSE(harness->text("approval_question").isEmpty());
    EXPECT_TRUE(shows("approval_allow"));
    EXPECT_TRUE(shows("approval_deny"));
    EXPECT_FALSE(shows("approval_always")) << "no remember label, no \"always\"";
    EXPECT_FALSE(shows("device_approval_card")) << "the card of its own words is gone";
    shoot("approval_in_turn");
    harness->click("approval_allow");
    settle();
    // Answered: the card settles to its one line with the answer given.
    EXPECT_TRUE(harness->waitUntil([&] { return shows("approval_form_line"); }));
    EXPECT_FALSE(shows("approval_allow"));
    EXPECT_FALSE(harness->text("approval_line_text").isEmpty());
    shoot("approval_answered_in_turn");
    until(
        [&] {
            for (const QVariant &c : screen()->thread()->approvals()->cards())
                if (c.toMap().value("status") == "approved")
                    return true;
            return false;
        },
        100);
}

TEST_F(AgentChatScreenPartsTest, ARemoteTurnBannerSaysWhereItRuns) {
    EXPECT_EQ(AgentChatThread::remoteTurnHeadline("Studio PC", "desktop", 1, false), "Working on Studio PC");
    EXPECT_EQ(AgentChatThread::remoteTurnHeadline("", "mobile", 0, false), "Working on your phone");
    EXPECT_EQ(AgentChatThread::remoteTurnHeadline("", "desktop", 2, false), "2 sessions working on this");
    EXPECT_NE(AgentChatThread::remoteTurnHeadline("", "desktop", 2, true), "2 sessions working on this");
}

TEST_F(AgentChatScreenPartsTest, AReplyANotificationNamedIsHighlightedThenLetGo) {
    load();
    const QDateTime now = Clock::instance().now();
    AgentChatMessage reply = message("m2", "assistant", "Your run finished.", now.addSecs(-10));
    reply.metadata = QVariantMap{{"notification_id", "n-7"}};
    show({message("m1", "user", "Tell me when it is done", now.addSecs(-20)), reply});
    EXPECT_FALSE(shows("focus_msg_n-7"));
    controller->setFocusNotificationId(QStringLiteral("n-7"));
    settle();
    ASSERT_TRUE(harness->waitUntil([&] { return shows("focus_msg_n-7"); }));
    shoot("focused_reply");
    pass(3100);
    EXPECT_EQ(controller->focusNotificationId(), QString());
    EXPECT_TRUE(harness->waitUntil([&] { return !shows("focus_msg_n-7"); }));
    // A focus that changed meanwhile stays.
    controller->setFocusNotificationId(QStringLiteral("n-7"));
    settle();
    screen()->focusShown(QStringLiteral("n-7"));
    controller->setFocusNotificationId(QStringLiteral("n-8"));
    pass(3100);
    EXPECT_EQ(controller->focusNotificationId(), QStringLiteral("n-8"));
}

TEST_F(AgentChatScreenPartsTest, AChatIsRenamedAndDeletedFromTheHistorySheet) {
    load();
    ASSERT_NO_FATAL_FAILURE(openHistoryOfOneChat());

    // The actions sheet (right click on the desktop, a long press elsewhere), then Rename.
    rightClick("chat_history_entry");
    ASSERT_TRUE(harness->waitUntil([&] { return shows("chat_actions_sheet"); }));
    shoot("chat_actions_sheet");
    harness->click("chat_action_rename");
    settle();
    ASSERT_TRUE(harness->waitUntil([&] { return shows("rename_chat_dialog"); }));
    EXPECT_EQ(harness->text("rename_chat_field"), QStringLiteral("What is in a.md?"));
    harness->typeText("rename_chat_field", "Notes on a.md");
    harness->pressKey("rename_chat_field", Qt::Key_Return);
    settle();
    until([&] { return texts("chat_history_title") == QStringList{"Notes on a.md"}; });
    EXPECT_EQ(controller->conversationTitle(), QStringLiteral("Notes on a.md"));

    // An unchanged or blank title asks nothing of the controller.
    screen()->renameChat(controller->conversationId(), "Notes on a.md", "  Notes on a.md ");
    screen()->renameChat(controller->conversationId(), "Notes on a.md", "   ");
    settle();
    EXPECT_EQ(controller->conversationTitle(), QStringLiteral("Notes on a.md"));

    // Delete asks first; Cancel keeps the chat, Delete removes it from the list.
    rightClick("chat_history_entry");
    ASSERT_TRUE(harness->waitUntil([&] { return shows("chat_actions_sheet"); }));
    harness->click("chat_action_delete");
    settle();
    ASSERT_TRUE(harness->waitUntil([&] { return shows("delete_chat_dialog"); }));
    EXPECT_EQ(harness->text("delete_chat_title"), QStringLiteral("Delete “Notes on a.md”?"));
    shoot("delete_chat_dialog");
    harness->click("delete_chat_cancel");
    settle();
    EXPECT_EQ(controller->chatHistoryModel()->count(), 1);
    rightClick("chat_history_entry");
    ASSERT_TRUE(harness->waitUntil([&] { return shows("chat_actions_sheet"); }));
    harness->click("chat_action_delete");
    settle();
    ASSERT_TRUE(harness->waitUntil([&] { return shows("delete_chat_dialog"); }));
    harness->click("delete_chat_confirm");
    until([&] { return controller->chatHistoryModel()->count() == 0; });
}

namespace {

using test::DeliveredRuns;

// A card of the chat whose run asks the person something (or works now).
Loop runCardOf(const QString &id, const QString &chat, const QString &status) {
    const QString at = LoopTime::fromMilliseconds(Clock::instance().now().addSecs(-60).toMSecsSinceEpoch()).text();
    QVariantMap run{{"status", status}, {status == QLatin1String("needs_input") ? "asked_at" : "updated_at", at}};
    return Loop::fromFirestore(QStringLiteral("lp_") + id.leftJustified(32, QLatin1Char('0')),
                               {{"state", "committed"}, {"text", "Card"}, {"conversation_id", chat}, {"run", run}});
}

} // namespace

TEST_F(AgentChatScreenPartsTest, TheHistorySheetNarrowsToTheChatsThatWaitOnThePerson) {
    ChatsWaitingFilter::instance().setOn(false);
    auto source = std::make_shared<DeliveredRuns>();
    ActivityLight light{source};
    ScopedService<ActivityLight> served{light};
    const QDateTime now = Clock::instance().now();
    for (int n = 1; n <= 3; ++n)
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc(QStringLiteral("users/%1/conversations/c_0%2").arg(uid).arg(n)),
            {{"title", QStringLiteral("Chat %1").arg(n)},
             {"createdAt", now.addSecs(-n * 600 - 30)},
             {"updatedAt", now.addSecs(-n * 600)},
             {"messageCount", 2},
             {"lastMessagePreview", "hello"}}));
    // The titles of the listed chats, top to bottom.
    auto titles = [&] {
        QList<QQuickItem *> items = harness->findAll("chat_history_title");
        items.removeIf([](QQuickItem *item) { return !test::QmlHarness::isEffectivelyVisible(item); });
        std::sort(items.begin(), items.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        QStringList out;
        for (QQuickItem *item : items)
            out.append(item->property("text").toString());
        return out;
    };
    load();
    harness->click("chat_history_button");
    until([&] { return titles().size() == 3; });
    const QStringList all{"Chat 1", "Chat 2", "Chat 3"};
    ASSERT_EQ(titles(), all);
    // Nothing waits: no chip.
    EXPECT_FALSE(shows("chatsWaitingChip"));

    // A run of chat 2 asks the person something, one of chat 3 works: the chip at the
    // head of the list counts the one waiting chat.
    source->deliver({runCardOf("w", "c_02", "needs_input"), runCardOf("r", "c_03", "running")});
    until([&] { return shows("chatsWaitingChip"); });
    EXPECT_EQ(texts("chatsWaitingChipText"), QStringList{"Waiting on you (1)"});
    QQuickItem *chip = harness->find("chatsWaitingChip");
    QQuickItem *list = harness->find("chat_history_list");
    EXPECT_LE(chip->mapToScene({0, chip->height()}).y(), list->mapToScene({0, 0}).y());
    EXPECT_EQ(titles(), all);
    shoot("chat_history_waiting_off");

    // A tap narrows the list to the chat that waits.
    harness->click("chatsWaitingPill");
    settle();
    EXPECT_TRUE(ChatsWaitingFilter::instance().on());
    until([&] { return titles() == QStringList{"Chat 2"}; });
    EXPECT_EQ(titles(), QStringList{"Chat 2"});
    shoot("chat_history_waiting_on");

    // The question is answered: the chip goes, the filter goes off, every chat is back.
    source->deliver({runCardOf("r", "c_03", "running")});
    until([&] { return !shows("chatsWaitingChip") && !ChatsWaitingFilter::instance().on(); });
    EXPECT_FALSE(ChatsWaitingFilter::instance().on());
    until([&] { return titles().size() == 3; });
    EXPECT_EQ(titles(), all);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join("\n").toStdString();
    harness.reset();
}

TEST_F(AgentChatScreenPartsTest, AnAvatarCardOpensItsDetailSheet) {
    load();
    const QDateTime now = Clock::instance().now();
    AgentChatMessage reply = message("m2", "assistant", "Here are people in sync with you.", now.addSecs(-10));
    reply.streamingEvents =
        QVariantList{QVariantMap{{"type", "avatar_results"},
                                 {"avatars", QVariantList{QVariantMap{{"avatar_id", "a1"},
                                                                      {"name", "Mira"},
                                                                      {"description", "Writes about slow travel."},
                                                                      {"user_id", "u1"},
                                                                      {"match_score", 82}},
                                                          QVariantMap{{"avatar_id", "a2"}}}}},
                     QVariantMap{{"type", "final_response"}, {"content", "Here are people in sync with you."}}};
    show({message("m1", "user", "Who is like me?", now.addSecs(-20)), reply});
    ASSERT_TRUE(harness->waitUntil([&] { return harness->findAll("avatar_card").size() == 2; }));
    EXPECT_EQ(harness->text("avatar_results_header"), QStringLiteral("Found 2 avatars in sync"));
    harness->click(harness->findAll("avatar_card").at(0));
    settle();
    ASSERT_TRUE(harness->waitUntil([&] { return shows("avatar_detail_sheet"); }));
    EXPECT_EQ(harness->text("avatar_detail_name"), QStringLiteral("Mira"));
    EXPECT_EQ(harness->text("avatar_detail_score_text"), QStringLiteral("82% in sync"));
    EXPECT_EQ(harness->text("avatar_detail_description"), QStringLiteral("Writes about slow travel."));
    EXPECT_TRUE(shows("avatar_detail_start_chat"));
    shoot("avatar_detail_sheet");
    harness->click("avatar_detail_close");
    settle();
    EXPECT_TRUE(harness->waitUntil([&] { return !shows("avatar_detail_sheet"); }));
    // Without a name or a score: "Anonymous" and no pill.
    harness->click(harness->findAll("avatar_card").at(1));
    settle();
    ASSERT_TRUE(harness->waitUntil([&] { return shows("avatar_detail_sheet"); }));
    EXPECT_EQ(harness->text("avatar_detail_name"), QStringLiteral("Anonymous"));
    EXPECT_FALSE(shows("avatar_detail_score"));
}

TEST_F(AgentChatScreenPartsTest, APostDraftShowsInFullOnlyInTheLatestTurnThatMentionsIt) {
    load();
    const QDateTime now = Clock::instance().now();
    const QVariantMap draft{{"type", "post_draft"},
                            {"draft_id", "d1"},
                            {"platforms", QVariantList{"x", "linkedin", "twitter"}},
                            {"caption", "Slow mornings make better work. Here is how I plan mine."}};
    AgentChatMessage first = message("m2", "assistant", "Here is a draft.", now.addSecs(-50));
    first.streamingEvents =
        QVariantList{draft, QVariantMap{{"type", "final_response"}, {"content", "Here is a draft."}}};
    AgentChatMessage second = message("m4", "assistant", "I tightened it.", now.addSecs(-10));
    second.streamingEvents =
        QVariantList{draft, QVariantMap{{"type", "final_response"}, {"content", "I tightened it."}}};
    show({message("m1", "user", "Draft a post", now.addSecs(-60)), first,
          message("m3", "user", "Make it tighter", now.addSecs(-20)), second});
    ASSERT_TRUE(harness->waitUntil([&] { return shows("draft_card"); }));
    EXPECT_EQ(harness->findAll("draft_card").size(), 1);
    EXPECT_EQ(harness->text("postDraftStubText"), QStringLiteral("X + LinkedIn post · updated below"));
    EXPECT_EQ(harness->text("postDraftStubIcon"), QStringLiteral("\uf044")); // the pen-on-note icon
    EXPECT_EQ(harness->text("draft_card_title"), QStringLiteral("X + LinkedIn post"));
    EXPECT_EQ(harness->text("draft_card_text"),
              QStringLiteral("Slow mornings make better work. Here is how I plan mine."));
    EXPECT_GT(screen()->thread()->indexOfKey("turn_3:post_draft_d1"),
              screen()->thread()->indexOfKey("turn_1:post_draft_d1"));
    EXPECT_TRUE(screen()
                    ->thread()
                    ->get(screen()->thread()->indexOfKey("turn_3:post_draft_d1"))
                    .value("rowData")
                    .toMap()
                    .value("full")
                    .toBool());
    shoot("post_draft_card");
}

// The drawer under a dialog layer, where the approval sheets open.
constexpr const char *kDrawerWithSheets = R"(
import QtQuick
import Quillmere

SearchAgentDrawer {
    width: 900; height: 760
    controller: chat
    DialogLayer { anchors.fill: parent; z: 1000 }
}
)";

TEST_F(AgentChatScreenPartsTest, APostDraftCardFollowsItsDraftAndOpensTheSheetOfItsPendingApproval) {
    load(kDrawerWithSheets);
    auto &documents = platform::Platform::instance().documents();
    const QString draftPath = QStringLiteral("users/%1/social_post_drafts/d7").arg(uid);
    const QString caption = QStringLiteral("Morning light over the harbour, first coffee of the year.");
    run(documents.set(platform::DocumentStore::doc(draftPath),
                      {{"status", "draft"}, {"platforms", QVariantList{"instagram"}}, {"caption", caption}}));
    const QDateTime now = Clock::instance().now();
    AgentChatMessage answer = message("m2", "assistant", "Here is your Instagram post.", now.addSecs(-10));
    answer.streamingEvents = QVariantList{
        QVariantMap{
            {"type", "post_draft"}, {"draft_id", "d7"}, {"platforms", QVariantList{"instagram"}}, {"caption", caption}},
        QVariantMap{{"type", "final_response"}, {"content", "Here is your Instagram post."}}};
    show({message("m1", "user", "Draft an Instagram post", now.addSecs(-20)), answer});
    ASSERT_TRUE(harness->waitUntil([&] { return shows("draft_card"); }));
    EXPECT_EQ(harness->text("draft_card_title"), QStringLiteral("Instagram post"));
    until([&] { return harness->text("draft_card_status") == QStringLiteral("Draft"); });

    // Each status the backend gives the draft shows as its word on the card in the chat.
    const struct {
        const char *status;
        const char *word;
        const char *button; // the footer button shown, empty when the footer is gone
    } steps[] = {
        {"pending_approval", "Waiting for approval", "draft_card_activity"},
        {"approved_scheduled", "Scheduled", "draft_card_post"},
        {"posting_on_device", "Posting…", ""},
        {"partially_posted", "Partly posted", ""},
        {"failed", "Not posted", "draft_card_post"},
        {"published", "Posted", ""},
        {"draft", "Draft", "draft_card_post"},
    };
    for (const auto &step : steps) {
        run(documents.update(platform::DocumentStore::doc(draftPath), {{"status", step.status}}));
        until([&] { return harness->text("draft_card_status") == QString::fromUtf8(step.word); });
        EXPECT_EQ(harness->text("draft_card_status"), QString::fromUtf8(step.word)) << step.status;
        EXPECT_EQ(shows("draft_card_footer"), std::string(step.button) != "") << step.status;
        if (std::string(step.button) != "") {
            EXPECT_TRUE(shows(step.button)) << step.status;
        }
        if (std::string(step.status) == "partially_posted")
            shoot("post_draft_card_partial");
    }

    // The chat's pending approval of the draft: "Post or schedule" opens its sheet.
    const QString eventPath = QStringLiteral("users/%1/action_required_events/ev_d7").arg(uid);
    run(documents.set(platform::DocumentStore::doc(eventPath), {{"eventId", "ev_d7"},
                                                                {"reviewId", "d7"},
                                                                {"title", "Approve post"},
                                                                {"description", caption},
                                                                {"body", caption},
                                                                {"selectedPlatforms", QVariantList{"instagram"}},
                                                                {"status", "pending"},
                                                                {"widgetType", "approval"},
                                                                {"widgetConfig", QVariantMap()},
                                                                {"createdAt", Clock::instance().now().toUTC()}}));
    until([&] {
        for (const ActionRequiredItem &item : controller->pendingActionItems())
            if (item.reviewId == QLatin1String("d7"))
                return true;
        return false;
    });
    ASSERT_TRUE(shows("draft_card_post"));
    shoot("post_draft_card_in_chat");
    EXPECT_EQ(DialogHost::instance().routeCount(), 0);
    harness->click("draft_card_post");
    until([&] { return DialogHost::instance().routeCount() > 0; });
    EXPECT_EQ(DialogHost::instance().routeCount(), 1);
    ASSERT_TRUE(harness->waitUntil([&] { return shows("socialPostSheet"); }));
    shoot("post_draft_sheet_from_chat");
    for (const QString &warning : harness->warnings())
        ADD_FAILURE() << warning.toStdString();
}

TEST_F(AgentChatScreenPartsTest, OpenedOnAConversationItShowsTheOpeningViewThenTheThread) {
    spawn(controller->submitQuery(QStringLiteral("What is in a.md?")));
    until([&] { return !controller->isLoading() && !controller->isStreaming() && controller->conversationId() != ""; });
    const QString id = controller->conversationId();
    run(controller->startNewConversation());
    QStringList opening;
    QObject::connect(controller.get(), &SearchAgentController::openingChanged, controller.get(),
                     [&] { opening.append(controller->openingConversationId()); });
    const QByteArray view = QStringLiteral(R"(
import QtQuick
import Quillmere
SearchAgentDrawer { width: 900; height: 760; controller: chat; initialConversationId: "  %1 " }
)")
                                .arg(id)
                                .toUtf8();
    load(view.constData());
    // The first frame already shows the conversation as opening.
    ASSERT_FALSE(opening.isEmpty());
    EXPECT_TRUE(SearchAgentController::isSameThread(opening.first(), id)) << opening.first().toStdString();
    until([&] { return screen()->body() == QLatin1String("thread") && controller->openingConversationId().isEmpty(); });
    EXPECT_TRUE(harness->waitUntil([&] { return texts("user_bubble_text") == QStringList{"What is in a.md?"}; }));
}

TEST_F(AgentChatScreenPartsTest, SeedMessagesOpenANewConversationHoldingThem) {
    load(R"(
import QtQuick
import Quillmere
SearchAgentDrawer {
    width: 900; height: 760; controller: chat
    initialUserMessage: " I wrote about my morning. "
    initialAssistantMessage: "Here is what stood out."
}
)");
    until([&] { return controller->currentConversation() && controller->currentConversation()->messages.size() == 2; });
    EXPECT_EQ(screen()->body(), QStringLiteral("thread"));
    EXPECT_TRUE(
        harness->waitUntil([&] { return texts("user_bubble_text") == QStringList{"I wrote about my morning."}; }));
    EXPECT_TRUE(loop->runs.empty());
    // With a message in it, the chat is no longer empty (no agent strip).
    EXPECT_FALSE(screen()->chatEmpty());
}

TEST_F(AgentChatScreenPartsTest, SwipingAHistoryEntryAsksBeforeDeletingAndSpringsBack) {
    load();
    ASSERT_NO_FATAL_FAILURE(openHistoryOfOneChat());
    QQuickItem *entry = harness->find("chat_history_entry");
    const QPoint start = entry->mapToScene(QPointF(entry->width() * 0.8, entry->height() / 2)).toPoint();
    QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, start);
    for (int step = 1; step <= 12; ++step)
        QTest::mouseMove(harness->window(), start - QPoint(step * 25, 0), 10);
    QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, start - QPoint(300, 0));
    settle();
    ASSERT_TRUE(harness->waitUntil([&] { return shows("delete_chat_dialog"); }));
    EXPECT_TRUE(harness->waitUntil([&] { return entry->x() == 0; }));
    harness->click("delete_chat_cancel");
    settle();
    EXPECT_EQ(controller->chatHistoryModel()->count(), 1);
}

TEST_F(AgentChatScreenPartsTest, TheStartScreenShowsTheAgentsOwnOpenersCleaned) {
    SearchAgentController::setOpenersScopeReader([] { return std::optional<QString>("acct_avatar"); });
    AgentProfile helper;
    helper.id = QStringLiteral("agent_helper");
    helper.name = QStringLiteral("Helper");
    helper.tagline = QStringLiteral("  Plans your week  ");
    AgentRegistry::instance().talkTo(helper);
    SearchAgentService::writeCachedOpeners(
        QStringLiteral("acct_avatar"), helper.id,
        AgentOpeners{{"1. What’s next?", "What's next?", "Q2: Why now?", "How?", "More?"}, true, "2:e1"});
    load();
    until([&] { return !controller->isPrimingOpeners() && !screen()->startPending(); });
    EXPECT_EQ(screen()->starterQuestions(), (QStringList{"What's next?", "Why now?", "How?"}));
    EXPECT_TRUE(harness->waitUntil([&] { return texts("chat_start_title") == QStringList{"Helper"}; }));
    EXPECT_EQ(harness->text("chat_start_tagline"), QStringLiteral("Plans your week"));
    // New suggestions for the same agent do not replace the shown set.
    const QStringList shown = screen()->starterQuestions();
    screen()->refresh();
    EXPECT_EQ(screen()->starterQuestions(), shown);
    // The header has grown in.
    EXPECT_TRUE(harness->waitUntil([&] { return harness->property("chat_start_title", "opacity").toDouble() >= 1; }));
    shoot("start_screen_openers");
    AgentRegistry::instance().talkTo(std::nullopt);
    SearchAgentController::setOpenersScopeReader({});
}

TEST_F(AgentChatScreenPartsTest, AnApprovalOfAnotherChatShowsAsANoticeThatOpensIt) {
    load();
    const QDateTime now = Clock::instance().now();
    show({message("m1", "user", "Hello", now.addSecs(-20)), message("m2", "assistant", "Hi.", now.addSecs(-10))});
    BrowserApprovalService::RaiseOptions options;
    options.conversationId = QStringLiteral("chat_elsewhere");
    options.card = QVariantMap{{"what", "Run this script"}};
    run(BrowserApprovalService::instance().raise("run_command", "shell_9", true, "python tidy.py", {}, "run-9",
                                                 "shell://local", options));
    until([&] { return harness->isVisible("approvals_elsewhere"); }, 100);
    EXPECT_EQ(harness->text("approvals_elsewhere_text"), QStringLiteral("Companion needs your OK to run a script"));
    // Not drawn in this chat's turns.
    EXPECT_FALSE(shows("browser_approval_shell_9"));
    shoot("approvals_elsewhere");
    QStringList opening;
    QObject::connect(controller.get(), &SearchAgentController::openingChanged, controller.get(),
                     [&] { opening.append(controller->openingConversationId()); });
    harness->click("approvals_elsewhere");
    until([&] { return !opening.isEmpty(); });
    EXPECT_TRUE(SearchAgentController::isSameThread(opening.first(), "chat_elsewhere"));
}

TEST_F(AgentChatScreenPartsTest, ManyAsksWithoutAChatScrollInTheWaitingDialog) {
    load();
    const QDateTime now = Clock::instance().now();
    show({message("m1", "user", "Hello", now.addSecs(-20)), message("m2", "assistant", "Hi.", now.addSecs(-10))});
    for (int i = 0; i < 6; ++i) {
        BrowserApprovalService::RaiseOptions options;
        options.card = QVariantMap{{"what", QStringLiteral("Run this script %1").arg(i)}};
        run(BrowserApprovalService::instance().raise("run_command", QStringLiteral("shell_w%1").arg(i), false,
                                                     "python tidy.py", {}, QStringLiteral("run-w%1").arg(i),
                                                     "shell://local", options));
    }
    until([&] { return shows("approvals_elsewhere"); });
    ASSERT_TRUE(shows("approvals_elsewhere"));
    // The dialog is made when it is first opened.
    EXPECT_FALSE(harness->exists("approvals_waiting_dialog"));
    harness->click("approvals_elsewhere");
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("approvals_waiting_dialog"); }));
    QQuickItem *scroll = harness->find("approvals_waiting_scroll");
    ASSERT_TRUE(harness->waitUntil([&] { return scroll->property("contentHeight").toReal() > scroll->height(); }));
    // The six cards do not fit: the list scrolls within the window.
    EXPECT_LE(scroll->height(), harness->window()->height());
    scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
    EXPECT_GT(scroll->property("contentY").toReal(), 0);
    shoot("approvals_waiting_many");
}

TEST_F(AgentChatScreenPartsTest, TheWaitingDialogOfSeveralAsksStaysOpenWithEachOutcome) {
    load();
    const QDateTime now = Clock::instance().now();
    show({message("m1", "user", "Hello", now.addSecs(-20)), message("m2", "assistant", "Hi.", now.addSecs(-10))});
    for (int i = 0; i < 2; ++i) {
        BrowserApprovalService::RaiseOptions options;
        options.card = QVariantMap{{"what", QStringLiteral("Run this script %1").arg(i)}};
        run(BrowserApprovalService::instance().raise("run_command", QStringLiteral("shell_a%1").arg(i), false,
                                                     "python tidy.py", {}, QStringLiteral("run-a%1").arg(i),
                                                     "shell://local", options));
    }
    const auto allowButtons = [&] {
        QList<QQuickItem *> shown;
        for (QQuickItem *button : harness->findAll("approval_allow"))
            if (test::QmlHarness::isEffectivelyVisible(button))
                shown.append(button);
        return shown;
    };
    // The allow button on the card of this ask.
    const auto allowOf = [&](const QString &id) -> QQuickItem * {
        QQuickItem *card = harness->find("browser_approval_" + id);
        for (QQuickItem *button : allowButtons())
            if (card->isAncestorOf(button))
                return button;
        return nullptr;
    };
    const auto stored = [&](const QString &id) {
        return run(platform::Platform::instance().documents().get(
                       platform::DocumentStore::doc(QStringLiteral("users/%1/browser_approvals/%2").arg(uid, id))))
            .data.value("status")
            .toString();
    };
    // The notice, laid out under the thread. The store hands the approvals' first
    // snapshot over on the clock, so virtual time moves until the notice shows.
    until([&] { return shows("approvals_elsewhere"); });
    ASSERT_TRUE(harness->waitUntil([&] {
        harness->waitForRendering();
        return harness->isVisible("approvals_elsewhere") &&
               harness->find("approvals_elsewhere")->mapToScene(QPointF(0, 0)).y() > 0;
    }));
    harness->click("approvals_elsewhere");
    ASSERT_TRUE(harness->waitUntil([&] { return allowButtons().size() == 2; }));
    // The cards are laid out one under the other before the person can press one.
    const auto sceneRect = [](QQuickItem *item) {
        return QRectF(item->mapToScene(QPointF(0, 0)), QSizeF(item->width(), item->height()));
    };
    ASSERT_TRUE(harness->waitUntil([&] {
        harness->waitForRendering();
        const QRectF first = sceneRect(harness->find("browser_approval_shell_a0"));
        const QRectF second = sceneRect(harness->find("browser_approval_shell_a1"));
        return first.height() > 0 && !first.intersects(second);
    }));

    // One answered of two: the dialog stays, the answered card with its outcome.
    harness->click(allowOf("shell_a0"));
    until([&] { return stored("shell_a0") == "approved"; });
    ASSERT_TRUE(harness->waitUntil([&] { return allowButtons().size() == 1; }));
    EXPECT_TRUE(harness->isVisible("approvals_waiting_dialog"));
    EXPECT_TRUE(harness->isVisible("browser_approval_shell_a0"));
    EXPECT_EQ(allowOf("shell_a0"), nullptr);
    EXPECT_EQ(stored("shell_a1"), BrowserApprovalService::kPending);
    shoot("approvals_waiting_one_left");

    // The last one answered: the dialog began with two cards, so it stays open with both
    // outcomes until closed; nothing waits elsewhere any more.
    harness->click(allowOf("shell_a1"));
    until([&] { return stored("shell_a1") == "approved"; });
    ASSERT_TRUE(harness->waitUntil([&] { return allowButtons().isEmpty(); }));
    EXPECT_TRUE(harness->isVisible("approvals_waiting_dialog"));
    EXPECT_TRUE(harness->isVisible("browser_approval_shell_a0"));
    EXPECT_TRUE(harness->isVisible("browser_approval_shell_a1"));
    EXPECT_TRUE(harness->waitUntil([&] { return !harness->isVisible("approvals_elsewhere"); }));
    harness->click("approvals_waiting_close");
    EXPECT_TRUE(harness->waitUntil([&] { return !harness->isVisible("approvals_waiting_dialog"); }));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join("\n").toStdString();
}

TEST_F(AgentChatScreenPartsTest, TheWaitingDialogOfOneAskClosesOnItsAnswer) {
    load();
    const QDateTime now = Clock::instance().now();
    show({message("m1", "user", "Hello", now.addSecs(-20)), message("m2", "assistant", "Hi.", now.addSecs(-10))});
    BrowserApprovalService::RaiseOptions options;
    options.card = QVariantMap{{"what", QStringLiteral("Run this script")}};
    run(BrowserApprovalService::instance().raise("run_command", "shell_o1", false, "python tidy.py", {}, "run-o1",
                                                 "shell://local", options));
    // The notice, laid out under the thread. The store hands the approvals' first
    // snapshot over on the clock, so virtual time moves until the notice shows.
    until([&] { return shows("approvals_elsewhere"); });
    ASSERT_TRUE(harness->waitUntil([&] {
        harness->waitForRendering();
        return harness->isVisible("approvals_elsewhere") &&
               harness->find("approvals_elsewhere")->mapToScene(QPointF(0, 0)).y() > 0;
    }));
    harness->click("approvals_elsewhere");
    ASSERT_TRUE(harness->waitUntil([&] {
        harness->waitForRendering();
        QQuickItem *card = harness->tryFind("browser_approval_shell_o1");
        return card != nullptr && card->height() > 0 && harness->isVisible("approval_allow");
    }));
    harness->click("approval_allow");
    EXPECT_TRUE(harness->waitUntil([&] { return !harness->isVisible("approvals_waiting_dialog"); }));
    EXPECT_TRUE(harness->waitUntil([&] { return !harness->isVisible("approvals_elsewhere"); }));

    // A later ask opens the dialog made the first time, with that ask.
    run(BrowserApprovalService::instance().raise("run_command", "shell_o2", false, "python sort.py", {}, "run-o2",
                                                 "shell://local", options));
    until([&] { return shows("approvals_elsewhere"); });
    ASSERT_TRUE(harness->waitUntil([&] {
        harness->waitForRendering();
        return harness->isVisible("approvals_elsewhere");
    }));
    harness->click("approvals_elsewhere");
    ASSERT_TRUE(harness->waitUntil([&] {
        harness->waitForRendering();
        QQuickItem *card = harness->tryFind("browser_approval_shell_o2");
        return card != nullptr && card->height() > 0 && harness->isVisible("approvals_waiting_dialog");
    }));
    EXPECT_EQ(harness->findAll("approvals_waiting_dialog").size(), 1);
    EXPECT_EQ(harness->tryFind("browser_approval_shell_o1"), nullptr);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join("\n").toStdString();
}

TEST_F(AgentChatScreenPartsTest, AMomentShowsItsActionsUnderTheReply) {
    load();
    const QDateTime now = Clock::instance().now();
    AgentChatMessage moment = message("m2", "assistant", "Time to stretch.", now.addSecs(-60));
    moment.metadata = QVariantMap{
        {"moment", "mo_1"},
        {"ref", "lp_abcdef"},
        {"actions", QVariantList{QVariantMap{{"label", "Done"}, {"submit_endpoint", "/api/v1/day/act?a=done"}},
                                 QVariantMap{{"label", "Read more"}, {"url", "https://example.com/stretch"}},
                                 QVariantMap{{"label", "Open a file"}, {"url", "file:///etc/hosts"}}}}};
    AgentChatMessage old = message("m4", "assistant", "An old note.", now.addSecs(-2 * 86400));
    old.metadata = QVariantMap{{"moment", "mo_2"}, {"ref", "lp_abcdef"}, {"actions", QVariantList{}}};
    show({message("m1", "user", "Remind me", now.addSecs(-3 * 86400)), old,
          message("m3", "user", "And today?", now.addSecs(-120)), moment});
    ASSERT_TRUE(harness->waitUntil([&] { return shows("moment_actions"); }));
    EXPECT_EQ(harness->findAll("moment_actions").size(), 1);
    QStringList labels;
    for (QQuickItem *button : harness->findAll("moment_action"))
        if (test::QmlHarness::isEffectivelyVisible(button))
            labels.append(button->childItems().at(0)->property("text").toString());
    // The file address gets no button.
    EXPECT_EQ(labels, (QStringList{"Done", "Read more"}));
    EXPECT_TRUE(shows("moment_not_useful"));
    shoot("moment_actions");
}

TEST_F(AgentChatScreenPartsTest, AnAttachedVideoAsksTheBackendWhetherTheComputerCanTakeIt) {
    test::FakeHttpServer backend;
    qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
    DesktopLink::instance().resetForTests();
    backend.route("GET", DesktopLink::kPath)
        .json(200, QVariantMap{{"online", true}, {"device", "Studio PC"}, {"services", QVariantList{"open_editor"}}});
    load();
    controller->setPendingAttachments({attachment("video", "https://cdn.example.com/intro.mp4", "intro.mp4")});
    until([&] { return screen()->videoHint() != ""; });
    EXPECT_EQ(harness->text("composer_video_hint_text"),
              QStringLiteral("Ask me to open this on Studio PC and it lands on the timeline."));
    EXPECT_TRUE(screen()->videoHintReady());
    EXPECT_EQ(backend.requestsTo(DesktopLink::kPath).size(), 1);
    EXPECT_TRUE(backend.requestsTo(DesktopLink::kPath).first().header("Authorization").startsWith("Bearer "));
    shoot("composer_video_hint");
    // The last video removed: no hint; the next video asks again.
    controller->setPendingAttachments({});
    settle();
    EXPECT_FALSE(shows("composer_video_hint"));
    DesktopLink::instance().resetForTests();
    qunsetenv("QUILLMERE_API_BASE_URL");
}

TEST_F(AgentChatScreenPartsTest, ABrakedTurnIsCarriedOnFromTheBrakeRow) {
    loop->script = test::longScript;
    load();
    spawn(controller->submitQuery(QStringLiteral("Tidy everything")));
    until([&] { return controller->isStreaming(); });
    auto braked = std::make_shared<FullResponseEvent>(QStringLiteral("Working on it"));
    braked->brake = QVariantMap{{"reason", "rounds"}, {"count", 12}};
    controller->handleStreamEvent(braked);
    run(controller->stopActiveAgentTask());
    until([&] { return !controller->canStopTurn(); });
    ASSERT_TRUE(controller->turnBrake().has_value());
    ASSERT_TRUE(harness->waitUntil([&] { return shows("brake_continue"); }));
    EXPECT_EQ(harness->text("brake_continue_line"), QStringLiteral("Stopped after 12 rounds so it would not run on."));
    shoot("brake_row");
    loop->script = test::answerScript;
    harness->click("brake_continue_button");
    until([&] { return loop->runs.size() == 2; });
    EXPECT_FALSE(controller->turnBrake().has_value());
    EXPECT_EQ(loop->runs.back().personMessage, QStringLiteral("continue"));
}
