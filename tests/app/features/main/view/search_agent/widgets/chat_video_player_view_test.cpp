// The chat's video card as the person sees it: what a card that cannot be played
// shows (and that its poster does not react), a thumbnail that names a video file
// never drawn, the length badge and the title line; "Save" downloading once into a
// temporary Downloads folder from a scripted server, "Saved to Downloads" with "Open"
// that opens the file, the notice gone after 6 s of the program's clock, a failed
// save's sentence; and a clip made here with ffmpeg (H.264) in the program's own
// storage playing in the full-screen page.

#include "app/features/main/view/search_agent/widgets/media_cards_view_fixture.h"

#include "features/main/view/search_agent/widgets/media/media_address.h"
#include "features/main/view/search_agent/widgets/media/media_download_action.h"
#include "platform/storage/embedded_object_storage.h"
#include "support/fake_http_server.h"
#include "utils/media_download.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace qm;

namespace {

QByteArray cardFor(const QVariantMap &attachment, int width = 320) {
    return "ChatVideoPlayer { objectName: 'card'; x: 16; y: 16; width: " + QByteArray::number(width) +
           "; attachment: " + QJsonDocument::fromVariant(attachment).toJson(QJsonDocument::Compact) + " }";
}

class ChatVideoPlayerViewTest : public test::MediaCardsViewTest {
protected:
    void SetUp() override {
        MediaCardsViewTest::SetUp();
        ASSERT_TRUE(downloads.isValid());
        MediaDownloadService::instance().setDownloadsFolderFinder([this] { return downloads.path(); });
        MediaSaveAction::setFileOpener([this](const QString &path) {
            opened.append(path);
            return true;
        });
    }
    void TearDown() override {
        MediaSaveAction::setFileOpener(nullptr);
        MediaDownloadService::instance().resetDownloadsFolderFinder();
        MediaCardsViewTest::TearDown();
    }
    QStringList savedFiles() const { return QDir(downloads.path()).entryList(QDir::Files); }

    QTemporaryDir downloads;
    QStringList opened;
    test::FakeHttpServer server;
};

} // namespace

TEST_F(ChatVideoPlayerViewTest, ACardThatCannotPlayShowsItsPosterOnly) {
    for (const char *address : {"", "/Users/ann/Movies/render.mp4", "ftp://example.com/v.mp4", "https:///v.mp4"}) {
        SCOPED_TRACE(address);
        auto &h = show(cardFor({{"type", "video"}, {"url", address}, {"title", "Beach day"}}));
        EXPECT_TRUE(shows("video_placeholder"));
        EXPECT_EQ(h.text("video_placeholder_text"), "Video Ready");
        EXPECT_EQ(h.text("video_placeholder_icon"), QString(QChar(0xf03d)));
        EXPECT_TRUE(shows("video_placeholder_icon"));
        EXPECT_TRUE(shows("video_ai_badge"));
        // The badge's sparkle: Font Awesome's wand-with-sparkles.
        EXPECT_EQ(h.text("chat_video_ai_mark"), QString(QChar(0xe2ca)));
        EXPECT_FALSE(shows("video_play_badge"));
        EXPECT_FALSE(shows("video_actions"));
        EXPECT_FALSE(h.property("video_stage_area", "enabled").toBool())
            << h.property("card", "playUrl").toString().toStdString();
        h.click("video_stage");
        EXPECT_EQ(h.find("fullScreenLoader")->property("status").toInt(), 0); // Loader.Null: nothing opened
    }
}

TEST_F(ChatVideoPlayerViewTest, ThumbnailLengthAndTitleFollowTheItem) {
    struct Case {
        QVariant duration;
        const char *shown; // nullptr: no badge
    };
    for (const Case &c : {Case{0, "00:00"}, Case{3725, "02:05"}, Case{425, "07:05"}, Case{QVariant(), nullptr}}) {
        QVariantMap item{{"type", "video"},
                         {"url", "https://cdn.example.com/v/beach.mp4"},
                         {"thumbnail_url", "https://cdn.example.com/v/beach.MP4"},
                         {"title", "   "}};
        if (c.duration.isValid())
            item.insert("duration", c.duration);
        auto &h = show(cardFor(item));
        EXPECT_TRUE(shows("video_placeholder")); // a video file is never drawn as the cover
        // The video camera over "Video Ready", under the play badge.
        EXPECT_TRUE(shows("video_placeholder_icon"));
        EXPECT_LE(h.find("video_play_badge")->mapToScene(QPointF(0, h.find("video_play_badge")->height())).y(),
                  h.find("video_placeholder_icon")->mapToScene(QPointF(0, 0)).y());
        EXPECT_FALSE(shows("video_shade"));
        EXPECT_FALSE(shows("video_title"));
        EXPECT_TRUE(shows("video_play_badge"));
        EXPECT_EQ(shows("video_duration_badge"), c.shown != nullptr);
        if (c.shown) {
            EXPECT_EQ(h.text("video_duration"), c.shown);
        }
    }
    // A long title is cut to two lines.
    auto &h = show(cardFor({{"type", "video"},
                            {"url", "https://cdn.example.com/v/beach.mp4"},
                            {"duration", 42},
                            {"title", "  A very long title for the beach video that the agent made this morning with "
                                      "the dog running in the waves and the sun going down behind the pier  "}}));
    EXPECT_TRUE(shows("video_title"));
    EXPECT_LE(h.property("video_title", "lineCount").toInt(), 2);
    EXPECT_TRUE(h.property("video_title", "truncated").toBool());
    shoot("video-card");
}

// The full-screen page for an address that is no web address: nothing is created, the
// page keeps its loading look and a warning snack bar says so.
TEST_F(ChatVideoPlayerViewTest, TheFullScreenPageOfAnAddressThatIsNoWebAddressSaysSo) {
    auto &h =
        show("FullScreenVideoPlayer { objectName: 'page'; source: '/Users/ann/render.mp4'; title: 'Beach' }", 420, 700);
    QMetaObject::invokeMethod(h.findObject("page"), "open");
    ASSERT_TRUE(h.waitUntil([&] { return shows("fullScreenFailure"); }));
    EXPECT_EQ(h.findObject("fullScreenFailure")->property("entry").toMap().value("kind"), "warning");
    EXPECT_EQ(h.text("snackbarMessage"), "Video URL is not available yet");
    EXPECT_TRUE(shows("fullScreenSpinner"));
    EXPECT_TRUE(h.findObject("fullScreenPlayerState")->property("source").toString().isEmpty());
    shoot("video-fullscreen-no-address");
}

// The cover fills the 16:9 stage: decoded to exactly the stage's size around the
// picture's middle, so scrolling draws it without scaling.
TEST_F(ChatVideoPlayerViewTest, TheCoverIsDecodedToTheStageItFills) {
    QImage poster(1200, 900, QImage::Format_RGB32);
    poster.fill(QColor("#F59E0B"));
    for (int y = 0; y < poster.height(); ++y)
        for (int x = poster.width() / 2; x < poster.width(); ++x)
            poster.setPixel(x, y, qRgb(0x8B, 0x7C, 0xF6));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(poster.save(&buffer, "PNG"));
    server.route("GET", "/media/beach.png").respond(200, png, {{"Content-Type", "image/png"}});
    auto &h = show(cardFor({{"type", "video"},
                            {"url", server.url("/media/beach.mp4").toString()},
                            {"thumbnail_url", server.url("/media/beach.png").toString()},
                            {"duration", 42},
                            {"title", "Beach day"}}));
    ASSERT_TRUE(h.waitUntil([&] { return shows("video_cover"); }, 10000));
    EXPECT_FALSE(shows("video_placeholder"));
    const double dpr = h.window()->effectiveDevicePixelRatio();
    EXPECT_EQ(h.property("video_cover", "implicitWidth").toInt(),
              decodeWidthFor(dpr, h.property("video_stage", "width").toDouble()));
    EXPECT_EQ(h.property("video_cover", "implicitHeight").toInt(),
              decodeWidthFor(dpr, h.property("video_stage", "height").toDouble()));
    shoot("video-card-cover");
}

TEST_F(ChatVideoPlayerViewTest, SaveDownloadsOnceSaysSoAndOpensTheFile) {
    server.route("GET", "/media/beach.mp4").reply([] {
        test::Response r = test::Response::text(200, QByteArray("h264-bytes"), {{"Content-Type", "video/mp4"}});
        r.delayMs = 300;
        return r;
    }());
    const QString url = server.baseUrl() + "/media/beach.mp4";
    auto &h = show(cardFor({{"type", "video"}, {"url", url}, {"title", "Beach day"}, {"duration", 12}}));
    h.click("video_save");
    const auto saveLabel = [&] {
        return h.find("video_save")->findChild<QQuickItem *>("card_button_label")->property("text").toString();
    };
    EXPECT_EQ(saveLabel(), QString::fromUtf8("Saving…"));
    h.click("video_save"); // busy: ignored
    ASSERT_TRUE(h.waitUntil([&] { return shows("thread_notice"); }, 10000))
        << h.findObject("videoSaveAction")->property("notice").toString().toStdString() << " files "
        << savedFiles().join(",").toStdString();
    EXPECT_EQ(server.requestsTo("/media/beach.mp4").size(), 1);
    EXPECT_EQ(h.text("thread_notice_text"), "Saved to Downloads");
    EXPECT_EQ(h.text("thread_notice_action"), "Open");
    EXPECT_EQ(saveLabel(), "Save");
    ASSERT_EQ(savedFiles(), QStringList{"beach-day.mp4"});
    QFile saved(downloads.filePath("beach-day.mp4"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("h264-bytes"));
    shoot("video-card-saved");

    h.click("thread_notice_action");
    EXPECT_EQ(opened, QStringList{downloads.filePath("beach-day.mp4")});
    EXPECT_FALSE(shows("thread_notice"));

    // A second save keeps the first file and says so again, for 6 s of the clock.
    server.route("GET", "/media/beach.mp4").respond(200, "second", {{"Content-Type", "video/mp4"}});
    h.click("video_save");
    ASSERT_TRUE(h.waitUntil([&] { return shows("thread_notice"); }, 10000));
    EXPECT_EQ(savedFiles(), (QStringList{"beach-day (2).mp4", "beach-day.mp4"}));
    clock.advance(5900);
    EXPECT_TRUE(shows("thread_notice"));
    clock.advance(200);
    EXPECT_TRUE(h.waitUntil([&] { return !shows("thread_notice"); }));
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(ChatVideoPlayerViewTest, AFailedSaveSaysWhy) {
    server.route("GET", "/media/gone.mp4").respond(404, "not here");
    auto &h = show(cardFor({{"type", "video"}, {"url", server.baseUrl() + "/media/gone.mp4"}}));
    h.click("video_save");
    ASSERT_TRUE(h.waitUntil([&] { return shows("thread_notice"); }, 10000));
    EXPECT_TRUE(h.text("thread_notice_text").startsWith("Couldn't download the file"))
        << h.text("thread_notice_text").toStdString();
    EXPECT_FALSE(shows("thread_notice_action"));
    EXPECT_TRUE(savedFiles().isEmpty());
    shoot("video-card-save-failed");
}

// A video kept in the embedded storage has a file:// address: "Save" copies the
// stored file itself. A link among the stored objects that leads out of them is not
// own storage and is never copied.
TEST_F(ChatVideoPlayerViewTest, SaveCopiesAVideoKeptInOwnStorage) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    platform::EmbeddedObjectStorageOptions options;
    options.folder = work.filePath("storage");
    auto storage = std::make_shared<platform::EmbeddedObjectStorage>(options);
    platform::Platform::instance().setStorage(storage);
    const QByteArray bytes = QByteArray("stored-h264-") + QByteArray(3 << 20, 'v'); // several read chunks
    run(storage->putData("users/u1/videos/render-7.mp4", bytes, "video/mp4")->result());
    const QString url = run(storage->downloadUrl("users/u1/videos/render-7.mp4")).toString();
    ASSERT_TRUE(url.startsWith("file://"));

    auto &h = show(cardFor({{"type", "video"}, {"url", url}, {"title", "Harbour at dusk"}}));
    h.click("video_save");
    ASSERT_TRUE(h.waitUntil([&] { return shows("thread_notice"); }, 10000));
    EXPECT_EQ(h.text("thread_notice_text"), "Saved to Downloads");
    EXPECT_EQ(h.text("thread_notice_action"), "Open");
    ASSERT_EQ(savedFiles(), QStringList{"harbour-at-dusk.mp4"});
    QFile saved(downloads.filePath("harbour-at-dusk.mp4"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), bytes);
    shoot("video-card-own-storage-saved");
    h.click("thread_notice_action");
    EXPECT_EQ(opened, QStringList{downloads.filePath("harbour-at-dusk.mp4")});

    QFile outside(work.filePath("private.mp4"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("not yours");
    outside.close();
    const QString link = storage->folder() + "/objects/users/u1/videos/link.mp4";
    ASSERT_TRUE(QFile::link(outside.fileName(), link));
    const QString linkUrl = QUrl::fromLocalFile(link).toString();
    EXPECT_TRUE(ownStorageFile(linkUrl).isEmpty());
    show(cardFor({{"type", "video"}, {"url", linkUrl}, {"title", "Link"}}));
    EXPECT_TRUE(shows("video_placeholder")); // the card offers no save
    QString failure;
    try {
        run(MediaDownloadService::instance().saveToDownloads("video", "Link", linkUrl));
    } catch (const MediaDownloadException &e) {
        failure = e.message();
    }
    EXPECT_EQ(failure, QStringLiteral("This file has no download link yet. Try again once it has finished."));
    EXPECT_EQ(savedFiles(), QStringList{"harbour-at-dusk.mp4"});
}

TEST_F(ChatVideoPlayerViewTest, AClipInOwnStoragePlaysFullScreen) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString clip = work.filePath("clip.mp4");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=2",
                  "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-y", clip});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));

    platform::EmbeddedObjectStorageOptions options;
    options.folder = work.filePath("storage");
    auto storage = std::make_shared<platform::EmbeddedObjectStorage>(options);
    platform::Platform::instance().setStorage(storage);
    run(storage->putData("users/u1/videos/clip.mp4", file.readAll(), "video/mp4")->result());
    const QString url = run(storage->downloadUrl("users/u1/videos/clip.mp4")).toString();
    ASSERT_TRUE(url.startsWith("file://"));

    auto &h = show(cardFor({{"type", "video"}, {"url", url}, {"title", "Test pattern"}, {"duration", 2}}), 640, 420);
    EXPECT_TRUE(shows("video_play_badge"));
    EXPECT_TRUE(shows("video_actions"));
    h.click("video_stage");
    ASSERT_TRUE(h.waitUntil([&] { return shows("fullScreenPage"); }));
    EXPECT_EQ(h.text("fullScreenTitle"), "Test pattern");
    QObject *state = h.findObject("fullScreenPlayerState");
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(h.waitUntil(
        [&] { return state->property("initialized").toBool() || state->property("failed").toBool(); }, 20000));
    ASSERT_FALSE(state->property("failed").toBool()) << state->property("errorText").toString().toStdString();
    EXPECT_NEAR(state->property("durationMs").toDouble(), 2000.0, 200.0);
    EXPECT_TRUE(h.waitUntil([&] { return state->property("positionMs").toDouble() > 0; }, 10000));
    EXPECT_TRUE(shows("fullScreenPlayPause"));
    EXPECT_EQ(h.text("fullScreenDuration"), "00:02");
    h.screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR") + "/video-fullscreen.png");

    // A tap on the body hides the controls, another shows them; the button keeps them.
    QQuickItem *body = h.find("fullScreenBody");
    const QPoint corner = body->mapToScene(QPointF(24, 24)).toPoint();
    QTest::mouseClick(h.window(), Qt::LeftButton, {}, corner);
    EXPECT_TRUE(h.waitUntil([&] { return !shows("fullScreenPlayPause"); }));
    QTest::mouseClick(h.window(), Qt::LeftButton, {}, corner);
    EXPECT_TRUE(h.waitUntil([&] { return shows("fullScreenPlayPause"); }));
    h.click("fullScreenPlayPause");
    EXPECT_TRUE(h.waitUntil([&] { return !state->property("playing").toBool(); }));
    EXPECT_TRUE(shows("fullScreenPlayPause"));

    // The bar seeks: a press halfway along goes to the middle, one at its end to the end.
    QQuickItem *bar = h.find("fullScreenProgress");
    const auto along = [&](double share) {
        return bar->mapToScene(QPointF(share * (bar->width() - 1), bar->height() / 2)).toPoint();
    };
    QTest::mouseClick(h.window(), Qt::LeftButton, {}, along(0.5));
    EXPECT_TRUE(h.waitUntil([&] { return std::abs(state->property("positionMs").toDouble() - 1000.0) <= 150.0; }, 5000))
        << state->property("positionMs").toDouble();
    EXPECT_TRUE(shows("fullScreenPlayPause")); // the press on the bar is not a tap on the body
    QTest::mouseClick(h.window(), Qt::LeftButton, {}, along(1.0));
    EXPECT_TRUE(h.waitUntil([&] { return state->property("positionMs").toDouble() >= 1850.0; }, 5000))
        << state->property("positionMs").toDouble();
    h.screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR") + "/video-fullscreen-seeked.png");

    h.click("fullScreenClose");
    EXPECT_TRUE(h.waitUntil([&] { return !h.exists("fullScreenPage"); }));
}
