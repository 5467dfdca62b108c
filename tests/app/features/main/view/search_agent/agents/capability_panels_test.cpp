// The "Applications (MCP)" and "Skills" panels over the real registries: a tool server
// imported from a project file and started by "Test" (a python3 MCP server over
// stdio), switched off; skills read from the skill folders and switched; and both
// panels as the person sees them in light and dark.
#include "features/main/view/search_agent/agents/capabilities/capability_panels.h"

#include "agent_screenshots.h"
#include "app/services/mcp/mcp_test_support.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "foundation/values.h"
#include "platform/kv/settings_box.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "services/mcp/mcp_host.h"
#include "services/mcp/mcp_registry.h"
#include "services/skills/skill_registry.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

void writeText(const QString &file, const QByteArray &text) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(text);
}

class CapabilityPanelsTest : public test::PlatformResetTest {
protected:
    void SetUp() override {
        test::await(platform::Platform::instance().settings().open());
        McpRegistry::instance().reset();
    }
    void TearDown() override {
        McpRegistry::instance().reset();
        McpHost::setComputerServer({}, {});
        test::PlatformResetTest::TearDown();
    }
    QVariantMap rowOf(const McpAppsPanelModel &panel, const QString &key) {
        for (const QVariantMap &row : panel.rowsModel()->rows())
            if (row.value("key") == key)
                return row;
        return {};
    }
    QTemporaryDir scratch;
};

TEST(CapabilityPanelRules, ServerRowsSayWhereTheyStand) {
    struct Case {
        const char *name;
        QVariantMap status;
        QString tone, text, tag, test, error;
    };
    const Case cases[] = {
        {"off", {{"enabled", false}, {"error", "boom"}, {"transport", "stdio"}}, "idle", "off", "", "", ""},
        {"running",
         {{"enabled", true}, {"running", true}, {"toolCount", 4}, {"transport", "http"}},
         "good",
         "4 tools",
         "http",
         "Recheck",
         ""},
        {"failed",
         {{"enabled", true}, {"error", "exit 1"}, {"source", "built-in"}},
         "bad",
         "failed",
         "built-in",
         "Test",
         "exit 1"},
        {"not started", {{"enabled", true}, {"transport", "stdio"}}, "idle", "not started yet", "", "Test", ""},
    };
    for (const Case &c : cases) {
        const QVariantMap row = McpAppsPanelModel::shownRow(c.status);
        EXPECT_EQ(row.value("tone").toString(), c.tone) << c.name;
        EXPECT_EQ(row.value("statusText").toString(), c.text) << c.name;
        EXPECT_EQ(row.value("tag").toString(), c.tag) << c.name;
        EXPECT_EQ(row.value("testLabel").toString(), c.test) << c.name;
        EXPECT_EQ(row.value("errorText").toString(), c.error) << c.name;
    }
    EXPECT_EQ(McpAppsPanelModel::installMessage({{"ok", true}, {"installed", QVariantList{"a", "b"}}}),
              "Installed a, b");
    EXPECT_EQ(McpAppsPanelModel::installMessage({{"ok", true}, {"skill", "notes"}}), "Installed notes");
    EXPECT_EQ(McpAppsPanelModel::installMessage({{"ok", false}}), "Could not install from that URL");
    EXPECT_EQ(McpAppsPanelModel::importMessage({{"ok", false}, {"error", "Not JSON"}}), "Not JSON");
    EXPECT_EQ(SkillsPanelModel::titleFor({}), "Skills");
    EXPECT_EQ(SkillsPanelModel::titleFor(
                  {QVariantMap{{"enabled", true}}, QVariantMap{{"enabled", true}}, QVariantMap{{"enabled", false}}}),
              "Skills (2 of 3 on)");
}

TEST_F(CapabilityPanelsTest, AnImportedServerIsTestedStartedAndSwitchedOff) {
    const QString project = scratch.filePath("project/.mcp.json");
    const QVariantMap server{{"command", "python3"},
                             {"args", QVariantList{QString(QM_TEST_SUPPORT_DIR) + "/mcp_quirky_server.py"}}};
    writeText(project, json::encode(QVariantMap{{"mcpServers", QVariantMap{{"notes", server}}}}));
    McpAppsPanelModel panel;
    test::awaitServer(panel.refreshAsync());
    EXPECT_FALSE(panel.loading());
    EXPECT_TRUE(rowOf(panel, "notes").isEmpty());

    QStringList notices;
    QObject::connect(&panel, &McpAppsPanelModel::notice, &panel, [&](const QString &t) { notices << t; });
    test::awaitServer(panel.importAsync(project));
    EXPECT_EQ(notices, QStringList{"Imported notes"});
    QVariantMap row = rowOf(panel, "notes");
    EXPECT_EQ(row.value("statusText").toString(), "not started yet");
    EXPECT_EQ(row.value("testLabel").toString(), "Test");

    test::awaitServer(panel.testAsync("notes"));
    row = rowOf(panel, "notes");
    EXPECT_EQ(row.value("tone").toString(), "good");
    EXPECT_TRUE(row.value("statusText").toString().endsWith(" tools"));
    EXPECT_EQ(row.value("testLabel").toString(), "Recheck");
    EXPECT_TRUE(panel.testingKey().isEmpty());

    panel.setEnabled("notes", false);
    EXPECT_TRUE(test::waitUntil([&] { return rowOf(panel, "notes").value("statusText") == "off"; }, 20000));
    EXPECT_FALSE(McpRegistry::instance().isEnabled("notes"));
    // A file that is not a configuration is refused in its own words.
    writeText(scratch.filePath("bad.json"), "not json");
    test::awaitServer(panel.importAsync(scratch.filePath("bad.json")));
    EXPECT_EQ(notices.size(), 2);
    EXPECT_FALSE(notices.last().startsWith("Imported"));
}

TEST_F(CapabilityPanelsTest, SkillsFromTheSkillFoldersAreCountedAndSwitched) {
    writeText(QDir(platform::homeDir()).filePath(".claude/skills/packing/SKILL.md"),
              "---\nname: packing\ndescription: Pack a suitcase for a trip\n---\nFold, roll, stack.\n");
    SkillsPanelModel panel;
    test::awaitServer(panel.refreshAsync());
    QVariantMap packing;
    int on = 0;
    for (const QVariantMap &row : panel.rowsModel()->rows()) {
        on += row.value("enabled").toBool() ? 1 : 0;
        if (row.value("name") == "packing")
            packing = row;
    }
    ASSERT_FALSE(packing.isEmpty());
    EXPECT_EQ(packing.value("description").toString(), "Pack a suitcase for a trip");
    // Found in another program's folder, it waits for the person and says why.
    EXPECT_FALSE(packing.value("enabled").toBool());
    EXPECT_TRUE(packing.value("offReason").toString().startsWith("Found in "));
    const int all = panel.rowsModel()->count();
    EXPECT_EQ(panel.title(), QString("Skills (%1 of %2 on)").arg(on).arg(all));

    test::awaitServer(panel.setEnabledAsync("packing", true));
    EXPECT_TRUE(SkillRegistry::instance().isEnabled("packing"));
    EXPECT_EQ(panel.title(), QString("Skills (%1 of %2 on)").arg(on + 1).arg(all));
    test::awaitServer(panel.setEnabledAsync("packing", false));
    EXPECT_FALSE(SkillRegistry::instance().isEnabled("packing"));
    EXPECT_EQ(panel.title(), QString("Skills (%1 of %2 on)").arg(on).arg(all));
}

TEST_F(CapabilityPanelsTest, ASkillFileTheYamlReaderRefusesIsListedWithItsReason) {
    writeText(QDir(platform::homeDir()).filePath(".quillmere/skills/notes/SKILL.md"),
              "---\nname: notes\ndescription: Use when: taking notes\n---\nWrite it down.\n");
    SkillsPanelModel panel;
    test::awaitServer(panel.refreshAsync());
    QVariantMap notes;
    for (const QVariantMap &row : panel.rowsModel()->rows()) {
        if (row.value("name") == "notes")
            notes = row;
    }
    ASSERT_FALSE(notes.isEmpty());
    EXPECT_FALSE(notes.value("enabled").toBool());
    EXPECT_TRUE(notes.value("broken").toBool());
    EXPECT_EQ(notes.value("offReason").toString(), "Not read: line 3, column 22: illegal map value");
}

TEST_F(CapabilityPanelsTest, BothPanelsInLightAndDark) {
    loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
    test::QmlHarness harness;
    harness.addImportPath(kQmlImportPath);
    harness.setWindowSize(QSize(560, 900));
    harness.loadInline("import QtQuick\nimport QtQuick.Layouts\nimport Quillmere\n"
                       "Rectangle { width: 560; height: 900; color: AppTheme.solidBackgroundColor\n"
                       "  Column { x: 12; y: 12; width: 536; spacing: 12\n"
                       "    McpAppsPanel { width: 536 }\n    SkillsPanel { width: 536 } } }");
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("agent_card_loading"); }, 20000));
    EXPECT_TRUE(harness.isVisible("mcpAddButton"));
    EXPECT_TRUE(harness.find("skillsPanel")->property("title").toString().startsWith("Skills"));
    test::shootLightAndDark(harness, "agent-capability-panels");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace

namespace {

// The whole settings sheet as the person sees it: every panel in its order.
TEST_F(CapabilityPanelsTest, TheSettingsSheetGathersEveryPanel) {
    loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
    test::QmlHarness harness;
    harness.addImportPath(kQmlImportPath);
    harness.setWindowSize(QSize(600, 1400));
    // The website answers the model catalogue with a failure: the models section says so.
    test::FakeHttpServer website;
    website.route("GET", "/api/studio/models").json(503, QVariantMap{});
    qputenv(EnvConfig::kWebsiteUrlEnvVar, website.baseUrl().toUtf8());
    harness.loadInline("import QtQuick\nimport Quillmere\nAgentChatSettingsSheet { width: 600; height: 1400 }");
    EXPECT_EQ(harness.text("settingsSheetTitle"), "Settings");
    EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("modelsFailedRow"); }));
    qunsetenv(EnvConfig::kWebsiteUrlEnvVar);
    for (const char *name :
         {"agentsPanel", "agentApprovalsCard", "modelsFailedRow", "lifeModelRow", "deviceCapabilitiesPanel",
          "agentBrowserCard", "codingAgentCard", "mcpAppsPanel", "skillsPanel"})
        EXPECT_TRUE(harness.exists(name)) << name;
    QList<qreal> ys;
    for (const char *name : {"agentsPanel", "agentApprovalsCard", "deviceCapabilitiesPanel", "agentBrowserCard",
                             "codingAgentCard", "mcpAppsPanel", "skillsPanel"})
        ys << harness.find(name)->mapToScene(QPointF(0, 0)).y();
    EXPECT_TRUE(std::is_sorted(ys.begin(), ys.end()));
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(
        QString("%1/agent-settings-sheet-light.png").arg(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath())));
}

} // namespace
