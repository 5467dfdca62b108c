// Social posts on the embedded backend: the agent's draft and its approval event, a
// change that keeps the one event, the approval that makes the post card (now or at
// its time), the in-app feed refused, the report of a post card on its draft, the
// avatar's posting accounts in both copies, and LinkedIn sponsoring refused at once.

#include "loop_cards_test_support.h"

#include "platform/backend/loops/action_required_routes.h"
#include "platform/backend/social/social_post_routes.h"

#include <QRegularExpression>

using namespace qm;
using namespace qm::test;

namespace {

class SocialPostRoutesTest : public LoopCardsFixture {
protected:
    using Routes = platform::SocialPostRoutes;

    QString draftPath(const QString &id) const { return "users/" + uid() + "/social_post_drafts/" + id; }
    QString eventsPath() const { return "users/" + uid() + "/action_required_events"; }

    HttpAnswer publish(const QVariantMap &arguments) {
        return post(Routes::kPublishPath, {{"arguments", arguments}, {"conversation_id", "conv-1"}});
    }
    // The agent's draft: its id and event id.
    QPair<QString, QString> draft(const QVariantMap &arguments) {
        const HttpAnswer answer = publish(arguments);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        const QVariantMap data = answer.json().value("data").toMap();
        return {data.value("draft_id").toString(), data.value("event_id").toString()};
    }
    QList<QVariantMap> eventsOf(const QString &draftId) {
        const platform::QuerySnapshot found = run(platform::Platform::instance().documents().query(
            platform::DocumentStore::collection(eventsPath())
                .where(QStringLiteral("reviewId"), QStringLiteral("=="), draftId)));
        QList<QVariantMap> out;
        for (const platform::DocumentSnapshot &doc : found.documents)
            out.append(doc.data);
        return out;
    }
    HttpAnswer respond(const QVariantMap &body) { return post(platform::ActionRequiredRoutes::kRespondPath, body); }
    void putDoc(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    QStringList cardIds() {
        const platform::QuerySnapshot found = run(platform::Platform::instance().documents().query(
            platform::DocumentStore::collection("users/" + uid() + "/loops")));
        QStringList out;
        for (const platform::DocumentSnapshot &doc : found.documents)
            out.append(doc.id);
        return out;
    }
};

} // namespace

TEST_F(SocialPostRoutesTest, ADraftIsStoredWithItsEventAndAnsweredAsItsPostDraftBlock) {
    const HttpAnswer answer = publish({{"action", "draft"},
                                       {"content_type", "text"},
                                       {"caption", "Launch day!"},
                                       {"platforms", QVariantList{"Instagram", "twitter", "instagram"}},
                                       {"avatar_id", "av1"}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QVariantMap data = answer.json().value("data").toMap();
    const QString draftId = data.value("draft_id").toString();
    EXPECT_TRUE(QRegularExpression("^draft-[0-9a-f]{32}$").match(draftId).hasMatch()) << draftId.toStdString();
    EXPECT_EQ(data.value("block").toMap(), (QVariantMap{{"type", "post_draft"},
                                                        {"draft_id", draftId},
                                                        {"platforms", QVariantList{"instagram", "x"}},
                                                        {"caption", "Launch day!"}}));
    const QVariantMap stored = doc(draftPath(draftId));
    EXPECT_EQ(stored.value("status"), "pending_approval");
    EXPECT_EQ(stored.value("content"), "Launch day!");
    EXPECT_EQ(stored.value("avatarId"), "av1");
    EXPECT_EQ(stored.value("conversationId"), "conv-1");
    const QList<QVariantMap> events = eventsOf(draftId);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().value("status"), "pending");
    EXPECT_EQ(events.first().value("eventId"), data.value("event_id"));
    EXPECT_EQ(events.first().value("selectedPlatforms").toList(), (QVariantList{"instagram", "x"}));

    // A change through the draft's id keeps its one event.
    const HttpAnswer changed = publish({{"action", "schedule"},
                                        {"caption", "Launch day, take two"},
                                        {"draft_id", draftId},
                                        {"scheduledTime", "2030-01-02T10:00:00Z"}});
    ASSERT_EQ(changed.status, 200) << changed.body.toStdString();
    EXPECT_EQ(changed.json().value("data").toMap().value("event_id"), data.value("event_id"));
    EXPECT_EQ(doc(draftPath(draftId)).value("content"), "Launch day, take two");
    EXPECT_EQ(doc(draftPath(draftId)).value("platforms").toList(), (QVariantList{"instagram", "x"}));
    ASSERT_EQ(eventsOf(draftId).size(), 1);
    EXPECT_EQ(eventsOf(draftId).first().value("description"), "Launch day, take two");
}

// A draft that names no avatar is the selected avatar's, as the drafting tool tells the
// agent; one that names an avatar keeps it.
TEST_F(SocialPostRoutesTest, ADraftWithoutAnAvatarIsTheSelectedAvatars) {
    putDoc("users/" + uid(), {{"currentAvatar", QVariantMap{{"id", "av7"}, {"name", "Nova"}}}});
    putDoc("users/" + uid() + "/avatars/av7", {{"name", "Nova"}});
    const auto [draftId, eventId] = draft({{"action", "draft"}, {"caption", "Hi"}, {"platforms", QVariantList{"x"}}});
    EXPECT_EQ(doc(draftPath(draftId)).value("avatarId"), "av7");
    EXPECT_EQ(doc(draftPath(draftId)).value("avatarName"), "Nova");
    EXPECT_EQ(eventsOf(draftId).first().value("avatarId"), "av7");
    EXPECT_EQ(eventsOf(draftId).first().value("avatarName"), "Nova");
    // An avatar that is not the person's names nobody.
    const auto [named, namedEvent] =
        draft({{"action", "draft"}, {"caption", "Hi"}, {"platforms", QVariantList{"x"}}, {"avatar_id", "av1"}});
    EXPECT_EQ(doc(draftPath(named)).value("avatarId"), "av1");
    EXPECT_FALSE(doc(draftPath(named)).contains("avatarName"));
}

TEST_F(SocialPostRoutesTest, WhatIsNotADraftIsRefused) {
    struct Row {
        const char *name;
        QVariantMap arguments;
        int status;
    };
    const QList<Row> rows{
        {"another action", {{"action", "publish_video"}, {"caption", "x"}}, 404},
        {"no text or picture", {{"action", "draft"}, {"caption", "  "}}, 400},
        {"a schedule without its time", {{"action", "schedule"}, {"caption", "x"}}, 400},
        {"an unknown draft", {{"action", "draft"}, {"caption", "x"}, {"draft_id", "draft-nope"}}, 404},
        {"a draft id that is a path", {{"action", "draft"}, {"caption", "x"}, {"draft_id", "../x"}}, 404},
    };
    for (const Row &row : rows) {
        const HttpAnswer answer = publish(row.arguments);
        EXPECT_EQ(answer.status, row.status) << row.name << " " << answer.body.toStdString();
        EXPECT_FALSE(answer.json().value("detail").toString().isEmpty()) << row.name;
    }
    EXPECT_TRUE(cardIds().isEmpty());
    EXPECT_EQ(send("GET", QString(Routes::kMemberPostPrefix) + "urn:li:share:1").status, 404);
}

TEST_F(SocialPostRoutesTest, AnApprovalMakesThePostCardWithTheEditsAndQueuesItsRun) {
    putDoc("users/" + uid() + "/avatars/av1", {{"name", "Ada"}, {"socialHandles", QVariantMap{{"x", "@ada"}}}});
    const auto [draftId, eventId] =
        draft({{"action", "draft"}, {"caption", "Old words"}, {"platforms", QVariantList{"x"}}, {"avatar_id", "av1"}});

    const HttpAnswer answer = respond({{"event_id", eventId}, {"decision", "approve"}, {"edited_text", "New words"}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QString cardId = answer.json().value("action_result").toMap().value("post_card_id").toString();
    EXPECT_TRUE(QRegularExpression("^lp_post_[0-9a-f]{32}$").match(cardId).hasMatch()) << cardId.toStdString();
    EXPECT_EQ(cardIds(), QStringList{cardId});

    const QVariantMap stored = card(cardId);
    const QVariantMap task = stored.value("agent_task").toMap();
    EXPECT_EQ(task.value("authorization").toMap().value("publish"), "auto");
    // A computer takes the card only when its posting browser can post to these.
    EXPECT_EQ(task.value("authorization").toMap().value("platforms").toList(), QVariantList{"x"});
    EXPECT_EQ(task.value("requires").toList(), QVariantList{"browseros"});
    const QVariantMap postMap = task.value("post").toMap();
    EXPECT_EQ(postMap.value("draft_id"), draftId);
    EXPECT_EQ(postMap.value("caption"), "New words");
    EXPECT_EQ(postMap.value("platforms").toList(), QVariantList{"x"});
    EXPECT_EQ(postMap.value("targets").toMap().value("x").toMap().value("account"), "@ada");
    EXPECT_EQ(stored.value("run").toMap().value("status"), "queued");
    // Which computer can post is the runner's own check; the run names no capability.
    EXPECT_EQ(stored.value("run").toMap().value("requires").toList(), QVariantList());

    const QVariantMap approved = doc(draftPath(draftId));
    EXPECT_EQ(approved.value("status"), "approved");
    EXPECT_EQ(approved.value("review_edits").toMap().value("description"), "New words");
    // The draft reads as what goes out.
    EXPECT_EQ(approved.value("content"), "New words");
    EXPECT_EQ(approved.value("caption"), "New words");
    EXPECT_EQ(eventsOf(draftId).first().value("status"), "approved");

    // A second approval of the same draft makes no second card.
    putDoc(eventsPath() + "/again", {{"reviewId", draftId}, {"status", "pending"}});
    EXPECT_EQ(respond({{"event_id", "again"}, {"decision", "approve"}}).status, 409);
    EXPECT_EQ(cardIds().size(), 1);
}

// The approval sheet sends its caption and title as "description" and "title": what the
// person trimmed there is what the card posts, and the draft reads the same.
TEST_F(SocialPostRoutesTest, TheSheetsCaptionIsTheOneApproved) {
    const auto [draftId, eventId] =
        draft({{"action", "draft"}, {"caption", "Old words, too long"}, {"platforms", QVariantList{"x"}}});
    const HttpAnswer answer =
        respond({{"event_id", eventId}, {"decision", "approve"}, {"description", "Old words"}, {"title", "Short"}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QString cardId = answer.json().value("action_result").toMap().value("post_card_id").toString();
    const QVariantMap postMap = card(cardId).value("agent_task").toMap().value("post").toMap();
    EXPECT_EQ(postMap.value("caption"), "Old words");
    EXPECT_EQ(card(cardId).value("text"), "Short");
    const QVariantMap approved = doc(draftPath(draftId));
    EXPECT_EQ(approved.value("content"), "Old words");
    EXPECT_EQ(approved.value("review_edits").toMap().value("description"), "Old words");
}

TEST_F(SocialPostRoutesTest, AScheduledApprovalQueuesItsRunAtItsTime) {
    const auto [draftId, eventId] =
        draft({{"action", "draft"}, {"caption", "Later"}, {"platforms", QVariantList{"x"}}});
    const QString at = isoString(clock.now().addSecs(3600));
    const HttpAnswer answer = respond(
        {{"event_id", eventId}, {"decision", "schedule"}, {"widget_response", QVariantMap{{"scheduled_time", at}}}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QString cardId = answer.json().value("action_result").toMap().value("post_card_id").toString();
    EXPECT_EQ(doc(draftPath(draftId)).value("status"), "scheduled");
    EXPECT_EQ(card(cardId).value("state"), "scheduled");
    EXPECT_FALSE(card(cardId).contains("run"));

    clock.advance(3599 * 1000);
    settle();
    EXPECT_FALSE(card(cardId).contains("run"));
    clock.advance(2000);
    settle();
    EXPECT_EQ(runOf(cardId).value("status"), "queued");
}

TEST_F(SocialPostRoutesTest, PostsScheduledBeforeARestartStillGoOutAtTheirTimeAndOnlyOnce) {
    const auto [draftId, eventId] =
        draft({{"action", "draft"}, {"caption", "After the restart"}, {"platforms", QVariantList{"x"}}});
    const HttpAnswer answer =
        respond({{"event_id", eventId},
                 {"decision", "schedule"},
                 {"widget_response", QVariantMap{{"scheduled_time", isoString(clock.now().addSecs(3600))}}}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QString firstId = answer.json().value("action_result").toMap().value("post_card_id").toString();
    const QVariantMap stored = card(firstId);
    ASSERT_EQ(stored.value("state"), "scheduled");

    // What an earlier run of the program left in the store, without the timer it had:
    // one card due in two hours and one whose time passed while the program was closed.
    const QString laterId = "lp_post_" + QString(32, QLatin1Char('a'));
    const QString missedId = "lp_post_" + QString(32, QLatin1Char('b'));
    QVariantMap later = stored;
    later.insert("id", laterId);
    later.insert("next_fire_at", isoString(clock.now().addSecs(7200)));
    QVariantMap missed = stored;
    missed.insert("id", missedId);
    missed.insert("next_fire_at", isoString(clock.now().addSecs(-600)));
    putDoc(cardPath(laterId), later);
    putDoc(cardPath(missedId), missed);
    // A card already queued, and a card of another kind, are not touched.
    QVariantMap other = stored;
    other.insert("id", "lp_note_1");
    putDoc(cardPath("lp_note_1"), other);

    remake(options());
    settle();
    clock.advance(1);
    settle();
    EXPECT_EQ(runOf(missedId).value("status"), "queued");
    EXPECT_EQ(card(missedId).value("state"), "committed");
    EXPECT_EQ(card(laterId).value("state"), "scheduled");
    EXPECT_FALSE(card(laterId).contains("run"));
    EXPECT_EQ(card("lp_note_1").value("state"), "scheduled");

    // The card the earlier backend scheduled goes out once at its hour, though both
    // backends armed it.
    clock.advance(3601 * 1000);
    settle();
    const QVariantMap firstRun = runOf(firstId);
    EXPECT_EQ(firstRun.value("status"), "queued");
    EXPECT_FALSE(card(laterId).contains("run"));
    clock.advance(3600 * 1000);
    settle();
    EXPECT_EQ(runOf(laterId).value("status"), "queued");
    EXPECT_EQ(runOf(firstId), firstRun);
    EXPECT_FALSE(card("lp_note_1").contains("run"));
}

TEST_F(SocialPostRoutesTest, TheInAppFeedAndAMissingDraftAreRefusedAndLeftWaiting) {
    const auto [draftId, eventId] =
        draft({{"action", "draft"}, {"caption", "Hi"}, {"platforms", QVariantList{"quillmere", "x"}}});
    const HttpAnswer feed = respond({{"event_id", eventId}, {"decision", "approve"}});
    EXPECT_EQ(feed.status, 501);
    EXPECT_TRUE(feed.json().value("detail").toString().startsWith("Posting to the Quillmere feed is not available"));
    EXPECT_EQ(eventsOf(draftId).first().value("status"), "pending");
    EXPECT_EQ(doc(draftPath(draftId)).value("status"), "pending_approval");

    // Left out, the other platforms go.
    const HttpAnswer others = respond({{"event_id", eventId},
                                       {"decision", "approve"},
                                       {"widget_response", QVariantMap{{"platforms", QVariantList{"x"}}}}});
    EXPECT_EQ(others.status, 200) << others.body.toStdString();

    putDoc(eventsPath() + "/lost", {{"reviewId", "draft-gone"}, {"status", "pending"}});
    const HttpAnswer lost = respond({{"event_id", "lost"}, {"decision", "approve"}});
    EXPECT_EQ(lost.status, 404);
    EXPECT_EQ(doc(eventsPath() + "/lost").value("status"), "pending");
    EXPECT_EQ(cardIds().size(), 1);
}

TEST_F(SocialPostRoutesTest, APostCardsReportSetsItsDraftsStatusLinksAndLine) {
    const auto [draftId, eventId] = draft({{"action", "draft"}, {"caption", "Hi"}, {"platforms", QVariantList{"x"}}});
    const HttpAnswer answer = respond({{"event_id", eventId}, {"decision", "approve"}});
    const QString cardId = answer.json().value("action_result").toMap().value("post_card_id").toString();

    run(Routes::reportPostCard(uid(), cardId, "waiting", {{"X", "https://x.com/ada/status/1"}},
                               "Instagram is signed out; sign in, then post again."));
    QVariantMap stored = doc(draftPath(draftId));
    EXPECT_EQ(stored.value("status"), "needs_you");
    EXPECT_EQ(stored.value("needs_you"), "Instagram is signed out; sign in, then post again.");
    EXPECT_EQ(stored.value("postUrlsByPlatform").toMap().value("x"), "https://x.com/ada/status/1");

    run(Routes::reportPostCard(uid(), cardId, "completed", {{"instagram", "https://instagram.com/p/2"}}, {}));
    stored = doc(draftPath(draftId));
    EXPECT_EQ(stored.value("status"), "posted");
    EXPECT_EQ(stored.value("needs_you"), "");
    EXPECT_EQ(stored.value("postUrlsByPlatform").toMap(),
              (QVariantMap{{"x", "https://x.com/ada/status/1"}, {"instagram", "https://instagram.com/p/2"}}));
}

TEST_F(SocialPostRoutesTest, AnAvatarsAccountsGoIntoBothItsCopies) {
    putDoc("users/" + uid() + "/avatars/av1", {{"name", "Ada"}, {"socialHandles", QVariantMap{{"x", "@ada"}}}});
    putDoc("avatars/av1", {{"name", "Ada"}, {"userId", uid()}});
    putDoc("users/someone/avatars/av2", {{"name", "Bo"}});

    const QVariantMap reddit{{"account", "u/ada"}, {"subreddit", "cats"}};
    const HttpAnswer answer =
        post(Routes::kAvatarAccountsPath, {{"avatar_id", "av1"}, {"accounts", QVariantMap{{"Reddit", reddit}}}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QVariantMap handles{{"x", "@ada"}, {"reddit", reddit}};
    EXPECT_EQ(answer.json().value("accounts").toMap(), handles);
    EXPECT_EQ(doc("users/" + uid() + "/avatars/av1").value("socialHandles").toMap(), handles);
    EXPECT_EQ(doc("avatars/av1").value("socialHandles").toMap(), handles);

    EXPECT_EQ(post(Routes::kAvatarAccountsPath, {{"avatar_id", "av2"}, {"accounts", QVariantMap{{"x", "@bo"}}}}).status,
              404);
    EXPECT_EQ(post(Routes::kAvatarAccountsPath, {{"avatar_id", "av1"}}).status, 400);
}

TEST_F(SocialPostRoutesTest, TheRunReportOfAPostCardReachesItsDraft) {
    const auto [draftId, eventId] = draft({{"action", "draft"}, {"caption", "Hi"}, {"platforms", QVariantList{"x"}}});
    const HttpAnswer answer = respond({{"event_id", eventId}, {"decision", "approve"}});
    const QString cardId = answer.json().value("action_result").toMap().value("post_card_id").toString();

    const HttpAnswer claimedNow = claim(cardId, executor("desk-1"));
    ASSERT_EQ(claimedNow.json().value("claimed"), QVariant(true)) << claimedNow.body.toStdString();
    const QString claimId = claimedNow.json().value("claim_id").toString();
    const QString reply = "X: posted https://x.com/ada/status/9\n\n```social_posts\n"
                          "{\"x\":{\"ok\":true,\"url\":\"https://x.com/ada/status/9\"}}\n```";
    const HttpAnswer reported =
        report(cardId, {{"claim_id", claimId}, {"outcome", "completed"}, {"reply", QVariantMap{{"text", reply}}}});
    ASSERT_EQ(reported.status, 200) << reported.body.toStdString();
    const QVariantMap stored = doc(draftPath(draftId));
    EXPECT_EQ(stored.value("status"), "posted");
    EXPECT_EQ(stored.value("postUrlsByPlatform").toMap(), (QVariantMap{{"x", "https://x.com/ada/status/9"}}));

    // The same report again changes nothing more.
    run(platform::Platform::instance().documents().update(platform::DocumentStore::doc(draftPath(draftId)),
                                                          {{"status", "checked"}}));
    report(cardId, {{"claim_id", claimId}, {"outcome", "completed"}, {"reply", QVariantMap{{"text", reply}}}});
    EXPECT_EQ(doc(draftPath(draftId)).value("status"), "checked");
}

// The posting calendar lists the approved drafts on the day of their time; a post
// waiting for its time can be posted now, moved or cancelled.
TEST_F(SocialPostRoutesTest, ThePostingCalendarListsTheApprovedPostsAndActsOnOnesWaiting) {
    const auto schedule = [&](const QString &caption, const QDateTime &at) {
        const auto [draftId, eventId] =
            draft({{"action", "draft"}, {"caption", caption}, {"title", caption}, {"platforms", QVariantList{"x"}}});
        EXPECT_EQ(respond({{"event_id", eventId},
                           {"decision", "schedule"},
                           {"widget_response", QVariantMap{{"scheduled_time", isoString(at)}}}})
                      .status,
                  200);
        return draftId;
    };
    const QDateTime later = clock.now().toUTC().addDays(2);
    const QString laterId = schedule("Spring sale", later);
    const auto [nowId, nowEvent] =
        draft({{"action", "draft"}, {"caption", "Right away"}, {"platforms", QVariantList{"x"}}});
    ASSERT_EQ(respond({{"event_id", nowEvent}, {"decision", "approve"}}).status, 200);
    draft({{"action", "draft"}, {"caption", "Still a draft"}, {"platforms", QVariantList{"x"}}});

    const QString today = clock.now().toUTC().date().toString(Qt::ISODate);
    const QString thatDay = later.date().toString(Qt::ISODate);
    const auto calendarOf = [&](const QDate &first, const QDate &last) {
        return send("GET", QStringLiteral("/api/v1/scheduler/posts/calendar?user_id=%1&start_date=%2&end_date=%3")
                               .arg(uid(), first.toString(Qt::ISODate), last.toString(Qt::ISODate)))
            .json()
            .value("calendar")
            .toMap();
    };
    const auto statusOn = [&](const QString &day, const QString &draftId) {
        const QDate first = clock.now().toUTC().date();
        for (const QVariant &entry : calendarOf(first, first.addDays(30)).value(day).toList())
            if (entry.toMap().value("draft_id") == draftId)
                return entry.toMap().value("status").toString();
        return QString();
    };
    const QDate first = clock.now().toUTC().date();
    const QVariantMap calendar = calendarOf(first, first.addDays(30));
    ASSERT_EQ(calendar.keys(), (QStringList{today, thatDay}));
    const QVariantMap waiting = calendar.value(thatDay).toList().value(0).toMap();
    EXPECT_EQ(waiting.value("draft_id"), laterId);
    EXPECT_EQ(waiting.value("status"), "approved_scheduled");
    EXPECT_EQ(waiting.value("content"), "Spring sale");
    EXPECT_EQ(waiting.value("description"), "Spring sale");
    EXPECT_EQ(waiting.value("platforms"), QVariantList{"x"});
    EXPECT_EQ(QDateTime::fromString(waiting.value("publish_at_utc").toString(), Qt::ISODateWithMs), later);
    ASSERT_EQ(calendar.value(today).toList().size(), 1);
    EXPECT_EQ(statusOn(today, nowId), "publishing");
    // Only the asked days, and only one's own calendar.
    EXPECT_EQ(calendarOf(first, first).keys(), QStringList{today});
    EXPECT_EQ(send("GET", "/api/v1/scheduler/posts/calendar?user_id=someone-else").status, 403);

    // Posted now: its card's run is queued at once.
    const QDateTime soon = clock.now().toUTC().addDays(1);
    const QString soonId = schedule("Soon", soon);
    EXPECT_EQ(statusOn(soon.date().toString(Qt::ISODate), soonId), "approved_scheduled");
    ASSERT_EQ(post("/api/v1/scheduler/posts/publish-now", {{"draft_id", soonId}}).status, 200);
    const QString soonCard = doc(draftPath(soonId)).value("post_card_id").toString();
    EXPECT_EQ(runOf(soonCard).value("status"), "queued");
    EXPECT_EQ(statusOn(soon.date().toString(Qt::ISODate), soonId), "publishing");
    // Moved a day later; a time gone by is refused.
    const QDateTime moved = later.addDays(1);
    EXPECT_EQ(post("/api/v1/scheduler/posts/reschedule",
                   {{"draft_id", laterId}, {"new_publish_at_utc", isoString(clock.now().addSecs(-60))}})
                  .status,
              400);
    const HttpAnswer rescheduled =
        post("/api/v1/scheduler/posts/reschedule", {{"draft_id", laterId}, {"new_publish_at_utc", isoString(moved)}});
    ASSERT_EQ(rescheduled.status, 200) << rescheduled.body.toStdString();
    EXPECT_EQ(statusOn(moved.date().toString(Qt::ISODate), laterId), "approved_scheduled");
    EXPECT_EQ(statusOn(thatDay, laterId), "");
    // Cancelled: the draft is cancelled and its card dropped.
    const QString droppedId = schedule("Never mind", later);
    ASSERT_EQ(post("/api/v1/scheduler/posts/cancel", {{"draft_id", droppedId}}).status, 200);
    EXPECT_EQ(doc(draftPath(droppedId)).value("status"), "cancelled");
    const QString droppedCard = doc(draftPath(droppedId)).value("post_card_id").toString();
    EXPECT_EQ(card(droppedCard).value("state"), "dropped");
    EXPECT_EQ(statusOn(thatDay, droppedId), "cancelled");
    // A post no longer waiting is not acted on; an unknown one is not there.
    EXPECT_EQ(post("/api/v1/scheduler/posts/cancel", {{"draft_id", droppedId}}).status, 409);
    EXPECT_EQ(post("/api/v1/scheduler/posts/publish-now", {{"draft_id", nowId}}).status, 409);
    EXPECT_EQ(post("/api/v1/scheduler/posts/cancel", {{"draft_id", "nothing"}}).status, 404);

    // The old time comes and goes without a run; the new time queues it.
    const QString laterCard = doc(draftPath(laterId)).value("post_card_id").toString();
    clock.advance(2 * 24 * 3600 * 1000LL + 3600 * 1000LL);
    settle();
    EXPECT_FALSE(card(laterCard).contains("run"));
    EXPECT_FALSE(card(droppedCard).contains("run"));
    clock.advance(24 * 3600 * 1000LL);
    settle();
    EXPECT_EQ(runOf(laterCard).value("status"), "queued");
}
