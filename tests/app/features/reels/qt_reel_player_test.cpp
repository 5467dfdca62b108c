// The feed on Qt Multimedia: two H.264 clips made by ffmpeg play one after the other
// through the repository's pool and the feed's playback, the first stopping at its end
// (never looping) and the feed moving on to the second; a clip that cannot be read
// fails its player's start-up.

#include "features/reels/qt_reel_player.h"
#include "features/reels/reels_feed_controller.h"

#include "core/qml_module.h"
#include "foundation/services.h"
#include "services/reels/video_cache_service.h"
#include "support/await.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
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

// The share of pixels of clearly saturated colour.
double colourfulShare(const QImage &image) {
    if (image.isNull())
        return 0;
    qint64 colourful = 0;
    qint64 seen = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const QColor c = image.pixelColor(x, y);
            ++seen;
            colourful += c.hsvSaturation() > 100 && c.value() > 100 ? 1 : 0;
        }
    }
    return double(colourful) / double(seen);
}

// Every VideoOutput item under root.
void collectOutputs(QQuickItem *item, QSet<QObject *> &out) {
    if (item->objectName() == QLatin1String("reelVideo") || item->objectName() == QLatin1String("reelVideoSurface"))
        out.insert(item);
    for (QQuickItem *child : item->childItems())
        collectOutputs(child, out);
}

// The list keeps one page each side of the reel on screen and the pool three players:
// pages go while their players stay. Paged through in Qt Quick's software renderer
// (the one a computer without OpenGL falls back to), players that went on feeding
// the video sinks of destroyed pages crashed the program.
TEST_F(QtReelPlayerTest, PagingThroughTheFeedKeepsEveryPlayerOnALivePage) {
    constexpr int kReels = 12;
    QVariantList reels;
    for (int i = 0; i < kReels; ++i) {
        const QString copy = QDir(dir.path()).filePath(QString("reel%1.mp4").arg(i));
        ASSERT_TRUE(QFile::copy(first, copy));
        reels << QVariantMap{{"id", QString("r%1").arg(i)}, {"video_url", QUrl::fromLocalFile(copy).toString()}};
    }
    repository->setVideos(reels, 0);
    repository->prewarmControllers();
    test::QmlHarness harness;
    harness.addImportPath(kQmlImportPath);
    harness.setWindowSize({360, 640});
    harness.loadInline("import QtQuick\nimport Quillmere\nReelsFeedScreen { width: 360; height: 640; "
                       "options: ({ usePlaylist: true, initialIndex: 0 }) }\n");
    ASSERT_TRUE(harness.waitForRendering());
    ASSERT_EQ(harness.window()->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    QQuickItem *pages = harness.find("reelsPages");
    ASSERT_TRUE(waitFor([&] { return ReelsRepository::isControllerUsable(repository->getControllerSync(0)); }, 15000));
    for (int i = 1; i < kReels; ++i) {
        QMetaObject::invokeMethod(pages, "moveTo", Q_ARG(QVariant, i));
        QElapsedTimer dwell;
        dwell.start();
        while (dwell.elapsed() < 450) {
            qm::test::processEventsFor(15);
            harness.grab();
        }
        QSet<QObject *> live;
        collectOutputs(harness.window()->contentItem(), live);
        for (int k = 0; k < kReels; ++k) {
            if (ReelPlayer *player = repository->getControllerSync(k)) {
                EXPECT_TRUE(!player->output() || live.contains(player->output()))
                    << "reel " << k << " draws into a page that is gone, at page " << i;
            }
        }
    }
    EXPECT_EQ(pages->property("currentIndex").toInt(), kReels - 1);
    ASSERT_TRUE(
        waitFor([&] { return ReelsRepository::isControllerUsable(repository->getControllerSync(kReels - 1)); }, 15000));
    EXPECT_EQ(repository->getControllerSync(kReels - 1)->output(), harness.find("reelsPages")
                                                                       ->property("currentItem")
                                                                       .value<QQuickItem *>()
                                                                       ->findChild<QObject *>("reelVideoSurface"))
        << "the reel on screen draws into its own page";
    // The page shows the video's own pictures, handed on from the player's sink and
    // painted by the page itself in the software renderer (the clip's test card is
    // bright and colourful; the page without them is black).
    QImage shot;
    EXPECT_TRUE(waitFor(
        [&] {
            shot = harness.grab();
            return colourfulShare(shot) > 0.2;
        },
        15000))
        << "colourful share " << colourfulShare(shot);
    harness.screenshot(
        QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath())).filePath("reels-qt-player.png"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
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
