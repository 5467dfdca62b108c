// The desktop workspace's Explore (Ctrl+4) and Profile destinations show their pages,
// not placeholders: the Explore page with its shelves and the profile in its frame.
#include "app/features/notifications/screen_fixture.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "features/main/controller/journal_feed_controller.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"

using namespace qm;

namespace explore_workspace_test {

class ExploreWorkspaceTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        DesktopShellController::resetForTests();
        DesktopSlots::instance().resetForTests();
    }
    void TearDown() override {
        harness.reset();
        DesktopShellController::resetForTests();
        Services::instance().remove<SearchAgentController>({}, true);
        Services::instance().remove<JournalFeedController>({}, true);
        CompanionScreenTest::TearDown();
    }
};

TEST_F(ExploreWorkspaceTest, ExploreAndProfileReplaceTheirPlaceholders) {
    run(platform::Platform::instance().documents().set(platform::DocumentStore::doc("users/" + uid),
                                                       {{"currentAvatar", QVariantMap{{"id", "mine"}}}}));
    run(platform::Platform::instance().documents().set(platform::DocumentStore::doc("avatars/mine"),
                                                       {{"name", "Nova Lake"}, {"userId", uid}}));
    DesktopShellController &shell = DesktopShellController::ensureRegistered();
    shell.go(QmDest::dashboard);
    show(R"(
import QtQuick
import Quillmere
DesktopRoot { width: 1280; height: 800
  DesktopWorkspaceView { anchors.fill: parent } }
)",
         QSize(1280, 800));
    ASSERT_TRUE(until([&] { return visible("desktopExploreView") && visible("pageHeaderTitle"); }));
    EXPECT_EQ(text("pageHeaderTitle"), "Explore");
    shell.go(QmDest::profile);
    ASSERT_TRUE(until([&] { return visible("profileScreen") && text("profileName") == "Nova Lake"; }));
    EXPECT_FALSE(visible("desktopExploreView"));
    harness->screenshot(
        QString("%1/desktop-profile-page.png").arg(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath())));
    expectNoWarnings();
}

} // namespace explore_workspace_test
