// The agents panel and the agent scope sheet over the embedded document store and
// sign-in: the title and sublines, adding an agent, tagline and brief written to its
// document, the scope written only on "Done"; the device capabilities panel over this
// computer's device policy file; the coding card's words; and the faces' badges.
#include "features/main/view/search_agent/agents/agent_faces.h"
#include "features/main/view/search_agent/agents/agents_panel.h"
#include "features/main/view/search_agent/agents/capabilities/coding_agent_card.h"
#include "features/main/view/search_agent/agents/capabilities/device_capabilities_panel.h"

#include "agent_screenshots.h"
#include "core/qml_module.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/agent/tools/local_tool_catalogue.h"
#include "services/agent/tools/local_tools.h"
#include "services/device/approvals/device_policy.h"
#include "services/device/coding/codex_runtime.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "widgets/dialogs/file_chooser.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Waits until item has stood still on the screen for a few turns of the loop (a layout
// that is still moving takes a click meant for a menu under it elsewhere).
void settle(QQuickItem *item) {
    QPointF last(-1e9, -1e9);
    int still = 0;
    qm::test::waitUntil(
        [&] {
            const QPointF now = item->mapToScene(QPointF(0, 0));
            still = now == last ? still + 1 : 0;
            last = now;
            return still >= 5;
        },
        5000);
}

class AgentsPanelTest : public test::StoreTest {
protected:
    void SetUp() override {
        AgentRegistry::instance().reset();
        test::await(platform::Platform::instance().settings().open());
        uid = signIn(QStringLiteral("agents_%1@example.com").arg(test::currentTestName().toLower()));
    }
    void TearDown() override {
        AgentRegistry::instance().reset();
        StoreTest::TearDown();
    }
    QVariantMap agentDoc(const QString &id) {
        const auto snapshot = run(platform::Platform::instance().documents().get(
            platform::DocumentStore::doc(QStringLiteral("users/%1/agents/%2").arg(uid, id))));
        return snapshot.exists ? snapshot.data : QVariantMap();
    }
    void until(std::function<bool()> pred) {
        auto waiting = [](std::function<bool()> p) -> QCoro::Task<void> {
            for (int i = 0; i < 2000 && !p(); ++i)
                co_await qm::delay(10);
        };
        run(waiting(std::move(pred)));
    }
    QString uid;
};

TEST(AgentFacesRules, EditorSurfacesHaveTintsLabelsAndBoundedBadges) {
    EXPECT_EQ(AgentSurfaceBadge::labelFor(" Studio "), "Video editor");
    EXPECT_EQ(AgentSurfaceBadge::tintFor(" Studio ")->name(), "#ff9eb5");
    EXPECT_EQ(AgentSurfaceBadge::labelFor("music"), "Music editor");
    EXPECT_EQ(AgentSurfaceBadge::tintFor("music")->name(), "#7fb8ff");
    EXPECT_FALSE(AgentSurfaceBadge::tintFor("web").has_value());
    EXPECT_EQ(AgentSurfaceBadge::labelFor("web"), "");
    EXPECT_EQ(AgentSurfaceBadge::badgeSizeFor(20), 11);
    EXPECT_EQ(AgentSurfaceBadge::badgeSizeFor(60), 18);
    EXPECT_DOUBLE_EQ(AgentSurfaceBadge::badgeSizeFor(36), 36 * 0.42);
}

TEST(AgentsPanelRules, SublinesAndToolLabels) {
    AgentProfile agent;
    agent.name = "Scout";
    const int total = int(kLocalTools().size());
    EXPECT_EQ(AgentsPanelModel::sublineFor(agent, total), "Can use everything on this computer");
    agent.tools = QStringList();
    agent.mcpApps = QStringList{"a", "b"};
    EXPECT_EQ(AgentsPanelModel::sublineFor(agent, total), "Limited to 0 tools · 2 apps · 0 skills");
    QStringList every;
    for (const LocalTool &tool : kLocalTools())
        every << tool.name;
    agent.tools = every;
    EXPECT_EQ(AgentsPanelModel::sublineFor(agent, total), "Can use everything currently available");
    agent.systemPrompt = "Research markets";
    EXPECT_EQ(AgentsPanelModel::sublineFor(agent, total), "Research markets");
    agent.tagline = "  ";
    EXPECT_EQ(AgentsPanelModel::sublineFor(agent, total), "Research markets");

    EXPECT_EQ(AgentScopeSheetModel::humanLabel("Reads a file. Then more.\nSecond line"), "Reads a file.");
    const QString long200(200, QLatin1Char('x'));
    EXPECT_EQ(AgentScopeSheetModel::humanLabel(long200), QString(109, QLatin1Char('x')) + QString::fromUtf8("…"));
    const QString exactly110(110, QLatin1Char('y'));
    EXPECT_EQ(AgentScopeSheetModel::humanLabel(exactly110), exactly110);

    EXPECT_EQ(CodingAgentCardModel::sizeText(350LL * 1048576), "350 MB on disk");
    EXPECT_EQ(CodingAgentCardModel::sizeText(0), "");
    EXPECT_EQ(CodingAgentCardModel::stateLineFor(CodingAgentState::off, "m"),
              "Off. Turning it on downloads about 130 MB once, and uses about 350 MB of disk.");
    EXPECT_EQ(CodingAgentCardModel::stateLineFor(CodingAgentState::ready, "gpt-5-codex"), "On, using gpt-5-codex.");
}

TEST_F(AgentsPanelTest, AddingNamingAndScopingAgentsWritesTheirDocuments) {
    AgentsPanelModel panel;
    until([&] { return !panel.loading(); });
    EXPECT_EQ(panel.title(), "Your agent");
    ASSERT_EQ(panel.rowsModel()->count(), 1);
    EXPECT_TRUE(panel.rowsModel()->get(0).value("isPrimary").toBool());

    run(panel.addAgentAsync("  Research  "));
    run(panel.addAgentAsync("   ")); // blank: nothing
    until([&] { return !panel.loading() && panel.title() == "Agents (2)"; });
    QString researchId;
    for (const QVariantMap &row : panel.rowsModel()->rows())
        if (row.value("name") == "Research")
            researchId = row.value("id").toString();
    ASSERT_FALSE(researchId.isEmpty());
    // A new agent starts with an empty scope.
    until([&] { return panel.rowsModel()->count() == 2; });
    for (const QVariantMap &row : panel.rowsModel()->rows()) {
        if (row.value("id") == researchId) {
            EXPECT_EQ(row.value("subline").toString(), "Limited to 0 tools · 0 apps · 0 skills");
        }
    }

    run(panel.updateAsync(researchId, std::nullopt, QString("Finds sources")));
    EXPECT_EQ(agentDoc(researchId).value("tagline").toString(), "Finds sources");
    run(panel.updateAsync(researchId, QString("Always cite."), std::nullopt));
    EXPECT_EQ(agentDoc(researchId).value("systemPrompt").toString(), "Always cite.");

    // The scope sheet: "Limit what it can use" then "Done" keeps every tool (no list).
    AgentScopeSheetModel sheet;
    until([&] { return AgentRegistry::instance().byId(researchId).has_value(); });
    sheet.openFor(researchId);
    until([&] { return !sheet.loading(); });
    EXPECT_TRUE(sheet.restricted());
    EXPECT_EQ(sheet.toolsTitle(), QString("Tools (0 of %1)").arg(kLocalTools().size()));
    sheet.limit();
    EXPECT_EQ(sheet.toolsTitle(), QString("Tools (%1 of %1)").arg(kLocalTools().size()));
    EXPECT_TRUE(run(sheet.saveAsync()));
    QVariantMap doc = agentDoc(researchId);
    EXPECT_FALSE(doc.contains("tools"));
    EXPECT_TRUE(doc.contains("mcpApps"));
    // One tool off: a sorted list of all the others.
    const QString dropped = kLocalTools().first().name;
    sheet.setTool(dropped, false);
    EXPECT_TRUE(run(sheet.saveAsync()));
    doc = agentDoc(researchId);
    QStringList stored;
    for (const QVariant &v : doc.value("tools").toList())
        stored << v.toString();
    EXPECT_EQ(stored.size(), kLocalTools().size() - 1);
    EXPECT_FALSE(stored.contains(dropped));
    QStringList sortedStored = stored;
    std::sort(sortedStored.begin(), sortedStored.end());
    EXPECT_EQ(stored, sortedStored);
    // "Remove all limits" then "Done" clears the three fields.
    sheet.removeLimits();
    EXPECT_TRUE(run(sheet.saveAsync()));
    doc = agentDoc(researchId);
    EXPECT_FALSE(doc.contains("tools") || doc.contains("mcpApps") || doc.contains("skills"));

    run(panel.removeAsync(researchId));
    until([&] { return !panel.loading() && panel.title() == "Your agent"; });
    EXPECT_TRUE(agentDoc(researchId).isEmpty());
}

// The system's file picker, answered with one file; it keeps what it was asked.
class GivenPicture : public FileChooser {
public:
    explicit GivenPicture(QString path) : m_path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> choose(FileChoiceRequest request) override {
        asked.append(request);
        const QString path = m_path;
        co_return path;
    }
    QList<FileChoiceRequest> asked;

private:
    QString m_path;
};

// The panel as the settings sheet holds it: its menu opens the scope sheet, which
// reads the agents again when it closes; the face and "Change picture" open the file
// picker, and the file picked reaches the agent's document through the registry.
TEST_F(AgentsPanelTest, TheMenuOpensTheScopeSheetAndTheFaceAndMenuPickAPicture) {
    loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
    QTemporaryDir dir;
    QImage image(QSize(64, 64), QImage::Format_RGB32);
    image.fill(QColor("#2F9E8F"));
    const QString picture = dir.filePath("face.png");
    ASSERT_TRUE(image.save(picture));
    auto picker = std::make_shared<GivenPicture>(picture);
    ScopedService<FileChooser> installed(picker);

    test::QmlHarness harness;
    harness.addImportPath(kQmlImportPath);
    harness.setWindowSize(QSize(560, 760));
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "Rectangle { id: root; width: 560; height: 760; color: AppTheme.solidBackgroundColor\n"
                       "  AgentsPanel { x: 12; y: 12; width: 536; promptParent: root } }");
    auto *panel = harness.findObject("agentsPanel")->property("model").value<AgentsPanelModel *>();
    ASSERT_NE(panel, nullptr);
    until([&] { return !panel->loading() && panel->rowsModel()->count() == 1; });
    const QString primaryId = panel->rowsModel()->get(0).value("id").toString();
    const QString primaryName = panel->rowsModel()->get(0).value("name").toString();

    // An agent made elsewhere shows at once; the title's count waits for a refresh.
    run(AgentRegistry::instance().create("Research"));
    until([&] { return panel->rowsModel()->count() == 2; });
    ASSERT_EQ(panel->rowsModel()->count(), 2);
    EXPECT_EQ(panel->title(), "Your agent");
    const QString researchId = panel->rowsModel()->get(1).value("id").toString();

    // "What it can do" opens the scope sheet for the agent; "Done" closes it and the
    // panel reads the agents again.
    QQuickItem *firstOptions = harness.findAll("agentOptionsButton").at(0);
    // The panel settles first (on a busy machine its parts above the list come a few
    // frames after the rows, moving them and the menu opened under a button).
    settle(firstOptions);
    harness.click(firstOptions);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("menu_scope"); }));
    // The menu opens under its button, wherever the pointer is (keys open it too).
    const QPointF underButton = firstOptions->mapToScene(QPointF(0, firstOptions->height()));
    EXPECT_GE(harness.find("menu_tagline")->mapToScene(QPointF(0, 0)).y(), underButton.y());
    EXPECT_FALSE(harness.isVisible("menu_delete")); // the primary agent is not removed
    // The menu lays its entries out a frame after it shows: clicked before, every entry
    // stands at the top and the click lands on the first.
    ASSERT_TRUE(harness.waitUntil([&] {
        return harness.find("menu_scope")->mapToScene(QPointF(0, 0)).y() >
               harness.find("menu_tagline")->mapToScene(QPointF(0, 0)).y();
    }));
    settle(harness.find("menu_scope"));
    harness.click("menu_scope");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("agentScopeSheet"); }));
    EXPECT_EQ(harness.text("scopeSheetTitle"), "What " + primaryName + " can do");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("scopeNoLimits"); }));
    test::shootLightAndDark(harness, "agents-panel-scope-sheet");
    harness.click("scopeDoneButton");
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("agentScopeSheet"); }));
    until([&] { return !panel->loading() && panel->title() == "Agents (2)"; });
    EXPECT_EQ(panel->title(), "Agents (2)");

    // The other agent's menu: five entries, "Remove" in the danger colour.
    settle(harness.findAll("agentOptionsButton").at(1));
    harness.click(harness.findAll("agentOptionsButton").at(1));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("menu_delete"); }));
    EXPECT_TRUE(harness.property("menu_delete", "danger").toBool());
    EXPECT_EQ(harness.property("menu_delete", "ink").value<QColor>(), QColor("#C0362C"));
    EXPECT_EQ(harness.property("menu_scope", "ink").value<QColor>(), AppThemeService::instance().textPrimary());
    test::shootLightAndDark(harness, "agents-panel-menu");
    // "Change picture": the picker for pictures, the file uploaded and linked.
    ASSERT_TRUE(harness.waitUntil([&] {
        return harness.find("menu_image")->mapToScene(QPointF(0, 0)).y() >
               harness.find("menu_tagline")->mapToScene(QPointF(0, 0)).y();
    }));
    settle(harness.find("menu_image"));
    harness.click("menu_image");
    until([&] { return !agentDoc(researchId).value("imageUrl").toString().isEmpty(); });
    ASSERT_EQ(picker->asked.size(), 1);
    EXPECT_EQ(picker->asked.first().nameFilters, QStringList{"Image (*.png *.jpg *.jpeg *.webp)"});
    ASSERT_TRUE(picker->asked.first().place);
    EXPECT_EQ(picker->asked.first().place->window(), harness.window());
    EXPECT_TRUE(agentDoc(researchId).value("imageUrl").toString().contains(researchId));

    // A tap on the primary agent's face opens the picker too, once the menu has gone
    // (while it closes, its layer takes the click on a busy machine).
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("menu_image"); }));
    settle(harness.find("agentFace_0"));
    harness.click("agentFace_0");
    until([&] { return !agentDoc(primaryId).value("imageUrl").toString().isEmpty(); });
    EXPECT_EQ(picker->asked.size(), 2);
    EXPECT_FALSE(agentDoc(primaryId).value("imageUrl").toString().isEmpty());
    until([&] { return panel->busyId().isEmpty() && !panel->loading(); });
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// The brief's field grows from three to six lines and then scrolls; the tagline's is
// one line that scrolls sideways.
TEST_F(AgentsPanelTest, TheBriefFieldHoldsThreeToSixLinesAndScrolls) {
    loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
    test::QmlHarness harness;
    harness.addImportPath(kQmlImportPath);
    harness.setWindowSize(QSize(480, 600));
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "Rectangle { width: 480; height: 600; color: AppTheme.solidBackgroundColor\n"
                       "  AgentCardPrompt { id: brief; objectName: \"brief\"; anchors.fill: parent; multiline: true;"
                       "    maxLength: 2000; title: \"What is Research for?\" } }");
    QObject *prompt = harness.findObject("brief");
    QMetaObject::invokeMethod(prompt, "ask", Q_ARG(QVariant, QVariant(QString("One line"))));
    ASSERT_TRUE(harness.waitForRendering());
    const qreal three = harness.find("agentPromptBox")->height();
    QStringList lines;
    for (int i = 1; i <= 5; ++i)
        lines << QString("Line %1").arg(i);
    QMetaObject::invokeMethod(prompt, "ask", Q_ARG(QVariant, QVariant(lines.join("\n"))));
    ASSERT_TRUE(harness.waitForRendering());
    const qreal five = harness.find("agentPromptBox")->height();
    EXPECT_GT(five, three * 1.4);
    for (int i = 6; i <= 12; ++i)
        lines << QString("Line %1").arg(i);
    QMetaObject::invokeMethod(prompt, "ask", Q_ARG(QVariant, QVariant(lines.join("\n"))));
    ASSERT_TRUE(harness.waitForRendering());
    const qreal six = harness.find("agentPromptBox")->height();
    EXPECT_NEAR(six, (three - 18) * 2 + 18, 2);
    QQuickItem *scroller = harness.find("agentPromptScroller");
    EXPECT_GT(scroller->property("contentHeight").toReal(), scroller->height() * 1.5);
    // The cursor at the end: the field has scrolled to it.
    harness.find("agentPromptField")->setProperty("cursorPosition", lines.join("\n").size());
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_GT(scroller->property("contentY").toReal(), 0);
    test::shootLightAndDark(harness, "agents-panel-brief-field");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

class DevicePanelTest : public test::PlatformResetTest {
protected:
    void SetUp() override {
        test::await(platform::Platform::instance().settings().open());
        QDir(QDir::home().filePath(".quillmere")).removeRecursively();
        DevicePolicy::resetForTests();
    }
    void TearDown() override {
        DevicePolicy::resetForTests();
        test::PlatformResetTest::TearDown();
    }
    static QByteArray file() {
        QFile f(DevicePolicy::filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST(DevicePanelRules, NamesOrderAndFolders) {
    EXPECT_EQ(DeviceCapabilitiesPanelModel::deviceToolNames().size(), 31);
    const QStringList ordered = DeviceCapabilitiesPanelModel::orderedTools();
    EXPECT_EQ(ordered.size(), 31);
    EXPECT_EQ(ordered.first(), "computer_use");
    EXPECT_EQ(ordered.at(10), "library_promote");
    EXPECT_EQ(ordered.at(11), "activity_coordinator");
    EXPECT_EQ(DeviceCapabilitiesPanelModel::plainName("run_command"), "Run shell commands");
    EXPECT_EQ(DeviceCapabilitiesPanelModel::plainName("new_tool_x"), "New tool x");
    EXPECT_EQ(DeviceCapabilitiesPanelModel::folderName("C:\\"), "C:");
    EXPECT_EQ(DeviceCapabilitiesPanelModel::folderName("C:\\Users\\ada\\Projects\\"), "Projects");
}

TEST_F(DevicePanelTest, ChangesAreWrittenToThePolicyFileAtOnce) {
    DeviceCapabilitiesPanelModel panel;
    test::await(panel.loadAsync());
    EXPECT_FALSE(panel.loading());
    // A fresh workstation: only computer use is off until set.
    if (panel.remoteEnabled()) {
        EXPECT_EQ(panel.title(), "What your other devices may do here (1 off)");
    }
    test::await(panel.apply(DevicePolicy::instance().setRemoteEnabled(false)));
    EXPECT_FALSE(panel.remoteEnabled());
    EXPECT_EQ(panel.title(), "What your other devices may do here (31 off)");
    EXPECT_TRUE(panel.remoteSubtitle().startsWith("Nothing else can reach this machine"));

    test::await(panel.apply(DevicePolicy::instance().setRemoteEnabled(true)));
    test::await(panel.apply(DevicePolicy::instance().setDeviceTrust("watch", DeviceTrust::blocked)));
    QString watchTrust;
    for (const QVariantMap &row : panel.devicesModel()->rows())
        if (row.value("kind") == "watch")
            watchTrust = row.value("trust").toString();
    EXPECT_EQ(watchTrust, "blocked");
    // Picking the mode already in force still writes it.
    const QByteArray before = file();
    panel.setMode("run_python", "ask");
    EXPECT_TRUE(test::waitUntil([&] { return file() != before; }));
    EXPECT_TRUE(file().contains("run_python"));
    panel.setMode("run_command", "off");
    EXPECT_TRUE(test::waitUntil([&] {
        for (const QVariantMap &row : panel.toolsModel()->rows())
            if (row.value("tool") == "run_command")
                return row.value("mode") == "off";
        return false;
    }));
}

TEST_F(DevicePanelTest, ThePanelInLightAndDark) {
    loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
    test::QmlHarness harness;
    harness.addImportPath(kQmlImportPath);
    harness.setWindowSize(QSize(560, 900));
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "Rectangle { width: 560; height: 900; color: AppTheme.solidBackgroundColor\n"
                       "  DeviceCapabilitiesPanel { x: 12; y: 12; width: 536 } }");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("remoteRow"); }));
    test::shootLightAndDark(harness, "agent-device-panel");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace
