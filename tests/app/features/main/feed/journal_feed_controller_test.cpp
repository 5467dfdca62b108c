// The feed controller: how a page is ordered, what a timeline post becomes, paging
// against the embedded backend while new posts arrive, and the actions on one post
// (likes and shares shown at once and put back when refused, delete, report, block)
// against the real backend and a scripted one.

#include "journal_feed_fixture.h"

#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "routes/app_navigator.h"
#include "services/avatar/social/verified_lookup.h"
#include "services/feed/comments_service.h"
#include "shell/root_link_navigator.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QVariantMap textPost(const QString &id) { return {{"id", id}, {"contentType", "text"}}; }
QVariantMap mediaPost(const QString &id) { return {{"id", id}, {"contentType", "video"}}; }

QString shapeOf(const QList<QVariantMap> &page) {
    QString shape;
    for (const QVariantMap &post : page)
        shape += JournalFeedController::isMediaPost(post) ? QLatin1Char('M') : QLatin1Char('t');
    return shape;
}

TEST(JournalFeedRulesTest, MediaPostsAreSpreadAmongTheTextPosts) {
    struct Case {
        int texts;
        int media;
        QString shape;
    };
    const QList<Case> cases = {
        {10, 2, "ttttMttttMtt"},          // interval 4
        {20, 1, "tttttMttttttttttttttt"}, // interval capped at 5
        {3, 1, "ttMt"},                   // interval 2
        {2, 1, "ttM"},                    // three posts stay as they came
        {5, 0, "ttttt"},
        {0, 4, "MMMM"},
        {2, 5, "ttMMMMM"}, // media left over go to the end
    };
    for (const Case &c : cases) {
        QList<QVariantMap> page;
        for (int i = 0; i < c.texts; ++i)
            page.append(textPost(QString("t%1").arg(i)));
        for (int i = 0; i < c.media; ++i)
            page.append(mediaPost(QString("m%1").arg(i)));
        const QList<QVariantMap> out = JournalFeedController::interleaveContent(page);
        EXPECT_EQ(shapeOf(out), c.texts + c.media <= 3 ? shapeOf(page) : c.shape) << c.texts << "/" << c.media;
        ASSERT_EQ(out.size(), page.size());
    }
    // Order within each group is kept.
    QList<QVariantMap> page{textPost("a"), mediaPost("x"), textPost("b"), textPost("c"), mediaPost("y")};
    QStringList ids;
    for (const QVariantMap &post : JournalFeedController::interleaveContent(page))
        ids << post.value("id").toString();
    EXPECT_EQ(ids, (QStringList{"a", "b", "x", "c", "y"}));
}

TEST(JournalFeedRulesTest, WhatCountsAsAMediaPost) {
    EXPECT_FALSE(JournalFeedController::isMediaPost({{"contentType", "text"}, {"videoUrl", ""}}));
    EXPECT_TRUE(JournalFeedController::isMediaPost({{"contentType", "text"}, {"sourceType", "loop"}}));
    EXPECT_TRUE(JournalFeedController::isMediaPost({{"contentType", "loop"}}));
    EXPECT_TRUE(JournalFeedController::isMediaPost({{"videoUrl", "https://v.example/a.mp4"}}));
}

TEST(JournalFeedRulesTest, ATimelinePostBecomesAnEntry) {
    const QVariantMap entry = JournalFeedController::mapQuillFeedPost(
        {{"postId", "p1"},
         {"userId", "u1"},
         {"avatarName", "Nova"},
         {"avatarDisplayName", "Nova Star"},
         {"mediaItems", QVariantList{QVariantMap{{"type", "image"}, {"url", "https://i/1.png"}},
                                     QVariantMap{{"type", "image"}, {"url", ""}},
                                     QVariantMap{{"type", "video"}, {"url", "https://v/1.mp4"}}, "junk",
                                     QVariantMap{{"type", "gif"}, {"url", "https://g"}},
                                     QVariantMap{{"type", "image"}, {"url", "https://i/2.png"}}}},
         {"createdAt", "2026-12-28T08:00:00Z"},
         {"likes", 5},
         {"extra", QVariantMap{{"durationMs", 1200.7}, {"analysis", "calm"}}},
         {"sourceCollection", "music"},
         {"sourceId", "track-1"}});
    EXPECT_EQ(entry.value("id"), "p1");
    EXPECT_EQ(entry.value("userName"), "Nova Star");
    EXPECT_EQ(entry.value("mediaUrls").toStringList(), (QStringList{"https://i/1.png", "https://i/2.png"}));
    EXPECT_EQ(entry.value("mediaUrl"), "https://i/1.png");
    EXPECT_EQ(entry.value("videoUrl"), "https://v/1.mp4");
    EXPECT_EQ(entry.value("thumbnailUrl"), "") << "a video without a still has an empty one";
    EXPECT_FALSE(entry.value("audioUrl").isValid());
    EXPECT_EQ(entry.value("createdAt").toDateTime(), QDateTime(QDate(2026, 12, 28), QTime(8, 0), Qt::UTC));
    EXPECT_EQ(entry.value("likesCount").toInt(), 5);
    EXPECT_EQ(entry.value("durationMs").toInt(), 1200);
    EXPECT_EQ(entry.value("contentType"), "text");
    EXPECT_EQ(entry.value("sourceType"), "post");
    EXPECT_EQ(entry.value("authorVerified"), QVariant(false));
    EXPECT_TRUE(JournalFeedController::isMusicKind(entry));
    // Verified only by the boolean true.
    const struct {
        QVariant given;
        bool verified;
    } marks[] = {{true, true}, {false, false}, {"true", false}, {1, false}, {QVariant(), false}};
    for (const auto &m : marks) {
        const QVariantMap marked =
            JournalFeedController::mapQuillFeedPost({{"postId", "p2"}, {"authorVerified", m.given}});
        EXPECT_EQ(marked.value("authorVerified"), QVariant(m.verified)) << m.given.toString().toStdString();
    }

    test::VirtualClock clock(QDateTime(QDate(2026, 12, 1), QTime(1, 0), Qt::UTC));
    ScopedClock use(&clock);
    const QVariantMap bare = JournalFeedController::mapQuillFeedPost({{"createdAt", "yesterday"}});
    EXPECT_EQ(bare.value("id"), "");
    EXPECT_EQ(bare.value("userName"), "Anonymous");
    EXPECT_EQ(bare.value("createdAt").toDateTime(), clock.now());
    EXPECT_FALSE(bare.value("videoUrl").isValid());
    EXPECT_EQ(bare.value("sourceCollection"), "quill_feed_posts");
}

TEST(JournalFeedRulesTest, PostIdsAreOnePathSegment) {
    EXPECT_EQ(JournalFeedController::encodedId("a/b c?#"), "a%2Fb%20c%3F%23");
    EXPECT_EQ(JournalFeedController::encodedId("plain-1_2"), "plain-1_2");
}

class JournalFeedControllerTest : public test::JournalFeedFixture {
protected:
    QStringList shownIds() const { return feed->feedEntries()->ids(); }
};

TEST_F(JournalFeedControllerTest, PagesAppendWithoutRepeatingAPostPushedDownByANewOne) {
    for (int i = 0; i < 25; ++i)
        putPost(QString("p%1").arg(i, 2, 10, QChar('0')), feedPost(other, 10 + i));
    run(feed->fetchFeed());
    ASSERT_EQ(shownIds().size(), 20);
    EXPECT_EQ(shownIds().first(), "p00");
    EXPECT_EQ(feed->offset(), 20);
    EXPECT_TRUE(feed->hasMore());

    putPost("fresh", feedPost(other, 1));
    run(feed->fetchFeed());
    QStringList ids = shownIds();
    EXPECT_EQ(ids.size(), 25) << ids.join(",").toStdString();
    EXPECT_EQ(ids.removeDuplicates(), 0) << "p19 came again on the second page";
    EXPECT_FALSE(ids.contains("fresh"));
    EXPECT_EQ(feed->offset(), 26);
    EXPECT_FALSE(feed->hasMore());

    run(feed->fetchFeed());
    EXPECT_EQ(shownIds().size(), 25) << "nothing more is asked for";

    run(feed->fetchFeed(true));
    EXPECT_EQ(shownIds().first(), "fresh");
    EXPECT_EQ(shownIds().size(), 20);
    EXPECT_TRUE(feed->hasMore());
    EXPECT_FALSE(feed->isLoading());
}

// The list's cards are told only of the rows that changed: a page comes as new rows
// (its pictures with them), never as a redraw of the rows above; a like redraws its
// own card.
TEST_F(JournalFeedControllerTest, ANextPageAndItsPicturesTouchOnlyTheirOwnRows) {
    for (int i = 0; i < 25; ++i) {
        const QString author = i < 20 ? QString("early%1").arg(i % 3) : QString("late");
        putPost(QString("p%1").arg(i, 2, 10, QChar('0')), feedPost(author, 10 + i));
    }
    for (const QString avatar : {"early0-av", "early1-av", "early2-av", "late-av"})
        put("avatars/" + avatar, {{"imageUrl", "https://pictures.example/" + avatar + ".png"}});
    run(feed->fetchFeed());
    ASSERT_TRUE(until([&] { return !value("p19", "userAvatar").toString().isEmpty(); }));

    FeedEntriesModel *rows = feed->feedEntries();
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    run(feed->fetchFeed());
    ASSERT_TRUE(until([&] { return value("p24", "userAvatar") == "https://pictures.example/late-av.png"; }));
    EXPECT_EQ(resets.size(), 0);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 20);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 24);
    for (const QList<QVariant> &signal : changed)
        EXPECT_GE(signal.at(0).toModelIndex().row(), 20) << "a row of the first page was redrawn";

    changed.clear();
    run(feed->toggleLike("p07"));
    ASSERT_GE(changed.size(), 1);
    for (const QList<QVariant> &signal : changed) {
        EXPECT_EQ(signal.at(0).toModelIndex().row(), 7);
        EXPECT_EQ(signal.at(1).toModelIndex().row(), 7);
    }
}

TEST_F(JournalFeedControllerTest, ARefreshWhileAPageLoadsDropsTheOlderAnswer) {
    useFake();
    fake.route("GET", "/api/v1/feed/timeline/home")
        .json(200, QVariantMap{{"posts", QVariantList{QVariantMap{{"postId", "old"}}}}})
        .delayed(300)
        .json(200, QVariantMap{{"posts", QVariantList{QVariantMap{{"postId", "new"}}}}});
    auto first = feed->fetchFeed();
    ASSERT_TRUE(until([&] { return !fake.requestsTo("/api/v1/feed/timeline/home").isEmpty(); }));
    auto second = feed->fetchFeed(true);
    EXPECT_TRUE(shownIds().isEmpty()) << "a refresh empties the list at once";
    run(std::move(second));
    run(std::move(first));
    EXPECT_EQ(shownIds(), (QStringList{"new"}));
    const auto asked = fake.requestsTo("/api/v1/feed/timeline/home");
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].target, "/api/v1/feed/timeline/home?limit=20&offset=0&avatarId=av1");
}

TEST_F(JournalFeedControllerTest, ATimelineFailureStopsPagingUntilARefresh) {
    useFake();
    fake.route("GET", "/api/v1/feed/timeline/home").json(500, QVariantMap{}).respond(200, "not json");
    run(feed->fetchFeed());
    EXPECT_FALSE(feed->hasMore());
    EXPECT_FALSE(feed->isLoading());
    run(feed->fetchFeed(true));
    EXPECT_FALSE(feed->hasMore());
    EXPECT_EQ(fake.requestsTo("/api/v1/feed/timeline/home").size(), 2);
}

TEST_F(JournalFeedControllerTest, ALikeShowsAtOnceAndASecondTapWhileItIsSentIsIgnored) {
    putPost("p1", feedPost(other, 5, {{"likes", 5}}));
    run(feed->fetchFeed());
    auto liking = feed->toggleLike("p1");
    EXPECT_EQ(value("p1", "likesCount").toInt(), 6);
    EXPECT_EQ(value("p1", "viewerHasLiked"), QVariant(true));
    auto again = feed->toggleLike("p1");
    run(std::move(again));
    run(std::move(liking));
    EXPECT_EQ(value("p1", "likesCount").toInt(), 6);
    EXPECT_EQ(stored("quill_feed_posts/p1").value("likes").toLongLong(), 6);

    run(feed->toggleLike("p1"));
    EXPECT_EQ(value("p1", "likesCount").toInt(), 5);
    EXPECT_EQ(value("p1", "viewerHasLiked"), QVariant(false));
    EXPECT_EQ(stored("quill_feed_posts/p1").value("likes").toLongLong(), 5);

    run(feed->recordShare("p1"));
    run(feed->recordShare("p1"));
    EXPECT_EQ(value("p1", "shareCount").toInt(), 1);
    EXPECT_EQ(stored("quill_feed_posts/p1").value("shareCount").toLongLong(), 1);
}

TEST_F(JournalFeedControllerTest, RefusedLikesAndSharesArePutBack) {
    useFake();
    fake.route("GET", "/api/v1/feed/timeline/home")
        .json(200, QVariantMap{{"posts", QVariantList{QVariantMap{{"postId", "a/b c"}, {"likes", 5}, {"shareCount", 2}},
                                                      QVariantMap{{"postId", "zero"}, {"likes", 0}}}}});
    run(feed->fetchFeed());
    struct Case {
        const char *name;
        int status;
    };
    for (const Case &c : {Case{"refused", 403}, Case{"failed", 500}}) {
        fake.route("POST", "/api/v1/feed/posts/a/b c/like").json(c.status, QVariantMap{});
        fake.route("POST", "/api/v1/feed/posts/a/b c/share").json(c.status, QVariantMap{});
        run(feed->toggleLike("a/b c"));
        EXPECT_EQ(value("a/b c", "likesCount").toInt(), 5) << c.name;
        EXPECT_EQ(value("a/b c", "viewerHasLiked"), QVariant(false)) << c.name;
        run(feed->recordShare("a/b c"));
        EXPECT_EQ(value("a/b c", "shareCount").toInt(), 2) << c.name;
        EXPECT_EQ(value("a/b c", "viewerHasShared"), QVariant(false)) << c.name;
    }
    const auto likes = fake.requestsTo("/api/v1/feed/posts/a/b c/like");
    ASSERT_EQ(likes.size(), 2);
    EXPECT_EQ(likes[0].target, "/api/v1/feed/posts/a%2Fb%20c/like");
    const QVariantMap body = json::decodeMap(likes[0].body).value_or(QVariantMap());
    EXPECT_EQ(body.value("userId"), uid);
    EXPECT_EQ(body.value("avatarId"), "av1");
    EXPECT_EQ(body.value("unlike"), QVariant(false));

    // setLike: the same state changes nothing here but is still sent; an unlike at 0
    // stays at 0.
    fake.route("POST", "/api/v1/feed/posts/zero/like").json(200, QVariantMap{}).json(200, QVariantMap{});
    EXPECT_TRUE(run(feed->setLike("zero", false)));
    EXPECT_EQ(value("zero", "likesCount").toInt(), 0);
    EXPECT_EQ(fake.requestsTo("/api/v1/feed/posts/zero/like").size(), 1);
    EXPECT_FALSE(run(feed->setLike("", true)));
}

TEST_F(JournalFeedControllerTest, AMusicPostsTrackLikeFollowsOnlyAnAcceptedLike) {
    useFake();
    fake.route("GET", "/api/v1/feed/timeline/home")
        .json(200, QVariantMap{{"posts", QVariantList{QVariantMap{{"postId", "song"},
                                                                  {"sourceCollection", "music"},
                                                                  {"sourceId", "track-9"},
                                                                  {"likes", 3}}}}});
    QStringList toggled;
    feed->setMusicEngagement(
        [&toggled](QString id) -> QCoro::Task<void> {
            toggled.append(id);
            co_return;
        },
        {});
    run(feed->fetchFeed());
    fake.route("POST", "/api/v1/feed/posts/song/like").json(500, QVariantMap{}).json(200, QVariantMap{});
    run(feed->toggleLike("song"));
    EXPECT_EQ(value("song", "likesCount").toInt(), 3);
    EXPECT_TRUE(toggled.isEmpty()) << "a refused like leaves the track's like alone";
    run(feed->toggleLike("song"));
    ASSERT_TRUE(until([&] { return !toggled.isEmpty(); }));
    EXPECT_EQ(toggled, (QStringList{"track-9"}));
    EXPECT_EQ(value("song", "likesCount").toInt(), 4);
}

// A music post shows its track's counts once they are read, also the zeros of a track
// whose document is gone, whatever the timeline gave.
TEST_F(JournalFeedControllerTest, AMusicPostShowsItsTracksCounts) {
    putPost("song", feedPost(other, 1, {{"sourceCollection", "music"}, {"sourceId", "track-9"}, {"likes", 3}}));
    putPost("lost", feedPost(other, 2,
                             {{"sourceCollection", "music"},
                              {"sourceId", "track-gone"},
                              {"likes", 5},
                              {"commentCount", 4},
                              {"viewerHasLiked", true}}));
    putPost("plain", feedPost(other, 3, {{"likes", 6}}));
    put("music/track-9", {{"likeCount", 7}, {"commentCount", 2}});
    put("music/track-9/likes/" + uid, {{"userId", uid}});
    run(feed->fetchFeed());
    ASSERT_TRUE(until([&] { return value("song", "likesCount").toInt() == 7; })) << value("song", "likesCount").toInt();
    EXPECT_EQ(value("song", "commentsCount").toInt(), 2);
    EXPECT_TRUE(value("song", "viewerHasLiked").toBool());
    ASSERT_TRUE(until([&] { return value("lost", "likesCount").toInt() == 0; }));
    EXPECT_EQ(value("lost", "commentsCount").toInt(), 0);
    EXPECT_FALSE(value("lost", "viewerHasLiked").toBool());
    EXPECT_EQ(value("plain", "likesCount").toInt(), 6) << "a post of another kind keeps the timeline's count";
}

TEST_F(JournalFeedControllerTest, DeletingOnesOwnPostAndNotAnotherOne) {
    putPost("mine", feedPost(uid, 1));
    putPost("theirs", feedPost(other, 2));
    run(feed->fetchFeed());
    ASSERT_EQ(shownIds(), (QStringList{"mine", "theirs"}));

    EXPECT_FALSE(run(feed->deletePost("theirs")));
    EXPECT_EQ(notices.takeLast(), "error: Failed to delete post.");
    EXPECT_TRUE(shownIds().contains("theirs"));

    EXPECT_TRUE(run(feed->deletePost("mine")));
    EXPECT_EQ(notices.takeLast(), "success: Post deleted.");
    EXPECT_EQ(shownIds(), (QStringList{"theirs"}));
    EXPECT_EQ(feed->getEntry("mine"), nullptr);
    EXPECT_FALSE(
        run(platform::Platform::instance().documents().get(platform::DocumentStore::doc("quill_feed_posts/mine")))
            .exists);

    EXPECT_FALSE(run(feed->deletePost("")));
    EXPECT_EQ(notices.takeLast(), "error: Failed to delete post.");
}

TEST_F(JournalFeedControllerTest, DeleteAnswersFromAScriptedServer) {
    useFake();
    struct Case {
        int status;
        QByteArray body;
        bool done;
    };
    const QList<Case> cases = {
        {200, "", true},
        {200, "not json", true},
        {200, R"({"success": true})", true},
        {200, R"({"success": false})", false},
        {404, R"({"success": true})", false},
    };
    for (const Case &c : cases) {
        fake.route("DELETE", "/api/v1/feed/posts/p 1").respond(c.status, c.body);
        EXPECT_EQ(run(feed->deletePost("p 1")), c.done) << c.status << " " << c.body.toStdString();
    }
    EXPECT_EQ(fake.requestsTo("/api/v1/feed/posts/p 1")[0].target, "/api/v1/feed/posts/p%201?permanent=true");
}

TEST_F(JournalFeedControllerTest, AReportHidesThePostAndARepeatSaysSo) {
    putPost("p1", feedPost(other, 1));
    putPost("p2", feedPost(other, 2));
    run(feed->fetchFeed());
    run(feed->reportPost("p1", "spam"));
    EXPECT_EQ(notices.takeLast(), "success: Reported. A person will review it.");
    EXPECT_EQ(shownIds(), (QStringList{"p2"}));
    EXPECT_NE(feed->getEntry("p1"), nullptr) << "the entry stays for other screens";
    run(feed->reportPost("p1", "spam"));
    EXPECT_EQ(notices.takeLast(), "info: You already reported this.");
    run(feed->fetchFeed(true));
    EXPECT_EQ(shownIds(), (QStringList{"p2"}));

    useFake();
    fake.route("POST", "/api/v1/feed/posts/p2/hide").json(500, QVariantMap{});
    run(feed->reportPost("p2", "spam"));
    EXPECT_EQ(notices.takeLast(), "error: Couldn't send the report. Please try again.");
    EXPECT_EQ(shownIds(), (QStringList{"p2"}));
}

TEST_F(JournalFeedControllerTest, UpdatesReachTheSharedEntryOfEveryScreen) {
    putPost("p1", feedPost(other, 1, {{"commentCount", 2}}));
    run(feed->fetchFeed());
    FeedEntry *entry = feed->getEntry("p1");
    ASSERT_NE(entry, nullptr);
    feed->updateCommentCount("p1", 1);
    EXPECT_EQ(entry->value("commentsCount").toInt(), 3);
    feed->updateEntryCache("p1", {{"likesCount", 9}, {"title", QVariant()}});
    EXPECT_EQ(entry->value("likesCount").toInt(), 9);
    EXPECT_EQ(feed->getOrRegisterEntry({{"id", "p1"}, {"content", "edited"}}), entry);
    EXPECT_EQ(entry->value("content"), "edited");
    feed->updateCommentCount("unknown", 1);
    EXPECT_EQ(feed->getEntry("unknown"), nullptr);

    feed->addPendingNewPosts({{{"id", "n1"}}, {{"id", "n2"}}});
    EXPECT_EQ(feed->newPostsCount(), 2);
    feed->showNewPosts();
    EXPECT_EQ(feed->newPostsCount(), 0);
    EXPECT_EQ(shownIds(), (QStringList{"n1", "n2", "p1"}));
}

TEST_F(JournalFeedControllerTest, AControllerMadeForALinkToAPostFollowsTheCurrentAvatar) {
    // A link to one post arrives before any feed screen made the controller.
    Services::instance().remove<JournalFeedController>({}, true);
    feed.reset();
    const auto pointer = [](const QString &image) {
        return QVariantMap{{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Nova"}, {"imageUrl", image}}}};
    };
    const int version = home->avatarVersion();
    put("users/" + uid, pointer("https://x/nova.png"));
    ASSERT_TRUE(until([&] { return home->avatarVersion() > version; }));
    AppNavigator::instance().setRoot(QStringLiteral("/dashboard"), QStringLiteral("DashboardScreen"));
    RootLinkNavigator links;
    links.navigate({QStringLiteral("JournalEntryDetailView"), {{"postId", "p1"}}});
    AppNavigator::instance().back();
    feed = Services::instance().tryFind<JournalFeedController>();
    ASSERT_NE(feed, nullptr);
    EXPECT_TRUE(until([&] { return feed->currentAvatarImageUrl() == "https://x/nova.png"; }));
    // A new picture of the current avatar reaches it, and the next link finds the same one.
    put("users/" + uid, pointer("https://x/nova-2.png"));
    EXPECT_TRUE(until([&] { return feed->currentAvatarImageUrl() == "https://x/nova-2.png"; }));
    links.navigate({QStringLiteral("FeedVideoPlayerScreen"), {{"postId", "p1"}}});
    AppNavigator::instance().back();
    EXPECT_EQ(Services::instance().tryFind<JournalFeedController>(), feed);
    // It is an ordinary entry: a plain removal takes it.
    EXPECT_TRUE(Services::instance().remove<JournalFeedController>());
}

TEST_F(JournalFeedControllerTest, APostNotStoredUnderItsIdIsFoundByAuthorAndTextOrCountsAsNotSynced) {
    putPost("stored", feedPost(other, 3, {{"content", "Tide came in early"}}));
    QSignalSpy moved(feed.get(), &JournalFeedController::threadEntryMoved);
    QSignalSpy unsynced(feed.get(), &JournalFeedController::threadUnsynced);

    // Stored under its own id: nothing to mend.
    feed->openThread("stored");
    run(feed->verifyEntry({{"id", "stored"}, {"userId", other}, {"content", "Tide came in early"}}));
    EXPECT_TRUE(moved.isEmpty());
    EXPECT_TRUE(feed->threadSynced());

    // A local copy under another id: the stored post of the same author and text.
    feed->openThread("local-7");
    run(feed->verifyEntry({{"id", "local-7"}, {"userId", other}, {"content", "Tide came in early"}}));
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved[0][0].toString(), "local-7");
    EXPECT_EQ(moved[0][1].toString(), "stored");
    EXPECT_TRUE(feed->threadSynced());

    // Without author or text there is nothing to look for: likes and comments stay allowed.
    feed->openThread("local-8");
    run(feed->verifyEntry({{"id", "local-8"}, {"content", "Tide came in early"}}));
    EXPECT_TRUE(feed->threadSynced());
    EXPECT_TRUE(unsynced.isEmpty());

    // No match at all: the post is not synced.
    feed->openThread("local-9");
    run(feed->verifyEntry({{"id", "local-9"}, {"userId", other}, {"content", "Never posted"}}));
    EXPECT_FALSE(feed->threadSynced());
    EXPECT_EQ(unsynced.size(), 1);
    // Another post opens synced again.
    feed->openThread("stored");
    EXPECT_TRUE(feed->threadSynced());
    feed->openThread("");
}

// Found under another id: the thread's post moves to the stored one, its comments stay
// on the item the thread opened with and the stored counts are read for the new id.
TEST_F(JournalFeedControllerTest, AdoptingTheStoredIdKeepsTheCommentsOnTheItemTheThreadOpenedWith) {
    putPost("stored", feedPost(other, 3, {{"content", "Tide came in early"}, {"likes", 7}, {"commentCount", 4}}));
    auto *row = new FeedEntry({{"id", "stored"}, {"likesCount", 0}, {"commentsCount", 0}}, feed.get());
    feed->feedEntries()->setRows({row});
    QSignalSpy moved(feed.get(), &JournalFeedController::threadEntryMoved);
    feed->openThread("local-7");
    run(feed->verifyEntry({{"id", "local-7"}, {"userId", other}, {"content", "Tide came in early"}}));
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(feed->threadPostId(), "stored");
    EXPECT_EQ(feed->threadCollection(), "quill_feed_posts");
    EXPECT_EQ(feed->threadItemId(), "local-7") << "the comments stay where the thread started";
    ASSERT_TRUE(until([&] { return value("stored", "likesCount").toInt() == 7; })) << "the counts are read again";
    EXPECT_EQ(value("stored", "commentsCount").toInt(), 4);
    // The live list still reaches the thread after the move.
    put("quill_feed_posts/local-7/comments/c1",
        {{"creatorId", other}, {"creatorName", "Mara"}, {"text", "Still here"}, {"createdAt", clock.now()}});
    ASSERT_TRUE(until([&] { return feed->threadComments().size() == 1; }));
    EXPECT_EQ(feed->threadComments()[0].toMap().value("text").toString(), "Still here");
    feed->openThread("");
}

// The open post's stored counts reach its entry once, and only while no screen map
// is registered for it: then the timeline's row for it is registered with them.
TEST_F(JournalFeedControllerTest, TheOpenPostsStoredCountsReachItsEntryOnlyWhileNoneIsRegistered) {
    putPost("held", feedPost(other, 3, {{"likes", 12}, {"commentCount", 4}}));
    putPost("row", feedPost(other, 3, {{"likes", 12}, {"commentCount", 4}}));
    putPost("loose", feedPost(other, 3, {{"likes", 12}, {"commentCount", 4}}));
    put("quill_feed_posts/partial", {{"userId", other}, {"commentCount", 2}});
    FeedEntry *held = feed->getOrRegisterEntry({{"id", "held"}, {"likesCount", 9}, {"commentsCount", 1}});
    const auto row = [&](const QString &id, int likes) {
        return QPointer<FeedEntry>(
            new FeedEntry({{"id", id}, {"likesCount", likes}, {"commentsCount", 0}}, feed.get()));
    };
    feed->feedEntries()->setRows({held, row("row", 0), row("partial", 5), row("missing", 3)});
    QSignalSpy registered(feed.get(), &JournalFeedController::entryCacheChanged);
    struct Case {
        QString id;
        bool registers;
        int likes;
        int comments;
    };
    for (const Case &c : {Case{"held", true, 9, 1}, Case{"row", true, 12, 4}, Case{"partial", true, 5, 2},
                          Case{"loose", false, 0, 0}, Case{"missing", false, 0, 0}}) {
        SCOPED_TRACE(c.id.toStdString());
        registered.clear();
        feed->openThread(c.id);
        run(feed->readThreadEntryCounts());
        FeedEntry *entry = feed->getEntry(c.id);
        ASSERT_EQ(entry != nullptr, c.registers);
        if (c.id != "held") {
            EXPECT_EQ(registered.size(), c.registers ? 1 : 0);
        }
        if (!entry)
            continue;
        EXPECT_EQ(entry->value("likesCount").toInt(), c.likes);
        EXPECT_EQ(entry->value("commentsCount").toInt(), c.comments);
    }
    feed->openThread("");
    // A post without an id reads nothing.
    run(feed->readThreadEntryCounts());
    EXPECT_EQ(feed->getEntry(""), nullptr);
}

// The thread's input shows the current avatar's picture, read when the thread opens;
// a failed read is logged and shows nothing, and nobody signed in reads nothing.
TEST_F(JournalFeedControllerTest, TheThreadReadsTheCurrentAvatarsPictureForItsInput) {
    const QString picture = "https://x/wren.png";
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av2"}, {"name", "Wren"}, {"imageUrl", picture}}}});
    ASSERT_TRUE(until([&] { return feed->currentAvatarImageUrl() == picture; }));
    QStringList lines;
    log::setPrintSink([&lines](const QString &line) { lines << line; });
    struct SinkReset {
        ~SinkReset() { log::setPrintSink({}); }
    } sinkReset;
    feed->openThread("p1");
    EXPECT_EQ(feed->threadAvatarUrl(), "");
    run(feed->loadThreadAvatar());
    EXPECT_EQ(feed->threadAvatarUrl(), picture);
    feed->openThread("p2");
    EXPECT_EQ(feed->threadAvatarUrl(), "") << "another thread reads it again";

    Services::instance().remove<HomeController>({}, true);
    run(feed->loadThreadAvatar());
    EXPECT_EQ(feed->threadAvatarUrl(), "");
    EXPECT_EQ(lines.filter(QRegularExpression("^Error loading user avatar: .+")).size(), 1)
        << lines.join("\n").toStdString();

    lines.clear();
    signOutIfSignedIn();
    run(feed->loadThreadAvatar());
    EXPECT_TRUE(lines.filter("Error loading user avatar").isEmpty());
    feed->openThread("");
}

TEST_F(JournalFeedControllerTest, TheThreadGroupsDirectRepliesUnderTheirCommentAndDropsTheRest) {
    const QDateTime now(QDate(2025, 3, 14), QTime(12, 0), Qt::UTC);
    const auto comment = [&](const QString &id, const QString &parent, qint64 secondsAgo) {
        LoopComment c;
        c.id = id;
        c.creatorId = id == "a" ? uid : other;
        c.creatorName = "Name " + id;
        c.text = "text " + id;
        c.createdAt = now.addSecs(-secondsAgo);
        if (!parent.isNull())
            c.parentCommentId = parent;
        return c;
    };
    LoopComment a = comment("a", {}, 30);
    a.likes = {uid};
    a.likesCount = 1;
    a.creatorAvatarName = "Anonymous";
    LoopComment b = comment("b", "", 120);
    b.creatorAvatarId = "av-b";
    b.creatorAvatarName = "Bea";
    b.creatorAvatarUrl = "https://x/b.png";
    LoopComment r1 = comment("r1", "a", 5);
    r1.creatorAvatarName = "Ray";
    // Oldest first: a reply newer than a later top-level comment still sits under its parent.
    const QList<LoopComment> list{
        a, b, r1, comment("rr", "r1", 4), comment("orphan", "gone", 3), comment("r2", "a", 2)};
    const QVariantList rows = JournalFeedController::threadRows(list, uid, now);
    ASSERT_EQ(rows.size(), 2);
    const QVariantMap first = rows[0].toMap();
    const QVariantMap second = rows[1].toMap();
    EXPECT_EQ(first.value("id").toString(), "a");
    EXPECT_EQ(second.value("id").toString(), "b");
    const QVariantList replies = first.value("replies").toList();
    ASSERT_EQ(replies.size(), 2) << "a reply to a reply and an orphan are shown nowhere";
    EXPECT_EQ(replies[0].toMap().value("id").toString(), "r1");
    EXPECT_EQ(replies[1].toMap().value("id").toString(), "r2");
    EXPECT_TRUE(replies[0].toMap().value("reply").toBool());
    EXPECT_TRUE(second.value("replies").toList().isEmpty());
    // Likes, ownership, ages and the profile a tap opens.
    EXPECT_TRUE(first.value("liked").toBool());
    EXPECT_EQ(first.value("likesCount").toInt(), 1);
    EXPECT_FALSE(second.value("liked").toBool());
    EXPECT_TRUE(first.value("own").toBool());
    EXPECT_FALSE(second.value("own").toBool());
    EXPECT_EQ(first.value("age").toString(), "Just now");
    EXPECT_EQ(second.value("age").toString(), "2m ago");
    EXPECT_EQ(first.value("profile").toString(), "") << "an anonymous avatar opens nothing";
    EXPECT_EQ(second.value("profile").toString(), "av-b");
    EXPECT_EQ(replies[0].toMap().value("profile").toString(), "Ray") << "no avatar id: the avatar's name";
    EXPECT_EQ(second.value("picture").toString(), "https://x/b.png");
    EXPECT_EQ(second.value("name").toString(), "Name b");
}

TEST_F(JournalFeedControllerTest, ACommentOnAPostMadeFromAnotherItemGoesToThatItemAsTheCurrentAvatar) {
    // The item is the case's own: its comments stay in the store of a repeated run.
    const QString loop = "loop_" + test::currentTestName();
    putPost("p1", feedPost(other, 3, {{"sourceCollection", "loops"}, {"sourceId", loop}}));
    put("loops/" + loop, {{"title", "A loop"}});
    feed->openThread("p1", "loops", loop);
    EXPECT_EQ(feed->threadCollection(), "loops");
    EXPECT_EQ(feed->threadItemId(), loop);
    QSignalSpy sent(feed.get(), &JournalFeedController::commentSent);
    QSignalSpy changed(feed.get(), &JournalFeedController::threadChanged);
    bool sawSubmitting = false;
    QObject::connect(feed.get(), &JournalFeedController::threadChanged, feed.get(),
                     [&] { sawSubmitting = sawSubmitting || feed->threadSubmitting(); });
    ASSERT_TRUE(run(feed->sendComment("  Lovely loop  ")));
    EXPECT_TRUE(sawSubmitting) << "the input is disabled while the comment is on its way";
    EXPECT_FALSE(feed->threadSubmitting());
    EXPECT_EQ(sent.size(), 1);
    const auto comments = run(platform::Platform::instance().documents().query(
        platform::DocumentStore::collection("loops/" + loop + "/comments")));
    ASSERT_EQ(comments.documents.size(), 1);
    const QVariantMap data = comments.documents.first().data;
    EXPECT_EQ(data.value("text").toString(), "Lovely loop");
    EXPECT_EQ(data.value("creatorName").toString(), "Nova") << "the current avatar's name is the author";
    EXPECT_EQ(data.value("creatorAvatarId").toString(), "av1");
    EXPECT_EQ(data.value("creatorAvatarName").toString(), "Nova");
    // The post's own document counts the comment too.
    ASSERT_TRUE(until([&] { return stored("quill_feed_posts/p1").value("commentCount").toInt() == 1; }));
    ASSERT_TRUE(until([&] { return feed->threadComments().size() == 1; }));
    EXPECT_EQ(feed->threadComments()[0].toMap().value("text").toString(), "Lovely loop");

    // An answer to that comment carries its parent and shows under it.
    const QString parent = comments.documents.first().id;
    ASSERT_TRUE(run(feed->sendComment("Thanks", parent)));
    ASSERT_TRUE(until([&] { return feed->threadComments()[0].toMap().value("replies").toList().size() == 1; }));
    EXPECT_EQ(feed->threadComments().size(), 1);

    // Blank text is not sent.
    EXPECT_FALSE(run(feed->sendComment("   ")));
    EXPECT_EQ(sent.size(), 2);

    // Without a current avatar the author is the account's name, else "Anonymous".
    Services::instance().remove<HomeController>({}, true);
    ASSERT_TRUE(run(feed->sendComment("As nobody")));
    run(platform::Platform::instance().auth().updateDisplayName("Ada Lane"));
    ASSERT_TRUE(run(feed->sendComment("As Ada")));
    QStringList authors;
    for (const auto &doc : run(platform::Platform::instance().documents().query(
                                   platform::DocumentStore::collection("loops/" + loop + "/comments")))
                               .documents)
        authors.append(doc.data.value("text").toString() + "=" + doc.data.value("creatorName").toString());
    EXPECT_TRUE(authors.contains("As nobody=Anonymous")) << authors.join(", ").toStdString();
    EXPECT_TRUE(authors.contains("As Ada=Ada Lane")) << authors.join(", ").toStdString();
    feed->openThread("");
}

TEST_F(JournalFeedControllerTest, TheThreadAsksWhetherItsAuthorsAreVerifiedInOneBatch) {
    auto &lookup = VerifiedLookup::instance();
    lookup.clear();
    QList<QStringList> asked;
    lookup.setBatchQuery([&](QStringList ids) -> QCoro::Task<QHash<QString, bool>> {
        asked.append(ids);
        co_return QHash<QString, bool>{{other, true}};
    });
    putPost("pv", feedPost(other, 3));
    const QString at = "2026-04-30T10:00:00Z";
    put("quill_feed_posts/pv/comments/c1",
        {{"creatorId", other}, {"creatorName", "Bea"}, {"text", "one"}, {"createdAt", at}});
    put("quill_feed_posts/pv/comments/c2",
        {{"creatorId", uid}, {"creatorName", "Nova"}, {"text", "two"}, {"createdAt", at}});
    put("quill_feed_posts/pv/comments/c3",
        {{"creatorId", other}, {"creatorName", "Bea"}, {"text", "three"}, {"createdAt", at}});
    feed->openThread("pv");
    ASSERT_TRUE(until([&] { return feed->threadComments().size() == 3; }));
    EXPECT_TRUE(asked.isEmpty()) << "the question waits a moment for more ids";
    clock.advance(VerifiedLookup::kBatchDelayMs);
    ASSERT_TRUE(until([&] { return !asked.isEmpty(); }));
    ASSERT_EQ(asked.size(), 1);
    QStringList ids = asked[0];
    ids.sort();
    QStringList expected{other, uid};
    expected.sort();
    EXPECT_EQ(ids, expected) << "each author once, all in one question";
    EXPECT_EQ(lookup.cached(other), std::optional<bool>(true));
    EXPECT_EQ(lookup.cached(uid), std::optional<bool>(false));
    feed->openThread("");
    lookup.setBatchQuery({});
    lookup.clear();
}

TEST_F(JournalFeedControllerTest, AFailedCommentOrDeletionSaysWhyAndChangesNoCount) {
    putPost("p1", feedPost(other, 3, {{"commentCount", 4}}));
    run(feed->fetchFeed());
    ASSERT_EQ(value("p1", "commentsCount").toInt(), 4);
    feed->openThread("p1");
    QSignalSpy failed(feed.get(), &JournalFeedController::commentFailed);
    useFake();
    fake.route("POST", "/api/v1/feed/posts/p1/comment").respond(500, "{}");
    EXPECT_FALSE(run(feed->sendComment("Hello")));
    EXPECT_EQ(failed.size(), 1);
    EXPECT_FALSE(feed->threadSubmitting());
    EXPECT_TRUE(notices.contains("snack #ffff0000: Couldn't post your comment. Please try again."))
        << notices.join("|").toStdString();
    fake.route("POST", "/api/v1/feed/posts/p1/comment").respond(403, R"({"detail": "Slow down a little."})");
    EXPECT_FALSE(run(feed->sendComment("Hello")));
    EXPECT_TRUE(notices.contains("snack #ffff0000: Slow down a little.")) << notices.join("|").toStdString();
    EXPECT_EQ(value("p1", "commentsCount").toInt(), 4);
    useEmbedded();

    // Another person's comment cannot be deleted: the service's reason is shown.
    put("quill_feed_posts/p1/comments/theirs",
        {{"creatorId", other}, {"creatorName", "Mara"}, {"text", "hi"}, {"createdAt", clock.now()}});
    notices.clear();
    feed->requestDeleteComment("theirs");
    ASSERT_TRUE(until([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.first(), "snack #ffff0000: Failed to delete comment: You can only delete your own comments");
    EXPECT_EQ(value("p1", "commentsCount").toInt(), 4);
    feed->openThread("");
}

} // namespace
