#include "desktop/player/now_playing_controller.h"

#include "app/desktop/player/fake_now_playing_host.h"
#include "app/services/music/scripted_player.h"
#include "desktop/player/qm_media.h"
#include "foundation/services.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class NowPlayingControllerTest : public test::ScriptedPlayerTest {
protected:
    void SetUp() override {
        ScriptedPlayerTest::SetUp();
        host = std::make_shared<test::FakeNowPlayingHost>();
        NowPlayingController::setHost(host);
        NowPlayingController::ensureRegistered();
    }
    void TearDown() override {
        Services::instance().remove<NowPlayingController>({}, true);
        NowPlayingController::setHost(nullptr);
        ScriptedPlayerTest::TearDown();
    }
    NowPlayingController &np() { return NowPlayingController::to(); }
    // Plays a queue of three tracks from the first.
    void playQueue() {
        run(player().setPlaylist({test::track("a"), test::track("b"), test::track("c")}, 0));
        ASSERT_TRUE(player().isPlaying());
    }
    std::shared_ptr<test::FakeNowPlayingHost> host;
};

} // namespace

TEST_F(NowPlayingControllerTest, FollowsThePlayersTrackQueueAndProgress) {
    EXPECT_FALSE(np().hasTrack());
    EXPECT_EQ(np().title(), "");
    playQueue();
    EXPECT_TRUE(np().hasTrack());
    EXPECT_EQ(np().title(), "Song a");
    EXPECT_EQ(np().artistLine(), "Quillmere");
    ASSERT_EQ(np().queue().size(), 3);
    EXPECT_EQ(np().queue().at(1).toMap().value("title"), "Song b");
    EXPECT_EQ(np().currentIndex(), 0);
    EXPECT_EQ(np().durationMs(), 60'000);
    engine->report(15'000);
    EXPECT_DOUBLE_EQ(np().progress(), 0.25);
    EXPECT_EQ(qmFormatDuration(qint64(np().positionMs())), "0:15");
    // A click at 3/4 of the bar seeks to 45 s, rounded to the millisecond.
    np().seekToFraction(0.75);
    EXPECT_EQ(player().positionMs(), 45'000);
    // A queue row plays that track.
    np().playQueueRow(2);
    ASSERT_TRUE(test::waitUntil([this] { return np().title() == "Song c"; }));
    EXPECT_EQ(np().currentIndex(), 2);
}

TEST_F(NowPlayingControllerTest, OpeningThePlayerNeedsATrack) {
    np().openNowPlaying();
    np().toggleFullPlayer();
    EXPECT_FALSE(np().isFullPlayerOpen());
    playQueue();
    np().toggleFullPlayer();
    EXPECT_TRUE(np().isFullPlayerOpen());
    np().toggleFullPlayer();
    EXPECT_FALSE(np().isFullPlayerOpen());
    // A remote request while the window is hidden opens the player and shows the strip.
    host->mode = NowPlayingHost::Mode::hidden;
    np().openNowPlaying();
    EXPECT_TRUE(np().isFullPlayerOpen());
    EXPECT_TRUE(host->calls.contains("morph QmWindowMode.strip"));
}

TEST_F(NowPlayingControllerTest, ThePausedTrackStaysActiveAudioAndTheRestingSurfaceFollows) {
    // A track restored at start but never played is not active audio: a controller
    // made while the player holds a paused track gives the bubble on close.
    playQueue();
    run(player().togglePlayPause());
    Services::instance().remove<NowPlayingController>({}, true);
    NowPlayingController::ensureRegistered();
    EXPECT_TRUE(np().hasTrack());
    EXPECT_FALSE(np().hasActiveAudio());
    run(np().handleWindowCloseRequest());
    EXPECT_EQ(host->calls.last(), "morph QmWindowMode.bubble");

    // Playback starting in the bubble turns it into the strip 400 ms later.
    player().play();
    EXPECT_TRUE(np().hasActiveAudio());
    clock.advance(399);
    EXPECT_EQ(host->mode, NowPlayingHost::Mode::bubble);
    clock.advance(1);
    EXPECT_EQ(host->mode, NowPlayingHost::Mode::strip);

    // Pausing keeps active audio; the close button still gives the strip.
    run(player().togglePlayPause());
    EXPECT_FALSE(player().isPlaying());
    EXPECT_TRUE(np().hasActiveAudio());
    clock.advance(500);
    EXPECT_EQ(host->mode, NowPlayingHost::Mode::strip);
    host->mode = NowPlayingHost::Mode::normal;
    run(np().handleWindowCloseRequest());
    EXPECT_EQ(host->calls.last(), "morph QmWindowMode.strip");

    // Stop and clear: the strip becomes the bubble 400 ms later.
    run(player().stopAndClear());
    EXPECT_FALSE(np().hasActiveAudio());
    const qsizetype before = host->calls.size();
    clock.advance(399);
    EXPECT_EQ(host->calls.size(), before);
    clock.advance(1);
    EXPECT_EQ(host->mode, NowPlayingHost::Mode::bubble);
}

TEST_F(NowPlayingControllerTest, FullScreenEntersAndLeavesTheWindowOnlyWhenItOwnsIt) {
    playQueue();
    run(np().enterFullScreen());
    EXPECT_TRUE(np().isPlayerFullScreen());
    EXPECT_TRUE(np().isFullPlayerOpen());
    EXPECT_TRUE(host->fullScreen);
    run(np().exitFullScreen());
    EXPECT_FALSE(np().isPlayerFullScreen());
    EXPECT_TRUE(np().isFullPlayerOpen()); // back to the full player in the window
    EXPECT_FALSE(host->fullScreen);
    EXPECT_EQ(host->calls, (QStringList{"window full screen", "window normal"}));

    // Already full screen: the player takes it and leaves it as it was.
    host->calls.clear();
    host->fullScreen = true;
    run(np().toggleFullScreen());
    run(np().toggleFullScreen());
    EXPECT_TRUE(host->calls.isEmpty());
    EXPECT_TRUE(host->fullScreen);

    // The window leaving full screen from outside ends the player's full screen.
    host->fullScreen = false;
    run(np().enterFullScreen());
    EXPECT_TRUE(np().isPlayerFullScreen());
    host->setFullScreenFlag(false);
    EXPECT_FALSE(np().isPlayerFullScreen());
    EXPECT_TRUE(np().isFullPlayerOpen());
}

TEST_F(NowPlayingControllerTest, AWindowThatRefusesFullScreenKeepsTheFlags) {
    playQueue();
    host->failFullScreen = true;
    run(np().enterFullScreen());
    EXPECT_TRUE(np().isPlayerFullScreen());
    EXPECT_TRUE(np().isFullPlayerOpen());
    EXPECT_FALSE(host->fullScreen);
    // Collapsing leaves full screen first (the failure is only logged) and closes the layer.
    np().collapseFullPlayer();
    EXPECT_FALSE(np().isPlayerFullScreen());
    EXPECT_FALSE(np().isFullPlayerOpen());
}

TEST_F(NowPlayingControllerTest, MuteRemembersTheVolume) {
    struct Case {
        double volume;
        double restored;
    };
    for (const Case c : {Case{0.8, 0.8}, Case{0.005, 0.6}, Case{0.01, 0.6}, Case{0.02, 0.02}}) {
        SCOPED_TRACE(c.volume);
        run(np().setVolume(c.volume));
        run(np().toggleMute());
        EXPECT_TRUE(np().isMuted());
        EXPECT_EQ(player().volume(), 0);
        EXPECT_EQ(np().shownVolume(), 0);
        run(np().toggleMute());
        EXPECT_FALSE(np().isMuted());
        EXPECT_DOUBLE_EQ(player().volume(), c.restored);
    }
    // The slider while muted: 0 keeps the mute, any level above unmutes without restoring.
    run(np().setVolume(0.9));
    run(np().toggleMute());
    run(np().setVolume(0));
    EXPECT_TRUE(np().isMuted());
    run(np().setVolume(0.3));
    EXPECT_FALSE(np().isMuted());
    EXPECT_DOUBLE_EQ(player().volume(), 0.3);
}

TEST_F(NowPlayingControllerTest, QueueAndLyricsPanelsReplaceEachOtherInTheRail) {
    np().toggleQueuePanel();
    EXPECT_TRUE(np().isQueueOpen());
    np().toggleLyricsPanel();
    EXPECT_TRUE(np().isLyricsOpen());
    EXPECT_FALSE(np().isQueueOpen());
    np().toggleLyricsPanel();
    EXPECT_FALSE(np().isLyricsOpen());
    EXPECT_EQ(host->calls,
              (QStringList{"rail Queue DesktopQueuePanel", "rail Lyrics DesktopLyricsPanel", "rail hidden"}));
}

TEST_F(NowPlayingControllerTest, ClosingTheBarStopsThePlayerAndThePillGoesToTheBubble) {
    playQueue();
    np().toggleFullPlayer();
    np().toggleQueuePanel();
    run(np().closeDockedPlayer());
    EXPECT_FALSE(np().hasTrack());
    EXPECT_FALSE(np().isFullPlayerOpen());
    EXPECT_FALSE(np().isQueueOpen());
    EXPECT_FALSE(host->calls.contains("rail hidden")); // the rail itself is left alone

    playQueue();
    run(np().collapseToPill());
    EXPECT_EQ(host->mode, NowPlayingHost::Mode::strip);
    run(np().expandFromPill());
    EXPECT_EQ(host->mode, NowPlayingHost::Mode::normal);
    run(np().closePillAndStop());
    EXPECT_FALSE(player().currentTrack().has_value());
    EXPECT_EQ(host->mode, NowPlayingHost::Mode::bubble);
}

TEST_F(NowPlayingControllerTest, ChipsAndDisplayRules) {
    struct Case {
        const char *mood, *genre, *style;
        QStringList chips;
    };
    const Case cases[] = {
        {"Calm", "calm", "", {"Calm", "calm"}},
        {" Calm ", "Calm", "", {"Calm"}},
        {"", "", "lofi, chill", {"lofi"}},
        {"", " ", "", {}},
    };
    for (const Case &c : cases) {
        MusicTrack t = test::track("x");
        t.mood = QString::fromUtf8(c.mood);
        t.genre = QString::fromUtf8(c.genre);
        t.style = QString::fromUtf8(c.style);
        EXPECT_EQ(NowPlayingController::chipsFor(t), c.chips) << c.mood << "/" << c.genre << "/" << c.style;
    }
    MusicTrack untitled = test::track("y");
    untitled.title = QString();
    EXPECT_EQ(NowPlayingController::displayTitle(untitled), "Song y");
}
