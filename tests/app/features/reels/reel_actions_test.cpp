// What a reel page's controls do, over the embedded document store: the soundtrack as
// a track, "Share via..." and its failure, the top menu's destinations (every player
// paused first), the follow pill (one request per avatar at a time), and the
// comments sheet: its thread, ages, posting, replying, deleting and the counts kept
// in step; then the feed page itself with its chip, pill, share and comments sheets
// in the QML harness, light and dark.

#include "features/main/controller/journal_feed_controller.h"
#include "features/reels/reel_comments_controller.h"
#include "features/reels/reel_follow_state.h"
#include "features/reels/reels_feed_controller.h"

#include "app/features/notifications/screen_fixture.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "models/music_track.h"
#include "platform/documents/document_store.h"
#include "reels_fake_player.h"
#include "repositories/reels_repository.h"
#include "services/avatar/social/verified_lookup.h"
#include "services/reels/video_cache_service.h"
#include "services/theme/app_theme_service.h"
#include "support/reader_buttons.h"
#include "support/virtual_clock.h"
#include "widgets/menu/common_top_menu.h"
#include "widgets/toast/qm_toast.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace reel_actions_test {
namespace {

using namespace qm;
using platform::DocumentStore;
using qm::reels::ReelCommentsController;
using qm::reels::ReelFollowState;
using qm::reels::ReelsFeedController;
using qm::test::FakeReelPlayer;

class ReelActionsTest : public qm::test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        VideoCacheService::instance().clear();
        ReelsRepository::setPlayerFactory([this](const QUrl &source, bool) -> ReelPlayer * {
            auto *p = new FakeReelPlayer(source);
            players[source.toString()] = p;
            return p;
        });
        repository = Services::instance().put(std::make_shared<ReelsRepository>(), {}, true);
        put("avatars/av-pia", {{"name", "Pia Lund"}, {"userId", "pia"}});
        put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av-me"}}}});
        put("avatars/av-me", {{"name", "Me"}, {"userId", uid}});
    }
    void TearDown() override {
        harness.reset();
        ReelsFeedController::setShareOpener({});
        Services::instance().remove<ReelsRepository>({}, true);
        repository.reset();
        ReelsRepository::setPlayerFactory({});
        CompanionScreenTest::TearDown();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    QVariantMap get(const QString &path) {
        return run(platform::Platform::instance().documents().get(DocumentStore::doc(path))).data;
    }
    // Video addresses on the scripted server: a download that never ended would hold
    // the next test's feed (downloads are shared per address).
    QString address(const QString &id) const { return server.baseUrl() + "/v/" + id + ".mp4"; }
    FakeReelPlayer *playerOf(const QString &id) { return players.value(address(id)); }
    QVariantMap reel(const QString &id, const QVariantMap &extra = {}) const {
        QVariantMap r{{"id", id},
                      {"video_url", address(id)},
                      {"creator", QVariantMap{{"id", "pia"}, {"avatarId", "av-pia"}, {"name", "Pia Lund"}}},
                      {"engagement", QVariantMap{{"likes", 2}, {"comments", 0}, {"shares", 0}}}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            r.insert(it.key(), it.value());
        return r;
    }
    void openFeed(ReelsFeedController &feed, const QVariantList &reels) {
        repository->setVideos(reels, 0);
        feed.open({{"usePlaylist", true}, {"initialIndex", 0}});
        clock.advance(10);
    }

    std::shared_ptr<ReelsRepository> repository;
    QHash<QString, QPointer<FakeReelPlayer>> players;
};

TEST(ReelSoundtrackTest, ASoundtrackBecomesATrackWithItsFallbacks) {
    struct Case {
        QVariantMap reel;
        QString title, artist;
        bool published;
    };
    const QVariantMap pia{{"name", "Pia Lund"}};
    const QList<Case> cases = {
        {{{"id", "v1"},
          {"audioUrl", "https://a/1.mp3"},
          {"audioTitle", "Tide &amp; Time"},
          {"audioArtist", "Ola"},
          {"audioGlobalMusicId", "g1"},
          {"creator", pia}},
         "Tide & Time",
         "Ola",
         true},
        {{{"id", "v2"}, {"audioUrl", "https://a/2.mp3"}, {"audioArtist", ""}, {"creator", pia}},
         "Video Audio",
         "Pia Lund",
         false},
        {{{"id", "v3"}, {"audioUrl", "https://a/3.mp3"}, {"audioTitle", QVariant()}, {"creator", QVariantMap{}}},
         "Video Audio",
         "Unknown Artist",
         false},
    };
    for (const Case &c : cases) {
        const MusicTrack t = ReelsFeedController::audioTrackOf(c.reel);
        EXPECT_EQ(t.title.value_or(""), c.title) << c.title.toStdString();
        EXPECT_EQ(t.name, c.title);
        EXPECT_EQ(t.storedArtist.value_or(""), c.artist);
        EXPECT_EQ(t.isPublished, c.published);
        EXPECT_EQ(t.url, c.reel.value("audioUrl").toString());
        EXPECT_EQ(t.path, t.url);
        EXPECT_EQ(t.musicId.value_or(""), c.reel.value("id").toString());
        EXPECT_FALSE(t.hasLyrics);
    }
}

// A page's poster is its "thumbnail_url" with a signed storage address cleaned; any
// other address is kept as it is.
TEST(ReelPosterTest, APosterAddressLosesItsStorageSignature) {
    struct Case {
        QString thumbnail, poster;
    };
    const QList<Case> cases = {
        {"https://storage.googleapis.com/bucket/reels/p1.jpg?GoogleAccessId=svc%40x&Expires=1&Signature=abc",
         "https://storage.googleapis.com/bucket/reels/p1.jpg"},
        {"https://cdn.example.com/p2.jpg?GoogleAccessId=svc", "https://cdn.example.com/p2.jpg?GoogleAccessId=svc"},
        {"https://storage.googleapis.com/bucket/p3.jpg", "https://storage.googleapis.com/bucket/p3.jpg"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReelsFeedController::posterUrl(c.thumbnail), c.poster) << c.thumbnail.toStdString();
}

TEST_F(ReelActionsTest, ShareViaHandsTheLinkOnAndAFailedHandOverSaysSo) {
    QList<QUrl> handed;
    bool works = false;
    ReelsFeedController::setShareOpener([&](const QUrl &url) {
        handed << url;
        return works;
    });
    ReelsFeedController feed;
    openFeed(feed, {reel("v1"), reel("v2", {{"feed_post_id", "p2"}})});
    EXPECT_FALSE(feed.shareVia(0)) << "the mail program did not take it";
    works = true;
    EXPECT_TRUE(feed.shareVia(0));
    ASSERT_EQ(handed.size(), 2);
    const QUrlQuery query(handed[1]);
    EXPECT_EQ(handed[1].scheme(), "mailto");
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Quillmere Loop");
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded),
              "Check out this video on Quillmere: " + feed.shareLink(0));
    EXPECT_TRUE(feed.shareLink(0).contains("/video/v1"));
    EXPECT_TRUE(feed.shareLink(1).contains("/p/p2"));
    EXPECT_FALSE(feed.shareVia(5)) << "no such reel";
}

// A feed opened from a feed post works on the feed it was handed: its share is recorded
// there, not on the app-wide one (there is none here), and opening the sheet is logged.
TEST_F(ReelActionsTest, AFeedPostsShareGoesToTheFeedTheScreenHandedOver) {
    ASSERT_FALSE(Services::instance().tryFind<JournalFeedController>());
    QStringList lines;
    qm::log::setPrintSink([&](const QString &line) { lines << line; });
    struct Restore {
        bool debugWasOn = qm::log::debugEnabled();
        ~Restore() {
            qm::log::setDebugEnabled(debugWasOn);
            qm::log::setPrintSink({});
        }
    } restore;
    qm::log::setDebugEnabled(true);

    {
        ReelsFeedController alone;
        openFeed(alone, {reel("v1", {{"feed_post_id", "p1"}})});
        EXPECT_FALSE(alone.feedController()) << "nothing handed over and no app-wide feed";
        alone.close();
    }
    JournalFeedController own;
    ReelsFeedController feed;
    repository->setVideos({reel("v1"), reel("v2", {{"feed_post_id", "p2"}})}, 0);
    feed.open({{"usePlaylist", true}, {"initialIndex", 0}, {"feedController", QVariant::fromValue<QObject *>(&own)}});
    clock.advance(10);
    EXPECT_EQ(feed.feedController().get(), &own);

    EXPECT_TRUE(feed.openShareSheet(1));
    EXPECT_FALSE(feed.openShareSheet(4)) << "no such reel";
    EXPECT_EQ(lines.filter("Opening share sheet for ").size(), 1);
    EXPECT_EQ(lines.filter("Opening share sheet for v2").size(), 1);
    feed.copyLink(1);
    EXPECT_TRUE(until([&] { return !server.requestsTo("/api/v1/feed/posts/p2/share").isEmpty(); }));
    feed.copyLink(0);
    run(qm::delay(10));
    EXPECT_TRUE(server.requestsTo("/api/v1/feed/posts/v1/share").isEmpty()) << "a plain video's share is not recorded";
}

TEST_F(ReelActionsTest, TheTopMenuPausesEveryPlayerAndNamesThePage) {
    ReelsFeedController feed;
    openFeed(feed, {reel("v1"), reel("v2")});
    ASSERT_TRUE(playerOf("v1"));
    ASSERT_TRUE(playerOf("v1")->isPlaying());
    const QVariantMap journal = feed.menuDestination(CommonTopMenu::Feed);
    EXPECT_FALSE(playerOf("v1")->isPlaying());
    EXPECT_EQ(journal.value("replace").toString(), "JournalView") << "no tab shell on screen";
    EXPECT_EQ(journal.value("arguments").toMap().value("initialTab").toInt(), 1);
    EXPECT_EQ(feed.menuDestination(CommonTopMenu::Settings).value("screen").toString(), "SettingsView");
    EXPECT_EQ(feed.menuDestination(CommonTopMenu::MusicStudio).value("arguments").toMap().value("popup"), false);
}

TEST_F(ReelActionsTest, QuickFollowTapsCountOnceAndThePillFollowsTheStream) {
    ReelFollowState pill;
    pill.setAvatarId("av-pia");
    // Two taps before the status has changed: the pill still reads "Follow" for both.
    pill.toggle();
    pill.toggle();
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return pill.following() && !pill.busy();
    }));
    EXPECT_EQ(get("avatars/av-pia").value("followersCount").toInt(), 1) << "counted once";
    EXPECT_TRUE(run(pill.toggleNow()));
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return !pill.following();
    }));
    EXPECT_EQ(get("avatars/av-pia").value("followersCount").toInt(), 0);
    EXPECT_FALSE(ReelFollowState::requestRunning("av-pia"));
}

TEST(ReelCommentTextTest, ThreadsAndAgesReadAsTheSheetShowsThem) {
    using Thread = std::pair<QString, QString>;
    EXPECT_EQ(ReelCommentsController::threadOf({{"id", "v1"}}), Thread("videos", "v1"));
    EXPECT_EQ(ReelCommentsController::threadOf(
                  {{"id", "v1"}, {"comment_collection", "quill_feed_posts"}, {"comment_parent_id", "p1"}}),
              Thread("quill_feed_posts", "p1"));
    EXPECT_EQ(ReelCommentsController::threadOf({{"id", "v1"}, {"comment_collection", "quill_feed_posts"}}),
              Thread("videos", "v1"))
        << "one of the two is not enough";
    const QDateTime now(QDate(2026, 3, 20), QTime(9, 0), Qt::UTC);
    const struct {
        qint64 secondsAgo;
        const char *age;
    } ages[] = {{-30, "Just now"}, {59, "Just now"}, {61 * 60, "1h"}, {5 * 60, "5m"}, {6 * 86400, "6d"}};
    for (const auto &c : ages)
        EXPECT_EQ(ReelCommentsController::formatTimestamp(now.addSecs(-c.secondsAgo), now), c.age) << c.age;
    const QDateTime march7 = QDateTime(QDate(2026, 3, 7), QTime(12, 0)).toUTC();
    EXPECT_EQ(ReelCommentsController::formatTimestamp(march7, now), "3/7");
}

TEST_F(ReelActionsTest, CommentsArePostedRepliedToAndDeletedWithTheCountsInStep) {
    put("videos/v1", {{"commentCount", 0}, {"videoUrl", "https://cdn/v1.mp4"}});
    ReelsFeedController feed;
    openFeed(feed, {reel("v1")});
    ReelCommentsController sheet;
    QSignalSpy failures(&sheet, &ReelCommentsController::failure);
    ASSERT_TRUE(sheet.open(&feed, 0));
    EXPECT_FALSE(playerOf("v1")->isPlaying()) << "the reel pauses under the sheet";
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return sheet.state() == "ready";
    }));
    EXPECT_TRUE(sheet.threads().isEmpty());

    EXPECT_FALSE(run(sheet.submitNow("   "))) << "nothing to post";
    EXPECT_TRUE(run(sheet.submitNow("  First!  ")));
    EXPECT_FALSE(sheet.submitting());
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return sheet.threads().size() == 1;
    }));
    QVariantMap top = sheet.threads().first().toMap().value("comment").toMap();
    EXPECT_EQ(top.value("text").toString(), "First!");
    EXPECT_EQ(top.value("creatorName").toString(), "Anonymous") << "no home controller: no avatar";
    EXPECT_TRUE(top.value("own").toBool());
    EXPECT_EQ(top.value("age").toString(), "Just now");
    EXPECT_EQ(feed.reels().first().toMap().value("engagement").toMap().value("comments").toInt(), 1);

    sheet.setReplyTarget(top.value("id").toString(), "Anonymous");
    EXPECT_TRUE(run(sheet.submitNow("A reply")));
    EXPECT_TRUE(sheet.replyTargetId().isEmpty()) << "a posted reply clears its target";
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return !sheet.threads().first().toMap().value("replies").toList().isEmpty();
    }));
    EXPECT_EQ(sheet.threads().size(), 1) << "a reply sits under its comment";
    EXPECT_FALSE(sheet.threads().first().toMap().value("expanded").toBool());
    sheet.toggleReplies(top.value("id").toString());
    EXPECT_TRUE(sheet.threads().first().toMap().value("expanded").toBool());
    EXPECT_EQ(feed.reels().first().toMap().value("engagement").toMap().value("comments").toInt(), 2);

    EXPECT_TRUE(run(sheet.deleteNow(top.value("id").toString())));
    EXPECT_EQ(feed.reels().first().toMap().value("engagement").toMap().value("comments").toInt(), 1);
    EXPECT_FALSE(run(sheet.deleteNow("nope")));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0][1].toString(), "Failed to delete comment");
    EXPECT_EQ(feed.reels().first().toMap().value("engagement").toMap().value("comments").toInt(), 1)
        << "a failed delete changes no count";

    sheet.close();
    clock.advance(10);
    EXPECT_TRUE(playerOf("v1")->isPlaying()) << "closing plays the reel again";
}

TEST_F(ReelActionsTest, SignedOutTheCommentsSheetDoesNotOpen) {
    ReelsFeedController feed;
    openFeed(feed, {reel("v1")});
    signOutIfSignedIn();
    ReelCommentsController sheet;
    QSignalSpy failures(&sheet, &ReelCommentsController::failure);
    EXPECT_FALSE(sheet.open(&feed, 0));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0][1].toString(), "You must be logged in to comment");
    EXPECT_TRUE(playerOf("v1")->isPlaying()) << "the reel keeps playing";
    EXPECT_FALSE(sheet.open(&feed, 3));
}

TEST_F(ReelActionsTest, TheReelPageShowsItsSoundtrackFollowShareAndComments) {
    // A reel of its own: a thread stays shared for 30 s after its last listener.
    put("videos/v7", {{"commentCount", 0}});
    repository->setVideos({reel("v7", {{"audioUrl", "https://a/1.mp3"},
                                       {"audioTitle", "A very long soundtrack title that will not fit in its chip"},
                                       {"title", "Morning tide at the old pier"}}),
                           reel("v2")},
                          0);
    // Inside the app's toast host, as the root shows every screen.
    show("import QtQuick\nimport Quillmere\n"
         "ToastHost { width: 480; height: 900\n"
         "  ReelsFeedScreen { anchors.fill: parent; options: ({ usePlaylist: true, initialIndex: 0 }) } }");
    clock.advance(20);
    ASSERT_TRUE(until([&] { return visible("reelAudioChip"); }));
    EXPECT_TRUE(visible("reelFollow")) << "another avatar's reel with a soundtrack";
    EXPECT_EQ(text("reelFollowLabel"), "Follow");
    ASSERT_TRUE(until([&] { return harness->find("reelAudioTitle")->property("measured").toBool(); }));
    EXPECT_TRUE(harness->find("reelAudioTitle")->property("scrolls").toBool());
    // One cycle moves the whole row (text, gap, text) past the box's left edge.
    QObject *scrollingRow = harness->findObject("reelScrollingStrip");
    EXPECT_DOUBLE_EQ(harness->find("reelAudioTitle")->property("cycleShift").toReal(),
                     -scrollingRow->property("width").toReal());
    EXPECT_FALSE(visible("reelsMenuButton")) << "a playlist has its back button";
    // A reel without a poster and without a ready player shows the muted ring.
    QObject *spinner = harness->findObject("reelSpinner");
    ASSERT_NE(spinner, nullptr);
    EXPECT_DOUBLE_EQ(spinner->property("width").toReal(), 40);
    EXPECT_DOUBLE_EQ(spinner->property("strokeWidth").toReal(), 2);
    EXPECT_EQ(spinner->property("color").value<QColor>().rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(spinner->property("color").value<QColor>().alphaF(), 0.72, 0.01);
    EXPECT_EQ(harness->property("reelsBackArrow", "size").toReal(), 22.0);
    // A creator without a picture shows the 24 px person icon, and the whole row opens
    // the creator: the picture too, not only the name.
    EXPECT_EQ(harness->property("reelCreatorIcon", "size").toReal(), 24.0);
    // The veil over the backdrop belongs to light chrome only.
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
    EXPECT_TRUE(until([&] { return visible("reelsBackdropVeil"); }));
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::dark));
    EXPECT_TRUE(until([&] { return !visible("reelsBackdropVeil"); }));
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));

    {
        // The reel's actions and the follow pill are buttons a screen reader names (the
        // count as the description) and presses; Tab stops on each.
        const auto buttons = qm::test::readerButtons(harness->window());
        for (const char *name : {"Like", "Comments", "Share", "Follow"}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(buttons.contains(name)) << QStringList(buttons.keys()).join(", ").toStdString();
            EXPECT_TRUE(qobject_cast<QQuickItem *>(buttons[name]->object())->activeFocusOnTab());
        }
        EXPECT_EQ(buttons["Comments"]->text(QAccessible::Description), "0");
        buttons["Share"]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    ASSERT_TRUE(until([&] { return visible("reelShareSheet"); })) << "the reader's press opens the share sheet";
    harness->waitForRendering(200);
    qm::test::shootLightAndDark(*harness, "reel-share-sheet", &clock);
    tap("reelShareCopy");
    // The copy is confirmed by the app's success toast.
    ASSERT_TRUE(until([&] { return !visible("reelShareSheet") && visible("toastOverlayBar"); }));
    EXPECT_EQ(text("toastMessage"), "Loop link copied to clipboard");
    EXPECT_EQ(harness->property("toastOverlay", "entry").toMap().value("kind"), "success");
    EXPECT_TRUE(until([&] { return harness->property("toastOverlay", "progress").toReal() == 1.0; }));
    qm::test::shootLightAndDark(*harness, "reel-link-copied", &clock);
    // It leaves after 1.5 s (sliding out) and frees what it covered.
    clock.advance(QmToast::kCopiedMs);
    EXPECT_TRUE(harness->property("toastOverlay", "entry").toMap().isEmpty());
    EXPECT_TRUE(until([&] { return !visible("toastOverlayBar"); }));

    tap("reelComment");
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return visible("reelCommentsEmpty");
    }));
    harness->find("reelCommentsComposer")->setProperty("text", "What a morning");
    tap("reelCommentsSend");
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return visible("reelCommentsList") && text("reelCommentText") == "What a morning";
    }));
    EXPECT_TRUE(harness->find("reelCommentsComposer")->property("text").toString().isEmpty());
    {
        // The sheet's controls and the posted comment's actions are buttons a screen reader
        // names and presses; Tab stops on each.
        const auto buttons = qm::test::readerButtons(harness->window());
        for (const char *name : {"Close", "Post comment", "Reply", "Delete comment"}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(buttons.contains(name)) << QStringList(buttons.keys()).join(", ").toStdString();
            EXPECT_TRUE(qobject_cast<QQuickItem *>(buttons[name]->object())->activeFocusOnTab());
        }
        buttons["Delete comment"]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(until([&] { return visible("reelCommentsConfirm"); })) << "the reader's press asks first";
        const auto asked = qm::test::readerButtons(harness->window());
        ASSERT_TRUE(asked.contains("Cancel") && asked.contains("Delete"))
            << QStringList(asked.keys()).join(", ").toStdString();
        asked["Cancel"]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(until([&] { return !visible("reelCommentsConfirm"); }));
        EXPECT_EQ(text("reelCommentText"), "What a morning") << "kept";
    }
    // The author's picture is cut to a circle (it has none here, so the person icon shows).
    QObject *authorPicture = harness->findObject("reelCommentPicture");
    ASSERT_NE(authorPicture, nullptr);
    EXPECT_LT(authorPicture->property("radius").toReal(), 0) << "a circle, not a rounded square";
    harness->waitForRendering(200);
    // The sheet lies on the theme's own sheet ground, in light and in dark.
    for (bool light : {true, false}) {
        run(AppThemeService::instance().setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        EXPECT_EQ(harness->find("reelCommentsPanel")->property("color").value<QColor>(),
                  AppThemeService::instance().sheetBackground());
    }
    qm::test::shootLightAndDark(*harness, "reel-comments", &clock);
    tap("reelCommentsClose");
    ASSERT_TRUE(until([&] { return !visible("reelCommentsSheet"); }));
    EXPECT_EQ(repository->reels().first().toMap().value("engagement").toMap().value("comments").toInt(), 1);
    expectNoWarnings();
}

// The marks of a thread's authors are looked up together when its list arrives, in
// one batch, not one question per row as rows draw.
TEST(ReelCommentsVerifiedTest, AThreadsAuthorsAreLookedUpAsVerifiedInOneBatch) {
    qm::test::VirtualClock clock(QDateTime(QDate(2026, 3, 20), QTime(9, 0), Qt::UTC));
    qm::ScopedClock use(&clock);
    QList<QStringList> batches;
    VerifiedLookup::instance().clear();
    VerifiedLookup::instance().setBatchQuery([&batches](QStringList ids) -> QCoro::Task<QHash<QString, bool>> {
        batches << ids;
        QHash<QString, bool> answer;
        for (const QString &id : ids)
            answer.insert(id, id == "ola");
        co_return answer;
    });
    VerifiedLookup::instance().remember("known", true);
    QList<LoopComment> thread;
    for (const auto &[id, author] :
         QList<std::pair<QString, QString>>{{"c1", "ola"}, {"c2", "kim"}, {"c3", "ola"}, {"c4", "  "}, {"c5", "known"}})
        thread << LoopComment::fromData(id, {{"creatorId", author}, {"text", "Hello"}});
    ReelCommentsController::prefetchAuthors(thread);
    EXPECT_TRUE(batches.isEmpty()) << "asked together once the batch is due";
    clock.advance(VerifiedLookup::kBatchDelayMs);
    qm::test::processEventsFor(20);
    ASSERT_EQ(batches.size(), 1) << "one question for the whole thread, before any row asks";
    QStringList asked = batches.first();
    asked.sort();
    EXPECT_EQ(asked, QStringList({"kim", "ola"})) << "each author once; blank and known ids never";
    EXPECT_EQ(VerifiedLookup::instance().cached("ola"), std::optional<bool>(true));
    EXPECT_EQ(VerifiedLookup::instance().cached("kim"), std::optional<bool>(false));
    VerifiedLookup::instance().setBatchQuery({});
    VerifiedLookup::instance().clear();
}

// A caption of more than 80 characters shows collapsed with a softer " ..." and opens
// on a tap; one of exactly 80 has no " ..." and ignores taps.
// A reel by the keys alone: Tab reaches the video (Space plays and pauses it), the
// creator's picture, the soundtrack's chip and a long caption, each named and ringed;
// Enter on Share opens the sheet with the keys on Copy Link, and Escape closes it with
// the keys back on Share.
TEST_F(ReelActionsTest, TheKeysPlayTheReelAndReachItsCreatorSoundCaptionAndShare) {
    put("videos/v8", {{"commentCount", 0}});
    repository->setVideos(
        {reel("v8", {{"audioUrl", "https://a/1.mp3"}, {"audioTitle", "Harbour"}, {"title", QString(120, QChar('w'))}})},
        0);
    show("import QtQuick\nimport Quillmere\n"
         "ToastHost { width: 480; height: 900\n"
         "  ReelsFeedScreen { anchors.fill: parent; options: ({ usePlaylist: true, initialIndex: 0 }) } }");
    clock.advance(20);
    ASSERT_TRUE(until([&] { return visible("reelAudioChip"); }));
    ASSERT_TRUE(until([&] { return playerOf("v8") && playerOf("v8")->isPlaying(); }));
    auto tabTo = [&](const QString &name) {
        QQuickItem *target = harness->find(name);
        for (int i = 0; i < 40 && !target->hasActiveFocus(); ++i)
            QTest::keyClick(harness->window(), Qt::Key_Tab);
        return target->hasActiveFocus();
    };
    auto ringOn = [&](const QString &name) {
        QQuickItem *ring = harness->find(name)->findChild<QQuickItem *>("focusRing");
        return ring && ring->isVisible();
    };
    auto readerName = [&](const QString &name) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(harness->find(name));
        return node ? node->text(QAccessible::Name) : QString();
    };
    ASSERT_TRUE(tabTo("reelTapArea"));
    EXPECT_TRUE(ringOn("reelTapArea"));
    EXPECT_EQ(readerName("reelTapArea"), "Pause");
    QTest::keyClick(harness->window(), Qt::Key_Space);
    ASSERT_TRUE(until([&] { return !playerOf("v8")->isPlaying(); })) << "Space pauses";
    EXPECT_TRUE(until([&] { return readerName("reelTapArea") == "Play"; }));
    QTest::keyClick(harness->window(), Qt::Key_Space);
    ASSERT_TRUE(until([&] { return playerOf("v8")->isPlaying(); })) << "and plays again";

    ASSERT_TRUE(tabTo("reelCreatorPicture"));
    EXPECT_TRUE(ringOn("reelCreatorPicture"));
    EXPECT_EQ(readerName("reelCreatorPicture"), "Pia Lund");
    ASSERT_TRUE(tabTo("reelAudioChipTap"));
    EXPECT_TRUE(ringOn("reelAudioChipTap"));
    EXPECT_EQ(readerName("reelAudioChipTap"), "Play the sound");
    ASSERT_TRUE(tabTo("reelCaptionTap"));
    EXPECT_EQ(readerName("reelCaptionTap"), "Show more");
    const QString folded = text("reelCaption");
    QTest::keyClick(harness->window(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return text("reelCaption") != folded; })) << "Enter shows the caption whole";
    EXPECT_EQ(readerName("reelCaptionTap"), "Show less");
    ASSERT_TRUE(harness->waitForRendering());
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/reel-caption-focus.png");

    // Share, by the keys, and back.
    const auto buttons = qm::test::readerButtons(harness->window());
    ASSERT_TRUE(buttons.contains("Share"));
    auto *share = qobject_cast<QQuickItem *>(buttons["Share"]->object());
    ASSERT_NE(share, nullptr);
    for (int i = 0; i < 40 && !share->hasActiveFocus(); ++i)
        QTest::keyClick(harness->window(), Qt::Key_Tab);
    ASSERT_TRUE(share->hasActiveFocus());
    QTest::keyClick(harness->window(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return visible("reelShareSheet"); }));
    ASSERT_TRUE(until([&] { return harness->find("reelShareCopyTap")->hasActiveFocus(); }));
    EXPECT_TRUE(ringOn("reelShareCopyTap"));
    ASSERT_TRUE(harness->waitForRendering());
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/reel-share-focus.png");
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return !visible("reelShareSheet"); }));
    EXPECT_TRUE(share->hasActiveFocus()) << "the keys are back on Share";
    expectNoWarnings();
}

TEST_F(ReelActionsTest, ALongCaptionEndsInASofterEllipsisUntilTapped) {
    struct Case {
        int length;
        bool long_;
    };
    for (const Case c : {Case{80, false}, Case{81, true}}) {
        SCOPED_TRACE(c.length);
        const QString caption = QString("Tide & <pier> ") + QString(c.length - 14, QChar('a'));
        ASSERT_EQ(caption.size(), c.length);
        repository->setVideos({reel("vc", {{"title", caption}})}, 0);
        show("import QtQuick\nimport Quillmere\n"
             "ReelsFeedScreen { width: 480; height: 900; options: ({ usePlaylist: true, initialIndex: 0 }) }");
        clock.advance(20);
        ASSERT_TRUE(until([&] { return visible("reelCaption"); }));
        const QString escaped = QString(caption).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;");
        const QString collapsed = escaped + "<font color=\"#D6FFFFFF\"> ...</font>";
        EXPECT_EQ(text("reelCaption"), c.long_ ? collapsed : escaped);
        tap("reelCaption");
        EXPECT_TRUE(until([&] { return text("reelCaption") == escaped; })) << "a tap shows it whole";
        if (c.long_) {
            harness->waitForRendering(100);
            qm::test::shootLightAndDark(*harness, "reel-long-caption-open", &clock);
            tap("reelCaption");
            EXPECT_TRUE(until([&] { return text("reelCaption") == collapsed; })) << "and the next folds it";
        }
    }
    expectNoWarnings();
}

// After a post the list glides to its end, where the new comment is.
TEST_F(ReelActionsTest, APostedCommentGlidesTheListToItsEnd) {
    put("videos/v8", {{"commentCount", 14}});
    for (int i = 0; i < 14; ++i)
        put(QString("videos/v8/comments/c%1").arg(i, 2, 10, QChar('0')),
            {{"text", QString("An earlier comment, number %1").arg(i)},
             {"creatorId", "someone"},
             {"creatorName", "Kim"},
             {"createdAt", clock.now().addSecs(-3600 + i * 60)}});
    repository->setVideos({reel("v8")}, 0);
    show("import QtQuick\nimport Quillmere\n"
         "ReelsFeedScreen { width: 480; height: 900; options: ({ usePlaylist: true, initialIndex: 0 }) }");
    clock.advance(20);
    tap("reelComment");
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return visible("reelCommentsList") && shown("reelCommentText").size() >= 4;
    }));
    QQuickItem *list = harness->find("reelCommentsList");
    QObject *glide = harness->findObject("reelCommentsEndGlide");
    ASSERT_TRUE(list && glide);
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    QSignalSpy started(glide, SIGNAL(started()));
    harness->find("reelCommentsComposer")->setProperty("text", "The newest one");
    tap("reelCommentsSend");
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return started.size() == 1 && !glide->property("running").toBool();
    })) << "the list glides once the comment is in";
    const qreal end = list->property("originY").toReal() + list->property("contentHeight").toReal() +
                      list->property("bottomMargin").toReal() - list->height();
    EXPECT_NEAR(list->property("contentY").toReal(), end, 1.0);
    expectNoWarnings();
}

} // namespace
} // namespace reel_actions_test
