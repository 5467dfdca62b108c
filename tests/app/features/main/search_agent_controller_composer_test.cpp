// The agent chat composer's side in the controller: files picked and uploaded to the
// embedded object storage (announced to a scripted website on 127.0.0.1), pending
// attachments described, removed and taken by the send, the hint of a card's thread,
// and dictation over a scripted recogniser written into the composer's text.

#include "features/main/controller/search_agent_controller.h"

#include "app/services/agent/turn/scripted_turn_loop.h"
#include "app/services/local/scripted_stt_bridge.h"
#include "core/api_client.h"
#include "foundation/async.h"
#include "platform/platform.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/tools/attachment_library.h"
#include "services/agent/turn/desktop_agent_service.h"
#include "services/chat/chat_attachment_uploader.h"
#include "services/local/dictation/mic_permission.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class ComposerTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 100;
        qputenv(EnvConfig::kWebsiteUrlEnvVar, website.baseUrl().toUtf8());
        website.route("POST", "/api/studio/attachment-registered").json(200, QVariantMap{});
        AttachmentLibrary::resetForTests();
        ChatAttachmentUploader::setNoticeSink([](ChatNoticeKind, const QString &, const QString &) {});
        ConversationBlocksAdapter::useSite(nullptr);
        MicPermission::install(nullptr);
        SttBridge::install(&bridge);
        signIn(QStringLiteral("composer_%1@example.com").arg(test::currentTestName().toLower()));
        controller = std::make_unique<SearchAgentController>();
        QObject::connect(controller.get(), &SearchAgentController::notice,
                         [this](const QString &t, const QString &m) { notices << t + "|" + m; });
    }
    void TearDown() override {
        controller.reset();
        SttBridge::install(nullptr);
        ChatAttachmentUploader::setChooser({});
        ChatAttachmentUploader::setNoticeSink({});
        qunsetenv(EnvConfig::kWebsiteUrlEnvVar);
        AgentRunsWatcher::resetInstanceForTests();
        StoreTest::TearDown();
    }
    PickedChatFile image(const QString &name) {
        const QString path = dir.filePath(name);
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        picture.save(path, "PNG");
        return {path, name};
    }
    PickedChatFile missing(const QString &name) { return {dir.filePath(name), name}; }
    void choose(QList<PickedChatFile> files, bool cancel = false) {
        ChatAttachmentUploader::setChooser(
            [files, cancel](ChatAttachmentSource) -> QCoro::Task<std::optional<QList<PickedChatFile>>> {
                if (cancel)
                    co_return std::nullopt;
                co_return files;
            });
    }
    ChatMediaAttachment attachment(const QString &url) {
        ChatMediaAttachment a;
        a.type = "image";
        a.url = url;
        return a;
    }

    test::FakeHttpServer website;
    test::ScriptedBridge bridge;
    QStringList notices;
    std::unique_ptr<SearchAgentController> controller;
};

} // namespace

TEST_F(ComposerTest, PickedFilesAreUploadedAndWhatFailedIsSaid) {
    // A name in capitals is still a picture; a file that cannot be read is not added.
    choose({image("PIC.PNG"), missing("gone.mp4")});
    run(controller->addAttachments(), 300);
    ASSERT_EQ(controller->pendingAttachments().size(), 1);
    const ChatMediaAttachment added = controller->pendingAttachments().first();
    EXPECT_EQ(added.type, "image");
    EXPECT_FALSE(added.url.isEmpty());
    EXPECT_EQ(added.metadata->value("source"), "user_upload");
    EXPECT_EQ(added.metadata->value("original_filename"), added.title.value_or(""));
    EXPECT_FALSE(added.metadata->value("storage_path").toString().isEmpty());
    EXPECT_EQ(notices, QStringList{"Not All Added|1 file could not be uploaded. Try again."});
    EXPECT_FALSE(controller->isAddingAttachments());
    EXPECT_EQ(controller->pendingAttachmentsModel()->rowCount(), 1);

    notices.clear();
    choose({missing("a.png"), missing("b.png")});
    run(controller->addAttachments(), 300);
    EXPECT_EQ(notices, QStringList{"Nothing Added|Images, video and audio are supported."});
    EXPECT_EQ(controller->pendingAttachments().size(), 1);

    // A cancelled picker shows nothing and leaves nothing running.
    notices.clear();
    choose({}, true);
    run(controller->addAttachments(), 300);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(controller->isAddingAttachments());
}

TEST_F(ComposerTest, APasteWhileAnUploadRunsDoesNothingAndAPastedImageIsAdded) {
    QImage pasted(8, 8, QImage::Format_RGB32);
    pasted.fill(Qt::green);
    QGuiApplication::clipboard()->setImage(pasted);
    choose({image("one.png")});
    bool done = false;
    spawn([](SearchAgentController *c, bool *flag) -> QCoro::Task<void> {
        co_await c->addAttachments();
        *flag = true;
    }(controller.get(), &done));
    ASSERT_TRUE(controller->isAddingAttachments());
    run(controller->pasteImageAttachment(), 300); // returns at once
    auto waiting = [](bool *flag) -> QCoro::Task<void> {
        while (!*flag)
            co_await qm::delay(10);
    };
    run(waiting(&done), 300);
    ASSERT_EQ(controller->pendingAttachments().size(), 1);

    run(controller->pasteImageAttachment(), 300);
    ASSERT_EQ(controller->pendingAttachments().size(), 2);
    const ChatMediaAttachment paste = controller->pendingAttachments().last();
    EXPECT_EQ(paste.type, "image");
    EXPECT_EQ(paste.title, std::optional<QString>("Pasted image"));
    EXPECT_EQ(paste.metadata->value("source"), "user_paste");
    EXPECT_EQ(paste.metadata->value("original_filename"), "pasted_image.png");
}

TEST_F(ComposerTest, PendingAttachmentsAreDescribedRemovedAndTakenBySend) {
    controller->setPendingAttachments({attachment("u1"), attachment("u2"), attachment("u3")});
    controller->updatePendingImageDescription(0, "  a cat  ");
    EXPECT_EQ(controller->pendingAttachments()[0].description, std::optional<QString>("a cat"));
    controller->updatePendingImageDescription(0, "   ");
    EXPECT_EQ(controller->pendingAttachments()[0].description, std::nullopt);
    controller->updatePendingImageDescription(3, "out of range");
    for (const int index : {-1, 3})
        controller->removePendingImageAttachmentAt(index);
    EXPECT_EQ(controller->pendingAttachments().size(), 3);
    controller->removePendingImageAttachmentAt(1);
    const QList<ChatMediaAttachment> taken = controller->consumePendingImageAttachments();
    ASSERT_EQ(taken.size(), 2);
    EXPECT_EQ(taken[1].url, "u3");
    EXPECT_TRUE(controller->pendingAttachments().isEmpty());
    EXPECT_EQ(controller->pendingAttachmentsModel()->rowCount(), 0);
}

TEST_F(ComposerTest, TheHintAsksForAChangeInACardsThread) {
    EXPECT_EQ(controller->composerHint(), "Message");
    AgentChatConversation card;
    card.id = "c_card_post_1";
    card.title = "Post";
    card.createdAt = card.updatedAt = Clock::instance().now();
    run(controller->showConversation(card));
    EXPECT_EQ(controller->composerHint(), "What would you like to change?");
    AgentChatConversation plain = card;
    plain.id = "chat_123";
    run(controller->showConversation(plain));
    EXPECT_EQ(controller->composerHint(), "Message");
    controller->setCardThreadId(ConversationBlocksAdapter::conversationIdFor("chat_123"));
    EXPECT_EQ(controller->composerHint(), "What would you like to change?");
    run(controller->startNewConversation());
    EXPECT_EQ(controller->composerHint(), "Message");
}

TEST_F(ComposerTest, DictationWritesIntoTheComposerAndSaysWhenItCannotStartOrStops) {
    controller->setComposerText("Hello ");
    controller->composerField()->setSelection(6, 6);
    run(controller->toggleRecording());
    EXPECT_TRUE(controller->isRecording());
    bridge.hear("there");
    bridge.transcriptOnStop = QStringLiteral("there friend");
    run(controller->toggleRecording()); // the second press stops
    EXPECT_FALSE(controller->isRecording());
    EXPECT_EQ(controller->composerText(), "Hello there friend");
    EXPECT_TRUE(notices.isEmpty());

    bridge.startable = false;
    run(controller->toggleRecording());
    EXPECT_FALSE(controller->isRecording());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().startsWith("Recording Error|Could not start recording: "))
        << notices.first().toStdString();
}

TEST_F(ComposerTest, ASendDiscardsTheRunningDictation) {
    auto loop = std::make_shared<test::ScriptedLoop>();
    loop->script = [](TurnLoopDriver::Run, std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        onEvent(AgentEvent::done(QStringLiteral("Booked.")));
        co_return;
    };
    controller->setDesktopAgent(std::make_shared<DesktopAgentService>(loop, std::make_shared<test::NoTypedAnswers>()));
    run(controller->toggleRecording());
    bridge.hear("book a table");
    ASSERT_TRUE(controller->isRecording());
    EXPECT_EQ(controller->composerText(), "book a table");
    // Words a stop would still deliver are not written once the text is sent.
    bridge.transcriptOnStop = QStringLiteral("book a table for two");
    run(controller->submitQuery(controller->composerText()));
    EXPECT_FALSE(controller->isRecording());
    ASSERT_EQ(loop->runs.size(), 1u);
    EXPECT_EQ(loop->runs.back().personMessage, QStringLiteral("book a table"));
    bridge.finish(QStringLiteral("late words"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->composerText().isEmpty());
    // The microphone starts afresh on the next press.
    run(controller->toggleRecording());
    EXPECT_TRUE(controller->isRecording());
}
