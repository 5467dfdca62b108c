// The agent strip of an empty chat as the person meets it: not made while the person has
// one agent, made when a second one comes, then told by a screen reader and worked from
// the keyboard (Tab to it, Enter opens it on the agent talked to, Tab to another, Enter
// talks to that one, Esc closes); screenshots in light and dark.
#include "app/features/main/search_agent_view/search_agent_drawer_fixture.h"

#include "services/agent/profiles/agent_registry.h"

#include <QAccessible>
#include <QQuickItem>

using namespace qm;
using namespace qm::test;

namespace agent_strip_view_test {

class AgentStripViewTest : public SearchAgentDrawerTest {
protected:
    QString accessibleName(const QString &objectName) {
        QObject *item = harness->tryFind(objectName);
        QAccessibleInterface *face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return face ? face->text(QAccessible::Name) : QString();
    }
    QQuickItem *focused() { return harness->window()->activeFocusItem(); }
};

TEST_F(AgentStripViewTest, TheStripIsMadeWhenASecondAgentComesAndWorksFromTheKeyboard) {
    load();
    until([&] { return shows("chat_composer"); });
    ASSERT_LE(AgentRegistry::instance().agents().size(), 1);
    EXPECT_EQ(harness->tryFind("chat_agent_strip"), nullptr) << "one agent: nothing to choose, nothing made";
    EXPECT_EQ(harness->tryFind("agentStripCollapsed"), nullptr);

    const std::optional<AgentProfile> research = run(AgentRegistry::instance().create("Research"));
    ASSERT_TRUE(research.has_value());
    until([&] { return harness->tryFind("chat_agent_strip") != nullptr; });
    ASSERT_NE(harness->tryFind("chat_agent_strip"), nullptr);
    until([&] { return shows("agentStripCollapsed"); });
    EXPECT_TRUE(shows("chat_agent_strip"));
    const QString before = AgentRegistry::instance().activeId();
    EXPECT_NE(before, research->id);
    const QString activeName = AgentRegistry::instance().activeName().isEmpty()
                                   ? QStringLiteral("Companion")
                                   : AgentRegistry::instance().activeName();
    EXPECT_EQ(accessibleName("agentStripCollapsed"), "Talking to " + activeName + ". Choose another agent");
    shoot("agent-strip-collapsed");

    // Tab reaches the collapsed strip from the chat's start.
    QQuickItem *collapsed = harness->tryFind("agentStripCollapsed");
    bool reached = false;
    for (int i = 0; i < 20 && !reached; ++i) {
        harness->pressKey(Qt::Key_Tab);
        settle();
        reached = focused() == collapsed;
    }
    ASSERT_TRUE(reached) << "Tab never reached the strip";

    // Enter opens it on the agent talked to; Tab goes on to the other one.
    harness->pressKey(Qt::Key_Return);
    until([&] { return shows("agentStripExpanded"); });
    ASSERT_TRUE(shows("agentStripItem_" + research->id));
    QQuickItem *current = harness->tryFind("agentStripItem_" + before);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(focused(), current);
    EXPECT_EQ(accessibleName("agentStripItem_" + before), activeName + ", talking now");
    EXPECT_EQ(accessibleName("agentStripItem_" + research->id), "Research");
    shoot("agent-strip-open");

    // Esc closes it with the focus back on the collapsed strip.
    harness->pressKey(Qt::Key_Escape);
    until([&] { return shows("agentStripCollapsed"); });
    EXPECT_EQ(focused(), collapsed);
    EXPECT_EQ(AgentRegistry::instance().activeId(), before);

    // Space opens it again; Tab to Research and Enter talks to it.
    harness->pressKey(Qt::Key_Space);
    until([&] { return shows("agentStripExpanded"); });
    QQuickItem *other = harness->tryFind("agentStripItem_" + research->id);
    for (int i = 0; i < 5 && focused() != other; ++i) {
        harness->pressKey(Qt::Key_Tab);
        settle();
    }
    ASSERT_EQ(focused(), other);
    harness->pressKey(Qt::Key_Return);
    until([&] { return AgentRegistry::instance().activeId() == research->id; });
    EXPECT_EQ(AgentRegistry::instance().activeId(), research->id);
    until([&] { return shows("agentStripCollapsed"); });
    EXPECT_EQ(accessibleName("agentStripCollapsed"), QStringLiteral("Talking to Research. Choose another agent"));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

} // namespace agent_strip_view_test
