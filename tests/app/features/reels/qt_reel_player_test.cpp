// The feed on Qt Multimedia: two H.264 clips made by ffmpeg play one after the other
// through the repository's pool and the feed's playback, the first stopping at its end
// (never looping) and the feed moving on to the second; a clip that cannot be read
// fails its player's start-up.

#include "features/reels/qt_reel_player.h"
#include "features/reels/reels_feed_controller.h"

#include "foundation/services.h"
#include "services/reels/video_cache_service.h"
#include "support/await.h"
#include "support/store_test.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qt_reel_player_test {
namespace {

using namespace qm;

// A short H.264 clip with a test picture and a tone.
QString makeClip(const QString &folder, const QString &name, double seconds) {
    const QString path = QDir(folder).filePath(name);
    QProcess ffmpeg;
    ffmpeg.start(
        "ffmpeg",
        {"-hide_banner", "-loglevel", "error",     "-y",
         "-f",           "lavfi",     "-i",        QString("testsrc=size=180x320:rate=25:duration=%1").arg(seconds),
         "-f",           "lavfi",     "-i",        QString("sine=frequency=440:duration=%1").arg(seconds),
         "-c:v",         "libx264",   "-pix_fmt",  "yuv420p",
         "-c:a",         "aac",       "-shortest", path});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    return path;
}

bool waitFor(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < timeoutMs)
        qm::test::processEventsFor(20);
    return done();
}

class QtReelPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        first = makeClip(dir.path(), "first.mp4", 1.0);
        second = makeClip(dir.path(), "second.mp4", 1.0);
        ASSERT_FALSE(first.isEmpty()) << "ffmpeg could not make the clip";
        reels::QtReelPlayer::install();
        repository = Services::instance().put(std::make_shared<ReelsRepository>(), {}, true);
    }
    void TearDown() override {
        Services::instance().remove<ReelsRepository>({}, true);
        repository.reset();
        ReelsRepository::setPlayerFactory({});
        qm::platform::Platform::instance().reset();
    }
    QTemporaryDir dir;
    QString first;
    QString second;
    std::shared_ptr<ReelsRepository> repository;
};

TEST_F(QtReelPlayerTest, TheFeedPlaysAClipToItsEndAndMovesOnWithoutLooping) {
    repository->setVideos({QVariantMap{{"id", "a"}, {"video_url", QUrl::fromLocalFile(first).toString()}},
                           QVariantMap{{"id", "b"}, {"video_url", QUrl::fromLocalFile(second).toString()}}},
                          0);
    reels::ReelsFeedController feed;
    QObject::connect(&feed, &reels::ReelsFeedController::moveToPage, &feed, [&feed](int i) { feed.onPageChanged(i); });
    feed.open({{"usePlaylist", true}, {"initialIndex", 0}});
    ASSERT_TRUE(waitFor(
        [&] { return repository->getControllerSync(0) && repository->getControllerSync(0)->isPlaying(); }, 15000));
    QPointer<ReelPlayer> a = repository->getControllerSync(0);
    EXPECT_NEAR(a->durationMs(), 1000, 150);
    ASSERT_TRUE(waitFor([&] { return feed.currentIndex() == 1; }, 15000)) << "the end of the clip moves the feed on";
    EXPECT_FALSE(a->isPlaying()) << "the finished clip does not start again";
    EXPECT_GE(a->positionMs(), a->durationMs() - 100);
    ASSERT_TRUE(waitFor(
        [&] { return repository->getControllerSync(1) && repository->getControllerSync(1)->isPlaying(); }, 15000));
    feed.close();
    ASSERT_TRUE(repository->getControllerSync(1)) << "closing the feed keeps its players in the pool";
    EXPECT_FALSE(repository->getControllerSync(1)->isPlaying()) << "and pauses them";
}

TEST_F(QtReelPlayerTest, AFileThatIsNoVideoFailsItsStart) {
    const QString broken = QDir(dir.path()).filePath("broken.mp4");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a video");
    file.close();
    reels::QtReelPlayer player(QUrl::fromLocalFile(broken));
    EXPECT_THROW(qm::test::await(player.initialize()), std::exception);
    EXPECT_FALSE(player.isInitialized());
}

} // namespace
} // namespace qt_reel_player_test
