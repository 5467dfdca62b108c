// The player inside a music post: its clock and which track counts as the post's
// (tables); then the card as the person sees it on the app-wide player (libmpv, no
// sound device) with the song served on loopback: a tap plays the post's track and the
// card follows the player, a second tap within 300 ms is ignored, a listen is counted
// once after 2 s of playing (on the virtual clock, over the wire), the seek bar of a
// card that is not current does nothing, and a playing card that leaves the screen
// pauses the music unless another screen lies over the feed.

#include "app/services/music/audio_fixtures.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "features/main/view/Journal/feed/feed_music_player.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/music/music_service.h"
#include "services/music/player/background_music_service.h"
#include "services/publishing/music/music_engagement_service.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QQuickItem>
#include <QTest>

using namespace qm;

namespace {

TEST(FeedMusicRules, TheClockAndThePostsTrack) {
    for (const auto &[ms, text] : std::vector<std::pair<qint64, QString>>{
             {0, "0:00"}, {999, "0:00"}, {187'000, "3:07"}, {75 * 60'000 + 30'000, "75:30"}, {-5, "0:00"}})
        EXPECT_EQ(FeedMusicPlayerState::formatDuration(ms), text) << ms;

    MusicTrack other;
    other.url = "https://cdn.example/other.mp3";
    other.globalMusicId = "g1";
    struct Case {
        const char *name;
        QString audioUrl, sourceId;
        bool matches;
    };
    for (const Case &c :
         {Case{"same address", "https://cdn.example/other.mp3", "", true},
          Case{"published id", "https://cdn.example/mine.mp3", "g1", true},
          Case{"no source id", "https://cdn.example/mine.mp3", "", false},
          Case{"other id", "https://cdn.example/mine.mp3", "g2", false}, Case{"empty addresses", "", "", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FeedMusicPlayerState::matchesTrack(other, c.audioUrl, c.sourceId), c.matches);
    }
    MusicTrack empty;
    EXPECT_FALSE(FeedMusicPlayerState::matchesTrack(empty, "", "")) << "an empty address never matches";

    FeedMusicPlayerState state;
    state.setAudioUrl("https://cdn.example/a.mp3");
    state.setTitle("");
    state.setArtist("Mara");
    state.setSourceId("m7");
    state.setDurationMsInput(185000);
    const MusicTrack t = state.track();
    EXPECT_EQ(t.name, "Untitled");
    EXPECT_EQ(t.title, std::nullopt);
    EXPECT_EQ(t.url, "https://cdn.example/a.mp3");
    EXPECT_EQ(t.path, t.url);
    EXPECT_EQ(t.storedArtist, "Mara");
    EXPECT_EQ(t.musicId, "m7");
    EXPECT_EQ(t.globalMusicId, "m7");
    EXPECT_EQ(t.durationMs, 185000);
    EXPECT_FALSE(t.isPublished);
}

// The card in a QML window over the theme with the program's fonts; screenshots into
// QM_SCREENSHOT_DIR.
class FeedMusicPlayerViewTest : public test::StoreTest {
protected:
    void SetUp() override {
        test::StoreTest::SetUp();
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        qputenv("QUILLMERE_AUDIO_OUTPUT", "null");
        qputenv(ServerAddresses::kMainEnvVar, server.baseUrl().toUtf8());
        signIn(QStringLiteral("feed.music.%1@example.com").arg(test::currentTestName().toLower()));
        MusicService::resetForTests();
        BackgroundMusicService::instance().reset();
        run(BackgroundMusicService::instance().onInit());
        run(BackgroundMusicService::instance().stopAndClear()); // nothing restored from another test
        server.route("GET", "/song.wav").respond(200, test::silentWav(6000), {{"Content-Type", "audio/wav"}});
        server.route("POST", "/api/v1/content/music/m7/view").json(200, QVariantMap{{"counted", true}});
        // The library hands the track to the app-wide player as its controller does.
        FeedMusicLibrary library;
        library.play = [this](MusicTrack track) -> QCoro::Task<void> {
            played.append(track);
            auto setting = BackgroundMusicService::instance().setPlaylist({track}, 0);
            co_await std::move(setting);
            ++plays;
        };
        library.expandPlayer = [this] { ++expanded; };
        library.trackView = [](QString id) { return MusicEngagementService::trackView(std::move(id)); };
        FeedMusicPlayerState::setLibrary(library);
    }
    void TearDown() override {
        run(BackgroundMusicService::instance().stopAndClear());
        for (const QString &warning : view ? view->warnings() : QStringList())
            ADD_FAILURE() << "QML: " << warning.toStdString();
        view.reset();
        test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        FeedMusicPlayerState::resetLibrary();
        BackgroundMusicService::instance().reset();
        MusicService::resetForTests();
        signOutIfSignedIn();
        qunsetenv(ServerAddresses::kMainEnvVar);
        qunsetenv("QUILLMERE_AUDIO_OUTPUT");
        test::StoreTest::TearDown();
    }
    test::QmlHarness &show(const QByteArray &qml, int width, int height) {
        view = std::make_unique<test::QmlHarness>();
        view->addImportPath(kQmlImportPath);
        view->setWindowSize(QSize(width, height));
        view->loadInline("import QtQuick\nimport Quillmere\nItem { width: " + QByteArray::number(width) +
                         "; height: " + QByteArray::number(height) +
                         "\n Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }\n" + qml + "\n}");
        EXPECT_TRUE(view->waitForRendering());
        return *view;
    }
    test::QmlHarness &harness() { return *view; }
    void shoot(const QString &name) {
        const QString folder = qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath());
        for (bool light : {true, false}) {
            test::await(AppThemeService::instance().setBrightnessMode(light ? AppBrightnessMode::light
                                                                            : AppBrightnessMode::dark),
                        &clock);
            EXPECT_TRUE(view->waitForRendering());
            view->screenshot(QString("%1/%2-%3.png").arg(folder, name, light ? "light" : "dark"));
        }
        test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light), &clock);
    }
    QByteArray card(const QByteArray &extra = {}) {
        return "FeedMusicPlayer { objectName: 'card'; x: 16; y: 16; width: 360; postId: 'p1'; audioUrl: '" +
               server.baseUrl().toUtf8() + "/song.wav'; title: 'Harbour lights'; artist: 'Mara'; sourceId: 'm7'; " +
               "durationMs: 6000; " + extra + " }";
    }
    FeedMusicPlayerState *state() { return harness().find("card")->property("player").value<FeedMusicPlayerState *>(); }
    int views() const { return int(server.requestsTo("/api/v1/content/music/m7/view").size()); }
    test::FakeHttpServer server;
    QList<MusicTrack> played;
    int expanded = 0;
    int plays = 0; // plays the library has finished starting
    std::unique_ptr<test::QmlHarness> view;
};

TEST_F(FeedMusicPlayerViewTest, ATapPlaysThePostsTrackAndTheCardFollowsThePlayer) {
    auto &h = show(card(), 400, 420);
    EXPECT_EQ(h.text("feedMusicTitle"), "Harbour lights");
    EXPECT_EQ(h.text("feedMusicArtist"), "Mara");
    EXPECT_EQ(h.text("feedMusicGlyph"), QString::fromUtf8("\uf04b"));
    EXPECT_EQ(h.text("feedMusicLength"), "0:00") << "not played yet";
    shoot("feed-music-player");

    state()->seek(0.5);
    EXPECT_EQ(state()->progress(), 0.0) << "a card that is not current does not seek";

    h.click("feedMusicTap");
    EXPECT_EQ(h.text("feedMusicGlyph"), QString::fromUtf8("\uf04c")) << "shown at once";
    EXPECT_EQ(h.text("feedMusicLength"), "0:06");
    clock.advance(200);
    h.click("feedMusicTap"); // 200 ms later: ignored
    BackgroundMusicService &player = BackgroundMusicService::instance();
    ASSERT_TRUE(h.waitUntil([&] { return player.isPlaying() && player.currentTrack(); }, 10000));
    ASSERT_EQ(played.size(), 1);
    EXPECT_EQ(played[0].globalMusicId, "m7");
    EXPECT_TRUE(state()->isCurrentTrack());
    ASSERT_TRUE(h.waitUntil([&] { return plays == 1; }, 10000));
    clock.advance(1999);
    EXPECT_EQ(views(), 0);
    clock.advance(1);
    EXPECT_TRUE(h.waitUntil([&] { return views() == 1; }, 5000)) << "a listen after 2 s of playing";
    ASSERT_TRUE(h.waitUntil([&] { return player.positionMs() > 700; }, 10000));
    EXPECT_TRUE(h.waitUntil([&] { return h.text("feedMusicPosition") != "0:00" || state()->progress() > 0; }, 5000));

    clock.advance(400);
    h.click("feedMusicTap");
    EXPECT_EQ(h.text("feedMusicGlyph"), QString::fromUtf8("\uf04b"));
    ASSERT_TRUE(h.waitUntil([&] { return !player.isPlaying(); }, 5000));
    clock.advance(400);
    h.click("feedMusicTap");
    ASSERT_TRUE(h.waitUntil([&] { return player.isPlaying(); }, 5000));
    clock.advance(3000);
    EXPECT_EQ(views(), 1) << "once per shown card";
    EXPECT_EQ(played.size(), 1) << "the current track only pauses and plays";

    h.click("feedMusicOpen");
    EXPECT_EQ(expanded, 1);
    EXPECT_EQ(played.size(), 1) << "Open on the current card only expands the player";
    shoot("feed-music-player-playing");
}

TEST_F(FeedMusicPlayerViewTest, AFeedCardLeavingTheScreenPausesTheMusicUnlessCovered) {
    auto &h = show(card("pauseWhenHidden: true"), 400, 420);
    h.click("feedMusicTap");
    BackgroundMusicService &player = BackgroundMusicService::instance();
    ASSERT_TRUE(h.waitUntil([&] { return plays == 1 && player.isPlaying() && player.positionMs() > 300; }, 10000));

    state()->onVisibilityChanged(0.5);
    EXPECT_TRUE(player.isPlaying()) << "it never reached 65 %";
    state()->onVisibilityChanged(0.9);
    state()->setCovered(true);
    state()->onVisibilityChanged(0.0);
    EXPECT_TRUE(player.isPlaying()) << "another screen over the feed pauses nothing";
    state()->setCovered(false);
    state()->onVisibilityChanged(0.64);
    EXPECT_TRUE(h.waitUntil([&] { return !player.isPlaying(); }, 5000));
    EXPECT_EQ(h.text("feedMusicGlyph"), QString::fromUtf8("\uf04b"));
}

TEST_F(FeedMusicPlayerViewTest, TheCoverSitsInASquareAndABarThatCannotSeekStaysAtZero) {
    auto &h = show(card(), 400, 420);
    QQuickItem *frame = h.find("card");
    QQuickItem *square = h.find("feedMusicSquare");
    EXPECT_EQ(frame->height(), 320) << "a feed card is at most 320 high";
    EXPECT_EQ(square->width(), 320);
    EXPECT_EQ(square->height(), 320);
    EXPECT_EQ(square->x(), 20) << "centred in the card";
    EXPECT_EQ(h.find("feedMusicCover")->width(), 320);

    // Dragging the bar of a card that is not current changes nothing: it stays at 0.
    QQuickItem *bar = h.find("feedMusicSeek");
    const QPointF start = bar->mapToScene(QPointF(bar->width() * 0.05, bar->height() / 2));
    const QPointF end = bar->mapToScene(QPointF(bar->width() * 0.7, bar->height() / 2));
    QTest::mousePress(h.window(), Qt::LeftButton, {}, start.toPoint());
    for (int step = 1; step <= 5; ++step)
        QTest::mouseMove(h.window(), (start + (end - start) * step / 5.0).toPoint());
    EXPECT_EQ(bar->property("value").toDouble(), 0.0) << "while dragged";
    QTest::mouseRelease(h.window(), Qt::LeftButton, {}, end.toPoint());
    EXPECT_EQ(bar->property("value").toDouble(), 0.0) << "once let go";
    EXPECT_FALSE(BackgroundMusicService::instance().currentTrack().has_value());
    EXPECT_EQ(h.text("feedMusicPosition"), "0:00");
}

TEST_F(FeedMusicPlayerViewTest, OnThePostPageTheSquareIsTheWholeCard) {
    auto &h = show(card("fullBleed: true"), 400, 420);
    EXPECT_EQ(h.find("card")->height(), 360);
    EXPECT_EQ(h.find("feedMusicSquare")->width(), 360);
    EXPECT_EQ(h.find("feedMusicSquare")->height(), 360);
    EXPECT_EQ(h.find("card")->property("radius").toDouble(), 0.0);
}

} // namespace
