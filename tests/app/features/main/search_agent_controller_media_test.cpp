// Media a turn started, followed by the agent chat until it lands: the generation
// process document, the generated media ledger and the post drafts of the embedded
// document store settle it; the watchdog re-checks and times out on the virtual
// clock; the media is stored behind the tool call of the turn that started it.

#include "features/main/controller/search_agent_controller.h"

#include "features/main/controller/home_controller.h"

#include "app/services/agent/turn/scripted_turn_loop.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/turn/desktop_agent_service.h"
#include "services/app_links/app_link_service.h"
#include "services/app_links/link_navigator.h"
#include "services/music/music_service.h"
#include "support/recording_link_navigator.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

using test::ScriptedLoop;

using RecordingNavigator = test::RecordingLinkNavigator;

class ChatMediaTest : public test::StoreTest {
protected:
    void SetUp() override {
        ConversationBlocksAdapter::useSite(nullptr);
        uid = signIn(QStringLiteral("media_%1@example.com").arg(test::currentTestName().toLower()));
        service = std::make_shared<DesktopAgentService>(loop, std::make_shared<test::NoTypedAnswers>());
        controller = std::make_unique<SearchAgentController>();
        controller->setDesktopAgent(service);
    }
    void TearDown() override {
        controller.reset();
        AppLinkService::instance().setNavigator(nullptr);
        AgentRunsWatcher::resetInstanceForTests();
        ConversationBlocksAdapter::useSite(nullptr);
        StoreTest::TearDown();
    }
    void until(std::function<bool()> pred, qint64 stepMs = 10) {
        auto waiting = [](std::function<bool()> p, qint64 step) -> QCoro::Task<void> {
            for (int i = 0; i < 100000 && !p(); ++i)
                co_await qm::delay(step);
        };
        run(waiting(std::move(pred), stepMs));
    }
    void pass(qint64 ms) {
        auto waiting = [](qint64 m) -> QCoro::Task<void> { co_await qm::delay(m); };
        run(waiting(ms));
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    void remove(const QString &path) {
        run(platform::Platform::instance().documents().remove(platform::DocumentStore::doc(path)));
    }
    void ledger(const QString &exec, const QVariantMap &data) {
        put(QStringLiteral("users/%1/generated_media/%2").arg(uid, exec), data);
    }
    // A turn whose tool results name the generations they started (the runtime itself
    // follows songs with "agent_music_" ids; other calls are handed to the chat as the
    // turn's events arrive).
    void turn(QList<QPair<QString, QString>> started) {
        QList<QPair<QString, QString>> songs;
        QList<QPair<QString, QString>> others;
        for (const auto &s : started)
            (s.second.startsWith("agent_music_") ? songs : others).append(s);
        SearchAgentController *chat = controller.get();
        loop->script = [songs, others, chat](TurnLoopDriver::Run run,
                                             std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
            for (const auto &[tool, exec] : songs) {
                onEvent(AgentEvent::toolStart(tool, {{"prompt", "something"}}));
                onEvent(AgentEvent::toolResult(tool, {{"success", true}, {"execution_id", exec}}));
            }
            for (const auto &[tool, exec] : others) {
                auto call = std::make_shared<ToolCallEvent>(tool, QStringLiteral("running"));
                call->executionId = exec;
                call->resultPreview = QStringLiteral("Started execution_id ") + exec;
                chat->handleStreamEvent(call);
            }
            run.sinks.text->add(QStringLiteral("On its way."));
            onEvent(AgentEvent::done(QStringLiteral("On its way.")));
            co_return;
        };
        run(controller->submitQuery(QStringLiteral("Make it")));
        until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    }
    // A stored conversation of one question and one reply with these stored events.
    QString storeConversation(const QString &id, const QVariantList &replyEvents) {
        AgentChatConversation c;
        c.id = id;
        c.title = QStringLiteral("Holiday pictures");
        c.createdAt = c.updatedAt = Clock::instance().now();
        c.userId = uid;
        AgentChatMessage reply =
            AgentChatConversation::createMessage(QStringLiteral("Working on it."), id, "assistant");
        if (!replyEvents.isEmpty())
            reply.streamingEvents = replyEvents;
        c.messages = {AgentChatConversation::createMessage(QStringLiteral("Make them"), id, "user"), reply};
        EXPECT_TRUE(run(AgentChatStorageService::saveConversation(c)));
        return id;
    }
    QList<const MediaGeneratedEvent *> liveMedia() const {
        QList<const MediaGeneratedEvent *> out;
        for (const auto &e : controller->liveEvents()) {
            if (const auto *m = eventAs<MediaGeneratedEvent>(e))
                out.append(m);
        }
        return out;
    }
    const ToolCallEvent *row(const QString &exec) const {
        for (const auto &e : controller->liveEvents()) {
            if (const auto *t = eventAs<ToolCallEvent>(e); t && t->executionId == exec)
                return t;
        }
        return nullptr;
    }
    QVariantList storedEvents(const QString &conversationId) {
        const auto saved = run(AgentChatStorageService::loadConversation(conversationId));
        QVariantList out;
        if (saved) {
            for (const auto &m : saved->messages)
                out += m.streamingEvents.value_or(QVariantList());
        }
        return out;
    }

    QString uid;
    std::shared_ptr<ScriptedLoop> loop = std::make_shared<ScriptedLoop>();
    std::shared_ptr<DesktopAgentService> service;
    std::unique_ptr<SearchAgentController> controller;
};

AgentChatMessage messageWith(const QString &role, QVariantList events) {
    AgentChatMessage m = AgentChatConversation::createMessage(QStringLiteral("x"), QStringLiteral("chat_1"), role);
    m.streamingEvents = events;
    return m;
}

} // namespace

TEST(MediaInMessages, TheToolCallOfTheExecutionTakesTheMediaOrTheFailure) {
    const QVariantMap media{{"type", "media_generated"}, {"url", "u"}, {"execution_id", "e1"}};
    const QVariantMap call{{"type", "tool_call"}, {"execution_id", "e1"}, {"status", "running"}};
    const QVariantMap camel{{"type", "tool_call"}, {"executionId", "e1"}, {"status", "running"}};
    const QVariantMap other{{"type", "tool_call"}, {"execution_id", "e2"}, {"status", "running"}};
    const QList<AgentChatMessage> messages{messageWith("user", {}), messageWith("assistant", {call, other, camel})};

    const auto withMedia =
        SearchAgentController::patchExecutionInMessages(messages, "e1", media, "ignored", std::nullopt);
    ASSERT_TRUE(withMedia);
    const QVariantList events = withMedia->at(1).streamingEvents.value();
    ASSERT_EQ(events.size(), 5);
    EXPECT_EQ(events[0].toMap().value("status"), "completed");
    EXPECT_EQ(events[1].toMap(), media);
    EXPECT_EQ(events[2].toMap(), other);
    EXPECT_EQ(events[3].toMap().value("status"), "completed");
    EXPECT_EQ(events[4].toMap(), media);
    EXPECT_EQ(withMedia->at(0), messages.at(0));
    EXPECT_EQ(withMedia->at(1).id, messages.at(1).id);

    const auto failed = SearchAgentController::patchExecutionInMessages(
        messages, "e2", std::nullopt, "failed", QStringLiteral("Generation timed out. Please retry."));
    ASSERT_TRUE(failed);
    const QVariantList failedEvents = failed->at(1).streamingEvents.value();
    ASSERT_EQ(failedEvents.size(), 3);
    EXPECT_EQ(failedEvents[1].toMap().value("status"), "failed");
    EXPECT_EQ(failedEvents[1].toMap().value("result_preview"), "Generation timed out. Please retry.");

    EXPECT_FALSE(SearchAgentController::patchExecutionInMessages(messages, "e9", media, "completed", std::nullopt));
}

TEST(MediaInMessages, SmallReadingRules) {
    EXPECT_EQ(SearchAgentController::optionalString(QStringLiteral("  a ")), std::optional<QString>("a"));
    EXPECT_EQ(SearchAgentController::optionalString(QStringLiteral("   ")), std::nullopt);
    EXPECT_EQ(SearchAgentController::optionalString(QVariant()), std::nullopt);
    EXPECT_EQ(SearchAgentController::parseMetadata(QStringLiteral(R"({"a":1})"))->value("a").toInt(), 1);
    EXPECT_FALSE(SearchAgentController::parseMetadata(QStringLiteral("[1]")));
    EXPECT_FALSE(SearchAgentController::parseMetadata(5));
    const QVariantMap context{{"executionIds", QVariantList{7, "agent_music_1"}}, {"executionId", "exec_other"}};
    EXPECT_EQ(SearchAgentController::songGenerationIds(context), QStringList{"agent_music_1"});
    EXPECT_TRUE(SearchAgentController::songGenerationIds(std::nullopt).isEmpty());
}

TEST_F(ChatMediaTest, AProcessThatDoesNotExistIsSettledFromTheLedgerWithItsImageCard) {
    ledger("img_l1", {{"status", "completed"},
                      {"type", "image"},
                      {"url", "https://e.com/l1.png"},
                      {"prompt", " a red fox "},
                      {"reference_urls", QVariantList{"a", 5}},
                      {"aspect_ratio", "16:9"},
                      {"is_edit", "true"}});
    turn({{"image_generation", "img_l1"}});
    until([&] { return controller->isDelivered("img_l1"); });
    pass(100);
    ASSERT_EQ(liveMedia().size(), 1);
    const MediaGeneratedEvent *media = liveMedia().first();
    EXPECT_EQ(media->url, "https://e.com/l1.png");
    const QVariantMap context = media->context.value();
    EXPECT_EQ(context.value("cardKind"), "image-gen");
    EXPECT_EQ(context.value("isEdit"), true);
    EXPECT_EQ(context.value("references").toStringList(), QStringList{"a"});
    EXPECT_EQ(context.value("aspectRatio"), "16:9");
    EXPECT_EQ(context.value("prompt"), "a red fox");
    EXPECT_EQ(context.value("takeCount"), 1);
    EXPECT_EQ(row("img_l1")->status, "completed");
    EXPECT_TRUE(controller->pendingMediaGenerations().isEmpty());
    // Stored behind its tool call in the turn that started it.
    const QVariantList stored = storedEvents(controller->conversationId());
    qsizetype call = -1;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i].toMap().value("type") == "tool_call" &&
            stored[i].toMap().value("execution_id") == QStringLiteral("img_l1"))
            call = i;
    }
    ASSERT_GE(call, 0);
    qsizetype storedMedia = -1;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i].toMap().value("type") == "media_generated")
            storedMedia = i;
    }
    EXPECT_GT(storedMedia, call);
    EXPECT_EQ(stored.value(call).toMap().value("status"), "completed");
}

TEST_F(ChatMediaTest, ImageTakesComeFromTheTasksOfThePayload) {
    turn({{"image_generation", "img_t3"}});
    const QString tasks = QString::fromUtf8(json::encode(QVariantMap{
        {"image",
         QVariantMap{{"outputs", QVariantList{QVariantMap{{"url", "https://e.com/1.png"}}, QVariantMap{{"url", " "}},
                                              QVariantMap{{"url", "https://e.com/2.png"}},
                                              QVariantMap{{"url", "https://e.com/3.png"}}}}}}}));
    controller->handleMediaGenerationComplete("img_t3", "image_generation",
                                              {{"type", "image"}, {"image_url", ""}, {"tasks", tasks}});
    until([&] { return !liveMedia().isEmpty(); });
    const QVariantMap context = liveMedia().first()->context.value();
    EXPECT_EQ(liveMedia().first()->url, "https://e.com/1.png");
    EXPECT_EQ(context.value("takeCount"), 3);
    EXPECT_EQ(context.value("takes").toStringList(),
              (QStringList{"https://e.com/1.png", "https://e.com/2.png", "https://e.com/3.png"}));
    // The shown answer gains the generated image.
    EXPECT_EQ(controller->currentResponse()->images.back().imageUrl, "https://e.com/1.png");
}

TEST_F(ChatMediaTest, MusicTakesSettledByTwoSourcesAreDeliveredOnce) {
    turn({{"music_generation", "agent_music_t1"}});
    const QString tasks = QString::fromUtf8(json::encode(QVariantMap{
        {"music", QVariantMap{{"outputs", QVariantList{QVariantMap{{"url", "https://e.com/1.mp3"}, {"duration", 90.4}},
                                                       QVariantMap{{"title", "no address"}},
                                                       QVariantMap{{"audio_url", "https://e.com/3.mp3"}}}}}}}));
    // Still rendering: nothing yet.
    put("generation_processes/agent_music_t1", {{"status", "ready_for_processing"}, {"tasks", tasks}});
    pass(100);
    EXPECT_TRUE(liveMedia().isEmpty());
    put("generation_processes/agent_music_t1", {{"status", "completed"}, {"tasks", tasks}});
    until([&] { return controller->isDelivered("agent_music_t1"); });
    pass(100);
    // The ledger settles the same song again.
    ledger("agent_music_t1", {{"status", "completed"}, {"type", "music"}, {"url", "https://e.com/1.mp3"}});
    EXPECT_TRUE(run(controller->tryResolveFromGeneratedMediaLedger("agent_music_t1", "music_generation")));
    pass(100);
    ASSERT_EQ(liveMedia().size(), 1);
    const MediaGeneratedEvent *media = liveMedia().first();
    EXPECT_EQ(media->mediaType, "music");
    EXPECT_EQ(media->title, std::optional<QString>("Track 1"));
    const QVariantMap context = media->context.value();
    EXPECT_EQ(context.value("takeCount"), 2);
    EXPECT_EQ(context.value("takes").toStringList(), (QStringList{"https://e.com/1.mp3", "https://e.com/3.mp3"}));
    EXPECT_EQ(context.value("durations").toList(), (QVariantList{qint64(90), QVariant()}));
    EXPECT_EQ(context.value("musicIds").toStringList(),
              (QStringList{"agent_music_t1_track_1", "agent_music_t1_track_2"}));
    // The library has both finished takes, the second titled by its number.
    QStringList titles;
    for (const MusicTrack &t : MusicService::executionScopedTracks.value("agent_music_t1"))
        titles << t.title.value_or("");
    EXPECT_EQ(titles, (QStringList{"Track 1", "Track 3"}));
}

TEST_F(ChatMediaTest, AVideoWhoseProcessWentAwayIsFoundInItsPostDraft) {
    turn({{"video_generation", "vid_d1"}});
    put("generation_processes/vid_d1", {{"status", "running"}});
    pass(100);
    remove("generation_processes/vid_d1");
    pass(3000);
    EXPECT_FALSE(controller->isDelivered("vid_d1"));
    // The draft lands later with the video under "media_url" only; the looks at
    // about 0, 2, 7, 17 and 37 s find it.
    put(QStringLiteral("users/%1/social_post_drafts/dr1").arg(uid),
        {{"status", "draft"}, {"execution_id", "vid_d1"}, {"media_url", "https://e.com/v.mp4"}, {"content", "Hi"}});
    pass(4500);
    ASSERT_TRUE(controller->isDelivered("vid_d1"));
    pass(100);
    ASSERT_EQ(liveMedia().size(), 1);
    EXPECT_EQ(liveMedia().first()->url, "https://e.com/v.mp4");
    EXPECT_EQ(liveMedia().first()->title, std::optional<QString>("Hi"));
    EXPECT_FALSE(controller->isFollowingMedia("draft_vid_d1"));
}

TEST_F(ChatMediaTest, AFailedDraftAndAFailedProcessShowTheirWords) {
    turn({{"video_generation", "vid_f1"}, {"image_generation", "img_f1"}});
    put(QStringLiteral("users/%1/social_post_drafts/dr2").arg(uid), {{"status", "failed"}, {"executionId", "vid_f1"}});
    put("generation_processes/img_f1", {{"status", "FAILED"}});
    until([&] { return controller->pendingMediaGenerations().isEmpty(); });
    EXPECT_EQ(row("vid_f1")->status, "failed");
    EXPECT_EQ(row("vid_f1")->resultPreview, "Video generation failed. Tap retry to try again.");
    EXPECT_EQ(row("img_f1")->resultPreview, "Media generation failed. Tap retry to try again.");
    // The stored tool call says so too.
    pass(500);
    bool storedFailed = false;
    for (const QVariant &e : storedEvents(controller->conversationId()))
        storedFailed = storedFailed || (e.toMap().value("execution_id") == QStringLiteral("img_f1") &&
                                        e.toMap().value("status") == QStringLiteral("failed"));
    EXPECT_TRUE(storedFailed);
}

TEST_F(ChatMediaTest, TheWatchdogFindsLateLedgerMediaAndTimesOutOnlyWhatNobodyKnows) {
    turn({{"image_generation", "img_w1"}, {"image_generation", "img_w2"}, {"video_generation", "vid_w3"}});
    pass(3 * 60 * 1000);
    // The ledger learns the first image; the minute's re-check delivers it.
    ledger("img_w1", {{"status", "completed"}, {"type", "image"}, {"url", "https://e.com/w1.png"}});
    pass(61 * 1000);
    EXPECT_TRUE(controller->isDelivered("img_w1"));
    pass(13 * 60 * 1000);
    EXPECT_EQ(row("img_w2")->status, "failed");
    EXPECT_EQ(row("img_w2")->resultPreview, "Generation timed out. Please retry.");
    // The video has a day.
    EXPECT_EQ(controller->pendingMediaGenerations().keys(), QStringList{"vid_w3"});
}

TEST_F(ChatMediaTest, AFinishedMusicVideoOpensTheVideoStudioEditor) {
    RecordingNavigator navigator;
    AppLinkService::instance().setNavigator(&navigator);
    turn({{"music_video_generation", "mv_1"}});
    put("generation_processes/mv_1",
        {{"status", "completed"}, {"type", "music_video"}, {"scene_list_id", "sl_9"}, {"scene_list_title", "Dawn"}});
    until([&] { return !navigator.requests.isEmpty(); });
    EXPECT_EQ(navigator.requests.first().target, "/video-studio-editor");
    EXPECT_EQ(navigator.requests.first().arguments.value("sceneListId"), "sl_9");
    EXPECT_EQ(navigator.requests.first().arguments.value("is_music_video"), true);
    EXPECT_EQ(row("mv_1")->resultPreview, "Dawn is ready!");
    EXPECT_TRUE(controller->pendingMediaGenerations().isEmpty());
}

TEST_F(ChatMediaTest, MediaOfAClosedConversationWithoutItsToolCallGoesToItsLastReply) {
    const QString id = storeConversation(QStringLiteral("chat_4000000000001"), {});
    ASSERT_TRUE(run(controller->loadConversation(id)));
    auto call = std::make_shared<ToolCallEvent>(QStringLiteral("image_generation"), QStringLiteral("running"));
    call->executionId = QStringLiteral("img_c1");
    controller->handleStreamEvent(call);
    ASSERT_EQ(controller->pendingMediaGenerations().keys(), QStringList{"img_c1"});
    run(controller->startNewConversation());
    QStringList notices;
    QObject::connect(controller.get(), &SearchAgentController::notice,
                     [&](const QString &t, const QString &m) { notices << t + "|" + m; });
    put("generation_processes/img_c1", {{"status", "completed"}, {"image_url", "https://e.com/c1.png"}});
    until([&] { return !notices.isEmpty(); });
    EXPECT_EQ(notices.first(), QStringLiteral("Media Ready|🖼️ Image generated in \"Holiday pictures\""));
    const QVariantList events = storedEvents(id);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last().toMap().value("url"), "https://e.com/c1.png");
    EXPECT_TRUE(liveMedia().isEmpty()); // the open (new) conversation is untouched
}

TEST_F(ChatMediaTest, ReopeningAConversationFollowsWhatIsStillRunning) {
    // The store reads a running call back as "orphaned"; a media call with its
    // execution id is still looked up once and followed.
    const QString id =
        storeConversation(QStringLiteral("chat_4000000000002"), {QVariantMap{{"type", "tool_call"},
                                                                             {"tool_name", "video_generation"},
                                                                             {"status", "running"},
                                                                             {"execution_id", "vid_r2"}},
                                                                 QVariantMap{{"type", "tool_call"},
                                                                             {"tool_name", "image_generation"},
                                                                             {"status", "completed"},
                                                                             {"result_preview", "Done."},
                                                                             {"execution_id", "img_r3"}}});
    ASSERT_TRUE(run(controller->loadConversation(id)));
    until([&] { return controller->isFollowingMedia("gp_vid_r2"); });
    pass(100);
    EXPECT_EQ(controller->pendingMediaGenerations().keys(), QStringList{"vid_r2"});
    EXPECT_TRUE(controller->isFollowingMedia("draft_pending_vid_r2"));
    EXPECT_FALSE(controller->isFollowingMedia("gp_img_r3"));
    // It lands in the reopened turn.
    put("generation_processes/vid_r2", {{"status", "completed"}, {"video_url", "https://e.com/r2.mp4"}});
    until([&] { return controller->isDelivered("vid_r2"); });
    pass(100);
    bool stored = false;
    for (const QVariant &e : storedEvents(id))
        stored = stored || e.toMap().value("url") == QStringLiteral("https://e.com/r2.mp4");
    EXPECT_TRUE(stored);
}

TEST_F(ChatMediaTest, ASongsLibraryPlaceholderBelongsToTheCurrentAvatar) {
    put(QStringLiteral("users/") + uid, {{"currentAvatar", QVariantMap{{"id", "av_5"}, {"name", "Nova"}}}});
    Services::instance().put(std::make_shared<HomeController>());
    until([&] { return HomeController::registeredCombinedUserId() == uid + QStringLiteral("_av_5"); });
    turn({{"music_generation", "agent_music_av1"}});
    until([&] { return !MusicService::executionScopedTracks.value("agent_music_av1").isEmpty(); });
    const MusicTrack placeholder = MusicService::executionScopedTracks.value("agent_music_av1").first();
    EXPECT_EQ(placeholder.avatarId.value_or(""), QStringLiteral("av_5"));
    EXPECT_EQ(placeholder.avatarName().value_or(""), QStringLiteral("Nova"));
    Services::instance().remove<HomeController>(QString(), true);
}

TEST(MediaStatusRules, StatusesAreNormalisedIntoRunningFailedAndCompleted) {
    const QList<QPair<QString, QString>> cases{
        {"running", "running"},      {" Queued ", "running"},   {"IN_PROGRESS", "running"}, {"started", "running"},
        {"pending", "running"},      {"processing", "running"}, {"TIMED_OUT ", "failed"},   {"error", "failed"},
        {"canceled", "failed"},      {"Cancelled", "failed"},   {"timeout", "failed"},      {"failed", "failed"},
        {" Completed", "completed"}, {"orphaned", "orphaned"},  {"Done ", "Done "},         {"", ""},
    };
    for (const auto &[given, normal] : cases)
        EXPECT_EQ(SearchAgentController::normalizeMediaToolStatus(given), normal) << given.toStdString();
}

TEST(MediaStatusRules, AFinishedCallIsStillAwaitedWhileItsPreviewSaysTheMediaIsOnItsWay) {
    struct Case {
        const char *status;
        const char *preview;
        bool awaited;
    };
    const QList<Case> cases{
        {"completed", "Your video will appear here soon", true},
        {"orphaned", "Generation STARTED", true},
        {"completed", "Queued for rendering", true},
        {"completed", "It will be ready in a minute", true},
        {"completed", "Still in progress", true},
        {" Completed", "Processing", true}, // the status is read without regard to case or blanks
        {"done", "processing", false},
        {"running", "will appear", false},
        {"completed", "Here is your picture.", false},
        {"failed", "processing", false},
    };
    for (const Case &c : cases) {
        ToolCallEvent call(QStringLiteral("generate-video"), QString::fromUtf8(c.status));
        call.resultPreview = QString::fromUtf8(c.preview);
        EXPECT_EQ(SearchAgentController::awaitingAsyncMedia(call), c.awaited) << c.status << " / " << c.preview;
    }
}

TEST(MediaStatusRules, AMediaCallIsKnownByItsNameOrItsPreview) {
    const QList<std::tuple<QString, QString, bool>> cases{
        {"generate_image", "", true},
        {"Suno", "", true},
        {"make_clip", "queued, execution_id abc", true},
        {"web_fetch", "Picture saved as IMAGE.png", true},
        {"web_fetch", "done", false},
        {"shell", "", false},
    };
    for (const auto &[name, preview, likely] : cases) {
        ToolCallEvent call(name, QStringLiteral("running"));
        if (!preview.isEmpty())
            call.resultPreview = preview;
        EXPECT_EQ(SearchAgentController::isLikelyMediaToolCall(call), likely) << name.toStdString();
    }
}

TEST(MediaStatusRules, ExecutionIdsAreReadFromTheAnswersText) {
    struct Case {
        QString text;
        bool complete;
        QStringList ids;
    };
    const QList<Case> cases{
        {"Started, execution_id: abc12.", true, {}}, // five characters are too few
        {"Your picture: EXECUTION-ID = 'abc123'", true, {"abc123"}},
        {"execution id \"vid_9xyz\" and executionId=vid_9xyz again", true, {"vid_9xyz"}},
        {"First execution_id: img_aaaaaa, then execution_id: img_bbbbbb.", true, {"img_aaaaaa", "img_bbbbbb"}},
        {"Still arriving: execution_id: img_par", false, {}},           // the id may not be whole yet
        {"Still arriving: execution_id: img_part", true, {"img_part"}}, // the whole text
        {"execution_id: img_done1 and more", false, {"img_done1"}},
        {"No generation here.", true, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SearchAgentController::mediaExecutionIdsInText(c.text, c.complete), c.ids) << c.text.toStdString();
}

TEST(MediaStatusRules, TheKindOfMediaIsInferredFromTheWholeText) {
    const QList<QPair<QString, QString>> cases{
        {"Your SONG with Suno is coming", "generate-music"}, {"An audio track and a video", "generate-music"},
        {"A short clip is on its way", "generate-video"},    {"The animation renders now", "generate-video"},
        {"Your picture is on its way", "generate-image"},
    };
    for (const auto &[text, tool] : cases)
        EXPECT_EQ(SearchAgentController::inferMediaToolNameFromText(text), tool) << text.toStdString();
}

TEST_F(ChatMediaTest, ACompletedPlaceholderNeverGoesBack) {
    // Each row: the status a media call first reports, then a later one; the placeholder's status.
    const QList<std::tuple<QString, QString, QString>> cases{
        {"completed", "running", "completed"},
        {"Completed", " in_progress", "completed"},
        {"queued", "running", "running"},
        {"running", "completed", "completed"},
    };
    int n = 0;
    for (const auto &[first, later, expected] : cases) {
        const QString exec = QStringLiteral("img_back%1").arg(++n);
        for (const QString &status : {first, later}) {
            auto call = std::make_shared<ToolCallEvent>(QStringLiteral("generate-image"), status);
            call->executionId = exec;
            call->resultPreview = QStringLiteral("Image ") + status.trimmed();
            controller->handleStreamEvent(call);
        }
        ASSERT_NE(row(exec), nullptr) << exec.toStdString();
        EXPECT_EQ(row(exec)->status, expected) << first.toStdString() << " then " << later.toStdString();
    }
}

TEST_F(ChatMediaTest, ALongAnswersEndSearchesOnlyItsLastWordsForGenerationNames) {
    // A long answer streamed in pieces, then ended by the whole answer again: the end
    // looked for names through all of it (a tenth of a second on the window's thread for
    // an answer of megabytes). An id written as the answer's very last words is known
    // only at the end (a piece may have cut it) and is still followed.
    QString longText;
    for (int i = 0; longText.size() < 200'000; ++i)
        longText += QStringLiteral("Paragraph %1 of the long answer.\n\n").arg(i);
    const QString lastWords = QStringLiteral("Your picture is on its way (execution_id: img_last42");
    auto release = std::make_shared<bool>(false);
    loop->script = [longText, lastWords, release](
                       TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        run.sinks.text->add(longText);
        co_await qm::delay(200);
        run.sinks.text->add(lastWords);
        while (!*release)
            co_await qm::delay(20);
        onEvent(AgentEvent::done(longText + lastWords));
    };
    spawn(controller->submitQuery(QStringLiteral("Paint a fox")));
    until([&] { return controller->responseText().size() == longText.size() + lastWords.size(); });
    controller->flushChunkUi();
    // While it streams, the last words' id may still go on.
    EXPECT_TRUE(controller->pendingMediaGenerations().isEmpty());
    const qsizetype searchedWhileStreaming = controller->mediaNamesSearched();
    EXPECT_GE(searchedWhileStreaming, longText.size());
    *release = true;
    until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    pass(100);
    EXPECT_LT(controller->mediaNamesSearched() - searchedWhileStreaming, 4'000);
    EXPECT_EQ(controller->pendingMediaGenerations().keys(), QStringList{"img_last42"});
    EXPECT_TRUE(controller->isFollowingMedia("gp_img_last42"));
}

TEST_F(ChatMediaTest, AGenerationNamedInTheAnswersTextIsFollowedUntilItLands) {
    // The id arrives split over two pieces of text: only the whole id is followed.
    loop->script = [](TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        run.sinks.text->add(QStringLiteral("Your picture is on its way (execution_id: img_te"));
        co_await qm::delay(500);
        run.sinks.text->add(QStringLiteral("xt42)."));
        co_await qm::delay(100);
        onEvent(AgentEvent::done(QStringLiteral("Your picture is on its way (execution_id: img_text42).")));
    };
    run(controller->submitQuery(QStringLiteral("Paint a fox")));
    until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    pass(100);
    EXPECT_EQ(controller->pendingMediaGenerations().keys(), QStringList{"img_text42"});
    EXPECT_TRUE(controller->isFollowingMedia("gp_img_text42"));
    EXPECT_FALSE(controller->isFollowingMedia("gp_img_te"));
    ASSERT_NE(row("img_text42"), nullptr);
    EXPECT_EQ(row("img_text42")->status, "running");
    EXPECT_EQ(row("img_text42")->toolName, "generate-image");

    ledger("img_text42", {{"status", "completed"}, {"type", "image"}, {"url", "https://e.com/t42.png"}});
    until([&] { return controller->isDelivered("img_text42"); });
    pass(100);
    EXPECT_EQ(row("img_text42")->status, "completed");
    ASSERT_EQ(liveMedia().size(), 1);
    EXPECT_EQ(liveMedia().first()->url, "https://e.com/t42.png");
    EXPECT_TRUE(controller->pendingMediaGenerations().isEmpty());
}
