// The chat's start screen in the program's main window: the page the program comes up on
// stands as it is from its first frame (its header does not grow in, so nothing animates
// that the person did not start), and once the person has acted, a new chat's start
// screen grows its header in again.
#include "app/features/main/search_agent_view/search_agent_drawer_fixture.h"

#include "widgets/backgrounds/animation_gate.h"

using namespace qm;
using namespace qm::test;

namespace agent_start_entrance_test {

// The drawer made only when the test says, so that the window is watched first, as the
// program watches its main window before it builds the first page.
constexpr const char *kLateView = R"(
import QtQuick
import Quillmere

Item {
    width: 900; height: 760
    property bool ready: false
    readonly property var screen: drawer.item ? drawer.item.screen : null
    Loader {
        id: drawer
        anchors.fill: parent
        active: parent.ready
        sourceComponent: SearchAgentDrawer { controller: chat }
    }
}
)";

class AgentStartEntranceTest : public SearchAgentDrawerTest {
protected:
    void TearDown() override {
        AnimationPolicy::instance().watchWindow(nullptr);
        SearchAgentDrawerTest::TearDown();
    }
    bool growing() const {
        QObject *growth = harness->findObject("chat_start_growth");
        return growth && growth->property("running").toBool();
    }
};

TEST_F(AgentStartEntranceTest, TheStartPageStandsAtOnceAndANewChatAfterThePersonActedGrowsIn) {
    load(kLateView);
    AnimationPolicy::instance().watchWindow(harness->window());
    EXPECT_FALSE(AnimationPolicy::instance().entranceAllowed()) << "nothing done by the person yet";
    harness->rootObject()->setProperty("ready", true);
    until([&] { return shows("chat_start_title"); });
    ASSERT_TRUE(shows("chat_start_title"));
    EXPECT_FALSE(growing()) << "the page the program starts on does not grow in";
    EXPECT_EQ(harness->property("chat_start_title", "opacity").toDouble(), 1.0);
    EXPECT_EQ(harness->property("chat_start_title", "scale").toDouble(), 1.0);
    shoot("start_page_at_start");

    // The person types and sends; a new chat then brings a fresh start screen, which
    // grows in.
    harness->typeText("composer_field", "What is in a.md?");
    harness->pressKey("composer_field", Qt::Key_Return);
    settle();
    EXPECT_TRUE(AnimationPolicy::instance().entranceAllowed());
    until([&] { return screen() && screen()->body() == QStringLiteral("thread"); });
    run(controller->startNewConversation());
    EXPECT_TRUE(harness->waitUntil([&] { return growing(); }, 30'000)) << "a chat the person started grows in";
    EXPECT_TRUE(harness->waitUntil([&] { return !growing(); }, 30'000));
    EXPECT_EQ(harness->property("chat_start_title", "opacity").toDouble(), 1.0);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

} // namespace agent_start_entrance_test
