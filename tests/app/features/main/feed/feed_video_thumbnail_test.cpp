// A card's video on the real Qt Multimedia player, with an H.264 clip made by
// ffmpeg: a player from 30 % on screen, playing from 65 %, paused below, released at
// 0 %, and kept through a hand-off to the full-screen video and back; the full-screen
// video going on with the card's player, parking it on closing, and releasing one that
// is still loading; the short-video record a post makes.

#include "features/main/view/Journal/feed/feed_lent_reel_player.h"
#include "features/main/view/Journal/feed/feed_video_player.h"
#include "features/main/view/Journal/feed/feed_video_thumbnail.h"

#include "feed_video_clip.h"

#include "foundation/services.h"
#include "repositories/reels_repository.h"
#include "support/await.h"
#include "support/virtual_clock.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaPlayer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class FeedVideoThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            GTEST_SKIP() << "ffmpeg is missing";
        clip = test::makeFeedClip(dir);
        ASSERT_FALSE(clip.isEmpty());
        url = QUrl::fromLocalFile(clip).toString();
        reels = Services::instance().put(std::make_shared<ReelsRepository>());
    }
    void TearDown() override { Services::instance().remove<ReelsRepository>({}, true); }
    static bool until(const std::function<bool()> &pred) { return test::waitUntil(pred, 15000); }
    // The card on screen, playing the clip with a player of its own.
    bool playsOnScreen(FeedVideoThumbnail &thumb) const {
        thumb.setVideoUrl(url);
        thumb.onVisibilityChanged(0.9);
        return until([&] { return thumb.playing(); });
    }

    QTemporaryDir dir;
    QString clip;
    QString url;
    std::shared_ptr<ReelsRepository> reels;
};

TEST_F(FeedVideoThumbnailTest, APlayerComesAt30PercentPlaysAt65AndGoesAtZero) {
    FeedVideoThumbnail thumb;
    thumb.setVideoUrl(url);
    thumb.onVisibilityChanged(0.29);
    EXPECT_FALSE(thumb.hasPlayer());
    EXPECT_FALSE(thumb.settling());
    thumb.onVisibilityChanged(0.5);
    EXPECT_TRUE(thumb.settling());
    ASSERT_TRUE(until([&] { return thumb.hasPlayer(); })) << "made once the card stood still";
    ASSERT_TRUE(until([&] { return thumb.initialized(); })) << "the clip did not load";
    EXPECT_FALSE(thumb.playing()) << "half on screen: ready, paused";
    EXPECT_TRUE(thumb.muted());

    thumb.onVisibilityChanged(0.65);
    ASSERT_TRUE(until([&] { return thumb.playing(); }));
    EXPECT_EQ(thumb.player()->loops(), QMediaPlayer::Infinite);
    thumb.onVisibilityChanged(0.64);
    EXPECT_FALSE(thumb.playing());
    EXPECT_TRUE(thumb.hasPlayer());

    QPointer<QMediaPlayer> old = thumb.player();
    thumb.onVisibilityChanged(0.0);
    EXPECT_FALSE(thumb.hasPlayer());
    EXPECT_FALSE(thumb.initialized());
    ASSERT_TRUE(until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return old.isNull();
    })) << "the player was released";
}

// A card flung past builds no player, whether its share keeps changing or it stays
// whole in view while the list moves on; once the list stands still the cards in
// view build theirs, and one scrolled out before then builds none.
TEST_F(FeedVideoThumbnailTest, AFlingBuildsNoPlayerAndACardTheListStopsOnBuildsOne) {
    test::VirtualClock clock;
    ScopedClock installed(&clock);
    FeedVideoThumbnail passing;
    FeedVideoThumbnail whole;
    FeedVideoThumbnail gone;
    for (FeedVideoThumbnail *thumb : {&passing, &whole, &gone})
        thumb->setVideoUrl(url);
    whole.onVisibilityChanged(1.0);
    gone.onVisibilityChanged(0.4);
    for (int frame = 0; frame < 60; ++frame) {
        FeedVideoThumbnail::noteListMoved();
        passing.onVisibilityChanged(0.3 + (frame % 7) / 10.0);
        clock.advance(16);
    }
    gone.onVisibilityChanged(0.0);
    FeedVideoThumbnail::noteListMoved(); // its last step
    EXPECT_FALSE(passing.hasPlayer());
    EXPECT_FALSE(whole.hasPlayer()) << "whole in view, but the list never stopped";
    EXPECT_TRUE(passing.settling());
    EXPECT_TRUE(whole.settling());
    EXPECT_FALSE(gone.settling());

    clock.advance(FeedVideoThumbnail::kSettleMs - 1);
    EXPECT_FALSE(passing.hasPlayer());
    clock.advance(1);
    EXPECT_TRUE(passing.hasPlayer());
    EXPECT_TRUE(whole.hasPlayer());
    EXPECT_FALSE(gone.hasPlayer());
}

TEST_F(FeedVideoThumbnailTest, AHandedOffPlayerSurvivesTheCoveredCardAndPlaysOnWhenItComesBack) {
    FeedVideoThumbnail thumb;
    ASSERT_TRUE(playsOnScreen(thumb));
    QPointer<QMediaPlayer> player = thumb.player();
    EXPECT_GE(thumb.handOff(), 0);
    thumb.onVisibilityChanged(0.0); // the full-screen video covers the card
    EXPECT_TRUE(thumb.hasPlayer());
    EXPECT_TRUE(thumb.playing()) << "neither paused nor released while handed off";

    // The full-screen video closes and parks the same player.
    reels->parkReturned(player, 1200, url);
    thumb.onVisibilityChanged(0.7);
    EXPECT_FALSE(thumb.handedOff());
    EXPECT_EQ(reels->returnedPlayer(), nullptr) << "its own player leaves the slot";
    EXPECT_EQ(thumb.player(), player.data());
    EXPECT_TRUE(until([&] { return thumb.playing(); }));
}

// The media engine can end a pipeline while the full-screen video plays it: that page
// reports it, the card leaves the player alone meanwhile, and once it is given back
// unusable the card lets it go and builds its own again when the list stands still.
TEST_F(FeedVideoThumbnailTest, ALentPlayerThatFailsIsLeftToItsHolderAndReplacedOnReturn) {
    FeedVideoThumbnail thumb;
    ASSERT_TRUE(playsOnScreen(thumb));
    QPointer<QMediaPlayer> player = thumb.player();
    thumb.handOff();
    thumb.onVisibilityChanged(0.0);
    Q_EMIT player->errorOccurred(QMediaPlayer::ResourceError, QStringLiteral("Internal data stream error."));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(player.isNull()) << "not taken down under the full-screen video";
    EXPECT_EQ(player->source(), QUrl(url));
    EXPECT_EQ(thumb.player(), player.data());

    // Given back without its media: not taken back; a new player once the list settles.
    player->setSource(QUrl());
    reels->parkReturned(player, 1200, url);
    thumb.onVisibilityChanged(0.7);
    EXPECT_FALSE(thumb.handedOff());
    EXPECT_FALSE(thumb.hasPlayer());
    EXPECT_EQ(reels->returnedPlayer(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(player.isNull()) << "the failed player is let go";
    ASSERT_TRUE(until([&] { return thumb.hasPlayer(); }));
    EXPECT_NE(thumb.player(), player.data());
    EXPECT_TRUE(until([&] { return thumb.playing(); }));
}

// The pipeline can also end just after the card took its player back: the card lets it
// go and builds its own again once the list stands still, as for one given back unusable.
// A player the card made itself that fails is not tried again.
TEST_F(FeedVideoThumbnailTest, APlayerThatFailsAfterItWasTakenBackIsReplacedAndANewOneThatFailsIsNot) {
    FeedVideoThumbnail thumb;
    ASSERT_TRUE(playsOnScreen(thumb));
    QPointer<QMediaPlayer> player = thumb.player();
    thumb.handOff();
    thumb.onVisibilityChanged(0.0);
    reels->parkReturned(player, 1200, url);
    thumb.onVisibilityChanged(0.7);
    ASSERT_EQ(thumb.player(), player.data());
    Q_EMIT player->errorOccurred(QMediaPlayer::ResourceError, QStringLiteral("Internal data stream error."));
    EXPECT_FALSE(thumb.hasPlayer());
    ASSERT_TRUE(until([&] { return thumb.hasPlayer(); })) << "a player of its own once the list settles";
    QPointer<QMediaPlayer> rebuilt = thumb.player();
    EXPECT_NE(rebuilt.data(), player.data());
    EXPECT_TRUE(until([&] { return thumb.playing(); }));

    Q_EMIT rebuilt->errorOccurred(QMediaPlayer::ResourceError, QStringLiteral("Internal data stream error."));
    EXPECT_FALSE(thumb.hasPlayer());
    EXPECT_FALSE(thumb.settling()) << "a player of the card's own that failed is not made again";
}

TEST_F(FeedVideoThumbnailTest, AThumbnailWithoutAPlayerTakesBackTheParkedOneUnmuted) {
    FeedVideoThumbnail first;
    first.setVideoUrl(url);
    first.onVisibilityChanged(0.5);
    ASSERT_TRUE(until([&] { return first.initialized(); }));
    QPointer<QMediaPlayer> player = first.player();
    first.handOff();
    reels->parkReturned(player, 1000, url);

    FeedVideoThumbnail other;
    other.setVideoUrl(QUrl::fromLocalFile(dir.filePath("other.mp4")).toString());
    other.onVisibilityChanged(0.7);
    EXPECT_NE(other.player(), player.data()) << "another address does not take it";
    other.onVisibilityChanged(0.0);

    FeedVideoThumbnail second;
    second.setVideoUrl(url);
    second.onVisibilityChanged(0.8);
    EXPECT_EQ(second.player(), player.data());
    EXPECT_FALSE(second.muted());
    EXPECT_EQ(reels->returnedPlayer(), nullptr);
    EXPECT_TRUE(until([&] { return second.playing(); }));
}

bool released(const QPointer<QMediaPlayer> &player) {
    return test::waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return player.isNull();
        },
        15000);
}

TEST_F(FeedVideoThumbnailTest, TheFullScreenVideoGoesOnWithTheCardsPlayerAndHandsItBack) {
    auto thumb = std::make_unique<FeedVideoThumbnail>();
    thumb->setVideoUrl(url);
    thumb->onVisibilityChanged(0.9);
    ASSERT_TRUE(until([&] { return thumb->playing(); }));
    ASSERT_TRUE(until([&] { return thumb->player()->position() > 200; }));
    QPointer<QMediaPlayer> player = thumb->player();
    const qint64 handedAt = thumb->handOff();
    auto full = std::make_unique<FeedVideoPlayer>();
    full->open(QVariantMap{{"id", "p1"}, {"videoUrl", url}}, thumb->currentPlayer(), handedAt);
    EXPECT_TRUE(full->ready());
    EXPECT_EQ(full->player(), player.data()) << "the same player, no reload";
    EXPECT_TRUE(full->playing());
    EXPECT_EQ(full->player()->audioOutput()->volume(), 1.0f);
    // The post is the short-video feed's only video, on the card's player.
    EXPECT_TRUE(full->continuesInReels());
    ASSERT_EQ(reels->count(), 1);
    EXPECT_EQ(reels->reels().value(0).toMap().value("id"), "p1");
    EXPECT_TRUE(reels->isCustomPlaylist());
    auto *lent = qobject_cast<FeedLentReelPlayer *>(reels->getControllerSync(0));
    ASSERT_TRUE(lent);
    EXPECT_EQ(lent->mediaPlayer(), player.data());
    EXPECT_TRUE(ReelsRepository::isControllerUsable(lent));
    thumb->onVisibilityChanged(0.0); // covered
    EXPECT_TRUE(full->playing());
    ASSERT_TRUE(until([&] { return player->position() > handedAt + 300; })) << "it went on from the card's place";

    full->close();
    EXPECT_FALSE(full->hasPlayer());
    EXPECT_EQ(reels->controllerCount(), 0);
    EXPECT_EQ(reels->returnedPlayer(), player.data());
    EXPECT_EQ(reels->returnedVideoUrl(), url);
    ASSERT_TRUE(reels->returnedPosition().has_value());
    const qint64 parkedAt = *reels->returnedPosition();
    EXPECT_GT(parkedAt, handedAt);
    ASSERT_TRUE(until([&] { return player->playbackState() == QMediaPlayer::PausedState; }));
    full.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(player.isNull()) << "the parked player outlives the closed screen";

    thumb->onVisibilityChanged(0.7);
    EXPECT_FALSE(thumb->handedOff());
    EXPECT_EQ(thumb->player(), player.data());
    EXPECT_EQ(reels->returnedPlayer(), nullptr);
    EXPECT_TRUE(until([&] { return thumb->playing(); }));
    EXPECT_GE(player->position(), parkedAt - 150) << "it plays on, it does not restart";
    thumb.reset();
    EXPECT_TRUE(released(player));
}

TEST_F(FeedVideoThumbnailTest, AHandedPlayerOutlivesItsCardWhileTheFullScreenVideoShowsIt) {
    auto thumb = std::make_unique<FeedVideoThumbnail>();
    thumb->setVideoUrl(url);
    thumb->onVisibilityChanged(0.9);
    ASSERT_TRUE(until([&] { return thumb->playing(); }));
    QPointer<QMediaPlayer> player = thumb->player();
    const qint64 handedAt = thumb->handOff();
    FeedVideoPlayer full;
    full.open(QVariantMap{{"id", "p1"}, {"videoUrl", url}}, thumb->currentPlayer(), handedAt);
    thumb.reset(); // the feed was rebuilt under the full-screen video
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(player.isNull());
    EXPECT_TRUE(full.playing());
}

TEST_F(FeedVideoThumbnailTest, APlayerStillLoadingWhenTheFullScreenVideoClosesIsReleased) {
    FeedVideoPlayer full;
    full.open(QVariantMap{{"id", "p1"}, {"videoUrl", url}});
    ASSERT_TRUE(full.hasPlayer()) << "opened from a link: a player of its own";
    ASSERT_FALSE(full.initialized());
    QPointer<QMediaPlayer> player = full.player();
    full.close();
    EXPECT_EQ(reels->returnedPlayer(), nullptr) << "nothing parked";
    EXPECT_TRUE(released(player));

    // A thumbnail of that video then makes a player of its own.
    FeedVideoThumbnail thumb;
    thumb.setVideoUrl(url);
    thumb.onVisibilityChanged(0.8);
    ASSERT_TRUE(until([&] { return thumb.hasPlayer(); }));
    EXPECT_TRUE(until([&] { return thumb.playing(); }));
    EXPECT_TRUE(thumb.muted());
}

TEST_F(FeedVideoThumbnailTest, ItsOwnPlayerIsParkedAndACardOfTheSameVideoTakesItBackUnmuted) {
    FeedVideoPlayer full;
    full.open(QVariantMap{{"id", "p1"}, {"videoUrl", url}});
    ASSERT_TRUE(until([&] { return full.playing(); }));
    QPointer<QMediaPlayer> player = full.player();
    full.close();
    ASSERT_EQ(reels->returnedPlayer(), player.data());

    // A newer parked player replaces it, and the replaced one is released.
    FeedVideoPlayer second;
    second.open(QVariantMap{{"id", "p2"}, {"videoUrl", url}});
    ASSERT_TRUE(until([&] { return second.initialized(); }));
    QPointer<QMediaPlayer> newer = second.player();
    second.close();
    EXPECT_EQ(reels->returnedPlayer(), newer.data());
    EXPECT_TRUE(released(player));

    FeedVideoThumbnail thumb;
    thumb.setVideoUrl(url);
    thumb.onVisibilityChanged(0.8);
    EXPECT_EQ(thumb.player(), newer.data());
    EXPECT_FALSE(thumb.muted());
    EXPECT_TRUE(until([&] { return thumb.playing(); }));
}

TEST_F(FeedVideoThumbnailTest, WithoutARegisteredShortVideoFeedOneIsMadeAndThePostGoesOnInIt) {
    Services::instance().remove<ReelsRepository>({}, true);
    ASSERT_FALSE(Services::instance().tryFind<ReelsRepository>());
    FeedVideoPlayer full;
    full.open(QVariantMap{{"id", "p1"}, {"videoUrl", url}});
    EXPECT_TRUE(full.ready());
    EXPECT_TRUE(full.continuesInReels()) << "the screen shows the short-video feed";
    const auto made = Services::instance().tryFind<ReelsRepository>();
    ASSERT_TRUE(made);
    ASSERT_EQ(made->reels().size(), 1);
    EXPECT_EQ(made->reels().first().toMap().value("id").toString(), "p1");
    EXPECT_TRUE(made->isCustomPlaylist());
    ASSERT_TRUE(until([&] { return full.initialized(); }));
    QPointer<QMediaPlayer> player = full.player();
    full.close();
    EXPECT_EQ(made->returnedPlayer(), player.data()) << "parked in the repository that was made";
    EXPECT_FALSE(released(player));
}

TEST_F(FeedVideoThumbnailTest, APlayerTheShortVideoFeedMadeForTheFirstVideoIsReleasedOnClosing) {
    FeedVideoPlayer full;
    full.open(QVariantMap{{"id", "p1"}, {"videoUrl", url}});
    // The short-video feed dropped the lent player and made one of its own meanwhile.
    reels->disposeAllControllers();
    class Made : public ReelPlayer {
    public:
        QCoro::Task<void> initialize() override { co_return; }
        bool isInitialized() const override { return true; }
        bool isPlaying() const override { return false; }
        qint64 positionMs() const override { return 0; }
        qint64 durationMs() const override { return 0; }
        void play() override {}
        void pause() override {}
        void seek(qint64) override {}
        void setVolume(double) override {}
        void setLooping(bool) override {}
        QUrl source() const override { return {}; }
    };
    QPointer<ReelPlayer> made = new Made;
    const QVariantList list = reels->reels();
    reels->setVideos(list, 0, made);
    full.close();
    EXPECT_EQ(reels->returnedPlayer(), nullptr) << "only the screen's own media player is parked";
    EXPECT_TRUE(test::waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return made.isNull();
        },
        5000));
}

TEST(FeedVideoRecord, APostMakesTheShortVideoRecord) {
    const QVariantMap post{{"id", "p1"},
                           {"videoUrl", "https://v.example/a.mp4"},
                           {"thumbnailUrl", "https://v.example/a.jpg"},
                           {"content", "At the pier"},
                           {"avatarName", "Mara"},
                           {"userId", "u1"},
                           {"likes", 4},
                           {"commentCount", 2},
                           {"viewerHasLiked", true},
                           {"audioUrl", "https://a.example/s.mp3"}};
    const QVariantMap record = FeedVideoPlayer::mapSingleToReelsVideo(post);
    EXPECT_EQ(record.value("id"), "p1");
    EXPECT_EQ(record.value("feed_post_id"), "p1");
    EXPECT_EQ(record.value("comment_collection"), "quill_feed_posts");
    EXPECT_EQ(record.value("comment_parent_id"), "p1");
    EXPECT_EQ(record.value("video_url"), "https://v.example/a.mp4");
    EXPECT_EQ(record.value("thumbnail_url"), "https://v.example/a.jpg");
    EXPECT_EQ(record.value("scene_text"), "At the pier");
    EXPECT_EQ(record.value("title"), "At the pier");
    EXPECT_EQ(record.value("creator").toMap(), (QVariantMap{{"id", "u1"}, {"name", "Mara"}, {"avatar_url", ""}}));
    EXPECT_EQ(record.value("engagement").toMap(), (QVariantMap{{"likes", 4}, {"comments", 2}, {"views", 0}}));
    EXPECT_EQ(record.value("is_liked"), true);
    EXPECT_EQ(record.value("similarity_score"), 1.0);
    EXPECT_EQ(record.value("audioUrl"), "https://a.example/s.mp3");
    EXPECT_TRUE(record.contains("audioTitle"));
    EXPECT_FALSE(record.value("audioTitle").isValid());

    struct Case {
        const char *name;
        QVariantMap more;
        QString id, parent, collection;
    };
    for (const Case &c :
         {Case{"a video's own id", {{"sourceType", "video"}, {"sourceId", "v9"}}, "v9", "v9", "quill_feed_posts"},
          Case{"a post's source", {{"sourceType", "post"}, {"sourceId", "s3"}}, "p1", "s3", "quill_feed_posts"},
          Case{"no source type", {{"sourceId", "s3"}}, "p1", "s3", "quill_feed_posts"},
          Case{"its collection", {{"sourceCollection", "videos"}}, "p1", "p1", "videos"}}) {
        SCOPED_TRACE(c.name);
        QVariantMap given = post;
        for (auto it = c.more.cbegin(); it != c.more.cend(); ++it)
            given.insert(it.key(), it.value());
        const QVariantMap made = FeedVideoPlayer::mapSingleToReelsVideo(given);
        EXPECT_EQ(made.value("id"), c.id);
        EXPECT_EQ(made.value("comment_parent_id"), c.parent);
        EXPECT_EQ(made.value("comment_collection"), c.collection);
        EXPECT_EQ(made.value("feed_post_id"), "p1");
    }
    QVariantMap noName = post;
    noName.remove("avatarName");
    noName.insert("title", "Pier");
    EXPECT_EQ(FeedVideoPlayer::mapSingleToReelsVideo(noName).value("creator").toMap().value("name"), "Anonymous");
    EXPECT_EQ(FeedVideoPlayer::mapSingleToReelsVideo(noName).value("title"), "Pier");

    QVariantMap noVideo = post;
    noVideo.remove("videoUrl");
    EXPECT_TRUE(FeedVideoPlayer::mapSingleToReelsVideo(noVideo).isEmpty());
    QVariantMap noId = post;
    noId.remove("id");
    EXPECT_TRUE(FeedVideoPlayer::mapSingleToReelsVideo(noId).isEmpty());
}

} // namespace
