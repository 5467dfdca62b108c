// The short-video feed's playback over the repository and its pool with scripted
// players: which reel plays, positions kept across pages, moving on at the end of a
// video (never looping), loading more at the end, the first load's retry, and views
// counted after 2 s on the virtual clock against a scripted main backend.

#include "features/reels/reels_feed_controller.h"
#include "features/reels/reels_text.h"

#include "../../services/agent/agent_test_support.h"
#include "core/api_client.h"
#include "core/screen_requests.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "reels_fake_player.h"
#include "services/reels/video_cache_service.h"
#include "services/session/app_state_service.h"
#include "widgets/toast/qm_toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace reels_feed_controller_test {
namespace {

using namespace qm;
using platform::DocumentStore;
using qm::reels::ReelsFeedController;
using qm::test::FakeReelPlayer;

class ReelsFeedTest : public qm::test::AgentBackendTest {
protected:
    void SetUp() override {
        AgentBackendTest::SetUp();
        run(platform::Platform::instance().settings().open());
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        VideoCacheService::instance().clear();
        // The store outlives a test: each starts without videos.
        auto &store = platform::Platform::instance().documents();
        for (const auto &doc : run(store.query(DocumentStore::collection("videos"))).documents)
            run(store.remove(DocumentStore::doc("videos/" + doc.id)));
        ReelsRepository::setPlayerFactory([this](const QUrl &source, bool) -> ReelPlayer * {
            auto *p = new FakeReelPlayer(source);
            players[source.toString()] = p;
            return p;
        });
        repository = Services::instance().put(std::make_shared<ReelsRepository>(), {}, true);
    }
    void TearDown() override {
        Services::instance().remove<ReelsRepository>({}, true);
        repository.reset();
        ReelsRepository::setPlayerFactory({});
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        AgentBackendTest::TearDown();
    }
    QVariantList playlist(int n) {
        QVariantList out;
        for (int i = 0; i < n; ++i)
            out << QVariantMap{{"id", QString("r%1").arg(i)},
                               {"video_url", QString("https://cdn/r%1.mp4").arg(i)},
                               {"engagement", QVariantMap{{"views", 3}}}};
        return out;
    }
    FakeReelPlayer *player(int i) { return players.value(QString("https://cdn/r%1.mp4").arg(i)); }
    void settle(qint64 ms = 0) { clock.advance(ms); }
    // Moves the feed's view as the page view would.
    void follow(ReelsFeedController &feed) {
        QObject::connect(&feed, &ReelsFeedController::moveToPage, &feed, [&feed](int i) { feed.onPageChanged(i); });
    }

    std::shared_ptr<ReelsRepository> repository;
    QHash<QString, QPointer<FakeReelPlayer>> players;
};

TEST_F(ReelsFeedTest, APlaylistPlaysFromItsStartAndPagingKeepsPositions) {
    server.route("POST", "/api/v1/content/videos/r0/view").json(200, QVariantMap{{"counted", true}});
    repository->setVideos(playlist(3), 0);
    ReelsFeedController feed;
    feed.open({{"usePlaylist", true}, {"initialIndex", 0}});
    settle(10);
    ASSERT_TRUE(player(0));
    EXPECT_TRUE(player(0)->isPlaying());
    EXPECT_FALSE(player(0)->looping) << "feed players never loop";
    EXPECT_EQ(player(0)->volume, 1.0);
    player(0)->advance(4000);
    feed.onPageChanged(1);
    settle(10);
    EXPECT_FALSE(player(0)->isPlaying());
    ASSERT_TRUE(player(1));
    EXPECT_TRUE(player(1)->isPlaying());
    feed.onPageChanged(0);
    settle(10);
    EXPECT_TRUE(player(0)->isPlaying());
    EXPECT_EQ(player(0)->seeks.last(), 4000) << "reel 0 goes on where it was left";
}

// A list handed over by a screen (a profile's videos) opens on the main feed's page, at
// the tapped video, without reading the main feed.
TEST_F(ReelsFeedTest, AListHandedOverOpensAtTheTappedVideoWithoutReadingTheMainFeed) {
    repository->setVideos(playlist(3), 2);
    ReelsFeedController feed;
    feed.open({{"initialIndex", 2}, {"showBackButton", false}});
    settle(10);
    EXPECT_FALSE(feed.usePlaylist());
    EXPECT_EQ(feed.count(), 3);
    EXPECT_EQ(feed.currentIndex(), 2);
    ASSERT_TRUE(player(2));
    EXPECT_TRUE(player(2)->isPlaying());
    EXPECT_FALSE(player(0) && player(0)->isPlaying());
    EXPECT_TRUE(repository->isCustomPlaylist());
    EXPECT_EQ(repository->reels(), playlist(3)) << "the handed list stays";
    feed.close();
}

// A page's output shows one player at a time and is let go before it is destroyed:
// the pool keeps players for pages the list has already dropped.
TEST_F(ReelsFeedTest, AnOutputDrawsOnePlayerAndIsLetGoBeforeItGoes) {
    repository->setVideos(playlist(12), 0);
    ReelsFeedController feed;
    feed.open({{"usePlaylist", true}, {"initialIndex", 0}});
    settle(10);
    auto page = std::make_unique<QObject>();
    auto other = std::make_unique<QObject>();
    feed.attachVideoOutput(0, page.get());
    settle(10);
    ASSERT_TRUE(player(0));
    EXPECT_EQ(player(0)->drawnInto, page.get());
    feed.attachVideoOutput(1, page.get()); // the page now shows reel 1 (an index it took over)
    settle(10);
    ASSERT_TRUE(player(1));
    EXPECT_EQ(player(1)->drawnInto, page.get());
    EXPECT_EQ(player(0)->drawnInto, nullptr) << "the output was taken from the player that had it";
    feed.attachVideoOutput(1, other.get());
    EXPECT_EQ(player(1)->drawnInto, other.get()) << "a player shows in one output";
    EXPECT_EQ(player(0)->drawnInto, nullptr);

    feed.releaseVideoOutput(other.get());
    EXPECT_EQ(player(1)->drawnInto, nullptr) << "a page going away takes its output back";
    feed.releaseVideoOutput(other.get()); // twice: nothing to do

    feed.attachVideoOutput(1, page.get());
    page.reset(); // destroyed without being let go
    EXPECT_EQ(player(1)->drawnInto, nullptr);

    feed.close();
}

TEST_F(ReelsFeedTest, AViewIsCountedAfterTwoSecondsOnScreenOnly) {
    server.route("POST", "/api/v1/content/videos/r1/view").json(200, QVariantMap{{"counted", true}});
    server.route("POST", "/api/v1/content/videos/r2/view").json(200, QVariantMap{{"counted", false}});
    repository->setVideos(playlist(4), 0);
    ReelsFeedController feed;
    feed.open({{"usePlaylist", true}, {"initialIndex", 0}});
    settle(10);
    feed.onPageChanged(1);
    settle(1999);
    EXPECT_TRUE(server.requestsTo("/api/v1/content/videos/r1/view").isEmpty());
    settle(1);
    ASSERT_TRUE(server.waitForRequests(1));
    run(qm::delay(10));
    EXPECT_EQ(feed.reels().value(1).toMap().value("engagement").toMap().value("views").toInt(), 4);
    EXPECT_EQ(repository->reels().value(1).toMap().value("engagement").toMap().value("views").toInt(), 4);
    const auto sent = server.requestsTo("/api/v1/content/videos/r1/view");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].body.contains("\"userId\""));

    feed.onPageChanged(2);
    settle(1500);
    feed.onPageChanged(3);
    settle(2500);
    EXPECT_TRUE(server.requestsTo("/api/v1/content/videos/r2/view").isEmpty()) << "left within 2 s";
    feed.onPageChanged(2);
    settle(2000);
    ASSERT_TRUE(server.waitForRequests(2));
    run(qm::delay(10));
    EXPECT_EQ(feed.reels().value(2).toMap().value("engagement").toMap().value("views").toInt(), 3)
        << "not counted: the count stays";
}

TEST_F(ReelsFeedTest, AFeedPostRecordsAnImpressionInsteadOfAView) {
    QVariantList list = playlist(2);
    QVariantMap post = list[1].toMap();
    post.insert("feed_post_id", "r1");
    list[1] = post;
    repository->setVideos(list, 0);
    ReelsFeedController feed;
    feed.open({{"usePlaylist", true}, {"initialIndex", 0}});
    settle(10);
    feed.onPageChanged(1);
    settle(2100);
    EXPECT_TRUE(server.requestsTo("/api/v1/content/videos/r1/view").isEmpty());
}

TEST_F(ReelsFeedTest, TheEndOfAVideoMovesOnAndTheLastOneStays) {
    repository->setVideos(playlist(2), 0);
    ReelsFeedController feed;
    follow(feed);
    feed.open({{"usePlaylist", true}, {"initialIndex", 0}});
    settle(10);
    player(0)->playToEnd();
    settle(10);
    EXPECT_EQ(feed.currentIndex(), 1);
    ASSERT_TRUE(player(1));
    EXPECT_TRUE(player(1)->isPlaying());
    settle(400);
    player(1)->playToEnd();
    settle(1000);
    EXPECT_EQ(feed.currentIndex(), 1) << "the last reel without more stays at its end";
    EXPECT_FALSE(player(1)->isPlaying());
    EXPECT_EQ(player(1)->plays, 1) << "and does not start again";
}

TEST_F(ReelsFeedTest, AStartIndexOutsideTheListStartsAtTheFirstReel) {
    repository->setVideos(playlist(5), 0);
    ReelsFeedController feed;
    feed.open({{"usePlaylist", true}, {"initialIndex", 7}});
    settle(10);
    EXPECT_EQ(feed.currentIndex(), 0);
    EXPECT_TRUE(player(0) && player(0)->isPlaying());
}

TEST_F(ReelsFeedTest, AnEmptyFirstLoadIsTriedTwice500msApartThenFails) {
    server.route("GET", "/videos/recommendations/av-1").json(503, QVariantMap{}).json(503, QVariantMap{});
    run(platform::Platform::instance().documents().set(
        platform::DocumentStore::doc("users/" + platform::Platform::instance().auth().currentUser()->uid),
        {{"currentAvatar", QVariantMap{{"id", "av-1"}}}}));
    ReelsFeedController feed;
    feed.open();
    run(qm::delay(100));
    EXPECT_EQ(server.requestsTo("/videos/recommendations/av-1").size(), 1);
    EXPECT_TRUE(feed.isLoading());
    EXPECT_FALSE(feed.loadFailed());
    run(qm::delay(600));
    EXPECT_EQ(server.requestsTo("/videos/recommendations/av-1").size(), 2);
    EXPECT_FALSE(feed.isLoading());
    EXPECT_TRUE(feed.loadFailed());
}

TEST_F(ReelsFeedTest, AVideoLinkOpensItsVideoOverReelsAlreadyHeld) {
    run(platform::Platform::instance().documents().set(
        DocumentStore::doc("videos/shared"), {{"videoUrl", "https://cdn/shared.mp4"}, {"sceneText", "Shared"}}));
    repository->setVideos(playlist(3), 2);
    ReelsFeedController feed;
    feed.open({{"loopId", "shared"}});
    run(qm::delay(50));
    ASSERT_GE(feed.count(), 1);
    EXPECT_EQ(feed.reels().first().toMap().value("id"), "shared");
    EXPECT_EQ(feed.currentIndex(), 0);
    EXPECT_FALSE(repository->isCustomPlaylist());
}

TEST_F(ReelsFeedTest, ALikeAndItsCountAreOneWriteAndAFailedOneIsPutBack) {
    auto &store = platform::Platform::instance().documents();
    const QString uid = platform::Platform::instance().auth().currentUser()->uid;
    run(store.set(DocumentStore::doc("videos/r0"), {{"likeCount", 4}}));
    QVariantList list = playlist(2);
    QVariantMap first = list[0].toMap();
    first.insert("engagement", QVariantMap{{"likes", 4}});
    list[0] = first;
    repository->setVideos(list, 0);
    ReelsFeedController feed;
    feed.open({{"usePlaylist", true}, {"initialIndex", 0}});
    settle(10);

    EXPECT_TRUE(run(feed.onLike(0)));
    EXPECT_EQ(feed.reels()[0].toMap().value("is_liked"), true);
    EXPECT_EQ(feed.reels()[0].toMap().value("engagement").toMap().value("likes").toInt(), 5);
    EXPECT_EQ(run(store.get(DocumentStore::doc("videos/r0"))).data.value("likeCount").toInt(), 5);
    EXPECT_TRUE(run(store.get(DocumentStore::doc("videos/r0/likes/" + uid))).exists);

    EXPECT_TRUE(run(feed.onLike(0)));
    EXPECT_EQ(feed.reels()[0].toMap().value("is_liked"), false);
    EXPECT_EQ(run(store.get(DocumentStore::doc("videos/r0"))).data.value("likeCount").toInt(), 4);
    EXPECT_FALSE(run(store.get(DocumentStore::doc("videos/r0/likes/" + uid))).exists);

    // r1 has no stored video: the count cannot be raised, so nothing is written.
    EXPECT_FALSE(run(feed.onLike(1)));
    EXPECT_EQ(feed.reels()[1].toMap().value("is_liked"), false) << "put back";
    EXPECT_EQ(feed.reels()[1].toMap().value("engagement").toMap().value("likes").toInt(), 0);
    EXPECT_FALSE(run(store.get(DocumentStore::doc("videos/r1/likes/" + uid))).exists)
        << "no like document is left behind";
}

TEST_F(ReelsFeedTest, SharingCopiesTheVideosLinkAndSaysSo) {
    repository->setVideos(playlist(1), 0);
    ReelsFeedController feed;
    QQuickItem overlay;
    QmToast::instance().attachOverlay(&overlay);
    QList<QVariantMap> toasts;
    QObject::connect(&QmToast::instance(), &QmToast::shown, &overlay,
                     [&toasts](QQuickItem *, const QVariantMap &entry) { toasts << entry; });
    feed.open({{"usePlaylist", true}, {"initialIndex", 0}});
    settle(10);
    EXPECT_TRUE(feed.shareLink(0).endsWith("/video/r0")) << feed.shareLink(0).toStdString();
    feed.copyLink(0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), feed.shareLink(0));
    // The app's success toast for a copy, on screen for 1.5 s.
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first().value("message"), "Loop link copied to clipboard");
    EXPECT_EQ(toasts.first().value("kind"), "success");
    EXPECT_EQ(toasts.first().value("durationMs").toInt(), QmToast::kCopiedMs);
}

TEST(ReelsTextTest, CountsReadAsTheColumnShowsThem) {
    const std::pair<qint64, const char *> cases[] = {{0, "0"},          {999, "999"},        {1000, "1.0K"},
                                                     {1500, "1.5K"},    {999999, "1000.0K"}, {1000000, "1.0M"},
                                                     {2345678, "2.3M"}, {-12, "-12"}};
    for (const auto &[n, text] : cases)
        EXPECT_EQ(qm::reels::formatCount(n), QString::fromUtf8(text)) << n;
}

TEST(ReelsTextTest, TextIsCleanedOfReferencesEscapesAndMisdecodedUtf8) {
    const std::pair<QString, QString> cases[] = {
        {"&amp;lt;b&amp;gt;", "<b>"},
        {"&amp;#39;", "'"},
        {"&amp;#65;", "&#65;"},
        {"&#8217;", QString(QChar(0x2019))},
        {"&#x1F600;", QString::fromUcs4(U"\U0001F600")},
        {"&#99999999;", "&#99999999;"},
        // A character beyond U+FFFF written as its UTF-16 pair is that one character;
        // a lone half of a pair is no character and stays as written.
        {"&#55357;&#56832;!", QString::fromUcs4(U"\U0001F600!")},
        {"&#55357;&#xDE00;", QString::fromUcs4(U"\U0001F600")},
        {"&#xD83D;&#xde00;", QString::fromUcs4(U"\U0001F600")},
        {"\\ud83d\\ude00 ok", QString::fromUcs4(U"\U0001F600 ok")},
        {"&#55357; &#56832;", "&#55357; &#56832;"},
        {"&#56832;&#55357;", "&#56832;&#55357;"},
        {"\\ud83d", "\\ud83d"},
        {"\\ud83d\\u0041", "\\ud83dA"},
        {"\\u00e9", QString(QChar(0xE9))},
        {"\\u00e9a", QString(QChar(0xE9A))},
        {QString::fromUtf16(u"\u00C3\u00A9t\u00C3\u00A2"), QString::fromUtf16(u"\u00E9t\u00E2")},
        {QString::fromUtf16(u"\u00C3\u00A9t"), QString::fromUtf16(u"\u00C3\u00A9t")},
        // Correctly stored accented text is left alone even with the pair in it.
        {QString::fromUtf16(u"caf\u00E9 \u00C3\u00A2"), QString::fromUtf16(u"caf\u00E9 \u00C3\u00A2")},
        {"one\\ntwo", "one\ntwo"},
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(qm::reels::decodeText(in), out) << in.toStdString();
}

// A drag on the seek bar pauses the reel while it lasts and plays it again at its end,
// but only while the screen is active; a tap only seeks.
TEST_F(ReelsFeedTest, ASeekDragPausesThenPlaysAgainOnlyWhileTheScreenIsActive) {
    repository->setVideos(playlist(2), 0);
    ReelsFeedController feed;
    feed.open({{"usePlaylist", true}, {"initialIndex", 0}});
    settle(10);
    ASSERT_TRUE(player(0));
    ASSERT_TRUE(player(0)->isPlaying());
    feed.seekDragStarted(0);
    EXPECT_FALSE(player(0)->isPlaying());
    feed.seekTo(0, 5000);
    EXPECT_EQ(player(0)->seeks.last(), 5000);
    feed.seekDragEnded(0);
    EXPECT_TRUE(player(0)->isPlaying());

    feed.setActive(false);
    feed.seekDragStarted(0);
    feed.seekDragEnded(0);
    EXPECT_FALSE(player(0)->isPlaying()) << "an inactive screen does not resume the reel";
}

// The window service's reports reach the open feed: hidden pauses the reel, back in
// front plays it again; only focus moving away and back keeps a reel the person paused;
// a closed feed hears nothing.
TEST_F(ReelsFeedTest, HidingTheWindowPausesTheFeedAndComingBackPlaysTheCurrentReel) {
    screens::reportLifecycle(QStringLiteral("resumed"));
    repository->setVideos(playlist(3), 0);
    auto feed = std::make_unique<ReelsFeedController>();
    feed->open({{"usePlaylist", true}, {"initialIndex", 0}});
    settle(10);
    feed->onPageChanged(1);
    settle(10);
    ASSERT_TRUE(player(1));
    ASSERT_TRUE(player(1)->isPlaying());

    screens::reportLifecycle(QStringLiteral("hidden"));
    EXPECT_FALSE(player(1)->isPlaying()) << "a hidden window pauses the feed at once";
    EXPECT_FALSE(player(0) && player(0)->isPlaying());
    screens::reportLifecycle(QStringLiteral("resumed"));
    settle(10);
    EXPECT_TRUE(player(1)->isPlaying()) << "back in front, the current reel plays";
    EXPECT_FALSE(player(0) && player(0)->isPlaying());

    feed->togglePlayback(1);
    settle(10);
    ASSERT_FALSE(player(1)->isPlaying());
    screens::reportLifecycle(QStringLiteral("inactive"));
    screens::reportLifecycle(QStringLiteral("resumed"));
    settle(10);
    EXPECT_FALSE(player(1)->isPlaying()) << "the focus coming back keeps the person's pause";

    feed->setActive(false);
    screens::reportLifecycle(QStringLiteral("hidden"));
    screens::reportLifecycle(QStringLiteral("resumed"));
    settle(10);
    EXPECT_FALSE(player(1)->isPlaying()) << "a feed under another page stays paused";

    feed->setActive(true);
    feed->close();
    screens::reportLifecycle(QStringLiteral("hidden"));
    screens::reportLifecycle(QStringLiteral("resumed"));
    settle(10);
    EXPECT_FALSE(player(1)->isPlaying()) << "a closed feed no longer follows the window";
    feed.reset();
    screens::reportLifecycle(QStringLiteral("hidden"));
    screens::reportLifecycle(QStringLiteral("resumed"));
}

TEST_F(ReelsFeedTest, OpeningTheFeedMakesVideosTheScreenTheNextStartReturnsTo) {
    AppStateService::resetForTests();
    AppStateService::saveLastScreen(QStringLiteral("music"));
    ASSERT_EQ(AppStateService::getLastScreen(), "music");
    repository->setVideos(playlist(2), 0);
    ReelsFeedController feed;
    feed.open({{"usePlaylist", true}, {"initialIndex", 0}});
    EXPECT_EQ(AppStateService::getLastScreen(), "videos");
    feed.close();
}

} // namespace
} // namespace reels_feed_controller_test
