// The chat controller's default-chat store writes, the input's submit and attachments,
// the jump to a quoted message, and which attachment addresses are opened.

#include "features/main/view/s_page_navbar/Controller/schat_bot_controller.h"
#include "features/main/view/s_page_navbar/chat_components/chat_input_state.h"
#include "features/main/view/s_page_navbar/chat_page/schat_screen_state.h"

#include "app/services/notification/opened_links.h"
#include "common/storage_prefs/chat_store.h"
#include "core/api_client.h"
#include "features/main/controller/home_controller.h"
#include "features/main/services/avatar_chat_helpers.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QDesktopServices>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class ChatControlsTest : public test::StoreTest {
protected:
    ChatControlsTest() { awaitOptions = test::AwaitOptions{20000, 24LL * 3600 * 1000, 0}; }
    void SetUp() override {
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        Services::instance().remove<SchatBotController>({}, true);
        Services::instance().remove<HomeController>({}, true);
    }
    void TearDown() override {
        ChatAttachmentUploader::setChooser({});
        Services::instance().remove<SchatBotController>({}, true);
        Services::instance().remove<HomeController>({}, true);
        signOutIfSignedIn();
        StoreTest::TearDown();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentReference(path), data));
    }
    // The cases' conversations (a jump's pages of "tj") in stores of each case's own,
    // dropped at its end: the chats are shared documents, which a later suite's screen
    // on the process's own store would otherwise open with these messages in them.
    test::FreshPlatform fresh;
    test::FakeHttpServer server;
};

} // namespace

TEST_F(ChatControlsTest, TheDefaultChatStoresMessagesInOrderInANewChat) {
    const QString uid = signIn("controls.store@example.com");
    SchatBotController controller;
    EXPECT_FALSE(run(controller.sendMessageWithResult("   \n")));
    EXPECT_TRUE(controller.chatHistory.isEmpty()) << "a blank text changes nothing";
    EXPECT_FALSE(controller.isLoading());

    Message first = controller.addUserMessage("first");
    clock.advance(5);
    Message second = controller.addUserMessage("second");
    EXPECT_EQ(controller.messages.size(), 2);
    auto a = controller.updateChatHistory(first);
    auto b = controller.updateChatHistory(second);
    run(std::move(a));
    run(std::move(b));
    ASSERT_TRUE(controller.conversationId) << "the first message made a conversation";
    const QVariantMap local = StoragePrefs::readAllConversationsLocal(uid).value(*controller.conversationId).toMap();
    EXPECT_EQ(local.value("title"), "New Chat");
    const QVariantList stored = local.value("messages").toList();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].toMap().value("content"), "first");
    EXPECT_EQ(stored[1].toMap().value("content"), "second");
    EXPECT_EQ(stored[0].toMap().value("sender_id"), uid);
    const QVariantMap cloud = run(platform::Platform::instance().documents().get(platform::DocumentReference(
                                      "users/" + uid + "/Conversations/" + *controller.conversationId)))
                                  .data;
    EXPECT_EQ(cloud.value("title"), "New Chat");
    EXPECT_EQ(cloud.value("type"), "chat");

    controller.clearConversationState();
    EXPECT_FALSE(controller.conversationId);
    EXPECT_TRUE(controller.messages.isEmpty());
    EXPECT_TRUE(controller.chatHistory.isEmpty());
}

TEST_F(ChatControlsTest, StartingANewConversationNeedsAnAccount) {
    SchatBotController controller;
    try {
        run(controller.startNewConversation());
        ADD_FAILURE() << "no account, no conversation";
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "User not logged in");
    }
    EXPECT_EQ(SchatBotController::storeMessageMap(Message{"hi", "assistant"}, "c", "u", "Ann")["sender_id"],
              "assistant");
    EXPECT_EQ(SchatBotController::storeMessageMap(Message{"hi", "user"}, "c", "u", "")["sender_display_name"], "You");
}

TEST_F(ChatControlsTest, SubmittingHandsOverTextAndAttachmentsAfterClearing) {
    SchatBotController controller;
    ChatInputState input;
    input.setController(&controller);
    QSignalSpy sends(&input, &ChatInputState::sendRequested);

    controller.setMessageText("  \n ");
    EXPECT_FALSE(input.canSend());
    input.submit();
    clock.advance(1);
    EXPECT_EQ(sends.size(), 0) << "only blanks, nothing staged";

    // The default chat shows the person's message at once.
    controller.setMessageText(" hello ");
    EXPECT_TRUE(input.canSend());
    input.submit();
    EXPECT_EQ(controller.messageText(), "");
    EXPECT_EQ(controller.messages.size(), 1);
    EXPECT_EQ(controller.messages[0].senderId, "user");
    ASSERT_TRUE(sends.wait(1000) || sends.size() == 1);
    EXPECT_EQ(sends[0][0].toString(), " hello ") << "handed over as typed";

    input.setIsSending(true);
    controller.setMessageText("busy");
    EXPECT_FALSE(input.canSend());
    input.submit();
    EXPECT_EQ(controller.messageText(), "busy");
}

TEST_F(ChatControlsTest, StagedAttachmentsGoWithTheNextAvatarMessage) {
    signIn("controls.attach@example.com");
    QTemporaryDir files;
    QStringList names{"a.png", "clip.mp4", "notes.txt", "song.mp3"};
    QList<PickedChatFile> picked;
    for (const QString &name : names) {
        QFile file(files.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name == "a.png" ? QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42m"
                                                            "P8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")
                                   : QByteArray("data"));
        file.close();
        picked.append(PickedChatFile{file.fileName(), name});
    }
    ChatAttachmentUploader::setChooser(
        [picked](ChatAttachmentSource) -> QCoro::Task<std::optional<QList<PickedChatFile>>> { co_return picked; });
    SchatBotController controller;
    ChatInputState input;
    input.setController(&controller);
    input.setIsAvatarChat(true);
    QSignalSpy sends(&input, &ChatInputState::sendRequested);
    QSignalSpy notices(&input, &ChatInputState::notice);

    run(input.addAttachments(ChatAttachmentSource::files));
    ASSERT_EQ(input.stagedAttachments().size(), 3) << "the text file is no image, video or audio";
    input.removeAttachment(1);
    EXPECT_EQ(input.staged().size(), 2);
    EXPECT_TRUE(input.canSend()) << "attachments alone can be sent";
    input.submit();
    EXPECT_TRUE(controller.messages.isEmpty()) << "the avatar chat adds its own message";
    ASSERT_TRUE(sends.wait(1000) || sends.size() == 1);
    EXPECT_EQ(sends[0][0].toString(), "");
    const QVariantList attachments = sends[0][1].toList();
    ASSERT_EQ(attachments.size(), 2);
    EXPECT_EQ(attachments[0].toMap()["kind"], "image");
    EXPECT_EQ(attachments[1].toMap()["kind"], "audio");
    EXPECT_TRUE(input.staged().isEmpty());

    // Nothing of a supported kind: the notice, nothing staged.
    ChatAttachmentUploader::setChooser(
        [files = files.path()](ChatAttachmentSource) -> QCoro::Task<std::optional<QList<PickedChatFile>>> {
            co_return QList<PickedChatFile>{PickedChatFile{files + "/notes.txt", "notes.txt"}};
        });
    run(input.addAttachments(ChatAttachmentSource::files));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), QString::fromUtf8("Nothing added \u2014 images, video and audio only."));
    EXPECT_EQ(notices[0][1].toInt(), 4000);
    EXPECT_TRUE(input.staged().isEmpty());
    EXPECT_FALSE(input.isUploading());
}

TEST_F(ChatControlsTest, AJumpLoadsAtMostFivePagesThenSaysItIsTooFarBack) {
    const QString uid = signIn("controls.jump@example.com");
    put("avatars/av-j", {{"userId", uid}, {"name", "J"}});
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av-j"}}}});
    put("conversations/tj",
        {{"participants", QVariantList{QVariantMap{{"userId", uid}, {"avatarId", "av-j"}, {"avatarName", "J"}},
                                       QVariantMap{{"userId", "u-k"}, {"avatarId", "av-k"}, {"avatarName", "K"}}}},
         {"type", "avatar"}});
    const QDateTime base = QDateTime::fromString("2026-01-01T10:00:00Z", Qt::ISODate);
    const int total = 30 * 7;
    for (int i = 0; i < total; ++i)
        put(QString("conversations/tj/messages/m%1").arg(i, 3, 10, QChar('0')), {{"content", QString::number(i)},
                                                                                 {"senderUserId", "u-k"},
                                                                                 {"senderAvatarId", "av-k"},
                                                                                 {"createdAt", base.addSecs(i * 60)}});
    server.route("POST", "/api/v1/avatar/conversations/tj/read").respond(200, "{}");

    SchatScreenState chat;
    QSignalSpy scrolls(&chat, &SchatScreenState::scrollToMessageRequested);
    chat.begin(QVariantMap{{"conversationId", "tj"}, {"isAvatarMode", true}});
    for (int i = 0; i < 3; ++i) {
        run(delay(1), 50);
        run(chat.settled(), 150);
    }
    ASSERT_EQ(chat.controller()->messages.size(), 30);

    // 6 pages back: five more pages load, then the notice.
    run(chat.jumpTo("m000"));
    EXPECT_EQ(chat.controller()->messages.size(), 180);
    EXPECT_EQ(chat.snack()["message"], "That message is too far back to jump to");
    EXPECT_EQ(chat.snack()["durationMs"], 2000);
    EXPECT_EQ(scrolls.size(), 0);

    // Loaded: highlighted for 1.4 s.
    run(chat.jumpTo("m100"));
    ASSERT_EQ(scrolls.size(), 1);
    EXPECT_EQ(scrolls[0][0].toString(), "m100");
    EXPECT_EQ(chat.highlightedMessageId(), "m100");
    clock.advance(1399);
    EXPECT_EQ(chat.highlightedMessageId(), "m100");
    clock.advance(1);
    EXPECT_EQ(chat.highlightedMessageId(), "");
    chat.dispose();
}

TEST_F(ChatControlsTest, AttachmentRowsOpenOnlySafeAddresses) {
    test::OpenedLinks links;
    QDesktopServices::setUrlHandler("https", &links, "open");
    QDesktopServices::setUrlHandler("file", &links, "open");
    QDesktopServices::setUrlHandler("smb", &links, "open");
    SchatScreenState chat;
    EXPECT_TRUE(chat.openAttachment("https://cdn.example.com/report.pdf"));
    EXPECT_FALSE(chat.openAttachment("file:///etc/shadow"));
    EXPECT_FALSE(chat.openAttachment("smb://host/share/x"));
    EXPECT_FALSE(chat.openAttachment("https://user:secret@example.com/x"));
    EXPECT_EQ(links.urls, QStringList{"https://cdn.example.com/report.pdf"});
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("smb");
    chat.dispose();
}

TEST_F(ChatControlsTest, TwoQuickTapsInAnAvatarChatPostOneMessage) {
    const QString uid = signIn("controls.taps@example.com");
    put("avatars/av-t", {{"userId", uid}, {"name", "T"}});
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av-t"}}}});
    put("conversations/tt",
        {{"participants", QVariantList{QVariantMap{{"userId", uid}, {"avatarId", "av-t"}, {"avatarName", "T"}},
                                       QVariantMap{{"userId", "u-k"}, {"avatarId", "av-k"}, {"avatarName", "K"}}}},
         {"type", "avatar"}});
    server.route("POST", "/api/v1/avatar/conversations/tt/read").respond(200, "{}");
    server.route("POST", "/api/v1/avatar/conversations/tt/messages").respond(200, R"({"message":{"id":"x"}})");
    SchatScreenState chat;
    chat.begin(QVariantMap{{"conversationId", "tt"}, {"isAvatarMode", true}});
    for (int i = 0; i < 3; ++i) {
        run(delay(1), 50);
        run(chat.settled(), 150);
    }
    chat.send("hello there");
    chat.send("hello there");
    for (int i = 0; i < 3; ++i) {
        run(delay(1), 50);
        run(chat.settled(), 150);
    }
    EXPECT_EQ(server.requestsTo("/api/v1/avatar/conversations/tt/messages").size(), 1);
    EXPECT_EQ(chat.controller()->messages.size(), 1);
    // The same text again while it is among the last three: dropped; with an attachment: sent.
    chat.send("hello there");
    chat.send("hello there",
              {QVariantMap{{"url", "https://cdn.example.com/a.png"}, {"name", "a.png"}, {"kind", "image"}}});
    for (int i = 0; i < 3; ++i) {
        run(delay(1), 50);
        run(chat.settled(), 150);
    }
    const auto posts = server.requestsTo("/api/v1/avatar/conversations/tt/messages");
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[1].jsonMap()["attachments"].toList().size(), 1);
    EXPECT_FALSE(posts[0].jsonMap().contains("attachments"));
    EXPECT_FALSE(posts[0].jsonMap().contains("replyToMessageId"));
    chat.dispose();
}

TEST_F(ChatControlsTest, TheThreadCallsOfTheBackend) {
    EXPECT_EQ(AvatarChatHelpers::threadPath("a/b c", "clear"), "/api/v1/avatar/conversations/a%2Fb%20c/clear");
    // Clearing while signed out sends nothing.
    run(AvatarChatHelpers::clearConversation("t1"));
    EXPECT_TRUE(server.requestsTo("/api/v1/avatar/conversations/t1/clear").isEmpty());

    const QString uid = signIn("controls.calls@example.com");
    server.route("POST", "/api/v1/avatar/conversations/t1/clear").respond(500, "");
    server.route("POST", "/api/v1/avatar/conversations/t1/read").silent();
    server.route("POST", "/api/v1/avatar/conversations/t1/messages").respond(403, "nope");
    auto failure = [this](QCoro::Task<void> task) {
        try {
            run(std::move(task));
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
        return QString();
    };
    EXPECT_EQ(failure(AvatarChatHelpers::clearConversation("t1")), "Could not delete the chat (500): no body");
    EXPECT_EQ(failure(AvatarChatHelpers::sendAvatarMessage("t1", uid, "av", "hi", "cm", {}, QString())),
              "Send failed (403): nope");
    const auto sends = server.requestsTo("/api/v1/avatar/conversations/t1/messages");
    ASSERT_EQ(sends.size(), 1);
    EXPECT_FALSE(sends[0].jsonMap().contains("replyToMessageId")) << "an empty reply id is left out";

    QStringList printed;
    log::setPrintSink([&printed](const QString &line) { printed << line; });
    EXPECT_EQ(failure(AvatarChatHelpers::markConversationAsRead("t1")), "") << "a read receipt never fails";
    log::setPrintSink({});
    ASSERT_FALSE(printed.isEmpty()) << "the 10 s time-out is logged";
    EXPECT_TRUE(printed.last().startsWith("[WARN] Read receipt not recorded: ")) << printed.last().toStdString();
    EXPECT_EQ(server.requestsTo("/api/v1/avatar/conversations/t1/read")[0].jsonMap(), (QVariantMap{{"userId", uid}}));
}
