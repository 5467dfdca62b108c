// The approval queue's stand-ins on the embedded backend: the token's user reads only
// their own waiting events, newest first; an answer is recorded on its event, sends the
// card run waiting on it back to work with the answer, writes an approved journal
// draft into the journal first, and refuses at once what this computer cannot do yet
// (interactions, idea production, carousel slides, a post without its draft); a post
// draft's approval request raises its event.

#include "loop_cards_test_support.h"

#include "platform/backend/loops/action_required_routes.h"

using namespace qm;
using namespace qm::test;

namespace {

class ActionRequiredRoutesTest : public LoopCardsFixture {
protected:
    QString eventPath(const QString &id) const { return "users/" + uid() + "/action_required_events/" + id; }
    void putEvent(const QString &id, QVariantMap data) {
        if (!data.contains("status"))
            data.insert("status", "pending");
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(eventPath(id)), data));
    }
    QVariantMap event(const QString &id) { return doc(eventPath(id)); }
    HttpAnswer respond(const QVariantMap &body) { return post(ActionRequiredRoutes::kRespondPath, body); }
    // A card whose run waits on the event.
    void putWaitingCard(const QString &id, const QString &eventId) {
        QVariantMap card = queuedCard(id);
        QVariantMap runMap = card.value("run").toMap();
        runMap.insert("status", "needs_input");
        runMap.insert("phase", "waiting_for_user");
        runMap.insert("needs", "Publish the summary?");
        runMap.insert("needs_event_id", eventId);
        card.insert("run", runMap);
        putCard(id, card);
    }
    using ActionRequiredRoutes = platform::ActionRequiredRoutes;
};

} // namespace

TEST_F(ActionRequiredRoutesTest, TheQueueIsTheTokensUsersWaitingEventsNewestFirst) {
    const QDateTime now = clock.now();
    putEvent("old", {{"title", "Old"}, {"createdAt", now.addSecs(-600)}});
    putEvent("new", {{"title", "New"}, {"createdAt", now.addSecs(-5)}, {"eventId", "new"}});
    putEvent("busy", {{"title", "Busy"}, {"status", "generating"}, {"createdAt", now.addSecs(-60)}});
    putEvent("timeless", {{"title", "Timeless"}});
    putEvent("done", {{"title", "Done"}, {"status", "approved"}, {"createdAt", now}});

    const HttpAnswer answer = send("GET", ActionRequiredRoutes::kPendingPrefix + uid() + "?status=pending&limit=200");
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    QStringList ids;
    for (const QVariant &e : answer.json().value("events").toList())
        ids << e.toMap().value("eventId").toString();
    EXPECT_EQ(ids, (QStringList{"new", "busy", "old", "timeless"}));

    const HttpAnswer two = send("GET", ActionRequiredRoutes::kPendingPrefix + uid() + "?limit=2");
    EXPECT_EQ(two.json().value("events").toList().size(), 2);

    const HttpAnswer other = send("GET", QString(ActionRequiredRoutes::kPendingPrefix) + "someone-else");
    EXPECT_EQ(other.status, 403);
    EXPECT_TRUE(other.json().value("events").toList().isEmpty());
}

TEST_F(ActionRequiredRoutesTest, AnAnswerIsRecordedAndTheCardWaitingOnItGoesOnWithIt) {
    putEvent("gate-1", {{"title", "Publish the summary?"}, {"reviewId", "gate-1"}, {"widgetType", "buttons"}});
    putWaitingCard("lp_waiting", "gate-1");
    putCard("lp_other", queuedCard("lp_other"));

    const HttpAnswer answer =
        respond({{"event_id", "gate-1"}, {"decision", "approve"}, {"widget_response", QVariantMap{{"value", "once"}}}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(answer.json().value("success"), QVariant(true));
    EXPECT_EQ(answer.json().value("decision"), "approve");
    EXPECT_FALSE(answer.json().contains("message")) << "the program chooses its own words";

    const QVariantMap recorded = event("gate-1");
    EXPECT_EQ(recorded.value("status"), "approved");
    EXPECT_EQ(recorded.value("decision"), "approve");
    EXPECT_EQ(recorded.value("widgetResponse").toMap().value("value"), "once");
    EXPECT_FALSE(recorded.value("respondedAt").toString().isEmpty());

    const QVariantMap waited = runOf("lp_waiting");
    EXPECT_EQ(waited.value("status"), "queued");
    EXPECT_TRUE(waited.value("prompt").toString().endsWith("My answer: approve — once"))
        << waited.value("prompt").toString().toStdString();
    EXPECT_EQ(runOf("lp_other").value("prompt"), queuedCard("lp_other").value("run").toMap().value("prompt"));

    // A run that asks through a question queued behind its current one goes on too.
    putEvent("gate-2", {{"title", "Also this?"}, {"reviewId", "gate-2"}});
    putWaitingCard("lp_queue", "gate-other");
    QVariantMap stored = card("lp_queue");
    QVariantMap waiting = stored.value("run").toMap();
    waiting.insert("pending_questions", QVariantList{QVariantMap{{"needs_event_id", "gate-2"}, {"needs", "Also?"}}});
    stored.insert("run", waiting);
    putCard("lp_queue", stored);
    ASSERT_EQ(respond({{"event_id", "gate-2"}, {"decision", "reject"}}).status, 200);
    EXPECT_EQ(runOf("lp_queue").value("status"), "queued");
    EXPECT_TRUE(runOf("lp_queue").value("prompt").toString().endsWith("My answer: reject"));

    // Rejections and other words.
    putEvent("q-2", {{"title", "Which?"}, {"widgetType", "mcq"}});
    ASSERT_EQ(respond({{"event_id", "q-2"}, {"decision", "reject"}}).status, 200);
    EXPECT_EQ(event("q-2").value("status"), "rejected");
    putEvent("q-3", {{"title", "Name it"}, {"widgetType", "text_input"}});
    ASSERT_EQ(respond({{"event_id", "q-3"}, {"decision", "submitted"}, {"edited_text", "Blue"}}).status, 200);
    EXPECT_EQ(event("q-3").value("status"), "resolved");
    EXPECT_EQ(event("q-3").value("editedText"), "Blue");

    EXPECT_EQ(respond({{"event_id", "missing"}, {"decision", "approve"}}).status, 404);
    EXPECT_EQ(respond({{"decision", "approve"}}).status, 400);
}

TEST_F(ActionRequiredRoutesTest, AnApprovedJournalDraftIsInTheJournalBeforeTheAnswer) {
    putEvent("story-ev", {{"title", "Morning"},
                          {"reviewId", "story-42"},
                          {"avatarId", "av1"},
                          {"avatarName", "Mira"},
                          {"description", "Walked by the river."}});
    const HttpAnswer answer =
        respond({{"event_id", "story-ev"}, {"decision", "approve"}, {"edited_text", "Walked by the river at dawn."}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QVariantMap result = answer.json().value("action_result").toMap();
    EXPECT_EQ(result.value("journal_saved"), QVariant(true));
    EXPECT_EQ(result.value("analysed"), QVariant(false));
    EXPECT_EQ(answer.json().value("message"), "Saved to your journal.");

    const platform::QuerySnapshot days = run(platform::Platform::instance().documents().query(
        platform::DocumentStore::collection("users/" + uid() + "/journal_entries")));
    ASSERT_EQ(days.documents.size(), 1);
    const QVariantList entries = days.documents.first().data.value("entries").toList();
    ASSERT_EQ(entries.size(), 1);
    const QVariantMap entry = entries.first().toMap();
    EXPECT_EQ(entry.value("entry"), "Walked by the river at dawn.");
    EXPECT_EQ(entry.value("avatar_id"), "av1");
    EXPECT_EQ(entry.value("id"), result.value("entry_id"));
    EXPECT_EQ(event("story-ev").value("status"), "approved");

    // A rejected draft writes nothing.
    putEvent("story-ev2", {{"reviewId", "story-43"}, {"description", "No."}});
    ASSERT_EQ(respond({{"event_id", "story-ev2"}, {"decision", "reject"}}).status, 200);
    const platform::QuerySnapshot after = run(platform::Platform::instance().documents().query(
        platform::DocumentStore::collection("users/" + uid() + "/journal_entries")));
    EXPECT_EQ(after.documents.first().data.value("entries").toList().size(), 1);
}

TEST_F(ActionRequiredRoutesTest, WhatCannotGoOutFromHereIsRefusedAtOnceAndLeftWaiting) {
    putEvent("post", {{"title", "Approve post"}, {"reviewId", "draft-7"}, {"selectedPlatforms", QVariantList{"x"}}});
    putEvent("like", {{"title", "Like a post"}, {"widgetType", "interaction_approval"}});
    putEvent("reel", {{"title", "Post the reel"}, {"selectedPlatforms", QVariantList{"instagram"}}});
    putEvent("reply", {{"title", "Reply to Ana"}, {"reviewId", "intr-5"}});
    struct Row {
        QString eventId;
        QString decision;
        int status;
        QString detail;
    };
    // An approved post goes out through its draft (social post routes): without one
    // nothing is approved; any other answer to a post cannot go out from here.
    const QList<Row> rows{
        {"post", "approve", 404, "That draft no longer exists."},
        {"post", "schedule", 404, "That draft no longer exists."},
        {"post", "submitted", 501, "Posting to social platforms is not available on this computer yet."},
        {"like", "approve", 501,
         "Liking, following, commenting and messaging on other accounts is not available on this computer yet."},
        {"reply", "submitted", 501,
         "Liking, following, commenting and messaging on other accounts is not available on this computer yet."},
        {"reel", "approve", 404, "That draft no longer exists."},
    };
    for (const Row &row : rows) {
        const HttpAnswer answer = respond({{"event_id", row.eventId}, {"decision", row.decision}});
        EXPECT_EQ(answer.status, row.status) << row.eventId.toStdString() << " " << row.decision.toStdString();
        EXPECT_EQ(answer.json().value("detail"), row.detail);
        EXPECT_EQ(event(row.eventId).value("status"), "pending");
    }
    // Rejecting sends nothing out, so it is recorded.
    EXPECT_EQ(respond({{"event_id", "post"}, {"decision", "reject"}}).status, 200);
    EXPECT_EQ(event("post").value("status"), "rejected");

    for (const QString &path : {QString(ActionRequiredRoutes::kGenerateFromIdeaPath),
                                QString(ActionRequiredRoutes::kCarouselPrefix) + "slide-info",
                                QString(ActionRequiredRoutes::kCarouselPrefix) + "regenerate-slide"}) {
        const HttpAnswer answer = post(path, {{"user_id", uid()}, {"draft_id", "d1"}});
        EXPECT_EQ(answer.status, 501) << path.toStdString();
        EXPECT_TRUE(answer.json().value("detail").toString().endsWith(" is not available on this computer yet."));
    }
}

TEST_F(ActionRequiredRoutesTest, AnApprovalRequestRaisesTheDraftsEventOnce) {
    const QString draftPath = "users/" + uid() + "/social_post_drafts/draft-9";
    run(platform::Platform::instance().documents().set(
        platform::DocumentStore::doc(draftPath),
        {{"title", "Launch"}, {"content", "We are live."}, {"platforms", QVariantList{"x", "linkedin"}}}));
    const HttpAnswer answer = post(ActionRequiredRoutes::kRequestApprovalPath, {{"draft_id", "draft-9"}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QString eventId = answer.json().value("event_id").toString();
    ASSERT_FALSE(eventId.isEmpty());
    const QVariantMap raised = event(eventId);
    EXPECT_EQ(raised.value("reviewId"), "draft-9");
    EXPECT_EQ(raised.value("status"), "pending");
    EXPECT_EQ(raised.value("description"), "We are live.");
    EXPECT_EQ(raised.value("selectedPlatforms").toStringList(), (QStringList{"x", "linkedin"}));
    EXPECT_EQ(doc(draftPath).value("status"), "pending_approval");

    const HttpAnswer again = post(ActionRequiredRoutes::kRequestApprovalPath, {{"draft_id", "draft-9"}});
    EXPECT_EQ(again.json().value("event_id"), eventId);

    const HttpAnswer missing = post(ActionRequiredRoutes::kRequestApprovalPath, {{"draft_id", "draft-0"}});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.json().value("statusMessage"), "That draft no longer exists.");
}
