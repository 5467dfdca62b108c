// New takes of the media cards of the agent chat: a picture's take made by a scripted
// website on 127.0.0.1 (busy answers tried again with the same idempotency key), a
// song's take asked of the website and found in the card's stored message of the
// embedded document store, the published marks of a song, and a failed generation's
// prompt sent again; the new context reaches the live turn and the stored block.

#include "features/main/controller/search_agent_controller.h"

#include "app/features/main/chat_controller_fixture.h"
#include "core/api_client.h"
#include "foundation/values.h"
#include "services/ai/image_take_service.h"
#include "support/fake_http_server.h"

using namespace qm;

namespace {

const QString kPicture = QStringLiteral("https://e.com/cat.png");
const QString kSong = QStringLiteral("https://e.com/song.mp3");

class MediaTakesTest : public test::ChatControllerFixture {
protected:
    void SetUp() override {
        ChatControllerFixture::SetUp();
        awaitOptions.idleRealMs = 100;
        qputenv(EnvConfig::kWebsiteUrlEnvVar, website.baseUrl().toUtf8());
    }
    void TearDown() override {
        qunsetenv(EnvConfig::kWebsiteUrlEnvVar);
        ChatControllerFixture::TearDown();
    }
    // Stores and opens a conversation whose reply shows one media card.
    QString openWithCard(const QString &kind, const QString &url, const QVariantMap &context) {
        AgentChatConversation c;
        c.id = SearchAgentController::newConversationId();
        c.title = QStringLiteral("Cards");
        c.createdAt = c.updatedAt = Clock::instance().now();
        c.userId = uid;
        AgentChatMessage ask = AgentChatConversation::createMessage(QStringLiteral("Make one"), c.id, "user");
        AgentChatMessage reply = AgentChatConversation::createMessage(QStringLiteral("Here it is."), c.id, "assistant");
        reply.streamingEvents = QVariantList{
            QVariantMap{{"type", "final_response"}, {"content", "Here it is."}},
            QVariantMap{{"type", "media_generated"}, {"media_type", kind}, {"url", url}, {"context", context}}};
        c.messages = {ask, reply};
        EXPECT_TRUE(run(AgentChatStorageService::saveConversation(c)));
        EXPECT_TRUE(run(controller->loadConversation(c.id)));
        return c.id;
    }
    std::optional<QVariantMap> liveContext(const QString &url) const {
        for (const auto &e : controller->liveEvents()) {
            if (const auto *m = eventAs<MediaGeneratedEvent>(e); m && m->url == url)
                return m->context;
        }
        return std::nullopt;
    }
    std::optional<QVariantMap> storedContext(const QString &id, const QString &url) {
        const auto saved = run(AgentChatStorageService::loadConversation(id));
        if (!saved)
            return std::nullopt;
        for (const auto &m : saved->messages) {
            for (const QVariant &e : m.streamingEvents.value_or(QVariantList())) {
                const QVariantMap map = e.toMap();
                if (map.value("type") == "media_generated" && map.value("url") == url)
                    return map.value("context").toMap();
            }
        }
        return std::nullopt;
    }
    QString replyId() const { return controller->currentConversation()->messages.last().id; }
    // The task's failure; virtual time jumps after 2 ms of real quiet, so that waits of
    // minutes pass quickly.
    QString failureOf(QCoro::Task<QVariantMap> task) {
        try {
            run(std::move(task), 2);
        } catch (const ImageTakeException &e) {
            return e.message();
        }
        return QStringLiteral("no failure");
    }

    test::FakeHttpServer website;
};

const QVariantMap pictureContext{{"cardKind", "image-gen"},         {"prompt", "a cat"}, {"aspectRatio", "1:1"},
                                 {"takes", QVariantList{kPicture}}, {"takeIndex", 0},    {"takeCount", 1}};
const QVariantMap songContext{
    {"cardKind", "music"}, {"executionIds", QVariantList{"agent_music_s1"}}, {"takes", QVariantList{kSong}}};

} // namespace

TEST_F(MediaTakesTest, APictureTakeIsTriedAgainWhenBusyAndStoredWithTheCard) {
    const QString id = openWithCard("image", kPicture, pictureContext);
    ASSERT_TRUE(liveContext(kPicture));
    website.route("POST", ImageTakeService::kPath)
        .json(503, QVariantMap{})
        .json(200, QVariantMap{{"url", "https://e.com/cat2.png"}, {"modelId", "m-7"}});
    const QVariantMap next = run(controller->addImageTake("1:1", pictureContext, kPicture, "a cat in a hat", {}));
    EXPECT_EQ(next.value("takes").toStringList(), (QStringList{kPicture, "https://e.com/cat2.png"}));
    EXPECT_EQ(next.value("takeIndex"), 1);
    EXPECT_EQ(next.value("takeCount"), 2);
    EXPECT_EQ(next.value("model"), "m-7");
    EXPECT_EQ(next.value("prompt"), "a cat in a hat");

    const auto requests = website.requestsTo(ImageTakeService::kPath);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).header("Idempotency-Key"), requests.at(1).header("Idempotency-Key"));
    EXPECT_TRUE(requests.at(0).header("Idempotency-Key").startsWith("imgtake-"));
    EXPECT_TRUE(requests.at(0).header("Authorization").startsWith("Bearer "));
    const QVariantMap body = json::decodeMap(requests.at(1).body).value_or(QVariantMap());
    EXPECT_EQ(body.value("prompt"), "a cat in a hat");
    EXPECT_EQ(body.value("surface"), "agent_chat");
    EXPECT_FALSE(body.contains("edit"));

    // The card shows the new take now and after the conversation is opened again.
    EXPECT_EQ(liveContext(kPicture)->value("takeCount"), 2);
    EXPECT_EQ(storedContext(id, kPicture).value_or(QVariantMap()).value("takeCount"), 2);
}

TEST_F(MediaTakesTest, AFailedPictureTakeSaysWhyOnTheCard) {
    openWithCard("image", kPicture, pictureContext);
    website.route("POST", ImageTakeService::kPath).json(500, QVariantMap{{"statusMessage", "No credits left"}});
    QStringList said;
    QObject::connect(controller.get(), &SearchAgentController::mediaTakeFailed,
                     [&said](const QString &url, const QString &message) { said << url + "|" + message; });
    controller->newImageTake(kPicture, pictureContext, "a dog", "1:1");
    until([&] { return !said.isEmpty(); });
    EXPECT_EQ(said, QStringList{kPicture + "|No credits left"});
    EXPECT_EQ(website.requestsTo(ImageTakeService::kPath).size(), 1); // a 500 is not tried again
    EXPECT_EQ(liveContext(kPicture)->value("takeCount"), 1);
}

TEST_F(MediaTakesTest, ASongTakeWaitsForTheServerToStoreIt) {
    const QString id = openWithCard("music", kSong, songContext);
    website.route("POST", SearchAgentController::kMusicTakePath).json(200, QVariantMap{{"ok", true}});
    bool done = false;
    QVariantMap result;
    auto taking = [](SearchAgentController *c, QVariantMap *out, bool *finished) -> QCoro::Task<void> {
        auto adding = c->addMusicTake(songContext, kSong, QStringLiteral("la la"), QString(), QStringLiteral("Tune"));
        *out = co_await std::move(adding);
        *finished = true;
    };
    spawn(taking(controller.get(), &result, &done));
    until([&] { return website.requestsTo(SearchAgentController::kMusicTakePath).size() == 1; });
    EXPECT_EQ(controller->musicTakesAdded(), QStringList{kSong});
    const QVariantMap body =
        json::decodeMap(website.requestsTo(SearchAgentController::kMusicTakePath).first().body).value_or(QVariantMap());
    EXPECT_EQ(body.value("executionId"), "agent_music_s1");
    EXPECT_EQ(body.value("conversationId"), ConversationBlocksAdapter::conversationIdFor(id));
    EXPECT_EQ(body.value("lyrics"), "la la");
    EXPECT_FALSE(body.contains("style"));
    pass(2000);
    EXPECT_FALSE(done);

    // The server writes the second take into the card's block.
    const QString slot = QStringLiteral("users/%1/conversations/%2/messages/%3")
                             .arg(uid, ConversationBlocksAdapter::conversationIdFor(id), replyId());
    QVariantMap message = doc(slot);
    ASSERT_FALSE(message.isEmpty());
    QVariantList blocks = message.value("blocks").toList();
    for (QVariant &b : blocks) {
        QVariantMap block = b.toMap();
        if (block.value("type") == "media" && block.value("url") == kSong) {
            QVariantMap context = songContext;
            context.insert("takes", QVariantList{kSong, "https://e.com/song2.mp3"});
            block.insert("context", context);
            b = block;
        }
    }
    message.insert("blocks", blocks);
    put(slot, message);
    until([&] { return done; });
    EXPECT_EQ(result.value("takes").toStringList(), (QStringList{kSong, "https://e.com/song2.mp3"}));
    EXPECT_TRUE(controller->musicTakesAdded().isEmpty());
    EXPECT_EQ(liveContext(kSong)->value("takes").toList().size(), 2);
}

TEST_F(MediaTakesTest, ASongTakeThatCannotBeMadeSaysWhy) {
    // Twelve minutes of waiting pass in many small jumps of virtual time.
    awaitOptions.realTimeoutMs = 60'000;
    // Not a studio song.
    openWithCard("music", kSong, songContext);
    EXPECT_EQ(failureOf(controller->addMusicTake(QVariantMap{{"takes", QVariantList{kSong}}}, kSong, {}, {}, {})),
              "This track cannot be regenerated here.");
    // The server refuses.
    website.route("POST", SearchAgentController::kMusicTakePath).json(402, QVariantMap{{"message", "Out of credits"}});
    EXPECT_EQ(failureOf(controller->addMusicTake(songContext, kSong, {}, {}, {})), "Out of credits");
    EXPECT_TRUE(controller->musicTakesAdded().isEmpty());
    // The take never lands: after 12 minutes the card says so.
    website.route("POST", SearchAgentController::kMusicTakePath).json(200, QVariantMap{});
    EXPECT_EQ(failureOf(controller->addMusicTake(songContext, kSong, {}, {}, {})),
              "The new take is taking longer than usual — it will appear here when it is ready.");
    EXPECT_TRUE(controller->musicTakesAdded().isEmpty());
    // A card whose message is not a stored one: the chat must be opened again.
    AgentChatConversation loose = *controller->currentConversation();
    loose.messages.last().id = QStringLiteral("local_reply");
    run(controller->showConversation(loose));
    EXPECT_EQ(failureOf(controller->addMusicTake(songContext, kSong, {}, {}, {})),
              "Open this chat again, then try once more.");
    EXPECT_TRUE(controller->musicTakesAdded().isEmpty());
}

TEST_F(MediaTakesTest, PublishedTakesAreMarkedInUtc) {
    const QString id = openWithCard("music", kSong, songContext);
    run(controller->setMusicPublished(songContext, kSong, {"agent_music_s1_track_1"}));
    const QVariantMap context = liveContext(kSong).value_or(QVariantMap());
    EXPECT_EQ(context.value("publishedIds").toStringList(), QStringList{"agent_music_s1_track_1"});
    EXPECT_TRUE(context.value("publishedIdsAt").toString().endsWith("Z"));
    EXPECT_EQ(storedContext(id, kSong).value_or(QVariantMap()).value("publishedIds").toStringList(),
              QStringList{"agent_music_s1_track_1"});
}

TEST_F(MediaTakesTest, AReviewedPromptIsSentAgainOnlyWhenNothingRuns) {
    openWithCard("image", kPicture, pictureContext);
    run(controller->resendMediaPrompt(QStringLiteral("   ")));
    EXPECT_TRUE(loop->runs.empty());
    run(controller->resendMediaPrompt(QStringLiteral(" a brighter cat ")));
    ASSERT_EQ(loop->runs.size(), 1u);
    EXPECT_EQ(loop->runs.back().personMessage, QStringLiteral("a brighter cat"));
}

TEST(ImageTakeRules, ContextsAndReasons) {
    const QVariantMap first = ImageTakeService::contextWithNewTake(std::nullopt, "", "n", "1:1", std::nullopt, "p", {});
    EXPECT_EQ(first.value("takes").toStringList(), QStringList{"n"});
    EXPECT_EQ(first.value("takeIndex"), 0);
    EXPECT_EQ(first.value("takeCount"), 1);
    const QVariantMap again = ImageTakeService::contextWithNewTake(
        QVariantMap{{"takes", QVariantList{"a", "", "b"}}, {"model", "old"}, {"isEdit", true}}, "x", "a", "4:5",
        std::nullopt, "p", {"r"});
    EXPECT_EQ(again.value("takes").toStringList(), (QStringList{"b", "a"}));
    EXPECT_EQ(again.value("takeIndex"), 1);
    EXPECT_EQ(again.value("model"), "old");
    EXPECT_EQ(again.value("isEdit"), true);

    EXPECT_EQ(ImageTakeService::reasonFor(0, ""), QString::fromLatin1(ImageTakeService::kUnreachable));
    EXPECT_EQ(ImageTakeService::reasonFor(500, R"({"message":"m"})"), "m");
    EXPECT_EQ(ImageTakeService::reasonFor(500, R"({"statusMessage":"s","message":"m"})"), "s");
    EXPECT_EQ(ImageTakeService::reasonFor(500, "not json", "fb"), "fb");

    const QVariantMap edit = ImageTakeService::requestBody("1:1", true, "hat", {}, QString());
    EXPECT_FALSE(edit.contains("edit"));
    EXPECT_FALSE(edit.contains("model"));
    EXPECT_FALSE(edit.contains("referenceImages"));
    EXPECT_EQ(edit.value("prompt"), "hat");
    const QVariantMap edited = ImageTakeService::requestBody("1:1", true, "hat", {"https://e.com/r.png"}, "m");
    EXPECT_EQ(edited.value("edit"), true);
    EXPECT_TRUE(edited.value("prompt").toString().endsWith(" hat"));
    EXPECT_TRUE(edited.value("prompt").toString().startsWith("Edit the reference image"));
    EXPECT_NE(ImageTakeService::idempotencyKey(), ImageTakeService::idempotencyKey());
}
