// The agent's plugin catalogue: the four editors, the switched-on apps and skills, the
// preferred browser app, and nothing that is switched off.

#include "services/mcp/agent_plugins.h"

#include "services/agent/tools/local_tools.h"
#include "services/mcp/mcp_registry.h"
#include "services/skills/skill_registry.h"

#include "app/services/mcp/mcp_test_support.h"
#include "foundation/values.h"
#include "platform/kv/settings_box.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/await.h"
#include "support/fake_mcp_http_server.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

class AgentPluginsTest : public PlatformResetTest {
protected:
    void SetUp() override {
        await(platform::Platform::instance().settings().open());
        McpRegistry::instance().reset();
        SkillRegistry::instance().resetForTests();
    }
    void TearDown() override {
        McpRegistry::instance().reset();
        SkillRegistry::instance().resetForTests();
        PlatformResetTest::TearDown();
    }
    static void writeServers(const QVariantMap &servers) {
        QFile out(McpConfig::quillmereConfigFile());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(json::encode(QVariantMap{{"mcpServers", servers}}));
    }
};

} // namespace

TEST_F(AgentPluginsTest, WithoutAppsOrSkillsListsTheFourEditors) {
    SkillRegistry::instance().setSkills({});
    const QVariantMap answer = await(discoverAgentPlugins());
    EXPECT_EQ(answer.value("success"), true);
    EXPECT_EQ(answer.value("protocol_version"), 2);
    EXPECT_EQ(membersOf(answer.value("plugins").toList(), "id"),
              QStringList({"editor:board", "editor:image", "editor:studio", "editor:music"}));
    EXPECT_EQ(answer.value("plugins").toList()[1].toMap(), QVariantMap({{"id", "editor:image"},
                                                                        {"name", "image"},
                                                                        {"kind", "editor"},
                                                                        {"enabled", true},
                                                                        {"status", "available"},
                                                                        {"explicitOnly", false},
                                                                        {"entrypoint", "ask_editor"}}));
    EXPECT_EQ(answer.value("mcp"), QVariantList());
    EXPECT_EQ(answer.value("skills"), QVariantList());
    EXPECT_FALSE(answer.contains("preferred_browser"));
    EXPECT_TRUE(answer.value("next").toString().startsWith("For a requested integration, use mcp_tools"));
}

TEST_F(AgentPluginsTest, ListsSwitchedOnAppsAndSkillsWithThePreferredBrowser) {
    FakeMcpHttpServer notes;
    notes.allowFor("notes");
    writeServers({{"BrowserOS", QVariantMap{{"type", "http"}, {"url", "http://127.0.0.1:9/mcp"}}},
                  {"notes", QVariantMap{{"type", "http"}, {"url", notes.url()}}},
                  {"quillmere-devtools", QVariantMap{{"command", "x"}}},
                  {"off", QVariantMap{{"command", "y"}}}});
    McpRegistry::instance().setEnabled("off", false);
    SkillRegistry::instance().setSkills(
        {Skill{"writing", QString(500, 'w'), "/s/w", "quillmere", {}}, Skill{"hidden", "h", "/s/h", "claude", {}}});
    SkillRegistry::instance().setEnabled("hidden", false);
    ASSERT_EQ(awaitServer(McpRegistry::instance().toolsFor("notes")).value("ok"), true);

    const QVariantMap answer = await(discoverAgentPlugins());
    const QVariantList plugins = answer.value("plugins").toList();
    EXPECT_EQ(membersOf(plugins, "id"), QStringList({"editor:board", "editor:image", "editor:studio", "editor:music",
                                                     "mcp:BrowserOS", "mcp:notes", "skill:writing"}));
    EXPECT_EQ(plugins[4].toMap(), QVariantMap({{"id", "mcp:BrowserOS"},
                                               {"name", "BrowserOS"},
                                               {"kind", "mcp"},
                                               {"enabled", true},
                                               {"status", "available"},
                                               {"explicitOnly", false},
                                               {"defaultFor", "browser"},
                                               {"entrypoint", "mcp_tools"}}));
    EXPECT_EQ(plugins[5].toMap(), QVariantMap({{"id", "mcp:notes"},
                                               {"name", "notes"},
                                               {"kind", "mcp"},
                                               {"enabled", true},
                                               {"status", "running"},
                                               {"explicitOnly", true},
                                               {"capabilityCount", 2},
                                               {"entrypoint", "mcp_tools"}}));
    const QString cut = QString(300, 'w') + QString::fromUtf8("\u2026");
    EXPECT_EQ(plugins[6].toMap().value("summary"), cut);
    EXPECT_EQ(plugins[6].toMap().value("entrypoint"), "read_skill");
    EXPECT_EQ(answer.value("skills").toList(), QVariantList{QVariantMap({{"name", "writing"}, {"description", cut}})});
    EXPECT_EQ(answer.value("mcp").toList().size(), 2);
    EXPECT_EQ(answer.value("preferred_browser").toMap().value("app"), "BrowserOS");
    EXPECT_EQ(answer.value("preferred_browser").toMap().value("guidance"), browserGuidance());
}

TEST_F(AgentPluginsTest, TheAgentReadsTheAnswerInItsOwnOrder) {
    writeServers({{"BrowserOS", QVariantMap{{"type", "http"}, {"url", "http://127.0.0.1:9/mcp"}}}});
    SkillRegistry::instance().setSkills({Skill{"writing", "Plain words.", "/s/w", "quillmere", {}}});
    setToolResultOrder("plugins", agentPluginsKeyOrder());
    const QVariantMap answer = await(discoverAgentPlugins());
    const QString text = encodeToolResult(answer, "plugins");
    const QString editor =
        R"({"id":"editor:%1","name":"%1","kind":"editor","enabled":true,"status":"available","explicitOnly":false,)"
        R"("entrypoint":"ask_editor"})";
    const QString expected =
        R"({"success":true,"protocol_version":2,"plugins":[)" + editor.arg("board") + "," + editor.arg("image") + "," +
        editor.arg("studio") + "," + editor.arg("music") + "," +
        R"({"id":"mcp:BrowserOS","name":"BrowserOS","kind":"mcp","enabled":true,"status":"available",)"
        R"("explicitOnly":false,"defaultFor":"browser","entrypoint":"mcp_tools"},)"
        R"({"id":"skill:writing","name":"writing","kind":"skill","enabled":true,"status":"available",)"
        R"("explicitOnly":false,"summary":"Plain words.","entrypoint":"read_skill"}],)"
        R"("mcp":[{"key":"BrowserOS","running":false}],)"
        R"("preferred_browser":{"app":"BrowserOS","guidance":)" +
        QString::fromUtf8(json::encode(browserGuidance())) + "}," +
        R"("skills":[{"name":"writing","description":"Plain words."}],"next":)" +
        QString::fromUtf8(json::encode(answer.value("next"))) + "}";
    EXPECT_EQ(text, expected);
}
