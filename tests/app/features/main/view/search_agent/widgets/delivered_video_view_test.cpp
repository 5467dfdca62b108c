// The delivered render and the computer-only video as the person sees them: which
// media items are deliveries (tables), the delivered card playing an ffmpeg-made
// H.264 clip from own storage in place and its shape from its cover; the
// local card playing a file on this computer, and saying where a file of another
// computer is.

#include "app/features/main/view/search_agent/widgets/media_cards_view_fixture.h"

#include "features/main/view/search_agent/widgets/media/media_bubble.h"
#include "features/main/view/search_agent/widgets/media/media_download_action.h"
#include "features/main/view/search_agent/widgets/video/delivered_video_card.h"
#include "platform/storage/embedded_object_storage.h"
#include "services/ai/video_delivery.h"
#include "utils/media_download.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>

using namespace qm;

namespace {

// A two-second H.264 clip of width x height made by ffmpeg.
QByteArray h264Clip(const QString &folder, int width, int height) {
    const QString path = folder + "/clip.mp4";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                            QString("testsrc=size=%1x%2:rate=25:duration=2").arg(width).arg(height), "-c:v", "libx264",
                            "-pix_fmt", "yuv420p", "-y", path});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray pngOf(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor("#3A6EA5"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

class DeliveredVideoViewTest : public test::MediaCardsViewTest {
protected:
    void SetUp() override {
        MediaCardsViewTest::SetUp();
        ASSERT_TRUE(work.isValid());
        platform::EmbeddedObjectStorageOptions options;
        options.folder = work.filePath("storage");
        storage = std::make_shared<platform::EmbeddedObjectStorage>(options);
        platform::Platform::instance().setStorage(storage);
        MediaDownloadService::instance().setDownloadsFolderFinder([this] { return work.filePath("Downloads"); });
        QDir().mkpath(work.filePath("Downloads"));
    }
    void TearDown() override {
        DeliveredVideoCardState::resetHooks();
        MediaDownloadService::instance().resetDownloadsFolderFinder();
        MediaCardsViewTest::TearDown();
    }
    QString put(const QString &object, const QByteArray &bytes, const char *type) {
        run(storage->putData(object, bytes, type)->result());
        return run(storage->downloadUrl(object)).toString();
    }
    QByteArray bubbleOf(const QVariantMap &row) {
        return "MediaBubble { objectName: 'bubble'; x: 16; y: 16; width: 380; media: " +
               QJsonDocument::fromVariant(row).toJson(QJsonDocument::Compact) + " }";
    }

    QTemporaryDir work;
    std::shared_ptr<platform::EmbeddedObjectStorage> storage;
};

} // namespace

TEST_F(DeliveredVideoViewTest, OnlyAVideoInOwnStorageWithADeliveryIsDelivered) {
    const QString own = put("users/u1/renders/a.mp4", "x", "video/mp4");
    const QVariantMap delivery{{"delivery", QVariantMap{{"projectId", "proj-7_a"}}}};
    EXPECT_EQ(VideoDelivery::ofMedia(delivery, "video", own).value_or("<none>"), "proj-7_a");
    EXPECT_FALSE(VideoDelivery::ofMedia(delivery, "video", "https://cdn.example.com/a.mp4").has_value());
    EXPECT_FALSE(VideoDelivery::ofMedia(delivery, "image", own).has_value());
    EXPECT_FALSE(VideoDelivery::ofMedia(QVariantMap{{"delivery", "x"}}, "video", own).has_value());
    EXPECT_EQ(VideoDelivery::ofMedia(QVariantMap{{"delivery", QVariantMap{{"projectId", "has space"}}}}, "video", own)
                  .value_or("<none>"),
              "");
    EXPECT_EQ(VideoDelivery::projectIdOf(QString(129, 'a')), QString(128, 'a'));
    EXPECT_EQ(VideoDelivery::editorHref(""), "");
    EXPECT_TRUE(VideoDelivery::editorHref("proj-7_a").contains("fromSceneList=proj-7_a"));

    MediaAttachment local;
    local.type = "video";
    local.metadata = QVariantMap{{"width", 1920}, {"height", 1080}};
    local.duration = 12;
    EXPECT_EQ(localVideoSubtitle(local), QString::fromUtf8("1920×1080 · 12s · on your computer"));
    local.metadata = QVariantMap{{"width", "1920"}, {"height", 1080}};
    EXPECT_EQ(localVideoSubtitle(local), QString::fromUtf8("12s · on your computer"));
    EXPECT_EQ(localVideoTitle(local), "Rendered video");
    EXPECT_EQ(deliveredVideoTitle(local), "Your video");
}

TEST_F(DeliveredVideoViewTest, ADeliveredRenderTakesItsCoversShapeAndPlaysInPlace) {
    const QByteArray clip = h264Clip(work.path(), 320, 180);
    ASSERT_FALSE(clip.isEmpty());
    const QString video = put("users/u1/renders/beach.mp4", clip, "video/mp4");
    const QString cover = put("users/u1/renders/beach.png", pngOf(4000, 1000), "image/png");
    auto &h = show(bubbleOf({{"type", "media_generated"},
                             {"kind", "video"},
                             {"url", video},
                             {"cover_url", cover},
                             {"title", "  "},
                             {"duration", 3725},
                             {"context", QVariantMap{{"delivery", QVariantMap{{"projectId", "proj-7"}}}}}}),
                   420, 560);
    ASSERT_TRUE(shows("delivered_video"));
    // The cover's shape widens the card, so the cover is decoded again at the new
    // width; the first picture stays on while that loads.
    QQuickItem *coverItem = h.find("delivered_video_cover");
    bool coverShown = false;
    int blanks = 0;
    QObject::connect(coverItem, &QQuickItem::visibleChanged, coverItem, [&] {
        if (coverItem->isVisible())
            coverShown = true;
        else if (coverShown)
            ++blanks;
    });
    const int firstDecode = coverItem->property("decodeWidth").toInt();
    EXPECT_EQ(h.text("delivered_video_title"), "Your video");
    EXPECT_EQ(h.text("delivered_video_duration"), "62:05");
    EXPECT_TRUE(shows("delivered_video_editor"));
    EXPECT_TRUE(h.waitUntil([&] { return std::abs(h.property("delivered_video", "aspect").toDouble() - 1.8) < 1e-6; }));
    EXPECT_TRUE(h.waitUntil([&] { return shows("delivered_video_cover"); }));
    EXPECT_GT(coverItem->property("decodeWidth").toInt(), firstDecode);
    EXPECT_TRUE(h.waitUntil([&] { return coverItem->property("ready").toBool(); }, 10000));
    EXPECT_TRUE(coverShown);
    EXPECT_EQ(blanks, 0) << "no dark flash while the wider cover loads";
    shoot("delivered-video");

    h.click("delivered_video_play");
    QObject *state = h.findObject("videoPlayerState");
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(h.waitUntil(
        [&] { return state->property("initialized").toBool() || state->property("failed").toBool(); }, 20000));
    ASSERT_FALSE(state->property("failed").toBool()) << state->property("errorText").toString().toStdString();
    EXPECT_TRUE(shows("delivered_video_player"));
    EXPECT_TRUE(h.waitUntil([&] { return state->property("positionMs").toDouble() > 0; }, 10000));
}

// The card's cover picture, player, editor opening and computer test come from its
// hooks: here a second cover, a plain stand-in player and a recorded opening.
TEST_F(DeliveredVideoViewTest, TheCardsHooksGiveItsPictureItsPlayerAndItsEditorLink) {
    const QString video = put("users/u1/renders/hooked.mp4", "x", "video/mp4");
    const QString wide = put("users/u1/renders/wide.png", pngOf(4000, 1000), "image/png");
    const QString tall = put("users/u1/renders/tall.png", pngOf(1000, 2400), "image/png");
    QFile fake(work.filePath("FakePlayer.qml"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("import QtQuick\nRectangle { objectName: 'fakePlayer'; property string played; color: '#2E7D32' }\n");
    fake.close();
    QStringList posters, players, opened;
    DeliveredVideoHooks hooks;
    hooks.poster = [&posters, tall](const QString &address) {
        posters << address;
        return tall;
    };
    hooks.player = [&players, this](const QString &address) {
        players << address;
        return QVariantMap{{"component", QUrl::fromLocalFile(work.filePath("FakePlayer.qml"))},
                           {"properties", QVariantMap{{"played", address}}}};
    };
    hooks.openEditor = [&opened](QString path) -> QCoro::Task<void> {
        opened << path;
        co_return;
    };
    DeliveredVideoCardState::setHooks(hooks);
    const QVariantMap row{{"kind", "video"},
                          {"url", video},
                          {"cover_url", wide},
                          {"title", "Hooked"},
                          {"context", QVariantMap{{"delivery", QVariantMap{{"projectId", "proj-9"}}}}}};
    auto &h = show(bubbleOf(row), 420, 800);
    ASSERT_TRUE(shows("delivered_video"));
    ASSERT_FALSE(posters.isEmpty());
    EXPECT_EQ(posters.last(), wide);
    // The shape is the hook's picture's (0.5 after clamping), not the wide cover's.
    EXPECT_TRUE(h.waitUntil([&] { return std::abs(h.property("delivered_video", "aspect").toDouble() - 0.5) < 1e-6; }));
    EXPECT_TRUE(players.isEmpty()) << "no player before the poster is tapped";
    ASSERT_TRUE(shows("delivered_video_editor"));
    h.click("delivered_video_editor");
    EXPECT_EQ(opened, QStringList{VideoDelivery::editorHref("proj-9")});
    h.click("delivered_video_play");
    ASSERT_TRUE(h.waitUntil([&] { return shows("fakePlayer"); }));
    EXPECT_EQ(players, QStringList{video});
    EXPECT_EQ(h.property("fakePlayer", "played").toString(), video);
    EXPECT_FALSE(h.exists("videoPlayerState")) << "the default player is not made";
    shoot("delivered-video-hooked-playing");

    // Not on a computer: no editor link, the rest of the card as before.
    hooks.onComputer = [] { return false; };
    DeliveredVideoCardState::setHooks(hooks);
    auto &elsewhere = show(bubbleOf(row), 420, 800);
    ASSERT_TRUE(shows("delivered_video"));
    EXPECT_FALSE(shows("delivered_video_editor"));
    EXPECT_TRUE(shows("delivered_video_save"));
    EXPECT_EQ(elsewhere.text("delivered_video_title"), "Hooked");
    shoot("delivered-video-not-on-computer");
}

TEST_F(DeliveredVideoViewTest, APortraitRenderIsNarrowAndWithoutProjectHasNoEditorLink) {
    const QString video = put("users/u1/renders/tall.mp4", "x", "video/mp4");
    auto &h = show(bubbleOf({{"kind", "video"},
                             {"url", video},
                             {"cover_url", "https://cdn.example.com/elsewhere.png"},
                             {"title", "Tall one"},
                             {"context", QVariantMap{{"delivery", QVariantMap{}}}}}),
                   420, 800);
    ASSERT_TRUE(shows("delivered_video"));
    EXPECT_FALSE(shows("delivered_video_editor"));
    EXPECT_FALSE(shows("delivered_video_cover")); // a cover outside own storage is dropped
    EXPECT_DOUBLE_EQ(h.property("delivered_video", "aspect").toDouble(), 0.5625);
    EXPECT_FALSE(shows("delivered_video_duration_badge"));
}

TEST_F(DeliveredVideoViewTest, TheLocalCardPlaysAFileHereAndSaysWhereOneElsewhereIs) {
    const QByteArray clip = h264Clip(work.path(), 320, 180);
    ASSERT_FALSE(clip.isEmpty());
    auto &h = show(bubbleOf({{"kind", "video"},
                             {"url", ""},
                             {"local_path", work.filePath("clip.mp4")},
                             {"duration", 2},
                             {"width", 320},
                             {"height", 180},
                             {"title", "Render"}}));
    ASSERT_TRUE(shows("localVideoCard"));
    EXPECT_EQ(h.text("local_video_subtitle"), QString::fromUtf8("320×180 · 2s · on your computer"));
    // The stage holds a spinner until the file is looked up, then the play button.
    ASSERT_NE(h.findObject("local_video_resolving"), nullptr);
    ASSERT_TRUE(h.waitUntil([&] { return h.property("localVideoCard", "resolved").toBool(); }));
    EXPECT_FALSE(shows("local_video_resolving"));
    EXPECT_TRUE(shows("local_video_play"));
    EXPECT_TRUE(shows("local_video_play_glow")); // the accent glow around the button
    EXPECT_FALSE(shows("local_video_elsewhere"));
    shoot("local-video-here");
    h.click("local_video_play");
    QObject *state = h.findObject("videoPlayerState");
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(h.waitUntil(
        [&] { return state->property("initialized").toBool() || state->property("failed").toBool(); }, 20000));
    EXPECT_FALSE(state->property("failed").toBool()) << state->property("errorText").toString().toStdString();

    auto &other = show(bubbleOf({{"kind", "video"}, {"url", "/Users/ann/Movies/render.mp4"}, {"local_only", true}}));
    ASSERT_TRUE(shows("localVideoCard"));
    ASSERT_TRUE(other.waitUntil([&] { return other.property("localVideoCard", "resolved").toBool(); }));
    EXPECT_FALSE(shows("local_video_resolving"));
    EXPECT_TRUE(shows("local_video_elsewhere"));
    EXPECT_FALSE(shows("local_video_play"));
    EXPECT_FALSE(shows("local_video_play_glow"));
    EXPECT_EQ(other.text("local_video_where"), "Open Quillmere on that computer to watch");
    EXPECT_EQ(other.text("local_video_title"), "Rendered video");
    shoot("local-video-elsewhere");
}
