#include "desktop/player/now_playing_controller.h"
#include "desktop/player/now_playing_lyrics.h"
#include "features/main/view/music/player/synchronized_lyrics_state.h"
#include "features/main/view/music/studio/music_video_sync.h"
#include "foundation/async.h"

#include "app/desktop/player/fake_now_playing_host.h"
#include "app/services/music/scripted_player.h"
#include "app/services/theme/fake_system_theme.h"
#include "core/qml_module.h"
#include "desktop/tokens/desktop_tokens.h"
#include "foundation/services.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/test_theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const char *kShell = R"(
import QtQuick
import Quillmere

Rectangle {
    width: 1100; height: 720
    color: QmDt.windowBg
    FullPlayerLayer { objectName: "layer"; width: parent.width; height: parent.height }
    DesktopNowPlayingBar {
        objectName: "bar"
        anchors.bottom: parent.bottom
        width: parent.width
        visible: NowPlayingController.hasTrack && NowPlayingController.hasActiveAudio && !NowPlayingController.isFullPlayerOpen
    }
}
)";

const char *kSmall = R"(
import QtQuick
import Quillmere

Rectangle {
    width: 760; height: 420
    color: QmDt.windowBg
    NowPlayingPill { objectName: "pill"; x: 16; y: 16; width: 404; height: 60 }
    QmDockNowPlaying { objectName: "dock"; x: 16; y: 100; width: 400 }
    Rectangle {
        x: 440; y: 16; width: 300; height: 380; color: QmDt.railBg
        DesktopQueuePanel { objectName: "queue"; anchors.fill: parent; anchors.margins: 8; visible: !lyricsShown }
        DesktopLyricsPanel { objectName: "lyrics"; anchors.fill: parent; anchors.margins: 8; visible: lyricsShown }
    }
    property bool lyricsShown: false
}
)";

// A video that opens when the test says, or fails then.
class HeldVideo final : public MusicVideoController {
public:
    HeldVideo(QStringList *log, bool fail) : m_log(log), m_fail(fail) {}
    QCoro::Task<void> initialize(QString url) override {
        *m_log << "open " + url;
        co_await gate;
        if (m_fail)
            throw std::runtime_error("no decoder for this stream");
    }
    qint64 positionMs() const override { return 0; }
    void seek(qint64 ms) override { *m_log << "seek " + QString::number(ms); }
    void play() override { *m_log << "play"; }
    void pause() override { *m_log << "pause"; }
    void setVolume(double v) override { *m_log << "volume " + QString::number(v); }
    void setLooping(bool l) override { *m_log << (l ? "loop" : "once"); }
    Completer<void> gate;

private:
    QStringList *m_log;
    bool m_fail;
};

MusicTrack richTrack(const QString &id) {
    MusicTrack t = test::track(id);
    t.title = "Midnight Harbour " + id;
    t.storedArtist = "Ava Lin";
    t.mood = "Calm";
    t.genre = "Lo-fi";
    t.durationMs = 185'000;
    return t;
}

// The now-playing views offscreen against the controller over the scripted player,
// with the program's fonts and the theme in light or dark.
class NowPlayingViewsTest : public test::ScriptedPlayerTest {
protected:
    void SetUp() override {
        ScriptedPlayerTest::SetUp();
        run(test::startTheme(system));
        host = std::make_shared<test::FakeNowPlayingHost>();
        NowPlayingController::setHost(host);
        NowPlayingController::ensureRegistered();
        NowPlayingLyrics::setExtractor([](QString) -> QCoro::Task<LyricsData> { co_return LyricsData(); });
        // The full player's videos are held ones: a test opens or fails them.
        MusicVideoSync::setDefaultControllerFactory([this] {
            auto made = std::make_unique<HeldVideo>(&videoLog, videoFails);
            video = made.get();
            return std::unique_ptr<MusicVideoController>(std::move(made));
        });
        QDir().mkpath(shots);
    }
    void TearDown() override {
        harness.reset();
        NowPlayingLyrics::setExtractor({});
        MusicVideoSync::setDefaultControllerFactory({});
        Services::instance().remove<NowPlayingController>({}, true);
        NowPlayingController::setHost(nullptr);
        test::stopTheme();
        ScriptedPlayerTest::TearDown();
    }
    void load(const char *qml, QSize size) {
        harness = std::make_unique<test::QmlHarness>();
        harness->addImportPath(kQmlImportPath);
        harness->setWindowSize(size);
        harness->loadInline(qml);
        ASSERT_TRUE(harness->waitForRendering());
    }
    void playQueue() {
        run(player().setPlaylist({richTrack("a"), richTrack("b"), richTrack("c")}, 0));
        ASSERT_TRUE(player().isPlaying());
    }
    // Both brightnesses: saves a screenshot of each for a person to look at.
    void shoot(const QString &name) {
        system.setLight(true);
        ASSERT_TRUE(harness->waitForRendering());
        harness->screenshot(shots + "/" + name + "_light.png");
        system.setLight(false);
        ASSERT_TRUE(harness->waitForRendering());
        harness->screenshot(shots + "/" + name + "_dark.png");
    }
    QString text(const char *name) const { return harness->text(QString::fromUtf8(name)); }
    bool shows(const char *name) const { return harness->isVisible(QString::fromUtf8(name)); }

    const QString shots = "/tmp/quillmere-shots/now_playing";
    test::FakeSystemTheme system{false};
    std::shared_ptr<test::FakeNowPlayingHost> host;
    std::unique_ptr<test::QmlHarness> harness;
    QStringList videoLog;
    bool videoFails = false;
    HeldVideo *video = nullptr;
};

} // namespace

TEST_F(NowPlayingViewsTest, TheBarShowsTheTrackAndItsButtonsDriveThePlayer) {
    load(kShell, {1100, 720});
    EXPECT_FALSE(shows("bar"));
    // Nothing of the bar's content is made before there is a track to show.
    EXPECT_FALSE(harness->exists("barTitle"));
    EXPECT_FALSE(harness->exists("barPlay"));
    playQueue();
    ASSERT_TRUE(harness->waitUntil([&] { return shows("bar"); }));
    EXPECT_EQ(text("barTitle"), "Midnight Harbour a");
    EXPECT_EQ(text("barArtist"), "Ava Lin");
    EXPECT_EQ(text("barPosition"), "0:00");
    EXPECT_EQ(text("barDuration"), "1:00");
    engine->report(15'000);
    ASSERT_TRUE(harness->waitUntil([&] { return text("barPosition") == "0:15"; }));
    shoot("bar");

    harness->click("barNext");
    ASSERT_TRUE(harness->waitUntil([&] { return text("barTitle") == "Midnight Harbour b"; }));
    harness->click("barShuffle");
    EXPECT_TRUE(player().shuffleEnabled());
    EXPECT_TRUE(harness->property("barShuffle", "active").toBool());
    harness->click("barRepeat");
    EXPECT_EQ(player().repeatMode(), RepeatMode::single);
    EXPECT_EQ(harness->property("barRepeat", "tooltip"), "Repeat track");
    harness->click("barQueue");
    EXPECT_TRUE(NowPlayingController::to().isQueueOpen());
    EXPECT_EQ(host->calls.last(), "rail Queue DesktopQueuePanel");
    harness->click("barVolumeMute");
    ASSERT_TRUE(harness->waitUntil([] { return NowPlayingController::to().isMuted(); }));
    EXPECT_EQ(harness->property("barVolumeMute", "icon"), QString(QChar(0xf6a9)));
    EXPECT_EQ(harness->property("barVolumeMute", "tooltip"), "Unmute");
    harness->click("barPlay");
    ASSERT_TRUE(harness->waitUntil([&] { return !player().isPlaying(); }));
    EXPECT_TRUE(NowPlayingController::to().hasActiveAudio()); // paused still shows the bar
    EXPECT_TRUE(shows("bar"));

    // A click on the bar's empty space (beside the track, left of the transport) opens
    // the full player, which hides the bar.
    QTest::mouseClick(harness->window(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 700));
    ASSERT_TRUE(harness->waitUntil([&] { return shows("fullPlayer") && !shows("bar"); }));
    ASSERT_TRUE(harness->waitUntil([&] { return harness->property("fullPlayer", "opacity").toDouble() == 1.0; }));
    EXPECT_EQ(text("fullTitle"), "Midnight Harbour b");
    EXPECT_EQ(text("fullArtist"), "Ava Lin");
    EXPECT_EQ(harness->findAll("fullChip").size(), 2);
    EXPECT_FALSE(harness->exists("fullTabVideo"));
    shoot("full_player");

    harness->click("fullTabLyrics");
    EXPECT_EQ(NowPlayingController::to().playerTab(), NowPlayingController::PlayerTab::lyrics);
    ASSERT_TRUE(harness->waitUntil([&] { return shows("lyricsEmpty"); }));
    harness->click("fullScreenButton");
    ASSERT_TRUE(harness->waitUntil([] { return NowPlayingController::to().isPlayerFullScreen(); }));
    EXPECT_EQ(harness->property("fullCollapse", "tooltip"), "Exit full screen  (Esc)");
    harness->click("fullCollapse"); // leaves full screen first
    ASSERT_TRUE(harness->waitUntil([] { return !NowPlayingController::to().isPlayerFullScreen(); }));
    EXPECT_TRUE(NowPlayingController::to().isFullPlayerOpen());
    harness->click("fullCollapse");
    ASSERT_TRUE(harness->waitUntil([&] { return shows("bar"); }));

    // The close button stops the player: the bar goes.
    harness->click("barClose");
    ASSERT_TRUE(harness->waitUntil([&] { return !shows("bar"); }));
    EXPECT_FALSE(player().currentTrack().has_value());
}

// The full player's screen is made the first time it opens, fades in then too, and is
// kept when it closes: the next open shows the same screen.
TEST_F(NowPlayingViewsTest, TheFullPlayerIsMadeOnItsFirstOpenAndKept) {
    playQueue();
    load(kShell, {1100, 720});
    EXPECT_FALSE(harness->exists("fullPlayer"));
    EXPECT_FALSE(harness->property("layer", "built").toBool());

    NowPlayingController::to().openNowPlaying();
    ASSERT_TRUE(harness->waitUntil([&] { return shows("fullPlayer"); }));
    QQuickItem *made = harness->find("fullPlayer");
    EXPECT_LT(made->opacity(), 1.0); // fading in from the first open on
    ASSERT_TRUE(harness->waitUntil([&] { return made->opacity() == 1.0 && made->y() == 0.0; }));
    EXPECT_EQ(text("fullTitle"), "Midnight Harbour a");

    NowPlayingController::to().collapseFullPlayer();
    ASSERT_TRUE(harness->waitUntil([&] { return !shows("fullPlayer") && shows("bar"); }));
    EXPECT_EQ(harness->find("fullPlayer"), made);

    NowPlayingController::to().openNowPlaying();
    ASSERT_TRUE(harness->waitUntil([&] { return shows("fullPlayer") && made->opacity() == 1.0; }));
    EXPECT_EQ(harness->find("fullPlayer"), made);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join("\n").toStdString();
}

// A cover is drawn cut to its rounded shape (on the tests' software scene graph too);
// without a cover address the artwork shows its placeholder.
TEST_F(NowPlayingViewsTest, ACoverIsRoundedByAMaskMadeOnlyForACover) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage cover(64, 64, QImage::Format_RGB32);
    cover.fill(QColor(255, 0, 0));
    const QString file = dir.filePath("cover.png");
    ASSERT_TRUE(cover.save(file));
    load(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 140; height: 140
    color: "#00ff00"
    property string cover: ""
    TrackArtwork { objectName: "art"; x: 20; y: 20; size: 100; radius: 40; source: parent.cover }
}
)",
         {140, 140});
    const auto at = [&](int x, int y) {
        harness->waitForRendering(200);
        return harness->grab().pixelColor(x, y);
    };
    EXPECT_TRUE(shows("trackArtworkPlaceholder"));
    EXPECT_NE(at(70, 70), QColor(255, 0, 0));

    harness->rootObject()->setProperty("cover", QUrl::fromLocalFile(file).toString());
    ASSERT_TRUE(harness->waitUntil([&] { return at(70, 70) == QColor(255, 0, 0); })) << at(70, 70).name().toStdString();
    EXPECT_EQ(harness->property("trackArtworkPicture", "status").toInt(), 1);
    EXPECT_EQ(harness->find("trackArtworkPicture")->size(), QSizeF(100, 100));
    EXPECT_FALSE(shows("trackArtworkPlaceholder"));
    // Inside the square but outside its corners of 40: the green behind; along an edge's
    // middle, the cover.
    EXPECT_EQ(at(24, 24), QColor(0, 255, 0));
    EXPECT_EQ(at(116, 116), QColor(0, 255, 0));
    EXPECT_EQ(at(22, 70), QColor(255, 0, 0));

    // A track without a cover shows the placeholder again.
    harness->rootObject()->setProperty("cover", QString());
    ASSERT_TRUE(harness->waitUntil([&] { return shows("trackArtworkPlaceholder"); }));
    EXPECT_TRUE(harness->waitUntil([&] { return at(70, 70) != QColor(255, 0, 0); }));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join("\n").toStdString();
}

TEST_F(NowPlayingViewsTest, TheVideoTabOnlyForATrackWithAVideo) {
    MusicTrack withVideo = richTrack("v");
    withVideo.videoUrl = "https://cdn.example/v.mp4";
    withVideo.mood = "Calm";
    withVideo.genre = "calm";
    run(player().setPlaylist({withVideo}, 0));
    load(kShell, {1100, 720});
    NowPlayingController::to().openNowPlaying();
    ASSERT_TRUE(harness->waitUntil([&] { return shows("fullPlayer"); }));
    EXPECT_TRUE(harness->exists("fullTabVideo"));
    EXPECT_EQ(harness->findAll("fullChip").size(), 2); // "Calm" and "calm" differ by case only
    harness->click("fullTabVideo");
    EXPECT_EQ(NowPlayingController::to().playerTab(), NowPlayingController::PlayerTab::video);
}

TEST_F(NowPlayingViewsTest, PillDockQueueAndLyrics) {
    load(kSmall, {760, 420});
    EXPECT_EQ(text("pillTitle"), "Quillmere");
    EXPECT_FALSE(shows("dock"));
    EXPECT_TRUE(shows("queueEmpty"));
    EXPECT_EQ(text("emptyPanelTitle"), "Nothing queued");

    MusicTrack timed = richTrack("a");
    timed.lyricsLrc = "[00:00.00]First light\n[00:10.00]Second wave\n[00:20.00]Third tide";
    run(player().setPlaylist({timed, richTrack("b"), richTrack("c")}, 0));
    ASSERT_TRUE(harness->waitUntil([&] { return text("pillTitle") == "Midnight Harbour a"; }));
    EXPECT_EQ(text("pillArtist"), "Ava Lin");
    EXPECT_TRUE(shows("dock"));
    EXPECT_EQ(text("dockTitle"), "Midnight Harbour a");
    EXPECT_TRUE(shows("queueList"));
    engine->report(30'000);
    ASSERT_TRUE(harness->waitUntil([&] { return harness->find("pillProgress")->width() > 0; }));
    EXPECT_NEAR(harness->find("pillProgress")->width(), (404 - 14 - 70) * 0.5, 0.5);
    shoot("pill_dock_queue");

    // A row of the queue plays its track.
    harness->click("queueRow2");
    ASSERT_TRUE(harness->waitUntil([&] { return text("dockTitle") == "Midnight Harbour c"; }));

    // The pill's close stops the player and sends the window to the bubble.
    harness->rootObject()->setProperty("lyricsShown", true);
    run(player().playTrack(timed));
    ASSERT_TRUE(harness->waitUntil([&] { return shows("lyricsList"); }));
    engine->report(12'000);
    ASSERT_TRUE(harness->waitUntil([&] { return harness->find("lyricsLine_0")->opacity() == 1.0; }));
    EXPECT_EQ(text("lyricsLine_0"), "First light second wave third tide");
    shoot("lyrics");
    harness->click("pillClose");
    ASSERT_TRUE(harness->waitUntil([&] { return text("pillTitle") == "Quillmere"; }));
    ASSERT_TRUE(harness->waitUntil([&] { return host->mode == NowPlayingHost::Mode::bubble; }));
}

TEST_F(NowPlayingViewsTest, LyricsComeFromTheFirstSourcePresentAndFollowThePosition) {
    NowPlayingLyrics lyrics;
    EXPECT_FALSE(lyrics.loading());
    EXPECT_FALSE(lyrics.hasLyrics());

    MusicTrack both = richTrack("a");
    both.lyricsLrc = "[00:05.00]Timed one\n[00:15.00]Timed two";
    both.lyricsPlain = "Plain one";
    SynchronizedLyricsState view;
    lyrics.setView(&view);
    run(player().playTrack(both));
    ASSERT_TRUE(test::waitUntil([&] { return !lyrics.loading(); }));
    // Timed lyrics win over plain ones; their words are grouped into lines, which the
    // view shows cleaned and follows along the player's position.
    ASSERT_TRUE(lyrics.lyrics().has_value());
    ASSERT_EQ(lyrics.lyrics()->lines.size(), 1);
    EXPECT_EQ(lyrics.lyrics()->lines.first().text, "Timed one Timed two");
    EXPECT_EQ(view.lines(), QStringList{"Timed one timed two"});
    EXPECT_EQ(view.currentIndex(), -1);
    engine->report(6'000);
    EXPECT_EQ(view.currentIndex(), 0);

    // Neither timed nor plain: the extractor is asked; only the latest track's answer counts.
    QStringList asked;
    QList<Completer<LyricsData>> pending;
    NowPlayingLyrics::setExtractor([&](QString address) -> QCoro::Task<LyricsData> {
        asked << address;
        Completer<LyricsData> answer;
        pending << answer;
        co_return co_await answer;
    });
    run(player().playTrack(richTrack("b")));
    run(player().playTrack(richTrack("c")));
    ASSERT_TRUE(test::waitUntil([&] { return pending.size() == 2; }));
    EXPECT_TRUE(lyrics.loading());
    LyricsData stale;
    stale.lines << LyricsLine{0, "stale", {}};
    LyricsData fresh;
    fresh.lines << LyricsLine{0, "fresh", {}};
    pending[1].complete(fresh);
    pending[0].complete(stale);
    ASSERT_TRUE(test::waitUntil([&] { return !lyrics.loading(); }));
    test::settle();
    EXPECT_EQ(lyrics.lyrics()->lines.first().text, "fresh");
    EXPECT_EQ(view.lines(), QStringList{"Fresh"});
    EXPECT_EQ(asked, (QStringList{"https://cdn.example/b.mp3", "https://cdn.example/c.mp3"}));
}

// The lyrics panel shows the synchronized lyrics view: the lines cleaned (a section tag
// dropped, capitals in sentence case), the line being sung in full ink and the others
// faded, and the list stays where the person left it as the song moves on.
TEST_F(NowPlayingViewsTest, TheLyricsPanelShowsTheSynchronizedViewWhichLeavesTheScrollingToThePerson) {
    load(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 320; height: 300
    color: QmDt.railBg
    DesktopLyricsPanel { objectName: "panel"; anchors.fill: parent }
}
)",
         {320, 300});
    MusicTrack plain = richTrack("a");
    QStringList written{"[Verse]", "DOWN BY THE HARBOUR,"};
    for (int i = 2; i < 30; ++i)
        written << QString("line %1 of the song").arg(i);
    plain.lyricsPlain = written.join('\n'); // one line every 3 s
    run(player().playTrack(plain));
    ASSERT_TRUE(harness->waitUntil([&] { return shows("lyricsLine_0"); }));
    EXPECT_FALSE(shows("lyricsEmpty"));
    EXPECT_FALSE(shows("lyricsLoading"));
    auto *state =
        qobject_cast<SynchronizedLyricsState *>(harness->find("lyricsView")->property("lyrics").value<QObject *>());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->lines().size(), 29);
    EXPECT_EQ(text("lyricsLine_0"), "Down by the harbour");
    EXPECT_EQ(text("lyricsLine_1"), "Line 2 of the song");
    EXPECT_EQ(harness->find("lyricsLine_0")->property("font").value<QFont>().pixelSize(), 24);

    engine->report(6'500); // the third written line, the second shown
    ASSERT_TRUE(harness->waitUntil([&] {
        return harness->find("lyricsLine_1")->opacity() == 1.0 && harness->find("lyricsLine_0")->opacity() < 0.33;
    }));
    EXPECT_EQ(state->currentIndex(), 1);
    shoot("lyrics_panel");

    QQuickItem *list = harness->find("lyricsList");
    const double top = list->property("contentY").toDouble();
    engine->report(75'000); // far below what the panel shows
    ASSERT_TRUE(harness->waitUntil([&] { return state->currentIndex() == 24; }));
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_EQ(list->property("contentY").toDouble(), top) << "the song moving on does not scroll the lyrics";
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join("\n").toStdString();
}

namespace {

class NowPlayingVideoTabTest : public NowPlayingViewsTest {
protected:
    void openWithVideo() {
        MusicTrack withVideo = richTrack("v");
        withVideo.videoUrl = "https://cdn.example/v.mp4";
        withVideo.lyricsPlain = "Down by the harbour\nLights on the water\nWe sail home again";
        run(player().setPlaylist({withVideo}, 0));
        ASSERT_TRUE(player().isPlaying());
        load(kShell, {1100, 720});
        NowPlayingController::to().openNowPlaying();
        ASSERT_TRUE(harness->waitUntil(
            [&] { return shows("fullPlayer") && harness->property("fullPlayer", "opacity").toDouble() == 1.0; }));
    }
};

} // namespace

// The video tab's player: nothing is opened before the tab is chosen; while the video
// opens the ring and "Loading video..."; a video that cannot be opened says so.
TEST_F(NowPlayingVideoTabTest, TheVideoTabShowsTheRingWhileItOpensAndSaysWhenItFails) {
    videoFails = true;
    openWithVideo();
    test::settle();
    EXPECT_TRUE(videoLog.isEmpty()) << "the video opens only on its tab";
    harness->click("fullTabVideo");
    ASSERT_TRUE(harness->waitUntil([&] { return shows("musicVideoTitle"); }));
    EXPECT_EQ(videoLog, QStringList{"open https://cdn.example/v.mp4"});
    EXPECT_EQ(text("musicVideoTitle"), "Loading video...");
    EXPECT_TRUE(shows("musicVideoLoading"));
    EXPECT_FALSE(shows("musicVideoSubtitle"));
    EXPECT_FALSE(shows("videoEmpty"));
    shoot("video_loading");

    ASSERT_NE(video, nullptr);
    video->gate.complete();
    ASSERT_TRUE(harness->waitUntil([&] { return text("musicVideoTitle") == "Video unavailable"; }));
    EXPECT_FALSE(shows("musicVideoLoading"));
    EXPECT_TRUE(shows("musicVideoSubtitle"));
    EXPECT_EQ(text("musicVideoSubtitle"), "Failed to load video");
    shoot("video_failed");
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join("\n").toStdString();
}

// An opened video plays muted and looping while its tab is shown and the song plays,
// and pauses when another tab is chosen (here the lyrics, on the player's own ground).
TEST_F(NowPlayingVideoTabTest, TheVideoPlaysOnlyWhileItsTabIsShown) {
    openWithVideo();
    harness->click("fullTabVideo");
    ASSERT_TRUE(harness->waitUntil([&] { return video != nullptr; }));
    video->gate.complete();
    ASSERT_TRUE(harness->waitUntil([&] { return videoLog.contains("play"); }));
    EXPECT_EQ(videoLog.mid(0, 3), (QStringList{"open https://cdn.example/v.mp4", "volume 0", "loop"}));
    EXPECT_FALSE(shows("musicVideoPlaceholder"));
    EXPECT_TRUE(shows("musicVideoOutput"));
    videoLog.clear();
    harness->click("fullTabLyrics");
    ASSERT_TRUE(harness->waitUntil([&] { return videoLog.contains("pause"); }));
    EXPECT_FALSE(videoLog.contains("play"));
    ASSERT_TRUE(harness->waitUntil([&] { return shows("lyricsLine_0"); }));
    // The lyrics' edges fade into the player's ground: tinted at the top, plain lower down.
    const QColor topFade = harness->property("lyricsView", "topFadeColor").value<QColor>();
    const QColor bottomFade = harness->property("lyricsView", "bottomFadeColor").value<QColor>();
    EXPECT_NE(topFade, bottomFade);
    EXPECT_NEAR(bottomFade.redF(), DesktopTokens::instance().windowBg().redF(), 0.05);
    engine->report(3'500);
    ASSERT_TRUE(harness->waitUntil([&] { return harness->find("lyricsLine_1")->opacity() == 1.0; }));
    shoot("full_lyrics");
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join("\n").toStdString();
}
