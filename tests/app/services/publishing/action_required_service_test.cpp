// The approval queue: the rules that bring raw events into one shape, the body and the
// words of an answer, the queue read from the embedded backend and from scripted
// servers on 127.0.0.1 (a malformed event skipped, the cache kept when the backend
// fails, a silent server ending after 30 s of virtual time), single events read by id,
// and the idea cards an accepted answer settles.

#include "services/publishing/reviews/action_required_service.h"

#include "common/storage_prefs/storage_prefs.h"
#include "core/api_client.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "support/fake_http_server.h"
#include "support/scoped_time_zone.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

QStringList idsOf(const QList<ActionRequiredItem> &items) {
    QStringList out;
    for (const ActionRequiredItem &item : items)
        out << item.eventId;
    return out;
}

class QueueTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 50;
        ConversationBlocksAdapter::useSite(nullptr);
        qputenv(ServerAddresses::kSecondEnvVar, fake.baseUrl().toUtf8());
        uid = signIn("queue_" + test::currentTestName().toLower() + "@example.com");
    }
    void TearDown() override {
        backend.reset();
        qunsetenv(ServerAddresses::kSecondEnvVar);
        StoreTest::TearDown();
    }
    // The embedded backend answers the second backend's calls from now on.
    void useEmbeddedBackend() {
        platform::EmbeddedBackendOptions options;
        options.modelFile = dir.filePath("model.json");
        options.contextFile = dir.filePath("context.md");
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        qputenv(ServerAddresses::kSecondEnvVar, backend->baseUrl().toUtf8());
    }
    QString pendingPath() const { return ActionRequiredService::kPendingPathPrefix + uid; }
    QString eventPath(const QString &id) const { return "users/" + uid + "/action_required_events/" + id; }
    QString cardPath(const QString &id) const { return "users/" + uid + "/loops/" + id; }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    void remove(const QString &path) {
        run(platform::Platform::instance().documents().remove(platform::DocumentStore::doc(path)));
    }
    QVariantMap doc(const QString &path) {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path))).data;
    }
    std::optional<QString> cache() const {
        return platform::Platform::instance().preferences().getString(ActionRequiredService::pendingCacheKey(uid));
    }
    void putIdeaCard(const QString &cardId, const QString &eventId) {
        put(cardPath(cardId), {{"id", cardId},
                               {"text", "An idea"},
                               {"state", "proposed"},
                               {"source_ref", "idea:" + eventId},
                               {"next_fire_at", "2026-05-02T09:00:00.000Z"},
                               {"run", QVariantMap{{"status", "needs_input"}}}});
    }
    // Turns the loop until the spawned settling of a card is done.
    void settleSoon() {
        test::settle();
        auto pause = [](qint64 ms) -> QCoro::Task<void> { co_await qm::delay(ms); };
        run(pause(100));
    }

    QString uid;
    test::FakeHttpServer fake;
    std::unique_ptr<platform::EmbeddedBackend> backend;
};

} // namespace

TEST(QueueRules, NormalisingDropsStoryRemindersAndRetitlesJournalDrafts) {
    struct Case {
        const char *what;
        QVariantMap event;
        bool dropReminders;
        bool kept;
        QString title;
        QString type;
    };
    const QList<Case> cases{
        {"a reminder by its dedupe key", {{"dedupeKey", " Story-Reminder-7 "}}, true, false, "", ""},
        {"a reminder kept when asked", {{"dedupeKey", "Story-Reminder-7"}, {"title", "T"}}, false, true, "T", ""},
        {"a reminder by its review id", {{"reviewId", "story-reminder-1"}}, true, false, "", ""},
        {"a journal draft for a blank avatar name",
         {{"reviewId", "story-42"}, {"avatarName", "  "}, {"widgetType", "media_preview"}},
         true,
         true,
         "Journal Entry - Avatar",
         "approval"},
        {"a journal draft named for its avatar",
         {{"dedupeKey", "STORY-9"}, {"avatarName", " Mira "}},
         true,
         true,
         "Journal Entry - Mira",
         "approval"},
        {"a reminder key but a story review id",
         {{"dedupeKey", "story-reminder-3"}, {"reviewId", "story-9"}},
         false,
         true,
         "Journal Entry - Avatar",
         "approval"},
        {"anything else is left alone", {{"reviewId", "draft-1"}, {"title", "Post"}}, true, true, "Post", ""},
    };
    for (const Case &c : cases) {
        QList<QVariantMap> maps{c.event};
        ActionRequiredService::normalizePendingEventMaps(maps, c.dropReminders);
        ASSERT_EQ(maps.size(), c.kept ? 1 : 0) << c.what;
        if (!c.kept)
            continue;
        EXPECT_EQ(maps.first().value("title").toString(), c.title) << c.what;
        EXPECT_EQ(maps.first().value("widgetType").toString(),
                  c.type.isEmpty() ? c.event.value("widgetType").toString() : c.type)
            << c.what;
    }
}

TEST(QueueRules, TheBodyOfAnAnswer) {
    test::ScopedTimeZone paris("Europe/Paris");
    struct Case {
        const char *what;
        ActionRequiredAnswer answer;
        QVariantMap body;
    };
    ActionRequiredAnswer approve;
    approve.approve = true;
    approve.decision = "";
    ActionRequiredAnswer nothing;
    ActionRequiredAnswer reject;
    reject.approve = false;
    ActionRequiredAnswer full;
    full.decision = "schedule";
    full.approve = true;
    full.reviewId = "draft-1";
    full.selectedPlatforms = {"x", "reddit"};
    full.title = "";
    full.description = "";
    full.editedText = "";
    full.widgetResponse = QVariantMap{};
    full.subreddit = "r/calm";
    full.facebookPageId = "";
    full.scheduledTime = QDateTime(QDate(2026, 3, 7), QTime(9, 5), Qt::LocalTime);
    ActionRequiredAnswer rated;
    rated.decision = "submitted";
    rated.widgetResponse = QVariantMap{{"rating", 4}};
    rated.reviewId = "";
    const QList<Case> cases{
        {"approve with an empty decision", approve, {{"event_id", " e1 "}, {"decision", "approve"}}},
        {"nothing given", nothing, {{"event_id", " e1 "}, {"decision", "submitted"}}},
        {"approve false", reject, {{"event_id", " e1 "}, {"decision", "reject"}}},
        {"empty lists and maps left out, empty title and text sent",
         full,
         {{"event_id", " e1 "},
          {"decision", "schedule"},
          {"review_id", "draft-1"},
          {"selected_platforms", QStringList{"x", "reddit"}},
          {"title", ""},
          {"subreddit", "r/calm"},
          {"scheduled_time", "2026-03-07T08:05:00.000Z"},
          {"edited_text", ""}}},
        {"a rating",
         rated,
         {{"event_id", " e1 "}, {"decision", "submitted"}, {"widget_response", QVariantMap{{"rating", 4}}}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ActionRequiredService::respondBody(" e1 ", c.answer), c.body) << c.what;
}

TEST(QueueRules, TheWordsOfAnAcceptedAnswer) {
    test::ScopedTimeZone paris("Europe/Paris");
    struct Case {
        const char *what;
        QVariantMap actionResult;
        QVariantMap answer;
        QString sent;
        QString words;
    };
    const QList<Case> cases{
        {"the backend's own message", {}, {{"message", "  Done, thanks "}}, "approve", "Done, thanks"},
        {"scheduled with a time",
         {{"scheduled_time", "2026-03-07T08:05:00Z"}},
         {},
         "schedule",
         "Post approved and scheduled for Mar 07 at 09:05 CET."},
        {"scheduled with the other key",
         {{"scheduledTime", "2026-07-01T16:30:00+00:00"}},
         {},
         "schedule",
         "Post approved and scheduled for Jul 01 at 18:30 CEST."},
        {"scheduled without a time", {}, {}, "schedule", "Post approved and scheduled."},
        {"scheduled with an unreadable time",
         {{"scheduled_time", "soon"}},
         {},
         "schedule",
         "Post approved and scheduled."},
        {"approve", {}, {}, "approve", "Post approved."},
        {"reject", {}, {}, "reject", "Post rejected."},
        {"the backend's decision wins", {}, {{"decision", " REJECT "}}, "approve", "Post rejected."},
        {"another word is itself", {}, {}, "submitted", "submitted"},
        {"no word", {}, {}, "", "Action completed."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ActionRequiredService::resolveSuccessMessage(c.actionResult, c.answer, c.sent), c.words) << c.what;
    EXPECT_FALSE(ActionRequiredService::formatScheduledTimeLabel(std::nullopt));
    EXPECT_FALSE(ActionRequiredService::formatScheduledTimeLabel(QString("  ")));
    EXPECT_EQ(ActionRequiredService::boardStateForStatus(std::nullopt), "done");
    EXPECT_EQ(ActionRequiredService::boardStateForStatus(QString(" Generating ")), std::nullopt);
    EXPECT_EQ(ActionRequiredService::boardStateForStatus(QString("dismissed")), "dropped");
    EXPECT_EQ(ActionRequiredService::boardStateForStatus(QString("")), "done");
}

TEST_F(QueueTest, TheQueueComesFromTheBackendAndAMalformedEventCostsOnlyItself) {
    useEmbeddedBackend();
    const QDateTime now = clock.now();
    put(eventPath("e1"), {{"status", "pending"}, {"title", "First"}, {"createdAt", now.addSecs(-30)}});
    put(eventPath("bad"), {{"status", "pending"},
                           {"title", "Broken"},
                           {"createdAt", now.addSecs(-20)},
                           {"widgetConfig", QVariantMap{{"max_length", 12.5}}}});
    put(eventPath("rem"), {{"status", "pending"}, {"dedupeKey", "story-reminder-1"}, {"createdAt", now}});
    put(eventPath("story"),
        {{"status", "pending"}, {"reviewId", "story-5"}, {"avatarName", "Mira"}, {"createdAt", now.addSecs(-10)}});
    put(eventPath("done"), {{"status", "approved"}, {"title", "Answered"}, {"createdAt", now}});
    // A video that was still being made when the event was raised.
    put(eventPath("vid"), {{"status", "generating"},
                           {"reviewId", "draft-v"},
                           {"createdAt", now.addSecs(-40)},
                           {"widgetConfig", QVariantMap{{"executionId", "x1"}}}});
    put("generation_processes/x1",
        {{"status", "completed"}, {"output", QVariantMap{{"video_url", "https://e.com/x1.mp4"}}}});

    const QList<ActionRequiredItem> items = run(ActionRequiredService::getPendingEvents(), 200);
    EXPECT_EQ(idsOf(items), (QStringList{"story", "e1", "vid"}));
    EXPECT_EQ(items.first().title, "Journal Entry - Mira");
    EXPECT_EQ(items.last().mediaUrl(), "https://e.com/x1.mp4");
    EXPECT_EQ(items.last().widgetType, ActionWidgetType::mediaPreview);

    // The cache holds the maps as shown, and reads back the same items.
    const auto cached = json::decode(cache().value_or(QString()).toUtf8());
    ASSERT_TRUE(cached && isList(*cached));
    EXPECT_EQ(listOf(*cached).size(), 3);
    EXPECT_EQ(mapOf(listOf(*cached).first()).value("title"), "Journal Entry - Mira");
    const QList<ActionRequiredItem> again = ActionRequiredService::readCachedPendingEvents();
    EXPECT_EQ(idsOf(again), (QStringList{"story", "e1", "vid"}));
    EXPECT_EQ(again.last().mediaUrl(), "https://e.com/x1.mp4") << "the cache keeps what hydration found";
}

TEST_F(QueueTest, TheCacheIsReplacedOnlyAfterA200) {
    fake.route("GET", pendingPath())
        .json(200, QVariantMap{{"events", QVariantList{QVariantMap{{"eventId", "a"}}, "text", 7,
                                                       QVariantMap{{"eventId", "b"}, {"title", "B"}}}}})
        .json(500, QVariantMap{{"detail", "down"}})
        .json(304, QVariantMap{})
        .respond(200, "<html>")
        .json(200, QVariantMap{{"events", QVariant()}});
    EXPECT_EQ(idsOf(run(ActionRequiredService::getPendingEvents())), (QStringList{"a", "b"}));
    const QString first = cache().value_or(QString());
    ASSERT_FALSE(first.isEmpty());
    for (int failing = 0; failing < 3; ++failing) {
        EXPECT_TRUE(run(ActionRequiredService::getPendingEvents()).isEmpty());
        EXPECT_EQ(cache().value_or(QString()), first) << "failure " << failing;
        EXPECT_EQ(idsOf(ActionRequiredService::readCachedPendingEvents()), (QStringList{"a", "b"}));
    }
    EXPECT_TRUE(run(ActionRequiredService::getPendingEvents()).isEmpty());
    EXPECT_EQ(cache().value_or(QString()), "[]") << "an answer without events empties the cache";

    const QList<test::RecordedRequest> asked = fake.requestsTo(pendingPath());
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.first().query, "status=pending&limit=200");
    EXPECT_TRUE(asked.first().header("authorization").startsWith("Bearer "));
}

TEST_F(QueueTest, ACacheEntryWithOneUnreadableEventShowsTheOthers) {
    platform::Platform::instance().preferences().setString(
        ActionRequiredService::pendingCacheKey(uid),
        QString::fromUtf8(json::encode(QVariantList{QVariantMap{{"eventId", "a"}},
                                                    QVariantMap{{"eventId", "b"}, {"widgetConfig", "not a map"}},
                                                    QVariantMap{{"eventId", "c"}}, "junk"})));
    EXPECT_EQ(idsOf(ActionRequiredService::readCachedPendingEvents()), (QStringList{"a", "c"}));
    platform::Platform::instance().preferences().setString(ActionRequiredService::pendingCacheKey(uid), "{oops");
    EXPECT_TRUE(ActionRequiredService::readCachedPendingEvents().isEmpty());
}

TEST_F(QueueTest, ASilentSecondBackendEndsEveryCallAfter30Seconds) {
    fake.route("GET", pendingPath()).silent();
    fake.route("POST", ActionRequiredService::kRespondPath).silent();
    fake.route("POST", ActionRequiredService::kGenerateFromIdeaPath).silent();
    fake.route("POST", ActionRequiredService::kRegenerateSlidePath).silent();
    platform::Platform::instance().preferences().setString(ActionRequiredService::pendingCacheKey(uid),
                                                           "[{\"eventId\":\"kept\"}]");

    qint64 started = clock.elapsedMs();
    EXPECT_TRUE(run(ActionRequiredService::getPendingEvents()).isEmpty());
    EXPECT_GE(clock.elapsedMs() - started, ActionRequiredService::kBackendTimeoutMs);
    EXPECT_LT(clock.elapsedMs() - started, ActionRequiredService::kBackendTimeoutMs + 1000);
    EXPECT_EQ(cache().value_or(QString()), "[{\"eventId\":\"kept\"}]");

    started = clock.elapsedMs();
    ActionRequiredAnswer answer;
    answer.approve = true;
    const ActionRequiredResponse response = run(ActionRequiredService::respond("e1", answer));
    EXPECT_FALSE(response.success);
    EXPECT_TRUE(response.message.startsWith("Error: ")) << response.message.toStdString();
    EXPECT_GE(clock.elapsedMs() - started, ActionRequiredService::kBackendTimeoutMs);

    ActionRequiredItem idea;
    idea.eventId = "idea-1";
    EXPECT_FALSE(run(ActionRequiredService::generateFromIdea(idea)).started);
    EXPECT_EQ(run(ActionRequiredService::regenerateCarouselSlide("d1", 0, "H", "", "", {})),
              "Network error — try again");
}

TEST_F(QueueTest, TheBackendsAnswerBecomesTheResponse) {
    struct Row {
        const char *what;
        test::Response reply;
        bool success;
        QString message;
    };
    const QList<Row> rows{
        {"a refusal with a reason", test::Response::json(400, QVariantMap{{"message", "No such event"}}), false,
         "No such event"},
        {"detail before message", test::Response::json(422, QVariantMap{{"detail", "Bad"}, {"message", "x"}}), false,
         "Bad"},
        {"a refusal without a reason", test::Response::json(500, QVariantMap{}), false, "Failed to submit response"},
        {"a refusal that is not JSON", test::Response::text(502, "<html>"), false, ""},
        {"accepted without words after reject", test::Response::json(200, QVariantMap{}), true, "Post rejected."},
        {"accepted but not done", test::Response::json(200, QVariantMap{{"success", false}}), false,
         "Publishing failed"},
        {"a success that is no truth value", test::Response::json(200, QVariantMap{{"success", "yes"}}), false, ""},
    };
    for (const Row &row : rows) {
        fake.route("POST", ActionRequiredService::kRespondPath).reply(row.reply);
        ActionRequiredAnswer answer;
        answer.approve = false;
        const ActionRequiredResponse response = run(ActionRequiredService::respond("e1", answer));
        EXPECT_EQ(response.success, row.success) << row.what;
        if (row.message.isEmpty())
            EXPECT_TRUE(response.message.startsWith("Error: ")) << row.what << response.message.toStdString();
        else
            EXPECT_EQ(response.message, row.message) << row.what;
    }
}

TEST_F(QueueTest, AnIdeasCardSettlesOnlyAfterAnAcceptedAnswerOnceItsEventIsNoLongerWaiting) {
    fake.route("POST", ActionRequiredService::kRespondPath)
        .json(200, QVariantMap{{"success", false}})
        .json(200, QVariantMap{{"success", true}});
    struct Row {
        const char *what;
        std::optional<QString> status; // none: the document is gone
        QString state;
        bool closed;
    };
    const QList<Row> rows{
        {"still generating", QString("generating"), "proposed", false},
        {"still pending", QString(" Pending "), "proposed", false},
        {"dismissed", QString("dismissed"), "dropped", true},
        {"rejected", QString("rejected"), "dropped", true},
        {"resolved", QString("resolved"), "done", true},
        {"gone", std::nullopt, "done", true},
    };
    ActionRequiredAnswer answer;
    answer.approve = true;
    // Refused by the action: the card is left alone.
    putIdeaCard("lp_refused", "ev_refused");
    put(eventPath("ev_refused"), {{"status", "resolved"}});
    EXPECT_FALSE(run(ActionRequiredService::respond("ev_refused", answer)).success);
    settleSoon();
    EXPECT_EQ(doc(cardPath("lp_refused")).value("state"), "proposed");

    int n = 0;
    for (const Row &row : rows) {
        const QString eventId = QStringLiteral("ev_%1").arg(n);
        const QString cardId = QStringLiteral("lp_%1").arg(n++);
        putIdeaCard(cardId, eventId);
        if (row.status)
            put(eventPath(eventId), {{"status", *row.status}});
        const ActionRequiredResponse response = run(ActionRequiredService::respond(eventId, answer));
        EXPECT_TRUE(response.success) << row.what;
        EXPECT_EQ(response.message, "Post approved.") << row.what;
        settleSoon();
        const QVariantMap card = doc(cardPath(cardId));
        EXPECT_EQ(card.value("state"), row.state) << row.what;
        EXPECT_EQ(card.contains("run"), !row.closed) << row.what;
        EXPECT_EQ(card.value("closed_at").toString().isEmpty(), !row.closed) << row.what;
        if (row.closed) {
            EXPECT_TRUE(isNull(card.value("next_fire_at"))) << row.what;
            EXPECT_TRUE(card.value("closed_at").toString().endsWith("Z")) << row.what;
        }
    }
    // An event without a card changes nothing on the board.
    put(eventPath("lonely"), {{"status", "resolved"}});
    EXPECT_TRUE(run(ActionRequiredService::respond("lonely", answer)).success);
    settleSoon();
}

TEST_F(QueueTest, AnAnswerOnTheEmbeddedBackendRecordsItAndClosesTheIdeasCard) {
    useEmbeddedBackend();
    put(eventPath("idea-7"),
        {{"status", "pending"}, {"title", "Morning routine"}, {"widgetType", "content_suggestion"}});
    putIdeaCard("lp_idea", "idea-7");
    ActionRequiredAnswer answer;
    answer.decision = "submitted";
    answer.widgetResponse = QVariantMap{{"value", "later"}};
    const ActionRequiredResponse response = run(ActionRequiredService::respond("idea-7", answer), 200);
    EXPECT_TRUE(response.success) << response.message.toStdString();
    EXPECT_EQ(response.message, "submitted");
    EXPECT_EQ(doc(eventPath("idea-7")).value("status"), "resolved");
    ASSERT_TRUE(test::waitUntil([&] { return doc(cardPath("lp_idea")).value("state") == "done"; }));

    // A post that would not go out (its draft is gone) is never "approved".
    put(eventPath("post-1"), {{"status", "pending"}, {"reviewId", "draft-3"}});
    answer = {};
    answer.approve = true;
    const ActionRequiredResponse post = run(ActionRequiredService::respond("post-1", answer), 200);
    EXPECT_FALSE(post.success);
    EXPECT_EQ(post.message, "That draft no longer exists.");
    EXPECT_EQ(doc(eventPath("post-1")).value("status"), "pending");
}

TEST_F(QueueTest, OneEventIsReadByItsTrimmedIdAndTakesTheDocumentIdWhenItHasNone) {
    put(eventPath("ev9"), {{"status", "pending"}, {"title", "Nine"}});
    const auto item = run(ActionRequiredService::getEvent("  ev9 "));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->eventId, "ev9");
    EXPECT_EQ(item->title, "Nine");
    put(eventPath("ev10"), {{"eventId", "other"}, {"title", "Ten"}});
    EXPECT_EQ(run(ActionRequiredService::getEvent("ev10"))->eventId, "other");
    put(eventPath("bad"), {{"selectedPlatforms", "x"}});
    EXPECT_FALSE(run(ActionRequiredService::getEvent("bad")));
    EXPECT_FALSE(run(ActionRequiredService::getEvent("missing")));
    EXPECT_FALSE(run(ActionRequiredService::getEvent("  ")));
}

TEST_F(QueueTest, AnApprovedJournalDraftIsInThePersonsJournalWhenTheAnswerArrives) {
    useEmbeddedBackend();
    put(eventPath("story-ev"), {{"status", "pending"},
                                {"reviewId", "story-12"},
                                {"avatarId", "av_mira"},
                                {"avatarName", "Mira"},
                                {"description", "A quiet morning."}});
    ActionRequiredAnswer answer;
    answer.approve = true;
    answer.editedText = "A quiet morning by the sea.";
    const ActionRequiredResponse response = run(ActionRequiredService::respond("story-ev", answer), 200);
    EXPECT_TRUE(response.success) << response.message.toStdString();
    EXPECT_EQ(response.message, "Saved to your journal.");
    const QVariantList entries = run(StoragePrefs::readJournalByAvatar(QString("av_mira")), 200);
    QStringList texts;
    for (const QVariant &entry : entries)
        texts << entry.toMap().value("entry").toString();
    EXPECT_EQ(texts, QStringList{"A quiet morning by the sea."});
}
