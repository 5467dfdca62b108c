// The desktop frame's start-up hooks: the approval gate's intent check is the
// server's, the now-playing controller drives the frame (window service and shell),
// and wrapping the application again registers nothing twice.
#include "app/services/music/scripted_player.h"
#include "desktop/core/desktop_entry.h"
#include "desktop/core/desktop_now_playing_host.h"
#include "desktop/player/now_playing_controller.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "foundation/method_channel.h"
#include "foundation/services.h"
#include "services/device/approvals/intent_check.h"
#include "services/device/approvals/server_intent_check.h"
#include "support/await.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class DesktopEntryTest : public test::ScriptedPlayerTest {
protected:
    void TearDown() override {
        Services::instance().remove<NowPlayingController>({}, true);
        DesktopShellController::resetForTests();
        DesktopEntry::resetForTests();
        IntentCheck::setInstance(nullptr);
        test::ScriptedPlayerTest::TearDown();
    }
};

} // namespace

TEST_F(DesktopEntryTest, StartUpAsksTheServerWhetherThePersonsWordsCoverAnAction) {
    run(DesktopEntry::initializeBeforeRunApp(nullptr));
    EXPECT_NE(std::dynamic_pointer_cast<ServerIntentCheck>(IntentCheck::instance()), nullptr);
}

TEST_F(DesktopEntryTest, WrappingRegistersOnceAndThePlayerDrivesTheFrame) {
    Messenger messenger;
    DesktopEntry::wrapApp(&messenger);
    ASSERT_TRUE(DesktopEntry::isWrapped());
    ASSERT_TRUE(NowPlayingController::isRegistered());
    NowPlayingController *first = &NowPlayingController::to();
    EXPECT_NE(dynamic_cast<DesktopNowPlayingHost *>(&first->host()), nullptr);
    DesktopShellController *shell = &DesktopShellController::ensureRegistered();
    // The shell's destination changes first collapse the full player.
    ASSERT_TRUE(bool(shell->beforeGo));

    DesktopEntry::wrapApp(&messenger);
    DesktopEntry::wrapApp(&messenger);
    EXPECT_EQ(&NowPlayingController::to(), first);
    EXPECT_EQ(&DesktopShellController::ensureRegistered(), shell);
}

TEST_F(DesktopEntryTest, ChangingDestinationClosesTheFullPlayerFirst) {
    Messenger messenger;
    DesktopEntry::wrapApp(&messenger);
    auto &np = NowPlayingController::to();
    run(player().setPlaylist({test::track("a")}, 0));
    np.toggleFullPlayer();
    ASSERT_TRUE(np.isFullPlayerOpen());
    DesktopShellController::ensureRegistered().go(QmDest::music);
    EXPECT_FALSE(np.isFullPlayerOpen());
    EXPECT_EQ(DesktopShellController::ensureRegistered().destination(), QmDest::music);
}
