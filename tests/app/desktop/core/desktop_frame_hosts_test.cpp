// The now-playing controller and the tray over the desktop frame: the window's modes
// through the window service (a real offscreen window), the queue and lyrics panels
// in the shell's context rail, full screen, and the close button's resting mode.
#include "desktop/core/desktop_now_playing_host.h"
#include "desktop/core/desktop_tray_host.h"

#include "app/desktop/core/desktop_frame_fixture.h"
#include "foundation/clock.h"
#include "services/loops/run_report_outbox.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Waits (on the test's clock) until the window service has no morph running.
QCoro::Task<void> settled(DesktopWindowService *service) {
    co_await delay(1);
    while (service->isMorphing())
        co_await delay(10);
}

class FrameHostsTest : public test::DesktopFrameTest {
protected:
    void SetUp() override {
        DesktopFrameTest::SetUp();
        NowPlayingController::setHost(std::make_shared<DesktopNowPlayingHost>(service.get(), shell.get()));
        NowPlayingController::ensureRegistered();
    }
    void TearDown() override {
        Services::instance().remove<NowPlayingController>({}, true);
        NowPlayingController::setHost(nullptr);
        tray.reset();
        DesktopFrameTest::TearDown();
    }
    NowPlayingController &np() { return NowPlayingController::to(); }
    void playQueue() {
        run(player().setPlaylist({test::track("a"), test::track("b")}, 0));
        ASSERT_TRUE(player().isPlaying());
    }

    std::unique_ptr<DesktopFrameTrayHost> tray;
};

} // namespace

TEST_F(FrameHostsTest, TheCloseButtonRestsInTheStripWithAudioAndTheBubbleWithout) {
    tray = std::make_unique<DesktopFrameTrayHost>(service.get(), &window);
    EXPECT_EQ(np().windowModeIndex(), int(QmWindowMode::normal));
    // Nothing played yet: the bubble, 72 x 72.
    run(tray->goToRestingMode());
    EXPECT_EQ(mode(), QmWindowMode::bubble);
    EXPECT_EQ(window.geometry().size(), QSize(72, 72));
    EXPECT_EQ(np().windowModeIndex(), int(QmWindowMode::bubble));
    // Playback in the bubble turns it into the strip 400 ms later.
    playQueue();
    clock.advance(400);
    run(settled(service.get()));
    EXPECT_EQ(mode(), QmWindowMode::strip);
    EXPECT_EQ(window.geometry().size(), QSize(404, 60));
    // Back to the normal window from the tray; the close button then gives the strip.
    tray->showWindow();
    run(settled(service.get()));
    EXPECT_EQ(mode(), QmWindowMode::normal);
    EXPECT_FALSE(tray->isWindowHidden());
    run(tray->goToRestingMode());
    EXPECT_EQ(mode(), QmWindowMode::strip);
    tray->hideToTray();
    run(settled(service.get()));
    EXPECT_EQ(mode(), QmWindowMode::hidden);
    EXPECT_TRUE(tray->isWindowHidden());
    EXPECT_FALSE(window.isVisible());

    // Without a now-playing controller the close button asks for the bubble.
    Services::instance().remove<NowPlayingController>({}, true);
    run(tray->goToRestingMode());
    EXPECT_EQ(mode(), QmWindowMode::bubble);
}

TEST_F(FrameHostsTest, TheTrayShowsThePlayersTrackAndHearsOnlyItsChanges) {
    tray = std::make_unique<DesktopFrameTrayHost>(service.get(), &window);
    QSignalSpy tracks(tray.get(), &DesktopTrayHost::trackChanged);
    QSignalSpy playing(tray.get(), &DesktopTrayHost::playingChanged);
    EXPECT_FALSE(tray->currentTrack().has_value());
    playQueue();
    ASSERT_TRUE(tray->currentTrack().has_value());
    EXPECT_EQ(tray->currentTrack()->title, "Song a");
    EXPECT_EQ(tray->currentTrack()->fileName, "Song a");
    EXPECT_TRUE(tray->isPlaying());
    EXPECT_EQ(tracks.count(), 1);
    EXPECT_EQ(playing.count(), 1);
    // Position reports change nothing the tray shows.
    engine->report(5'000);
    EXPECT_EQ(tracks.count(), 1);
    EXPECT_EQ(playing.count(), 1);
    tray->nextTrack();
    run(delay(100));
    ASSERT_TRUE(tray->currentTrack().has_value());
    EXPECT_EQ(tray->currentTrack()->title, "Song b");
    EXPECT_EQ(tracks.count(), 2);
    // Keep on top is the window service's, stored with it.
    tray->setFloatingOnTop(false);
    EXPECT_FALSE(tray->keepOnTop());
    EXPECT_EQ(box->get(DesktopWindowService::kOnTopKey), QVariant(false));
}

TEST_F(FrameHostsTest, QueueAndLyricsOpenInTheShellsContextRail) {
    playQueue();
    np().toggleQueuePanel();
    EXPECT_TRUE(shell->hasContextRail());
    EXPECT_EQ(shell->contextTitle(), "Queue");
    EXPECT_TRUE(shell->contextRailSource().toString().endsWith("/desktop/player/DesktopQueuePanel.qml"));
    // Lyrics replace the queue in the rail.
    np().toggleLyricsPanel();
    EXPECT_EQ(shell->contextTitle(), "Lyrics");
    EXPECT_TRUE(shell->contextRailSource().toString().endsWith("/desktop/player/DesktopLyricsPanel.qml"));
    EXPECT_FALSE(np().isQueueOpen());
    np().toggleLyricsPanel();
    EXPECT_FALSE(shell->hasContextRail());
    EXPECT_TRUE(shell->contextRailSource().isEmpty());
    // A change of destination empties the rail.
    np().toggleQueuePanel();
    shell->go(QmDest::music);
    EXPECT_FALSE(shell->hasContextRail());
    // Only plain panel names of the player's folder are loaded.
    DesktopNowPlayingHost host(service.get(), shell.get());
    host.showContextRail("Queue", "../../evil");
    EXPECT_FALSE(shell->hasContextRail());
}

TEST_F(FrameHostsTest, ThePlayersFullScreenIsTheWindowsAndEndsWhenTheWindowLeavesIt) {
    playQueue();
    run(np().enterFullScreen());
    EXPECT_TRUE(np().isPlayerFullScreen());
    EXPECT_TRUE(service->isFullScreen());
    EXPECT_TRUE(window.windowStates() & Qt::WindowFullScreen);
    run(np().exitFullScreen());
    EXPECT_FALSE(service->isFullScreen());
    EXPECT_FALSE(window.windowStates() & Qt::WindowFullScreen);
    EXPECT_TRUE(np().isFullPlayerOpen());
    // The window leaving full screen by another road ends the player's full screen.
    run(np().enterFullScreen());
    service->setFullScreenFlag(false);
    EXPECT_FALSE(np().isPlayerFullScreen());
    EXPECT_TRUE(np().isFullPlayerOpen());
}

TEST_F(FrameHostsTest, QuittingWaitsForTheRunReportsBeingWritten) {
    tray = std::make_unique<DesktopFrameTrayHost>(service.get(), &window);
    const QString account = QStringLiteral("quit_account");
    QFile::remove(RunReportOutbox::pathFor(account));
    // The report is on its way to the disk (not awaited) when the quit settles the outbox.
    QCoro::Task<QString> writing = RunReportOutbox::enqueue(
        account, QStringLiteral("lp_quit"), QVariantMap{{QStringLiteral("claim_id"), QStringLiteral("cl_q")}});
    run(tray->settleOutbox());
    const QVariantList onDisk = RunReportOutbox::readFile(RunReportOutbox::pathFor(account));
    ASSERT_EQ(onDisk.size(), 1);
    EXPECT_EQ(onDisk.first().toMap().value(QStringLiteral("loop_id")), QStringLiteral("lp_quit"));
    run(std::move(writing));
    QFile::remove(RunReportOutbox::pathFor(account));
}
