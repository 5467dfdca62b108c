// A card's video on the real Qt Multimedia player, with an H.264 clip made by
// ffmpeg: a player from 30 % on screen, playing from 65 %, paused below, released at
// 0 %, and kept through a hand-off to the full-screen video and back.

#include "features/main/view/Journal/feed/feed_video_thumbnail.h"

#include "foundation/services.h"
#include "repositories/reels_repository.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QMediaPlayer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QString makeClip(const QTemporaryDir &dir) {
    const QString out = dir.filePath(QStringLiteral("clip.mp4"));
    const QStringList args{"-hide_banner",
                           "-loglevel",
                           "error",
                           "-y",
                           "-f",
                           "lavfi",
                           "-i",
                           "testsrc=size=160x90:rate=10:duration=3",
                           "-c:v",
                           "libx264",
                           "-pix_fmt",
                           "yuv420p",
                           out};
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    ffmpeg.waitForFinished(60000);
    return ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0 ? out : QString();
}

class FeedVideoThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            GTEST_SKIP() << "ffmpeg is missing";
        clip = makeClip(dir);
        ASSERT_FALSE(clip.isEmpty());
        url = QUrl::fromLocalFile(clip).toString();
        reels = Services::instance().put(std::make_shared<ReelsRepository>());
    }
    void TearDown() override { Services::instance().remove<ReelsRepository>({}, true); }
    static bool until(const std::function<bool()> &pred) { return test::waitUntil(pred, 15000); }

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
    thumb.onVisibilityChanged(0.5);
    ASSERT_TRUE(thumb.hasPlayer());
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

TEST_F(FeedVideoThumbnailTest, AHandedOffPlayerSurvivesTheCoveredCardAndPlaysOnWhenItComesBack) {
    FeedVideoThumbnail thumb;
    thumb.setVideoUrl(url);
    thumb.onVisibilityChanged(0.9);
    ASSERT_TRUE(until([&] { return thumb.playing(); }));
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

} // namespace
