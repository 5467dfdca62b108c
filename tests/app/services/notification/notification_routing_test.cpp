// Where a tapped notification leads: the table of routes, the table of types after the
// tap plan, the duplicate check over the last 100 ids, the one navigation held until
// start-up completes and its 12 retries 150 ms apart, desktop pages with their
// follow-up 120 ms later, approval shapes, the well-known actions, the inline reply
// submitted 700 ms after the next frame, the history's actions and the API action that
// reaches only our own backends. Time is the virtual clock's.
#include "services/notification/notification_service.h"

#include "core/api_client.h"
#include "foundation/values.h"
#include "services/notification/notification_tap_plan.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include "app/services/notification/recording_navigation.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class NotificationRoutingTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 200;
        qputenv(ApiClient::kBaseUrlEnvVar, backend.baseUrl().toUtf8());
        NotificationService::resetForTests();
        nav = std::make_shared<test::RecordingNavigation>();
        NotificationService::setNavigation(nav);
        NotificationService::markStartupNavigationComplete();
    }
    void TearDown() override {
        NotificationService::resetForTests();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        StoreTest::TearDown();
    }
    // Lets the follow-ups and next-frame steps run.
    QStringList after(qint64 ms = 200) {
        clock.advance(ms);
        return nav->calls;
    }
    QStringList route(const QString &name, const QVariantMap &payload = {}) {
        nav->calls.clear();
        NotificationService::handleDeepLinkRoute(name, payload);
        return after();
    }
    QStringList routeData(const QVariantMap &payload) {
        nav->calls.clear();
        run(NotificationService::processNotificationData(payload));
        return after();
    }
    static QString json(const QVariantMap &map) { return QString::fromUtf8(json::encode(map)); }

    test::FakeHttpServer backend;
    std::shared_ptr<test::RecordingNavigation> nav;
};

} // namespace

TEST_F(NotificationRoutingTest, TheTableOfRoutes) {
    struct Case {
        QString route;
        QVariantMap payload;
        QStringList calls;
    };
    const QList<Case> cases{
        {"journal", {}, {"page:journal"}},
        {"general", {}, {"page:journal"}},
        {"agent_chat", {{"conversationId", " c_7 "}}, {"page:agent", "load:c_7"}},
        {"agent", {{"conversation_id", "   "}, {"body", "Hello there"}}, {"page:agent", "seed:Hello there"}},
        {"agent", {}, {"page:agent"}},
        {" agent_chat", {{"type", "journal"}}, {"page:journal"}},
        {"CREATE_POST", {{"type", "journal_personalized"}}, {"page:journal"}},
        {"Journal", {}, {"page:journal"}},
        {"record_shot: s1 ", {}, {"snack:Open this on your phone"}},
        {"record_shot:", {}, {}},
        {"character_chat", {{"body", "Hi"}}, {"page:agent", "seed:Hi"}},
        {"character_chat", {{"conversationId", "c_1"}}, {"page:journal"}},
        {"character_chat", {{"conversationId", "c_1"}, {"character_id", "ch_2"}}, {"story:character|ch_2|c_1"}},
        {"scenario_chat", {{"conversationId", "c_1"}, {"scenarioId", "sc_2"}}, {"story:scenario|sc_2|c_1"}},
        {"queue_review", {}, {"navigate:/video-studio-editor"}},
        {"approvals", {{"draftId", "draft-1"}}, {"focus:||draft-1", "page:reminders", "reload:|draft-1"}},
        {"video_review", {}, {"page:videoStudio"}},
        {"music", {{"musicId", "null"}, {"music_id", "m_9"}}, {"page:music", "music:m_9"}},
        {"scheduled_posts", {}, {"navigate:ScheduledPostsScreen"}},
        {"your_standing", {}, {"navigate:YourStandingScreen"}},
        {"/chat", {{"message", "Seed"}}, {"page:agent", "seed:Seed"}},
        {"open_url", {{"url", "https://news.example.com/a"}}, {"external:https://news.example.com/a"}},
        {"open_url", {{"url", "http://news.example.com/a"}}, {}},
        {"open_url", {{"url", "https://quillmere.app/music/play/abc"}}, {"play:https://quillmere.app/music/play/abc"}},
        {"planner", {}, {"page:reminders"}},
        {"somewhere", {}, {"page:journal"}},
        {"", {}, {"page:journal"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(route(c.route, c.payload), c.calls) << c.route.toStdString();
}

TEST_F(NotificationRoutingTest, TheDesktopPageComesFirstAndItsFollowUp120MsLater) {
    NotificationService::handleDeepLinkRoute("agent", {{"conversationId", "c_3"}});
    EXPECT_EQ(nav->calls, QStringList{"page:agent"});
    clock.advance(119);
    EXPECT_EQ(nav->calls, QStringList{"page:agent"});
    clock.advance(1);
    EXPECT_EQ(nav->calls, (QStringList{"page:agent", "load:c_3"}));
}

TEST_F(NotificationRoutingTest, WithoutTheDesktopShellTheFullScreenPathsAreTaken) {
    nav->pagesWork = false;
    EXPECT_EQ(route("journal"), (QStringList{"page:journal", "navigate:JournalView"}));
    EXPECT_EQ(nav->lastRequest.mode, NavigationRequest::Mode::ReplaceAll);
    EXPECT_EQ(route("today"), (QStringList{"page:reminders", "navigate:TodayScreen"}));
    EXPECT_EQ(route("agent", {{"body", "Hi"}}), (QStringList{"page:agent", "page:agent", "drawer:Hi||"}));
    nav->navigateWorks = false;
    EXPECT_EQ(route("journal"), (QStringList{"page:journal", "navigate:JournalView", "navigate:/home"}));
}

// Without the drawer at once: the journal, then one more try after the journal's next
// frame and 500 ms; the activity page's second push waits for the next frame too.
TEST_F(NotificationRoutingTest, TheSecondTriesWaitForTheNextFrame) {
    nav->pagesWork = false;
    nav->drawerWorks = false;
    nav->framesDrawn = false;
    EXPECT_EQ(route("agent", {{"body", "Hi"}}),
              (QStringList{"page:agent", "page:agent", "drawer:Hi||", "navigate:JournalView"}));
    EXPECT_EQ(nav->lastRequest.transition, NavigationRequest::Transition::None);
    EXPECT_EQ(after(2000).count("drawer:Hi||"), 1) << "no second try before a frame is drawn";
    nav->drawFrame();
    EXPECT_EQ(after(499).count("drawer:Hi||"), 1);
    EXPECT_EQ(after(1).count("drawer:Hi||"), 2);
    EXPECT_EQ(nav->calls.count("navigate:JournalView"), 1) << "the drawer's own fallback is the only journal";

    nav->navigateWorks = false;
    EXPECT_EQ(route("today"), (QStringList{"page:reminders", "navigate:TodayScreen"}));
    nav->drawFrame();
    EXPECT_EQ(nav->calls, (QStringList{"page:reminders", "navigate:TodayScreen", "navigate:TodayScreen"}));

    // The music library and the video reviews start after the next frame.
    nav->pagesWork = true;
    EXPECT_EQ(route("music", {{"musicId", "m_1"}}), QStringList());
    nav->drawFrame();
    EXPECT_EQ(after(200), (QStringList{"page:music", "music:m_1"}));
    nav->pagesWork = false;
    nav->navigateWorks = true;
    EXPECT_EQ(route("video_reviews"), QStringList{"page:videoStudio"});
    nav->drawFrame();
    EXPECT_EQ(nav->calls, (QStringList{"page:videoStudio", "navigate:VideoReviewsScreen"}));
}

TEST_F(NotificationRoutingTest, TheSharedReadingsOfAPayload) {
    struct Text {
        QVariantMap payload;
        std::optional<QString> first;
    };
    const QList<Text> texts{
        {{{"a", " m_1 "}}, QString("m_1")},
        {{{"a", "   "}, {"b", "m_2"}}, QString("m_2")},
        {{{"a", " NULL "}, {"b", 7}}, QString("7")},
        {{{"a", QVariant::fromValue(nullptr)}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Text &t : texts)
        EXPECT_EQ(NotificationService::firstNonEmptyString(t.payload, {"a", "b"}), t.first)
            << json::encode(t.payload).toStdString();

    struct Shape {
        QVariantMap payload;
        bool approvals;
    };
    const QList<Shape> shapes{
        {{{"eventId", "  "}}, false},
        {{{"draftId", " d_1 "}}, true},
        {{{"route", " Post_Approvals "}}, true},
        {{{"dedupe_key", " Story-7"}}, true},
        {{{"dedupe_key", "story-reminder-7"}}, false},
        {{{"type", "action_required"}}, true},
    };
    for (const Shape &c : shapes)
        EXPECT_EQ(NotificationService::payloadIndicatesPostApprovals(c.payload), c.approvals)
            << json::encode(c.payload).toStdString();

    struct Mode {
        QVariantMap payload;
        QString idea;
        QString mode;
    };
    const QList<Mode> modes{
        {{}, "A photo walk", "image"},
        {{{"generation_mode", "video"}}, "A photo walk", "video"},
        {{{"generation_mode", " Image "}}, "words", "image"},
        {{{"media_type", "TEXT"}}, "a short reel", "video"},
        {{{"generation_mode", ""}, {"media_type", "image"}}, "A photo walk", ""},
    };
    for (const Mode &m : modes)
        EXPECT_EQ(NotificationService::creationMode(m.payload, m.idea), m.mode) << m.idea.toStdString();
}

TEST_F(NotificationRoutingTest, TheTapPlanComesBeforeTheTableOfTypes) {
    struct Case {
        QVariantMap payload;
        QStringList calls;
    };
    const QList<Case> cases{
        {{{"type", "day_moment"}, {"loop_id", "lp_abcdef"}}, {"focus:lp_abcdef||", "page:reminders"}},
        {{{"type", "chat"}, {"open", "thread"}, {"notification_id", "n1"}},
         {"focusMessage:n1", "page:agent", "load:c_legacy_chat_companion"}},
        {{{"open", "night"}}, {"night", "page:agent", "load:c_legacy_chat_companion"}},
        {{{"type", " Chat "}, {"conversationId", "c_5"}}, {"page:agent", "load:c_5"}},
        {{{"type", "agent_ping"}, {"loop_id", "lp_abcdef"}}, {"focus:lp_abcdef||", "page:reminders", "reload:|"}},
        {{{"type", "agent_ping"}, {"route", "music"}}, {"page:music", "music:"}},
        {{{"type", "agent_ping"}, {"conversationId", "c_8"}, {"route", "music"}}, {"page:agent", "load:c_8"}},
        {{{"type", "journal"}, {"route", "journal"}}, {"page:journal"}},
        {{{"type", "loop_due"}}, {"page:reminders"}},
        {{{"type", "video_ready"}}, {"page:videoStudio"}},
        {{{"type", "inactive"}}, {"page:journal"}},
        {{{"type", "reach_verified"}}, {"navigate:YourStandingScreen"}},
        {{{"type", "mystery"}, {"route", "music"}}, {"page:music", "music:"}},
        {{{"type", "mystery"}}, {"page:journal"}},
        {{{"type", "action_required"}, {"event_id", "ev_1"}}, {"focus:|ev_1|", "page:reminders", "reload:ev_1|"}},
        {{{"type", "x"}, {"dedupe_key", "story-reminder-1"}}, {"page:journal"}},
        {{{"type", "x"}, {"dedupe_key", "Story-9"}}, {"page:reminders", "reload:|"}},
        {{{"type", "image_ready"}}, {"page:agent"}},
        {{{"type", "music_ready"}, {"conversationId", "c_song"}}, {"page:agent", "load:c_song"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(routeData(c.payload), c.calls) << json::encode(c.payload).toStdString();
}

TEST_F(NotificationRoutingTest, AGeneratedSongsThreadComesFromTheLedger) {
    const QString uid = signIn("ledger@example.com");
    run(platform::Platform::instance().documents().set(
        platform::DocumentStore::doc("users/" + uid + "/generated_media/ex_1"), {{"conversation_id", "c_origin"}}));
    EXPECT_EQ(routeData({{"type", "music_ready"}, {"execution_id", "ex_1"}}),
              (QStringList{"page:agent", "load:c_origin"}));
    EXPECT_EQ(routeData({{"type", "music_ready"}, {"execution_id", "ex_none"}}), (QStringList{"page:music", "music:"}));
}

TEST_F(NotificationRoutingTest, ApprovalsArePreloadedUntilTheTargetShowsAtMostFourTimes) {
    nav->approvalsMatchOn = 99;
    NotificationService::navigateToApprovals({{"review_id", "r_1"}});
    clock.advance(0);
    EXPECT_EQ(nav->reloads, 1);
    clock.advance(250);
    EXPECT_EQ(nav->reloads, 2);
    clock.advance(500);
    EXPECT_EQ(nav->reloads, 3);
    clock.advance(749);
    EXPECT_EQ(nav->reloads, 3);
    clock.advance(1);
    EXPECT_EQ(nav->reloads, 4);
    clock.advance(5000);
    EXPECT_EQ(nav->reloads, 4);
}

TEST_F(NotificationRoutingTest, ARepeatedTapIsDroppedOverTheLast100Ids) {
    const auto tap = [&](const QString &id) {
        nav->calls.clear();
        NotificationService::processNotificationPayload(json({{"type", "journal"}, {"notification_id", id}}));
        return after();
    };
    EXPECT_EQ(tap("n_0"), QStringList{"page:journal"});
    EXPECT_TRUE(tap(" n_0 ").isEmpty()) << "the id is trimmed";
    for (int i = 1; i <= 99; ++i)
        tap(QString("n_%1").arg(i));
    EXPECT_TRUE(tap("n_0").isEmpty()) << "still among the last 100";
    tap("n_100");
    EXPECT_EQ(tap("n_0"), QStringList{"page:journal"}) << "101 ids later it routes again";
    EXPECT_EQ(tap(""), QStringList{"page:journal"});
    EXPECT_EQ(tap(""), QStringList{"page:journal"}) << "no id is never a duplicate";
    nav->calls.clear();
    NotificationService::processNotificationPayload(json({{"type", 5}, {"notification_id", "n_x"}}));
    EXPECT_TRUE(after().isEmpty()) << "a type that is not text drops the tap";
    NotificationService::processNotificationPayload("not json");
    EXPECT_TRUE(after().isEmpty());
}

TEST_F(NotificationRoutingTest, OneNavigationIsHeldUntilStartUpCompletesAndTheLatestWins) {
    NotificationService::resetForTests();
    NotificationService::setNavigation(nav);
    NotificationService::processNotificationPayload(json({{"type", "journal"}, {"notification_id", "a"}}));
    NotificationService::processNotificationPayload(json({{"type", "video_ready"}, {"notification_id", "b"}}));
    EXPECT_TRUE(after().isEmpty());
    ASSERT_TRUE(NotificationService::hasPendingNavigation());
    NotificationService::markStartupNavigationComplete();
    NotificationService::checkPendingNavigationWithRetry();
    EXPECT_EQ(after(0), QStringList{"page:videoStudio"});
    EXPECT_FALSE(NotificationService::hasPendingNavigation());
    EXPECT_FALSE(NotificationService::checkAndExecutePendingNavigation());

    // A held route runs through the route table.
    NotificationService::startupNavigationComplete = false;
    NotificationService::navigateWhenReady("music", {});
    NotificationService::startupNavigationComplete = true;
    nav->calls.clear();
    EXPECT_TRUE(NotificationService::checkAndExecutePendingNavigation());
    EXPECT_EQ(after(), (QStringList{"page:music", "music:"}));
}

TEST_F(NotificationRoutingTest, TheHeldNavigationIsRetried12Times150MsApart) {
    struct Case {
        qint64 queuedAfterMs;
        bool routed;
    };
    for (const Case &c : QList<Case>{{0, true}, {1000, true}, {1649, true}, {1650, false}, {2000, false}}) {
        nav->calls.clear();
        NotificationService::checkPendingNavigationWithRetry();
        clock.advance(c.queuedAfterMs);
        NotificationService::holdNavigation({{"type", "journal"}});
        clock.advance(3000);
        EXPECT_EQ(nav->calls.contains("page:journal"), c.routed) << c.queuedAfterMs;
        EXPECT_EQ(NotificationService::hasPendingNavigation(), !c.routed);
        NotificationService::checkAndExecutePendingNavigation();
        clock.advance(200);
    }
}

TEST_F(NotificationRoutingTest, WellKnownActions) {
    struct Case {
        QString action;
        QVariantMap data;
        QStringList calls;
    };
    const QList<Case> cases{
        {"open_chat", {{"route", ""}, {"deep_link", "post_approvals "}}, {"page:reminders", "reload:|"}},
        {"open_chat", {{"route", "NULL"}}, {"page:agent"}},
        {"open_journal", {}, {"page:journal"}},
        {"preview", {}, {"navigate:/video-studio-editor"}},
        {"reject", {}, {"page:reminders", "reload:|"}},
        {"review_drafts", {}, {"page:reminders", "reload:|"}},
        {"open_music", {}, {"page:music", "music:"}},
        {"approve", {{"sceneListId", "sl_1"}}, {"navigate:/video-studio-editor"}},
        {"react_love", {}, {}},
        {"dismiss", {}, {}},
        {"reply_input", {}, {}},
        {"create_post", {{"type", "journal"}}, {"page:journal"}},
        {"something_else", {{"type", "video_ready"}}, {"page:videoStudio"}},
    };
    for (const Case &c : cases) {
        nav->calls.clear();
        NotificationService::handleWellKnownAction(c.action, c.data, std::nullopt);
        EXPECT_EQ(after(), c.calls) << c.action.toStdString();
    }
}

TEST_F(NotificationRoutingTest, AnInlineReplyOpensItsConversationAndIsSubmitted700MsAfterTheNextFrame) {
    nav->framesDrawn = false;
    NotificationService::handleInlineReply({{"conversationId", "c_4"}}, "On my way");
    clock.advance(0);
    clock.advance(120);
    EXPECT_EQ(nav->calls, (QStringList{"page:agent", "load:c_4"}));
    clock.advance(2000);
    EXPECT_FALSE(nav->calls.contains("submit:On my way")) << "nothing is sent before a frame is drawn";
    nav->drawFrame();
    clock.advance(699);
    EXPECT_FALSE(nav->calls.contains("submit:On my way"));
    clock.advance(1);
    EXPECT_TRUE(nav->calls.contains("submit:On my way"));
    nav->framesDrawn = true;

    struct Case {
        QVariantMap data;
        QStringList calls;
    };
    const QList<Case> cases{
        {{{"loop_id", "lp_abcdef"}, {"conversationId", "c_4"}}, {}},
        {{{"conversationId", "c_legacy_chat_companion"}}, {}},
        {{{"kind", "agent_reply"}, {"conversationId", "c_4"}}, {}},
        {{{"body", "How was it?"}}, {"drawer:How was it?||Fine"}},
    };
    for (const Case &c : cases) {
        nav->calls.clear();
        NotificationService::handleInlineReply(c.data, "Fine");
        EXPECT_EQ(after(2000), c.calls) << json::encode(c.data).toStdString();
    }
}

TEST_F(NotificationRoutingTest, AButtonOfTheEnvelopeActsByItsType) {
    const QVariantMap envelope{
        {"actions", QVariantList{QVariantMap{{"id", "read"}, {"url", "https://docs.example.com/a"}},
                                 QVariantMap{{"id", "see"}, {"route", "music"}}, QVariantMap{{"id", "plain"}},
                                 QVariantMap{{"id", "answer"}, {"type", "input"}},
                                 QVariantMap{{"id", "bye"}, {"type", "dismiss"}}}}};
    const QVariantMap payload{{"type", "journal"}, {"interactive", envelope}, {"conversationId", "c_2"}};
    struct Case {
        QString action;
        std::optional<QString> input;
        QStringList calls;
    };
    const QList<Case> cases{
        {"read", std::nullopt, {"external:https://docs.example.com/a"}},
        {"see", std::nullopt, {"page:music", "music:"}},
        {"plain", std::nullopt, {"page:journal"}},
        {"answer", QString("Yes"), {"page:agent", "load:c_2", "submit:Yes"}},
        {"answer", std::nullopt, {}},
        {"bye", std::nullopt, {}},
        {"open_journal", std::nullopt, {"page:journal"}},
    };
    for (const Case &c : cases) {
        nav->calls.clear();
        NotificationTapResponse response;
        response.actionId = c.action;
        response.input = c.input;
        response.payload = json(payload);
        response.kind = NotificationTapResponse::Kind::action;
        run(NotificationService::handleNotificationTap(response));
        EXPECT_EQ(after(2000), c.calls) << c.action.toStdString();
    }
    // A body tap that carries its payload as the action id is a body tap.
    nav->calls.clear();
    NotificationTapResponse body;
    body.actionId = "  " + json({{"type", "video_ready"}});
    body.payload = json({{"type", "video_ready"}});
    run(NotificationService::handleNotificationTap(body));
    EXPECT_EQ(after(), QStringList{"page:videoStudio"});
}

TEST_F(NotificationRoutingTest, TheHistorysActions) {
    const QVariantMap entry{{"title", "Idea"},
                            {"body", "A photo of the bay"},
                            {"additional_data", QVariantMap{{"conversationId", "c_1"}, {"title", "hidden"}}},
                            {"interactive", QVariantMap{{"actions", QVariantList{QVariantMap{{"id", "x"}}}}}}};
    const QVariantMap payload = NotificationService::historyPayload(entry);
    EXPECT_EQ(payload.value("title"), "Idea") << "the entry's own keys win";
    EXPECT_EQ(payload.value("conversationId"), "c_1");
    EXPECT_EQ(payload.value("interactive").typeId(), QMetaType::QString);

    nav->calls.clear();
    NotificationService::triggerOpenChatFromHistory(entry);
    EXPECT_EQ(after(), (QStringList{"page:agent", "load:c_1"}));
    nav->calls.clear();
    NotificationService::triggerOpenChatFromHistory({{"review_id", "r_1"}});
    EXPECT_EQ(after(), (QStringList{"focus:||r_1", "page:reminders", "reload:|r_1"}));

    struct Case {
        QVariantMap action;
        QStringList calls;
    };
    const QList<Case> cases{
        {{{"id", "open_chat"}}, {"page:agent", "seed:A photo of the bay"}},
        {{{"id", "go"}, {"route", "journal"}}, {"page:journal"}},
        {{{"id", "answer"}, {"type", "input"}}, {"page:agent", "seed:A photo of the bay"}},
        {{{"id", "bye"}, {"type", "dismiss"}}, {}},
        {{{"id", "read"}, {"url", "https://docs.example.com/b"}}, {"external:https://docs.example.com/b"}},
    };
    for (const Case &c : cases) {
        nav->calls.clear();
        NotificationService::triggerActionFromHistory(entry, NotificationActionModel::fromJson(c.action));
        EXPECT_EQ(after(), c.calls) << json::encode(c.action).toStdString();
    }
}

TEST_F(NotificationRoutingTest, PostCreationFallsBackToTheDrawerAndRefusesASecondTapFor30S) {
    const QString uid = signIn("posts@example.com");
    backend.route("POST", NotificationService::kBackgroundTaskPath)
        .json(501, QVariantMap{})
        .json(202, QVariantMap{{"conversation_id", "c_new"}});
    run(NotificationService::navigateToAgentChatForCreation({{"notification_id", "n_p"}, {"body", "A photo walk"}}));
    EXPECT_EQ(nav->calls, QStringList{"drawer:||Create a post about: A photo walk"});
    const QVariantMap sent = backend.requestsTo(NotificationService::kBackgroundTaskPath).first().jsonMap();
    EXPECT_EQ(sent.value("generation_mode"), "image");
    EXPECT_TRUE(sent.value("prompt").toString().startsWith(
        "MANDATORY: Create a social media post with an original AI-generated image."));
    EXPECT_EQ(backend.requestsTo(NotificationService::kBackgroundTaskPath).first().header("user-id"), uid);

    nav->calls.clear();
    run(NotificationService::navigateToAgentChatForCreation({{"notification_id", "n_p"}}));
    EXPECT_TRUE(nav->calls.isEmpty()) << "the same key within 30 s is refused";

    // The registered home controller's combined id names the scope; a bare uid takes the
    // payload's avatar.
    nav->combinedUserId = uid + "_avHome";
    run(NotificationService::navigateToAgentChatForCreation({{"notification_id", "n_q"}, {"avatar_id", "avP"}}));
    EXPECT_EQ(backend.requestsTo(NotificationService::kBackgroundTaskPath).last().header("user-id"), uid + "_avHome");
    nav->combinedUserId = uid;
    run(NotificationService::navigateToAgentChatForCreation({{"notification_id", "n_r"}, {"avatar_id", "avP"}}));
    EXPECT_EQ(backend.requestsTo(NotificationService::kBackgroundTaskPath).last().header("user-id"), uid + "_avP");
    nav->combinedUserId.reset();
    nav->calls.clear();
    clock.advance(30'000);
    run(NotificationService::navigateToAgentChatForCreation(
        {{"notification_id", "n_p"}, {"generation_mode", "video"}}));
    EXPECT_EQ(nav->calls, (QStringList{"refreshHistory", "snack:Creating post ✨"}));
}

TEST_F(NotificationRoutingTest, AnApiActionReachesOnlyOurOwnBackends) {
    signIn("api@example.com");
    backend.route("POST", "/api/v1/act").json(200, QVariantMap{}).json(200, QVariantMap{});
    const QString base = backend.baseUrl();
    const QUrl url(base);
    struct Case {
        QString endpoint;
        bool sent;
    };
    const QList<Case> cases{
        {"/api/v1/act", true},
        {base + "/api/v1/act", true},
        {QString("http://%1:%2/api/v1/act").arg(url.host()).arg(url.port() + 1), false},
        {base + "0/api/v1/act", false},             // a text prefix of another port
        {base + ".evil.example/api/v1/act", false}, // a look-alike host
        {"https://" + url.host() + ":" + QString::number(url.port()) + "/api/v1/act", false},
        {"http://user@" + url.host() + ":" + QString::number(url.port()) + "/api/v1/act", false},
        {"https://elsewhere.example.com/api/v1/act", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(NotificationService::fireApiAction(c.endpoint, {{"k", "v"}})), c.sent)
            << c.endpoint.toStdString();
    ASSERT_EQ(backend.requestsTo("/api/v1/act").size(), 2);
    EXPECT_TRUE(backend.requestsTo("/api/v1/act").first().header("authorization").startsWith("Bearer "));
}

TEST_F(NotificationRoutingTest, TheTapLogRollsOverPast262144BytesKeepingThreeFiles) {
    const QString path = NotificationService::tapLogPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    for (const QString &p : {path, path + ".1", path + ".2"})
        QFile::remove(p);
    const auto fill = [&](qint64 bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(bytes, 'x'));
    };
    fill(NotificationService::kTapLogLimitBytes);
    NotificationService::tapLog("tap type=body action=(body)");
    EXPECT_FALSE(QFileInfo::exists(path + ".1")) << "exactly the limit is kept";
    fill(NotificationService::kTapLogLimitBytes + 1);
    NotificationService::tapLog("first");
    ASSERT_TRUE(QFileInfo::exists(path + ".1"));
    EXPECT_EQ(QFileInfo(path + ".1").size(), NotificationService::kTapLogLimitBytes + 1);
    QFile fresh(path);
    ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(fresh.readAll());
    EXPECT_TRUE(line.endsWith(" first\n")) << line.toStdString();
    EXPECT_EQ(line.indexOf('T'), 10) << "local ISO time first";
    fill(NotificationService::kTapLogLimitBytes + 1);
    NotificationService::tapLog("second");
    fill(NotificationService::kTapLogLimitBytes + 1);
    NotificationService::tapLog("third");
    EXPECT_TRUE(QFileInfo::exists(path + ".2"));
    EXPECT_FALSE(QFileInfo::exists(path + ".3"));
}
