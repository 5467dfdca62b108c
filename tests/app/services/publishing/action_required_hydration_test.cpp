// Filling in the media of pending events: which events are filled, what the
// generation processes give them (first-met id first, the rest left pending), what
// the scan of recent chats finds (upgrades from pictures to videos, uploads that take
// over earlier generations), and both passes on the real embedded store.

#include "services/publishing/reviews/action_required_hydration.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/platform.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

const QDateTime kNow = QDateTime::fromString("2026-05-01T12:00:00Z", Qt::ISODate);

AgentChatMessage message(const QVariantList &events, const QList<ChatMediaAttachment> &attachments = {}) {
    AgentChatMessage m;
    m.role = "assistant";
    m.streamingEvents = events;
    if (!attachments.isEmpty())
        m.mediaAttachments = attachments;
    return m;
}

QVariantMap toolCall(const QString &tool, const QString &executionId, const QVariantMap &extra = {}) {
    QVariantMap e{{"type", "tool_call"}, {"tool_name", tool}, {"execution_id", executionId}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        e.insert(it.key(), it.value());
    return e;
}

QVariantMap generated(const QString &url, const QString &type, const QVariantMap &ids = {}) {
    QVariantMap e{{"type", "media_generated"}, {"media", QVariantMap{{"url", url}, {"type", type}}}};
    for (auto it = ids.cbegin(); it != ids.cend(); ++it)
        e.insert(it.key(), it.value());
    return e;
}

AgentChatConversation conversation(const QList<AgentChatMessage> &oldestFirst) {
    AgentChatConversation c;
    c.id = "c1";
    c.messages = oldestFirst;
    return c;
}

} // namespace

TEST(HydrationRules, WhichEventsAreStillToBeFilled) {
    struct Case {
        const char *what;
        QVariantMap event;
        bool unresolved;
    };
    const QList<Case> cases{
        {"a review id and nothing else", {{"reviewId", "r1"}}, true},
        {"no review id", {{"widgetConfig", QVariantMap{{"executionId", "x"}}}}, false},
        {"a blank media address and a list with one empty text count as media",
         {{"reviewId", "r1"}, {"widgetConfig", QVariantMap{{"media_url", "  "}, {"media_urls", QVariantList{""}}}}},
         false},
        {"only a blank media address", {{"reviewId", "r1"}, {"widgetConfig", QVariantMap{{"media_url", "  "}}}}, true},
        {"mediaUrl when media_url is absent",
         {{"reviewId", "r1"}, {"widgetConfig", QVariantMap{{"mediaUrl", "v"}}}},
         false},
        {"created 31 days ago", {{"reviewId", "r1"}, {"createdAt", kNow.addDays(-31)}}, false},
        {"created exactly 30 days ago", {{"reviewId", "r1"}, {"createdAt", kNow.addSecs(-2592000)}}, true},
        {"created 31 days ago as text", {{"reviewId", "r1"}, {"createdAt", isoString(kNow.addDays(-31))}}, false},
        {"milliseconds are never too old", {{"reviewId", "r1"}, {"createdAt", qint64(1000)}}, true},
        {"an unreadable time", {{"reviewId", "r1"}, {"createdAt", "yesterday"}}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ActionRequiredHydration::isUnresolved(c.event, kNow), c.unresolved) << c.what;

    EXPECT_EQ(ActionRequiredHydration::extractPendingExecutionIdsFromEvent(
                  {{"executionId", "top"},
                   {"widgetConfig", QVariantMap{{"pending_execution_ids", QVariantList{"a", " b ", QVariant()}},
                                                {"execution_id", "a"},
                                                {"deep", QVariantMap{{"executionId", "never"}}}}}}),
              (QStringList{"a", "b", "top"}));
    EXPECT_TRUE(ActionRequiredHydration::looksLikeGenerationTool("Generate_Song"));
    EXPECT_TRUE(ActionRequiredHydration::looksLikeGenerationTool("make_video"));
    EXPECT_FALSE(ActionRequiredHydration::looksLikeGenerationTool("social_media_upload"));
    EXPECT_FALSE(ActionRequiredHydration::looksLikeGenerationTool(""));
}

TEST(HydrationRules, CandidatesUpgradeFromPicturesAndUntypedButNeverDown) {
    struct Step {
        QString url;
        QString type;
        QString thumbnail;
    };
    struct Case {
        const char *what;
        QList<Step> steps;
        QString url;
        QString type;
        QString thumbnail;
    };
    const QList<Case> cases{
        {"a picture gives way to a video",
         {{"p.png", "image", ""}, {"v.mp4", "video", "t.jpg"}},
         "v.mp4",
         "video",
         "t.jpg"},
        {"a video stays", {{"v.mp4", "Video", ""}, {"p.png", "image", "t.jpg"}}, "v.mp4", "video", "t.jpg"},
        {"untyped gives way to typed", {{"x", "", "t1"}, {"y", "image", "t2"}}, "y", "image", "t2"},
        {"a later thumbnail fills only a missing one",
         {{"a", "music", "t1"}, {"b", "music", "t2"}},
         "a",
         "music",
         "t1"},
        {"an empty address is ignored", {{"", "video", "t"}}, "", "", ""},
    };
    for (const Case &c : cases) {
        QHash<QString, QVariantMap> table;
        for (const Step &s : c.steps)
            ActionRequiredHydration::addChatMediaCandidate(table, "r", s.url, s.type, s.thumbnail);
        EXPECT_EQ(table.value("r").value("media_url").toString(), c.url) << c.what;
        EXPECT_EQ(table.value("r").value("media_type").toString(), c.type) << c.what;
        EXPECT_EQ(table.value("r").value("thumbnail_url").toString(), c.thumbnail) << c.what;
    }
    // An execution candidate keeps a first type as given, and its thumbnail is only
    // ever filled when missing.
    QHash<QString, QVariantMap> exec;
    ActionRequiredHydration::addExecMediaCandidate(exec, "x", "p.png", "Image", "t1");
    ActionRequiredHydration::addExecMediaCandidate(exec, "x", "v.mp4", "VIDEO", "t2");
    EXPECT_EQ(exec.value("x").value("media_url"), "v.mp4");
    EXPECT_EQ(exec.value("x").value("media_type"), "video");
    EXPECT_EQ(exec.value("x").value("thumbnail_url"), "t1");
}

TEST(HydrationRules, GenerationMediaFillsInFirstMetOrderAndLeavesTheOtherIdsPending) {
    QList<QVariantMap> events{
        {{"eventId", "e1"},
         {"reviewId", "r1"},
         {"widgetConfig", QVariantMap{{"pending_execution_ids", QVariantList{"a", "b"}}, {"caption", "Hi"}}}},
        {{"eventId", "e2"}, {"reviewId", "r2"}, {"widgetConfig", QVariantMap{{"executionIds", QVariantList{"b"}}}}}};
    const QHash<QString, QList<qsizetype>> byId{{"a", {0}}, {"b", {0, 1}}};
    const QVariantMap video{{"media_url", "https://e.com/a.mp4"}, {"media_type", "video"}};
    const QVariantMap song{{"media_url", "https://e.com/b.mp3"}, {"media_type", "music"}};

    // Only b has media: e1 keeps a pending.
    QList<QVariantMap> onlyB = events;
    ActionRequiredHydration::applyGenerationMedia(onlyB, {"a", "b"}, byId, {{"b", song}});
    QVariantMap config = onlyB[0].value("widgetConfig").toMap();
    EXPECT_EQ(config.value("media_url"), "https://e.com/b.mp3");
    EXPECT_EQ(config.value("pending_execution_ids").toStringList(), QStringList{"a"});
    EXPECT_EQ(config.value("caption"), "Hi");
    EXPECT_EQ(onlyB[0].value("widgetType"), "media_preview");
    EXPECT_FALSE(onlyB[1].value("widgetConfig").toMap().contains("pending_execution_ids"));
    EXPECT_FALSE(onlyB[1].value("widgetConfig").toMap().contains("pendingExecutionIds"));

    // Both have media: a, met first, fills e1; b is left pending on it.
    QList<QVariantMap> both = events;
    ActionRequiredHydration::applyGenerationMedia(both, {"a", "b"}, byId, {{"a", video}, {"b", song}});
    config = both[0].value("widgetConfig").toMap();
    EXPECT_EQ(config.value("media_url"), "https://e.com/a.mp4");
    EXPECT_EQ(config.value("pending_execution_ids").toStringList(), QStringList{"b"});
    EXPECT_EQ(both[1].value("widgetConfig").toMap().value("media_url"), "https://e.com/b.mp3");
}

TEST(HydrationRules, TheChatScanReadsNewestFirstAndUploadsTakeOverEarlierGenerations) {
    // Oldest first: an older upload, then the generations, then the newest upload.
    const AgentChatConversation chat = conversation({
        message({toolCall("social_media_upload", "", {{"draft_id", "draft-old"}})}),
        message(
            {toolCall("generate_video", "g1"), generated("https://e.com/g1.mp4", "video", {{"executionId", "g1"}})}),
        message({toolCall("social_media_upload", "", {{"draft_id", "draft-new"}})}),
    });
    // Newest first: the upload links nothing yet (no generation met), then g1 is met.
    ActionRequiredHydration::ChatMedia media = ActionRequiredHydration::scanConversations({chat});
    EXPECT_EQ(media.byExecId.value("g1").value("media_url"), "https://e.com/g1.mp4");
    EXPECT_FALSE(media.byReviewId.contains("draft-new"));

    // An upload met after the generation (older in the chat) takes its id over once.
    const AgentChatConversation linked = conversation({
        message({toolCall("social_media_upload", "", {{"draft_id", "draft-a"}})}),
        message({toolCall("social_media_upload", "", {{"draft_id", "draft-b"}})}),
        message({toolCall("make_music", "m1"), toolCall("make_image", "i1")}),
    });
    const AgentChatConversation withMedia = conversation({
        message({generated("https://e.com/m1.mp3", "music", {{"execution_id", "m1"}})}),
        linked.messages.at(0),
        linked.messages.at(1),
        linked.messages.at(2),
    });
    media = ActionRequiredHydration::scanConversations({withMedia});
    EXPECT_EQ(media.byReviewId.value("draft-b").value("media_url"), "https://e.com/m1.mp3")
        << "the newer upload took over m1 and i1";
    EXPECT_FALSE(media.byReviewId.contains("draft-a")) << "the set was emptied for the older upload";

    // One message with an upload and a picture then a video: the draft gets the video.
    const AgentChatConversation oneTurn = conversation({message({
        toolCall("social_media_upload", "", {{"draft_id", "draft-v"}, {"execution_ids", QVariantList{"u1"}}}),
        generated("https://e.com/p.png", "image"),
        generated("https://e.com/v.mp4", "video"),
    })});
    media = ActionRequiredHydration::scanConversations({oneTurn});
    EXPECT_EQ(media.byReviewId.value("draft-v").value("media_url"), "https://e.com/v.mp4");

    // A picture recorded first for a review id gives way to a video found later.
    ChatMediaAttachment picture;
    picture.type = "image";
    picture.url = "https://e.com/first.png";
    picture.metadata = QVariantMap{{"review_id", "rev-9"}};
    const AgentChatConversation attachments = conversation({
        message({generated("https://e.com/later.mp4", "video", {{"reviewId", "rev-9"}})}),
        message({}, {picture}),
    });
    media = ActionRequiredHydration::scanConversations({attachments});
    EXPECT_EQ(media.byReviewId.value("rev-9").value("media_url"), "https://e.com/later.mp4");
}

TEST(HydrationRules, ChatMediaFillsByReviewIdElseTheFirstExecutionIdAndKeepsPendingIds) {
    ActionRequiredHydration::ChatMedia media;
    media.byReviewId.insert("r1", {{"media_url", "https://e.com/r1.mp4"}, {"media_type", "video"}});
    media.byExecId.insert("x2", {{"media_url", "https://e.com/x2.mp3"}, {"media_type", "music"}});
    QList<QVariantMap> events{
        {{"reviewId", "r1"}, {"widgetConfig", QVariantMap{{"pending_execution_ids", QVariantList{"x9"}}}}},
        {{"reviewId", "r2"}, {"widgetConfig", QVariantMap{{"executionIds", QVariantList{"x1", "x2"}}}}},
        {{"reviewId", "r3"}},
        {{"reviewId", "r1"}, {"createdAt", kNow.addDays(-40)}},
    };
    ActionRequiredHydration::applyChatMedia(events, media, kNow);
    EXPECT_EQ(events[0].value("widgetConfig").toMap().value("media_url"), "https://e.com/r1.mp4");
    EXPECT_EQ(events[0].value("widgetConfig").toMap().value("pending_execution_ids").toStringList(), QStringList{"x9"});
    EXPECT_EQ(events[1].value("widgetConfig").toMap().value("media_url"), "https://e.com/x2.mp3");
    EXPECT_EQ(events[1].value("widgetType"), "media_preview");
    EXPECT_FALSE(events[2].contains("widgetType"));
    EXPECT_FALSE(events[3].contains("widgetConfig")) << "too old to show";
}

class HydrationStoreTest : public test::StoreTest {
protected:
    void SetUp() override {
        ConversationBlocksAdapter::useSite(nullptr);
        uid = signIn("hydrate_" + test::currentTestName().toLower() + "@example.com");
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    QString uid;
};

TEST_F(HydrationStoreTest, GenerationDocumentsAreReadOncePerIdAndAMissingOneChangesNothing) {
    put("generation_processes/a", {{"status", "running"}});
    put("generation_processes/b", {{"status", "completed"},
                                   {"result", QVariantMap{{"video_url", "https://e.com/b.mp4"}}},
                                   {"thumbnail_url", "https://e.com/b.jpg"}});
    QList<QVariantMap> events{
        {{"eventId", "e1"},
         {"reviewId", "r1"},
         {"widgetConfig", QVariantMap{{"executionIds", QVariantList{"a", "b"}}}}},
        {{"eventId", "e2"}, {"reviewId", "r2"}, {"widgetConfig", QVariantMap{{"executionId", "gone"}}}},
        {{"eventId", "e3"}, {"widgetConfig", QVariantMap{{"executionId", "b"}}}},
    };
    run(ActionRequiredHydration::hydrateEventsFromGenerationProcesses(events));
    const QVariantMap config = events[0].value("widgetConfig").toMap();
    EXPECT_EQ(config.value("media_url"), "https://e.com/b.mp4");
    EXPECT_EQ(config.value("thumbnail_url"), "https://e.com/b.jpg");
    EXPECT_EQ(config.value("pending_execution_ids").toStringList(), QStringList{"a"});
    EXPECT_FALSE(events[1].contains("widgetType"));
    EXPECT_FALSE(events[2].contains("widgetType")) << "no review id: never filled";
}

TEST_F(HydrationStoreTest, TheChatPassReadsTheNewestConversationsOnlyWhenAnEventNeedsMedia) {
    const QDateTime now = clock.now();
    AgentChatMessage asked;
    asked.id = "m1";
    asked.role = "user";
    asked.content = "Make the video";
    asked.timestamp = now.addSecs(-60);
    AgentChatMessage made;
    made.id = "m2";
    made.role = "assistant";
    made.content = "Here it is";
    made.timestamp = now.addSecs(-30);
    // As the chat stores a generated video: its address and kind on the event, the
    // draft it was made for in its metadata; read back, the event carries a media map.
    made.streamingEvents = QVariantList{QVariantMap{{"type", "media_generated"},
                                                    {"url", "https://e.com/chat.mp4"},
                                                    {"media_type", "video"},
                                                    {"metadata", QVariantMap{{"draft_id", "draft-1"}}}}};
    ASSERT_TRUE(run(ConversationBlocksAdapter::saveConversation("c_hydr", std::nullopt, now.addSecs(-60), {asked, made},
                                                                std::nullopt, "Video", uid)));
    QList<QVariantMap> filled{{{"eventId", "e1"}, {"reviewId", "draft-1"}}};
    run(ActionRequiredHydration::hydrateEventsFromAgentChats(uid, filled));
    EXPECT_EQ(filled[0].value("widgetConfig").toMap().value("media_url"), "https://e.com/chat.mp4");
    EXPECT_EQ(filled[0].value("widgetType"), "media_preview");

    QList<QVariantMap> nothingToDo{{{"eventId", "e2"}, {"widgetConfig", QVariantMap{{"media_url", "x"}}}}};
    const QList<QVariantMap> before = nothingToDo;
    run(ActionRequiredHydration::hydrateEventsFromAgentChats(uid, nothingToDo));
    EXPECT_EQ(nothingToDo, before);
}
