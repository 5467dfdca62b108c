// The agent dock over the desktop frame: where opening, expanding and collapsing
// put the window and the shell, and when the agent counts as unread.
#include "desktop/dock/agent_dock_controller.h"

#include "app/desktop/core/desktop_frame_fixture.h"
#include "foundation/clock.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class AgentDockTest : public test::DesktopFrameTest {
protected:
    void SetUp() override {
        DesktopFrameTest::SetUp();
        dock = std::make_unique<AgentDockController>(service.get(), shell.get());
    }
    void TearDown() override {
        Services::instance().remove<NowPlayingController>({}, true);
        dock.reset();
        DesktopFrameTest::TearDown();
    }

    std::unique_ptr<AgentDockController> dock;
};

} // namespace

TEST_F(AgentDockTest, OpeningShowsTheAgentPageInTheFullWindowOrTheDockElsewhere) {
    shell->go(QmDest::music);
    run(dock->open());
    EXPECT_EQ(shell->destination(), QmDest::agent);
    EXPECT_EQ(mode(), QmWindowMode::normal);

    // From the bubble: the dock, without the conversation sidebar.
    run(service->morphTo(QmWindowMode::bubble));
    shell->go(QmDest::journal);
    run(dock->open());
    EXPECT_EQ(mode(), QmWindowMode::dock);
    EXPECT_EQ(shell->destination(), QmDest::agent);
    EXPECT_FALSE(shell->agentSidebarVisible());
    const QSize size = window.geometry().size();
    EXPECT_GE(size.width(), 340);
    EXPECT_LE(size.width(), 560);

    // Expanding continues in the full window with the sidebar shown.
    run(dock->expand());
    EXPECT_EQ(mode(), QmWindowMode::normal);
    EXPECT_TRUE(shell->agentSidebarVisible());
}

TEST_F(AgentDockTest, CollapsingRestsInTheStripWithAudioAndTheBubbleWithout) {
    run(dock->collapse());
    EXPECT_EQ(mode(), QmWindowMode::bubble);
    NowPlayingController::setHost(nullptr);
    NowPlayingController::ensureRegistered();
    run(player().setPlaylist({test::track("a")}, 0));
    ASSERT_TRUE(NowPlayingController::to().hasActiveAudio());
    EXPECT_EQ(AgentDockController::restingMode(), QmWindowMode::strip);
    run(dock->open());
    EXPECT_EQ(mode(), QmWindowMode::dock);
    run(dock->toggle()); // the dock is the window: the toggle collapses it
    EXPECT_EQ(mode(), QmWindowMode::strip);
}

TEST_F(AgentDockTest, AnAnswerIsUnreadOnlyWhileTheAgentIsOutOfSight) {
    struct Case {
        QmWindowMode mode;
        QmDest page;
        bool unread;
    };
    const QList<Case> cases{{QmWindowMode::normal, QmDest::agent, false},
                            {QmWindowMode::normal, QmDest::music, true},
                            {QmWindowMode::dock, QmDest::agent, false},
                            {QmWindowMode::bubble, QmDest::agent, true},
                            {QmWindowMode::strip, QmDest::agent, true}};
    for (const Case &c : cases) {
        run(dock->expand()); // clears the mark
        ASSERT_FALSE(dock->unread());
        shell->go(c.page);
        run(service->morphTo(c.mode));
        dock->markUnread();
        EXPECT_EQ(dock->unread(), c.unread) << windowModeName(c.mode).toStdString();
    }
    // Opening clears it; collapsing leaves it.
    run(service->morphTo(QmWindowMode::bubble));
    dock->markUnread();
    run(dock->collapse());
    EXPECT_TRUE(dock->unread());
    run(dock->open());
    EXPECT_FALSE(dock->unread());
}
