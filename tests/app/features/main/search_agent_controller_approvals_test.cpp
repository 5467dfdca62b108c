// What waits on the person in the agent chat: the pending action-required items shown
// from the cache, kept live by the listeners of the embedded document store, reloaded
// when media or drafts change, answered through a scripted backend on 127.0.0.1, and
// the flow gates a conversation has already drawn.

#include "features/main/controller/search_agent_controller.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/runs/agent_run_status.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class ApprovalsInChatTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 100;
        qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
        qputenv("QUILLMERE_SECOND_BACKEND_URL", backend.baseUrl().toUtf8());
        ConversationBlocksAdapter::useSite(nullptr);
        uid = signIn(QStringLiteral("ar_%1@example.com").arg(test::currentTestName().toLower()));
        base = QStringLiteral("users/%1/action_required_events/").arg(uid);
        // The second backend's queue answers with the events put so far that wait on
        // the person, newest first.
        backend.routeRegex("GET", QRegularExpression("^/api/v1/notifications/action-required/[^/]+$"))
            .handle([this](const test::RecordedRequest &) {
                QList<QVariantMap> waiting;
                for (auto it = events.cbegin(); it != events.cend(); ++it) {
                    const QString status = it.value().value("status").toString();
                    if (status != "pending" && status != "generating")
                        continue;
                    QVariantMap event = it.value();
                    event.insert("eventId", it.key());
                    waiting << event;
                }
                std::stable_sort(waiting.begin(), waiting.end(), [](const QVariantMap &a, const QVariantMap &b) {
                    return a.value("createdAt").toDateTime() > b.value("createdAt").toDateTime();
                });
                QVariantList list;
                for (const QVariantMap &e : waiting)
                    list << e;
                return test::Response::json(200, QVariantMap{{"events", list}});
            });
    }
    void TearDown() override {
        controller.reset();
        AgentRunsWatcher::resetInstanceForTests();
        qunsetenv("QUILLMERE_API_BASE_URL");
        qunsetenv("QUILLMERE_SECOND_BACKEND_URL");
        StoreTest::TearDown();
    }
    void start() {
        controller = std::make_unique<SearchAgentController>();
        pass(50);
    }
    void pass(qint64 ms) {
        auto waiting = [](qint64 m) -> QCoro::Task<void> { co_await qm::delay(m); };
        run(waiting(ms));
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    void putEvent(const QString &id, QVariantMap data) {
        if (!data.contains("status"))
            data.insert("status", "pending");
        events.insert(id, data);
        put(base + id, data);
    }
    QStringList shownIds() const {
        QStringList out;
        for (const ActionRequiredItem &item : controller->pendingActionItems())
            out << item.eventId;
        return out;
    }
    QString cacheKey() const { return QStringLiteral("ar_pending_cache_") + uid; }
    std::optional<QString> cache() const { return platform::Platform::instance().preferences().getString(cacheKey()); }
    void clearCache() { platform::Platform::instance().preferences().setString(cacheKey(), QString()); }
    // A reload from the backend writes the cache: a cleared cache filled again says
    // that one ran.
    bool reloaded() const { return !cache().value_or(QString()).isEmpty(); }

    QString uid;
    QString base;
    QMap<QString, QVariantMap> events;
    test::FakeHttpServer backend;
    std::unique_ptr<SearchAgentController> controller;
};

ActionRequiredItem item(const QString &id, std::optional<QDateTime> created, const QVariantMap &config = {}) {
    ActionRequiredItem out;
    out.eventId = id;
    out.createdAt = created;
    out.widgetConfig = config;
    return out;
}

} // namespace

TEST(ApprovalListRules, StaleDroppedNewestFirstTimelessLastTiesByIdDescending) {
    const QDateTime now = QDateTime::fromString("2026-05-01T12:00:00Z", Qt::ISODate);
    QList<ActionRequiredItem> items{item("old", now.addDays(-31)), item("edge", now.addSecs(-2592000)),
                                    item("none_a", std::nullopt),  item("b", now.addSecs(-60)),
                                    item("a", now.addSecs(-60)),   item("new", now.addSecs(-5)),
                                    item("none_b", std::nullopt),  item("inside", now.addSecs(-2591999))};
    QList<ActionRequiredItem> kept = SearchAgentController::dropStaleApprovals(items, now);
    SearchAgentController::sortByCreatedAtDesc(kept);
    QStringList ids;
    for (const auto &i : kept)
        ids << i.eventId;
    EXPECT_EQ(ids, (QStringList{"new", "b", "a", "inside", "none_b", "none_a"}));
}

TEST(ApprovalListRules, WhatCountsAsWaitingForMediaAndAsTheSameList) {
    struct Case {
        QVariantMap map;
        bool awaits;
    };
    const QList<Case> cases{
        {{{"eventId", "e"}, {"reviewId", "r1"}}, true},
        {{{"eventId", "e"},
          {"reviewId", "r1"},
          {"widgetConfig", QVariantMap{{"thumbnail_url", "https://e.com/t.png"}}}},
         false},
        {{{"eventId", "e"}, {"reviewId", "r1"}, {"widgetConfig", QVariantMap{{"videoUrl", "v.mp4"}}}}, false},
        // A thumbnail anywhere in the configuration counts.
        {{{"eventId", "e"},
          {"reviewId", "r1"},
          {"widgetConfig",
           QVariantMap{{"preview", QVariantList{QVariantMap{{"thumbnailUrl", "https://e.com/t.png"}}}}}}},
         false},
        {{{"eventId", "e"}, {"widgetConfig", QVariantMap{{"job", QVariantMap{{"executionIds", QVariantList{"x1"}}}}}}},
         true},
        {{{"eventId", "e"}, {"widgetConfig", QVariantMap{{"pending_execution_ids", QVariantList{"x2"}}}}}, true},
        {{{"eventId", "e"}}, false},
    };
    for (const Case &c : cases) {
        const auto read = ActionRequiredItem::fromJson(c.map);
        ASSERT_TRUE(read);
        EXPECT_EQ(SearchAgentController::awaitsMedia(*read), c.awaits) << json::encode(c.map).toStdString();
    }
    EXPECT_EQ(ActionRequiredItem::fromJson({{"title", "no id"}})->eventId, "");
    EXPECT_EQ(ActionRequiredItem::fromJson({{"eventId", "e"}})->title, "Action Required");

    const auto a = *ActionRequiredItem::fromJson({{"eventId", "e"}, {"title", "T"}, {"description", "one"}});
    auto b = a;
    b.description = "another"; // not drawn on the card
    EXPECT_TRUE(SearchAgentController::listsVisuallyEquivalent({a}, {b}));
    b.widgetConfig.insert("image_url", "i.png");
    EXPECT_FALSE(SearchAgentController::listsVisuallyEquivalent({a}, {b}));
}

TEST(ApprovalListRules, StoriesAreRetitledAndTheirRemindersDroppedWhenAsked) {
    QList<QVariantMap> maps{{{"eventId", "1"}, {"dedupeKey", "story-reminder-9"}},
                            {{"eventId", "2"}, {"reviewId", "story-42"}, {"avatarName", "Mia"}},
                            {{"eventId", "3"}, {"dedupeKey", "story-7"}},
                            {{"eventId", "4"}, {"title", "Plain"}}};
    QList<QVariantMap> kept = maps;
    ActionRequiredService::normalizePendingEventMaps(kept, true);
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept[0].value("title"), "Journal Entry - Mia");
    EXPECT_EQ(kept[0].value("widgetType"), "approval");
    EXPECT_EQ(kept[1].value("title"), "Journal Entry - Avatar");
    EXPECT_EQ(kept[2].value("title"), "Plain");
    ActionRequiredService::normalizePendingEventMaps(maps, false);
    EXPECT_EQ(maps.size(), 4);
}

TEST_F(ApprovalsInChatTest, TheStoreWinsOverTheCacheWhichIsReadOnceAndWrittenByEveryLoad) {
    const QDateTime now = Clock::instance().now();
    platform::Platform::instance().preferences().setString(
        cacheKey(), QString::fromUtf8(json::encode(QVariantList{
                        QVariantMap{{"eventId", "c1"}, {"title", "Cached"}, {"createdAt", isoString(now)}}})));
    putEvent("e1", {{"title", "Post this?"}, {"createdAt", now}});
    start();
    EXPECT_EQ(shownIds(), QStringList{"e1"});
    EXPECT_TRUE(controller->actionListenersRunning());
    // The load wrote what it read for the next start.
    const auto cached = json::decode(cache().value_or("").toUtf8());
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->toList().value(0).toMap().value("eventId"), "e1");
    // Read at most once per controller: a later prime changes nothing.
    run(controller->primePendingActionRequiredFromCache());
    EXPECT_EQ(shownIds(), QStringList{"e1"});

    putEvent("e2", {{"title", "And this?"}, {"createdAt", now.addSecs(5)}});
    pass(50);
    EXPECT_EQ(shownIds(), (QStringList{"e2", "e1"}));
}

TEST_F(ApprovalsInChatTest, AnUnreadableEventIsSkippedAndTheOthersStillShow) {
    const QDateTime now = Clock::instance().now();
    putEvent("e1", {{"title", "Post this?"}, {"createdAt", now}});
    putEvent("bad", {{"title", "Broken"}, {"createdAt", now.addSecs(1)}, {"widgetConfig", 5}});
    start();
    EXPECT_EQ(shownIds(), QStringList{"e1"});
    const auto cached = json::decode(cache().value_or("").toUtf8());
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->toList().size(), 1);
    // The live listener skips it the same way.
    putEvent("e2", {{"title", "And this?"}, {"createdAt", now.addSecs(5)}});
    putEvent("bad2", {{"title", "Broken too"}, {"createdAt", now.addSecs(6)}, {"selectedPlatforms", "x"}});
    pass(50);
    EXPECT_EQ(shownIds(), (QStringList{"e2", "e1"}));
}

TEST_F(ApprovalsInChatTest, AnUnchangedSnapshotDoesNotRedrawAndANewCopyWithoutMediaKeepsTheShownOne) {
    const QDateTime now = Clock::instance().now();
    putEvent(
        "e1",
        {{"title", "Video"}, {"createdAt", now}, {"widgetConfig", QVariantMap{{"video_url", "https://e.com/v.mp4"}}}});
    start();
    ASSERT_EQ(shownIds(), QStringList{"e1"});
    int resets = 0;
    QObject::connect(controller->pendingActionRequiredModel(), &QAbstractItemModel::modelReset,
                     [&resets] { ++resets; });
    // A change the card does not show.
    putEvent("e1", {{"title", "Video"},
                    {"createdAt", now},
                    {"description", "more words"},
                    {"widgetConfig", QVariantMap{{"video_url", "https://e.com/v.mp4"}}}});
    pass(50);
    EXPECT_EQ(resets, 0);
    // The backend's copy lost its media for a moment: the shown copy stays.
    putEvent("e1", {{"title", "Video (edited)"}, {"createdAt", now}});
    pass(50);
    EXPECT_EQ(controller->pendingActionItems().first().mediaUrl(), "https://e.com/v.mp4");
    run(controller->loadPendingActionRequired());
    EXPECT_EQ(controller->pendingActionItems().first().mediaUrl(), "https://e.com/v.mp4");
    EXPECT_EQ(controller->pendingActionRequired().first().value("media_url"), "https://e.com/v.mp4");
}

TEST_F(ApprovalsInChatTest, AnAnsweredItemStaysOutFor20SecondsAndAFailedAnswerKeepsIt) {
    const QDateTime now = Clock::instance().now();
    putEvent("e1", {{"title", "Approve post"},
                    {"createdAt", now},
                    {"reviewId", "rev_1"},
                    {"selectedPlatforms", QVariantList{"x"}},
                    {"widgetConfig", QVariantMap{{"image_url", "i.png"}}}});
    putEvent("e2", {{"title", "Other"}, {"createdAt", now.addSecs(-5)}});
    start();
    ASSERT_EQ(shownIds(), (QStringList{"e1", "e2"}));

    backend.route("POST", ActionRequiredService::kRespondPath)
        .json(500, QVariantMap{{"detail", "Queue is down"}})
        .json(200, QVariantMap{{"success", false}})
        .json(200, QVariantMap{{"success", true}, {"message", "Posted"}});
    ActionRequiredAnswer answer;
    answer.approve = true;
    const ActionRequiredItem first = controller->pendingActionItems().first();
    auto refused = run(controller->respondToActionRequired(first, answer));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message, "Queue is down");
    auto notPublished = run(controller->respondToActionRequired(first, answer));
    EXPECT_FALSE(notPublished.success);
    EXPECT_EQ(notPublished.message, "Publishing failed");
    EXPECT_EQ(shownIds(), (QStringList{"e1", "e2"}));

    auto taken = run(controller->respondToActionRequired(first, answer));
    EXPECT_TRUE(taken.success);
    EXPECT_EQ(taken.message, "Posted");
    EXPECT_EQ(shownIds(), QStringList{"e2"});
    const QVariantMap body = backend.requestsTo(ActionRequiredService::kRespondPath).last().jsonMap();
    EXPECT_EQ(body.value("event_id"), "e1");
    EXPECT_EQ(body.value("decision"), "approve");
    EXPECT_EQ(body.value("review_id"), "rev_1");
    EXPECT_EQ(body.value("selected_platforms").toStringList(), QStringList{"x"});

    // The backend still lists it for a while: neither the listener nor a reload
    // brings it back within 20 s.
    putEvent("e2", {{"title", "Other, touched"}, {"createdAt", now.addSecs(-5)}});
    pass(50);
    run(controller->loadPendingActionRequired());
    EXPECT_EQ(shownIds(), QStringList{"e2"});
    pass(20'000);
    run(controller->loadPendingActionRequired());
    EXPECT_EQ(shownIds(), (QStringList{"e1", "e2"}));
}

TEST_F(ApprovalsInChatTest, AnItemWaitingForMediaAsksForAReloadSoonOrLater) {
    start();
    // The listener's first snapshot came within 10 s of the start's reload: no reload.
    clearCache();
    const QDateTime now = Clock::instance().now();
    putEvent("w1", {{"title", "Review video"}, {"createdAt", now}, {"reviewId", "rev_w1"}});
    pass(250);
    EXPECT_FALSE(reloaded());
    pass(100);
    EXPECT_TRUE(reloaded()) << "a new item waiting for media reloads after 300 ms";

    clearCache();
    putEvent("w1", {{"title", "Review video, still rendering"}, {"createdAt", now}, {"reviewId", "rev_w1"}});
    pass(1900);
    EXPECT_FALSE(reloaded());
    pass(200);
    EXPECT_TRUE(reloaded()) << "a changed item waiting for media reloads after 2 s";

    // An item with its media asks for nothing.
    clearCache();
    putEvent("w1", {{"title", "Review video"},
                    {"createdAt", now},
                    {"reviewId", "rev_w1"},
                    {"widgetConfig", QVariantMap{{"thumbnail_url", "https://e.com/t.png"}}}});
    pass(3000);
    EXPECT_FALSE(reloaded());
}

TEST_F(ApprovalsInChatTest, ADraftChangeOfAShownCardReloadsOnce2SecondsAfterTheLast) {
    const QDateTime now = Clock::instance().now();
    putEvent("e1", {{"title", "Post"},
                    {"createdAt", now},
                    {"reviewId", "draft_1"},
                    {"widgetConfig", QVariantMap{{"image_url", "i.png"}}}});
    const QString drafts = QStringLiteral("users/%1/social_post_drafts/").arg(uid);
    put(drafts + "draft_1", {{"status", "pending_approval"}, {"content", "v1"}});
    start();
    ASSERT_EQ(shownIds(), QStringList{"e1"});
    clearCache();
    pass(3000);
    EXPECT_FALSE(reloaded()) << "the first drafts snapshot never reloads";

    // Another person's draft, or one no card shows, asks for nothing.
    put(drafts + "draft_9", {{"status", "pending_approval"}, {"content", "other"}});
    pass(3000);
    EXPECT_FALSE(reloaded());

    put(drafts + "draft_1", {{"status", "pending_approval"}, {"content", "v2"}});
    pass(1500);
    put(drafts + "draft_1", {{"status", "pending_approval"}, {"content", "v3"}});
    pass(1900);
    EXPECT_FALSE(reloaded()) << "a second change moves the reload to 2 s after it";
    pass(200);
    EXPECT_TRUE(reloaded());
}

TEST_F(ApprovalsInChatTest, ListenersFollowTheAccountAndStopAtSignOut) {
    putEvent("e1", {{"title", "Mine"}, {"createdAt", Clock::instance().now()}});
    start();
    ASSERT_EQ(shownIds(), QStringList{"e1"});
    signOutIfSignedIn();
    pass(50);
    EXPECT_TRUE(shownIds().isEmpty());
    EXPECT_FALSE(controller->actionListenersRunning());
    const QString other = signIn(QStringLiteral("ar_other_%1@example.com").arg(test::currentTestName().toLower()));
    put(QStringLiteral("users/%1/action_required_events/o1").arg(other),
        {{"status", "pending"}, {"title", "Theirs"}, {"createdAt", Clock::instance().now()}});
    pass(50);
    EXPECT_TRUE(controller->actionListenersRunning());
    EXPECT_EQ(shownIds(), QStringList{"o1"});
}

TEST_F(ApprovalsInChatTest, FlowGatesStoredNestedOrFlatCountAsDrawn) {
    start();
    AgentChatConversation conversation;
    conversation.id = QStringLiteral("chat_gates");
    conversation.title = QStringLiteral("Gates");
    conversation.createdAt = conversation.updatedAt = Clock::instance().now();
    AgentChatMessage reply =
        AgentChatConversation::createMessage(QStringLiteral("Waiting on you"), conversation.id, "assistant");
    reply.streamingEvents = QVariantList{
        QVariantMap{{"type", "flow_gate"}, {"gate", QVariantMap{{"approvalId", " ap_1 "}, {"activity_id", "act_1"}}}},
        QVariantMap{{"type", "flow_gate"}, {"approval_id", "ap_2"}, {"activityId", "act_2"}},
        QVariantMap{{"type", "tool_call"}, {"approval_id", "not_a_gate"}}};
    conversation.messages = {AgentChatConversation::createMessage(QStringLiteral("Post it"), conversation.id, "user"),
                             reply};
    run(controller->showConversation(conversation));
    auto live = std::make_shared<FlowGateEvent>();
    live->approvalId = QStringLiteral("ap_live");
    live->activityId = QStringLiteral("act_live");
    controller->handleStreamEvent(live);
    EXPECT_EQ(controller->approvalCardsDrawn(), (QSet<QString>{"ap_1", "ap_2", "ap_live"}));
    EXPECT_EQ(controller->activityGatesDrawn(), (QSet<QString>{"act_1", "act_2", "act_live"}));
}
