// Which card a media item of an agent turn gets, and the item a turn's media event
// makes; then the agent chat over the controller with a stored turn of two videos:
// the one at a web address plays in the chat video card and saves into Downloads
// from the thread, the one whose link ran out shows the expired notice.

#include "app/features/main/search_agent_view/search_agent_drawer_fixture.h"

#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/search_agent/widgets/media/agent_music_card.h"
#include "features/main/view/search_agent/widgets/media/media_bubble.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "support/fake_http_server.h"
#include "utils/media_download.h"

#include <QTemporaryDir>

using namespace qm;

namespace {

struct CardCase {
    const char *name;
    QVariantMap row;
    const char *card;
};

class MediaCardChoiceTest : public ::testing::TestWithParam<CardCase> {};

TEST_P(MediaCardChoiceTest, PicksTheCardByStateAndType) {
    EXPECT_EQ(mediaCardFor(mediaAttachmentOfEvent(GetParam().row)), QString::fromLatin1(GetParam().card));
}

const QVariantMap kTakes{{"takes", QVariantList{"https://e.com/a.png"}}, {"prompt", "a cat"}};

INSTANTIATE_TEST_SUITE_P(
    Table, MediaCardChoiceTest,
    ::testing::Values(
        CardCase{"expiredVideo", {{"kind", "video"}, {"url", "https://e.com/v.mp4"}, {"expired", true}}, "expired"},
        CardCase{"imageWithTakes", {{"kind", "image"}, {"url", "/home/ann/a.png"}, {"context", kTakes}}, "agentImage"},
        CardCase{"plainImage", {{"kind", "image"}, {"url", "https://e.com/a.png"}}, "image"},
        CardCase{"song", {{"kind", "music"}, {"url", "https://e.com/s.mp3"}}, "music"},
        CardCase{"deliveryOutsideOwnStorage",
                 {{"kind", "video"},
                  {"url", "https://e.com/v.mp4"},
                  {"context", QVariantMap{{"delivery", QVariantMap{{"projectId", "p1"}}}}}},
                 "chatVideo"},
        CardCase{"localPath",
                 {{"kind", "video"}, {"url", "https://e.com/v.mp4"}, {"local_path", "/tmp/v.mp4"}},
                 "localVideo"},
        CardCase{
            "emptyLocalPath", {{"kind", "video"}, {"url", "https://e.com/v.mp4"}, {"local_path", ""}}, "chatVideo"},
        CardCase{"pathAddress", {{"kind", "video"}, {"url", "/Users/ann/v.mp4"}}, "localVideo"},
        CardCase{"localOnly", {{"kind", "video"}, {"url", "https://e.com/v.mp4"}, {"local_only", true}}, "localVideo"},
        CardCase{"webVideo", {{"kind", "video"}, {"url", "https://e.com/v.mp4"}}, "chatVideo"},
        CardCase{"document", {{"kind", "document"}, {"url", "https://e.com/a.pdf"}}, "other"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MediaBubbleItems, AVideoEventMakesItsItem) {
    const MediaAttachment video = mediaAttachmentOfEvent({{"kind", "video"},
                                                          {"url", "https://e.com/v.mp4"},
                                                          {"title", "Beach"},
                                                          {"cover_url", "https://e.com/v.jpg"},
                                                          {"duration", 12.6},
                                                          {"execution_id", "ex1"},
                                                          {"review_id", "  r1 "},
                                                          {"scene_list_id", "  "},
                                                          {"width", 1080}});
    EXPECT_EQ(video.thumbnailUrl.value_or(""), "https://e.com/v.jpg");
    EXPECT_EQ(video.duration.value_or(-1), 13);
    EXPECT_EQ(video.executionId.value_or(""), "ex1");
    EXPECT_EQ(video.metadata.value_or(QVariantMap()), (QVariantMap{{"review_id", "r1"}, {"width", 1080}}));

    EXPECT_FALSE(mediaAttachmentOfEvent({{"kind", "video"}, {"url", "https://e.com/v.mp4"}}).metadata.has_value());
    const MediaAttachment song = mediaAttachmentOfEvent({{"kind", "music"}, {"url", "https://e.com/s.mp3"}});
    EXPECT_EQ(song.title.value_or(""), "Generated Music");
    EXPECT_FALSE(song.metadata.has_value());
    const MediaAttachment picture = mediaAttachmentOfEvent(
        {{"kind", "image"}, {"url", "https://e.com/a.png"}, {"expired", true}, {"context", QVariantMap()}});
    EXPECT_FALSE(picture.expired); // only videos expire
    EXPECT_FALSE(picture.context.has_value());
}

// A song's execution id may come only on its event; the music card reads it from the
// item, so the card can still open the song in the editor.
TEST(MediaBubbleItems, ASongEventKeepsItsExecutionId) {
    AgentMusicCardState::setLibrary({});
    const QVariantMap row{{"kind", "music"}, {"url", "https://e.com/s.mp3"}, {"execution_id", "ex7"}};
    const MediaAttachment song = mediaAttachmentOfEvent(row);
    EXPECT_EQ(song.executionId.value_or(""), "ex7");
    EXPECT_EQ(musicExecutionIdOf(song).value_or(""), "ex7");

    AgentMusicCardState card;
    card.setAttachment(MediaBubbles().attachmentOf(row));
    EXPECT_EQ(card.shownExecId(), "ex7");
    EXPECT_TRUE(card.canEdit());

    // One named in the song's context still comes first.
    QVariantMap withContext = row;
    withContext.insert("context", QVariantMap{{"executionId", "ctx1"}});
    EXPECT_EQ(musicExecutionIdOf(mediaAttachmentOfEvent(withContext)).value_or(""), "ctx1");

    card.setAttachment(MediaBubbles().attachmentOf({{"kind", "music"}, {"url", "https://e.com/s.mp3"}}));
    EXPECT_FALSE(card.canEdit());
    AgentMusicCardState::resetLibrary();
}

TEST(MediaBubbleItems, TheExpiredNoticeNamesTheTitle) {
    MediaAttachment a;
    a.type = "video";
    a.expired = true;
    a.title = "  Beach day ";
    EXPECT_EQ(expiredMediaHeadline(a), "This video is no longer available");
    EXPECT_EQ(expiredMediaDetail(a),
              QString::fromUtf8("The link expired before it was saved. Ask again to recreate \u201CBeach day\u201D."));
    a.title = "   ";
    EXPECT_EQ(expiredMediaDetail(a), "The link expired before it was saved. Ask again to recreate it.");
}

// The full-screen viewer's prompt: only the generic picture titles carry one.
TEST(MediaBubbleItems, TheViewersPromptIsOnlyForGenericTitles) {
    struct Case {
        const char *title;
        QVariantMap metadata;
        const char *description;
        std::optional<QString> prompt;
    };
    const QVariantMap withPrompt{{"context", QVariantMap{{"prompt", "a fox in snow"}}}};
    const QVariantMap blankPrompt{{"context", QVariantMap{{"prompt", "  "}}}};
    const QVariantMap numberPrompt{{"context", QVariantMap{{"prompt", 7}}}};
    const std::vector<Case> cases{
        {" Generated Image ", withPrompt, "the description", QString("a fox in snow")},
        {"IMAGE EDIT", {}, "the description", QString("the description")},
        {"image", blankPrompt, nullptr, QString("")},
        {"image", numberPrompt, "said", QString("said")},
        {"Fox at dawn", withPrompt, "the description", std::nullopt},
        {"", withPrompt, "the description", std::nullopt},
        {"untitled", withPrompt, nullptr, std::nullopt},
        {nullptr, withPrompt, nullptr, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title ? c.title : "(no title)");
        MediaAttachment a;
        a.type = "image";
        a.url = "https://e.com/a.png";
        if (c.title)
            a.title = QString::fromUtf8(c.title);
        if (!c.metadata.isEmpty())
            a.metadata = c.metadata;
        if (c.description)
            a.description = QString::fromUtf8(c.description);
        EXPECT_EQ(mediaViewerPrompt(a), c.prompt);
        EXPECT_EQ(MediaBubbles().viewerPrompt(a.toJson()), c.prompt.value_or(QString()));
    }
}

AgentChatConversation videoConversation(const QString &uid) {
    AgentChatConversation c;
    c.id = SearchAgentController::newConversationId();
    c.title = QStringLiteral("Videos");
    c.createdAt = c.updatedAt = Clock::instance().now();
    c.userId = uid;
    return c;
}

class MediaBubbleThreadTest : public test::SearchAgentDrawerTest {
protected:
    void TearDown() override {
        MediaDownloadService::instance().resetDownloadsFolderFinder();
        test::SearchAgentDrawerTest::TearDown();
    }
};

} // namespace

TEST_F(MediaBubbleThreadTest, AStoredTurnsVideosGetTheirCards) {
    awaitOptions.idleRealMs = 100;
    test::FakeHttpServer media;
    media.route("GET", "/v/beach.mp4").respond(200, "mp4-bytes", {{"Content-Type", "video/mp4"}});
    QTemporaryDir downloads;
    ASSERT_TRUE(downloads.isValid());
    MediaDownloadService::instance().setDownloadsFolderFinder([&] { return downloads.path(); });

    AgentChatConversation c = videoConversation(uid);
    AgentChatMessage ask = AgentChatConversation::createMessage(QStringLiteral("Make a beach video"), c.id, "user");
    AgentChatMessage reply = AgentChatConversation::createMessage(QStringLiteral("Here it is."), c.id, "assistant");
    reply.streamingEvents = QVariantList{QVariantMap{{"type", "final_response"}, {"content", "Here it is."}},
                                         QVariantMap{{"type", "media_generated"},
                                                     {"media_type", "video"},
                                                     {"url", media.baseUrl() + "/v/beach.mp4"},
                                                     {"title", "Beach day"},
                                                     {"duration", 14}},
                                         QVariantMap{{"type", "media_generated"},
                                                     {"media_type", "video"},
                                                     {"url", "https://e.com/old.mp4"},
                                                     {"title", "Last summer"},
                                                     {"expired", true}}};
    c.messages = {ask, reply};
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(c)));
    ASSERT_TRUE(run(controller->loadConversation(c.id)));
    load();
    until([&] { return shows("chatVideoPlayer") && shows("expiredMediaCard"); });
    EXPECT_EQ(harness->text("video_title"), "Beach day");
    EXPECT_EQ(harness->text("video_duration"), "00:14");
    EXPECT_EQ(
        harness->text("expired_detail"),
        QString::fromUtf8("The link expired before it was saved. Ask again to recreate \u201CLast summer\u201D."));

    harness->click("video_save");
    until([&] { return shows("thread_notice"); });
    EXPECT_EQ(harness->text("thread_notice_text"), "Saved to Downloads");
    EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files), QStringList{"beach-day.mp4"});
    shoot("media_bubbles_videos");
    for (const QString &warning : harness->warnings())
        ADD_FAILURE() << warning.toStdString();
}
