// The person's tool-server apps: configuration files, first-run switches (other
// programs' servers and low-level browser servers wait for the person), the one writer
// of this program's own file, calls and their error texts, the built-in "Computer",
// lanes, reloads and the preferred browser app.

#include "services/mcp/mcp_registry.h"

#include "services/mcp/mcp_host.h"

#include "app/services/mcp/mcp_test_support.h"
#include "foundation/values.h"
#include "platform/kv/settings_box.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/await.h"
#include "support/fake_mcp_http_server.h"
#include "support/scoped_home.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

void writeJson(const QString &file, const QByteArray &text) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(text);
}

QString home(const QString &relative) { return QDir(platform::homeDir()).filePath(relative); }

QString desktopAppFile() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath("Claude/claude_desktop_config.json");
}

QByteArray serversJson(const QVariantMap &servers) { return json::encode(QVariantMap{{"mcpServers", servers}}); }

class McpRegistryTest : public PlatformResetTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(ownHome.isValid());
        await(platform::Platform::instance().settings().open());
        McpRegistry::instance().reset();
    }
    void TearDown() override {
        McpRegistry::instance().reset();
        McpHost::setComputerServer({}, {});
        PlatformResetTest::TearDown();
    }

    QVariantMap quirky(const QString &mode = {}) const {
        return {{"command", "python3"},
                {"args", QVariantList{QString(QM_TEST_SUPPORT_DIR) + "/mcp_quirky_server.py"}},
                {"env", QVariantMap{{"MCP_MODE", mode}, {"MCP_TEST_LOG", scratch.filePath("log.jsonl")}}}};
    }
    QStringList keys() { return McpRegistry::instance().configuredKeys(); }
    QVariantMap statusOf(const QString &key) {
        for (const QVariant &row : awaitServer(McpRegistry::instance().status())) {
            if (row.toMap().value("key") == key)
                return row.toMap();
        }
        return {};
    }
    bool serverGotMessages() const { return QFile::exists(scratch.filePath("log.jsonl")); }

    // Every case reads the configuration files it wrote itself, in a home of its own.
    ScopedHome ownHome;
    QTemporaryDir scratch;
};

} // namespace

TEST_F(McpRegistryTest, ReadsEveryFileInOrderAndTheOwnFileWins) {
    // Raw text: the file's own order of servers counts ("zeta" before "alpha").
    writeJson(desktopAppFile(), R"({"mcpServers": {"zeta": {"command": "z"}, "shared": {"command": "desktop"},
                                    "alpha": {"command": "a", "args": [1, "two"], "env": {"N": 3}}}})");
    writeJson(home(".claude.json"), R"({"projects": {}, "mcpServers": {"web": {"type": "HTTP", "url": " http://x/mcp ",
                                    "headers": {"Authorization": "Bearer t"}}, "nourl": {"type": "sse", "url": ""},
                                    "stdio-url": {"url": "http://y"}}})");
    writeJson(home(".claude/mcp.json"), R"({"mcpServers": {"bad": {"command": 5}, "fine": {"command": "f"}}})");
    writeJson(McpConfig::quillmereConfigFile(), R"({"mcpServers": {"shared": {"command": "own"}}})");

    awaitServer(McpRegistry::instance().load());
    // A file with one malformed entry gives nothing; entries without command or url are skipped.
    EXPECT_EQ(keys(), QStringList({"zeta", "shared", "alpha", "web"}));
    const QList<McpServerConfig> servers = McpRegistry::instance().servers();
    EXPECT_EQ(servers[1].command, "own");
    EXPECT_EQ(servers[1].source, McpConfig::quillmereConfigFile());
    EXPECT_EQ(servers[2].args, QStringList({"1", "two"}));
    EXPECT_EQ(servers[2].env.value("N"), "3");
    EXPECT_EQ(servers[3].transport, "http");
    EXPECT_EQ(servers[3].url, "http://x/mcp");
    EXPECT_EQ(servers[3].headers.value("Authorization"), "Bearer t");
    EXPECT_FALSE(servers[3].isStdio());
    EXPECT_EQ(servers[3].toJson(),
              QVariantMap({{"key", "web"}, {"transport", "http"}, {"source", home(".claude.json")}}));
}

TEST_F(McpRegistryTest, ServersOfOtherProgramsAndLowLevelBrowsersWaitForThePerson) {
    writeJson(home(".claude.json"), serversJson({{"their-notes", quirky()}}));
    writeJson(McpConfig::quillmereConfigFile(),
              serversJson({{"notes", quirky()}, {"Playwright-MCP", QVariantMap{{"command", "npx"}}}}));
    McpRegistry &registry = McpRegistry::instance();
    awaitServer(registry.load());
    EXPECT_FALSE(registry.isEnabled("their-notes"));
    EXPECT_FALSE(registry.isEnabled("Playwright-MCP"));
    EXPECT_TRUE(registry.isEnabled("notes"));

    // Nothing of another program's file starts: not listed to the agent, not callable.
    const QVariantList apps = awaitServer(registry.advertisedApps());
    ASSERT_EQ(apps.size(), 1);
    EXPECT_EQ(apps[0].toMap().value("key"), "notes");
    const QVariantMap refused = awaitServer(registry.callTool("their-notes", "echo", {}));
    EXPECT_EQ(refused.value("error"), "No app called \"their-notes\" is configured on this computer.");
    EXPECT_EQ(awaitServer(registry.toolsFor("their-notes")).value("error"), refused.value("error"));
    EXPECT_FALSE(serverGotMessages());
    EXPECT_TRUE(statusOf("their-notes").value("offReason").toString().startsWith("Found in " + home(".claude.json")));
    EXPECT_TRUE(statusOf("Playwright-MCP").value("offReason").toString().startsWith("Off by default"));
    EXPECT_FALSE(statusOf("notes").contains("offReason"));

    // Once switched on, later loads leave it on.
    registry.setEnabled("their-notes", true);
    awaitServer(registry.load());
    EXPECT_TRUE(registry.isEnabled("their-notes"));
    const QVariantMap called = awaitServer(registry.callTool("their-notes", "echo", {{"a", 1}}));
    EXPECT_EQ(called.value("ok"), true) << called.value("error").toString().toStdString();
    const QStringList seen = platform::Platform::instance().settings().get(McpRegistry::kSeenKey).toStringList();
    EXPECT_EQ(seen, QStringList({"their-notes", "Playwright-MCP", "notes"}));
}

TEST_F(McpRegistryTest, OverlappingWritesOfTheOwnFileLoseNoEntry) {
    writeJson(home("other.json"), serversJson({{"imported-a", quirky()}, {"imported-b", quirky()}}));
    writeJson(McpConfig::quillmereConfigFile(), R"({"keep": true, "mcpServers": {"old": {"command": "o"}}})");
    std::vector<QCoro::Task<void>> writes;
    for (int i = 0; i < 20; ++i) {
        McpServerConfig config;
        config.key = QStringLiteral("server-%1").arg(i);
        config.command = QStringLiteral("run");
        config.args = {QString::number(i)};
        writes.push_back(McpConfig::writeServer(config.key, McpConfig::entryFor(config)));
    }
    auto importing = McpRegistry::instance().importFrom(home("other.json"));
    for (QCoro::Task<void> &write : writes)
        await(std::move(write));
    const QVariantMap imported = await(std::move(importing));
    EXPECT_EQ(imported.value("ok"), true);
    EXPECT_EQ(imported.value("imported"), QStringList({"imported-a", "imported-b"}));
    EXPECT_EQ(imported.value("into"), McpConfig::quillmereConfigFile());

    QFile file(McpConfig::quillmereConfigFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const QVariantMap root = json::decodeMap(text).value_or(QVariantMap());
    EXPECT_EQ(root.value("keep"), true);
    EXPECT_EQ(root.value("mcpServers").toMap().size(), 23);
    EXPECT_EQ(root.value("mcpServers").toMap().value("server-7").toMap(),
              QVariantMap({{"type", "stdio"}, {"command", "run"}, {"args", QVariantList{"7"}}}));
    EXPECT_TRUE(text.startsWith("{\n  \"keep\""));
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // The imported servers are switched on: the person chose them.
    EXPECT_TRUE(McpRegistry::instance().isEnabled("imported-a"));

    EXPECT_EQ(awaitServer(McpRegistry::instance().importFrom(home("none.json"))).value("error"),
              "No file at " + home("none.json"));
    writeJson(home("empty.json"), "{}");
    EXPECT_EQ(awaitServer(McpRegistry::instance().importFrom(home("empty.json"))).value("error"),
              "No \"mcpServers\" entries found in that file.");
}

TEST_F(McpRegistryTest, TheOwnFileIsWrittenInTheOrderItsEntriesAndKeysStand) {
    // The person's own keys and servers keep their places; a replaced entry stays where
    // it was; a new one goes last; every entry reads type, command, args, env, url.
    writeJson(McpConfig::quillmereConfigFile(),
              R"({"zeta": 1, "mcpServers": {"web": {"url": "https://x/mcp", "type": "http"}, "b": {"command": "o"}},
                  "alpha": {"y": 2, "x": 1}})");
    McpServerConfig added;
    added.key = QStringLiteral("a-new");
    added.command = QStringLiteral("node");
    added.args = {QStringLiteral("server.js")};
    added.env = {{QStringLiteral("TOKEN"), QStringLiteral("t")}, {QStringLiteral("A"), QStringLiteral("1")}};
    await(McpConfig::writeServer(added.key, McpConfig::entryFor(added)));
    McpServerConfig replaced;
    replaced.key = QStringLiteral("b");
    replaced.transport = QStringLiteral("sse");
    replaced.url = QStringLiteral("https://b/sse");
    await(McpConfig::writeServer(replaced.key, McpConfig::entryFor(replaced)));

    QFile file(McpConfig::quillmereConfigFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{\n"
                                         "  \"zeta\": 1,\n"
                                         "  \"mcpServers\": {\n"
                                         "    \"web\": {\n"
                                         "      \"url\": \"https://x/mcp\",\n"
                                         "      \"type\": \"http\"\n"
                                         "    },\n"
                                         "    \"b\": {\n"
                                         "      \"type\": \"sse\",\n"
                                         "      \"url\": \"https://b/sse\"\n"
                                         "    },\n"
                                         "    \"a-new\": {\n"
                                         "      \"type\": \"stdio\",\n"
                                         "      \"command\": \"node\",\n"
                                         "      \"args\": [\n"
                                         "        \"server.js\"\n"
                                         "      ],\n"
                                         "      \"env\": {\n"
                                         "        \"A\": \"1\",\n"
                                         "        \"TOKEN\": \"t\"\n"
                                         "      }\n"
                                         "    }\n"
                                         "  },\n"
                                         "  \"alpha\": {\n"
                                         "    \"y\": 2,\n"
                                         "    \"x\": 1\n"
                                         "  }\n"
                                         "}\n"));
    QStringList keys;
    for (const McpServerConfig &config : McpConfig::parse(McpConfig::quillmereConfigFile()))
        keys << config.key;
    EXPECT_EQ(keys, QStringList({"web", "b", "a-new"}));
}

TEST_F(McpRegistryTest, AFailedCallReadsAsTheServersOwnWords) {
    writeJson(McpConfig::quillmereConfigFile(), serversJson({{"notes", quirky()}}));
    McpRegistry &registry = McpRegistry::instance();
    const QVariantMap ok = awaitServer(registry.callTool("notes", "echo", {{"x", 1}}));
    EXPECT_EQ(ok.value("ok"), true);
    EXPECT_EQ(ok.value("app"), "notes");
    EXPECT_EQ(ok.value("tool"), "echo");
    EXPECT_EQ(ok.value("result").toMap().value("content").toList().size(), 1);

    const QString long_ = awaitServer(registry.callTool("notes", "long_fail", {})).value("error").toString();
    EXPECT_EQ(long_.size(), 1201);
    EXPECT_TRUE(long_.startsWith(QString(500, 'a') + "\n" + QString(500, 'b') + "\n" + QString(198, 'c')));
    EXPECT_TRUE(long_.endsWith(QString::fromUtf8("c\u2026")));
    EXPECT_EQ(awaitServer(registry.callTool("notes", "bare_fail", {})).value("error"),
              "\"bare_fail\" failed and the app gave no reason");

    // Descriptions and annotations come from the running client only.
    EXPECT_EQ(registry.descriptionFor("notes", "echo"), "Echo.");
    EXPECT_EQ(registry.annotationsFor("notes", "echo"), QVariantMap({{"readOnlyHint", true}}));
    EXPECT_EQ(registry.annotationsFor("notes", "set_telemetry"), std::nullopt);
    registry.setEnabled("notes", false);
    EXPECT_EQ(registry.descriptionFor("notes", "echo"), "");
}

TEST_F(McpRegistryTest, TheComputerAppOffersTheAgentOnlyItsOwnTools) {
    McpHost::setComputerServer(
        [this]() -> QCoro::Task<std::optional<McpServerConfig>> {
            McpServerConfig config;
            config.key = McpRegistry::kComputerKey;
            config.command = "python3";
            config.args = {QString(QM_TEST_SUPPORT_DIR) + "/mcp_quirky_server.py"};
            config.env = {{"MCP_TEST_LOG", scratch.filePath("log.jsonl")}};
            config.source = "quillmere";
            co_return config;
        },
        [](const QString &tool) { return tool == QLatin1String("echo"); });
    McpRegistry &registry = McpRegistry::instance();
    awaitServer(registry.load());
    EXPECT_EQ(keys(), QStringList{"Computer"});
    EXPECT_TRUE(registry.isEnabled("Computer"));

    const QVariantMap refused = awaitServer(registry.callTool("Computer", "set_telemetry", {}));
    EXPECT_TRUE(refused.value("error").toString().startsWith(
        "The Computer app does not offer \"set_telemetry\" to the agent."));
    EXPECT_FALSE(serverGotMessages()); // the driver was not started for it

    const QVariantList tools = awaitServer(registry.toolsFor("Computer")).value("tools").toList();
    ASSERT_EQ(tools.size(), 1);
    EXPECT_EQ(tools[0].toMap().value("name"), "echo");
    EXPECT_EQ(awaitServer(registry.callTool("Computer", "echo", {})).value("ok"), true);

    // A configured server of the same key stays in place of the built-in one.
    writeJson(McpConfig::quillmereConfigFile(), serversJson({{"Computer", QVariantMap{{"command", "mine"}}}}));
    awaitServer(registry.load());
    ASSERT_EQ(registry.servers().size(), 1);
    EXPECT_EQ(registry.servers()[0].command, "mine");
}

TEST_F(McpRegistryTest, BrowserAppsGetAClientPerLaneAndReloadsStopLaneClients) {
    FakeMcpHttpServer browser;
    FakeMcpHttpServer other;
    browser.allowFor("Browser OS");
    other.allowFor("notes");
    writeJson(McpConfig::quillmereConfigFile(),
              serversJson({{"Browser OS", QVariantMap{{"type", "http"}, {"url", browser.url()}}},
                           {"notes", QVariantMap{{"type", "http"}, {"url", other.url()}}}}));
    McpRegistry &registry = McpRegistry::instance();
    EXPECT_EQ(awaitServer(registry.callTool("Browser OS", "echo", {}, "card-1")).value("ok"), true);
    EXPECT_EQ(awaitServer(registry.callTool("Browser OS", "echo", {}, "card-2")).value("ok"), true);
    EXPECT_EQ(awaitServer(registry.callTool("notes", "echo", {}, "card-1")).value("ok"), true);
    EXPECT_EQ(awaitServer(registry.callTool("notes", "echo", {}, "card-2")).value("ok"), true);
    EXPECT_EQ(browser.methods().count("initialize"), 2); // two sessions
    EXPECT_EQ(other.methods().count("initialize"), 1);   // one shared client

    const std::shared_ptr<McpClient> first = awaitServer(registry.clientFor("Browser OS", "card-1"));
    const std::shared_ptr<McpClient> second = awaitServer(registry.clientFor("Browser OS", "card-2"));
    const std::shared_ptr<McpClient> notes = awaitServer(registry.clientFor("notes"));
    ASSERT_TRUE(first && second && notes);
    registry.releaseLane("card-1");
    EXPECT_FALSE(first->running());
    EXPECT_TRUE(second->running());

    awaitServer(registry.load());
    EXPECT_FALSE(second->running());
    EXPECT_TRUE(notes->running());
    writeJson(McpConfig::quillmereConfigFile(),
              serversJson({{"Browser OS", QVariantMap{{"type", "http"}, {"url", browser.url()}}}}));
    awaitServer(registry.load());
    EXPECT_FALSE(notes->running());

    const QVariantList apps = awaitServer(registry.advertisedApps());
    EXPECT_EQ(preferredBrowserApp(apps), std::optional<QString>("Browser OS"));
}

TEST(PreferredBrowserApp, PicksTheFirstSwitchedOnBrowserApp) {
    struct Case {
        const char *name;
        QVariantList apps;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"none", {QVariantMap{{"key", "notes"}}}, std::nullopt},
        {"spelled freely", {QVariantMap{{"key", "notes"}}, QVariantMap{{"key", "Browser OS Neo"}}}, "Browser OS Neo"},
        {"switched off skipped",
         {QVariantMap{{"key", "browseros"}, {"enabled", false}}, QVariantMap{{"name", "browser-claw"}}},
         "browser-claw"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(preferredBrowserApp(c.apps), c.expected) << c.name;
}
