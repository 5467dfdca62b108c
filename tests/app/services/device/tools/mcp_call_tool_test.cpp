#include "services/device/tools/mcp_call_tool.h"

#include "app/services/device/tools/device_tools_test_support.h"
#include "foundation/values.h"
#include "services/mcp/mcp_registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// A real tool-server app: the test MCP server (python3 over stdio) configured in the
// person's own MCP file, called through the device tools.
class McpCallToolTest : public test::DeviceToolsTest {
protected:
    void SetUp() override {
        DeviceToolsTest::SetUp();
        McpRegistry::instance().reset();
        const QVariantMap servers{
            {"Notes", QVariantMap{{"command", "python3"},
                                  {"args", QVariantList{QString(QM_TEST_SUPPORT_DIR) + "/mcp_test_server.py"}},
                                  {"env", QVariantMap{{"MCP_TEST_LOG", scratch.filePath("requests.jsonl")}}}}}};
        QFile config(McpConfig::quillmereConfigFile());
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(json::encode(QVariantMap{{"mcpServers", servers}}));
    }
    void TearDown() override {
        McpRegistry::instance().reset();
        QFile::remove(McpConfig::quillmereConfigFile());
        DeviceToolsTest::TearDown();
    }

    Outcome mcp(const QString &tool, const QVariantMap &arguments, bool remote = false, RunContext ctx = RunContext(),
                const QString &app = "Notes", int idleRealMs = 10000) {
        Outcome outcome;
        auto executing = tools.execute(
            "mcp_call", {{"app", app}, {"tool", tool}, {"arguments", arguments}},
            [&outcome](const QVariantMap &p) { outcome.progress << p; }, std::nullopt, std::nullopt, remote, ctx);
        outcome.result = run(std::move(executing), idleRealMs);
        return outcome;
    }
    // The tools/call requests that reached the server.
    // Starts the app (a read-only call), so that later calls wait on virtual time alone.
    void startApp() {
        awaitOptions.realTimeoutMs = 90'000;
        const Outcome started = mcp("echo", {});
        ASSERT_EQ(started.result.result.value("ok"), true)
            << started.result.error.toStdString() << json::encode(started.result.result).toStdString();
    }
    QStringList calledTools() const {
        QStringList out;
        QFile log(scratch.filePath("requests.jsonl"));
        if (!log.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : log.readAll().split('\n')) {
            const std::optional<QVariantMap> message = json::decodeMap(line);
            if (message && message->value("method") == "tools/call")
                out << message->value("params").toMap().value("name").toString();
        }
        return out;
    }

    QTemporaryDir scratch;
};

TEST_F(McpCallToolTest, AReadOnlyToolRunsWithoutAskingAndItsResultComesBack) {
    const auto outcome = mcp("echo", {{"word", "hello"}});
    ASSERT_TRUE(outcome.result.ok) << outcome.result.error.toStdString();
    const QVariantMap result = outcome.result.result;
    EXPECT_EQ(result.value("ok"), true);
    EXPECT_EQ(result.value("tool"), "echo");
    const QVariantList content = result.value("result").toMap().value("content").toList();
    ASSERT_EQ(content.size(), 1);
    EXPECT_EQ(content[0].toMap().value("text"), "{\"word\": \"hello\"}");
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_TRUE(outcome.progress.isEmpty());

    const auto failing = mcp("fail", {});
    EXPECT_EQ(failing.result.result.value("ok"), false);
    EXPECT_EQ(failing.result.result.value("error"), "it broke");

    const auto listed = run(tools.execute("mcp_tools", {{"app", " Notes "}}, {}), 10000);
    QStringList names;
    for (const QVariant &tool : listed.result.value("tools").toList())
        names << tool.toMap().value("name").toString();
    EXPECT_EQ(names, QStringList({"echo", "send_message", "make_picture", "fail"}));
}

TEST_F(McpCallToolTest, ASendingStepWaitsForThePersonsAnswer) {
    startApp();
    answerWaitingCardsAfter(20'000, true);
    const auto approved = mcp("send_message", {{"to", "Ada"}}, false, RunContext(), "Notes", 10);
    EXPECT_EQ(approved.result.result.value("ok"), true);
    ASSERT_GE(approved.progress.size(), 2);
    EXPECT_EQ(approved.progress.first().value("status"), "approval_required");
    EXPECT_FALSE(approved.progress.first().value("approval_id").toString().isEmpty());
    EXPECT_EQ(approved.progress.last().value("summary"), "Approved");
    EXPECT_EQ(approved.progress.last().value("detail"), "Running send_message in Notes");

    answerWaitingCardsAfter(20'000, false);
    const auto denied = mcp("send_message", {{"to", "Bob"}}, false, RunContext(), "Notes", 10);
    EXPECT_EQ(denied.result.result.value("approval"), "denied");
    EXPECT_TRUE(denied.result.result.value("error").toString().startsWith(
        "The user did not approve running \"send_message\" in Notes."));
    EXPECT_EQ(calledTools(), QStringList({"echo", "send_message"}));
}

TEST_F(McpCallToolTest, NobodyAnsweringEndsAfterTheWaitOfTheCall) {
    startApp();
    pushesReach(true);
    struct Case {
        bool remote;
        qint64 waitMs;
    };
    for (const Case &c : {Case{false, 300'000}, Case{true, 165'000}}) {
        const qint64 started = clock.elapsedMs();
        const auto outcome = mcp("send_message", {{"to", "Cy"}}, c.remote, RunContext(), "Notes", 10);
        EXPECT_EQ(outcome.result.result.value("approval"), "timed_out");
        EXPECT_GE(clock.elapsedMs() - started, c.waitMs);
        EXPECT_LT(clock.elapsedMs() - started, c.waitMs + 10'000);
    }
    EXPECT_EQ(calledTools(), QStringList({"echo"}));
}

TEST_F(McpCallToolTest, GuardsRefuseBeforeAnythingReachesTheApp) {
    // Typing rules hold for browser apps.
    const auto secret = mcp("fill", {{"label", "Password"}, {"text", "hunter2"}}, false, RunContext(), "BrowserOS");
    EXPECT_EQ(secret.result.result.value("refused"), "hand_over");
    ASSERT_EQ(secret.progress.size(), 1);
    EXPECT_EQ(secret.progress.first().value("summary"), "Handed to you");

    const auto card = mcp("type", {{"text", "4111 1111 1111 1111"}}, false, RunContext(), "BrowserOS");
    EXPECT_EQ(card.result.result.value("refused"), "hand_over");

    RunContext takeover;
    takeover.linkedInSponsorTakeover = true;
    const auto script = mcp("evaluate_script", {{"code", "1+1"}}, false, takeover, "BrowserOS");
    EXPECT_EQ(script.result.result.value("refused"), "no_scripts");

    const auto spend =
        mcp("act", {{"url", "https://www.linkedin.com/campaignmanager/accounts/1"}, {"element", "button \"Launch\""}});
    EXPECT_EQ(spend.result.result.value("refused"), "spend_control");

    AgentProfile scoped{"primary", "Companion", {}};
    scoped.mcpApps = QStringList{"Calendar"};
    AgentRegistry::instance().setProfiles(scoped, std::nullopt);
    const auto outOfScope = mcp("echo", {});
    EXPECT_EQ(outOfScope.result.result.value("refused"), "out_of_scope");
    EXPECT_TRUE(
        outOfScope.result.result.value("error").toString().startsWith("Companion is not set up to use \"Notes\"."));
    EXPECT_TRUE(calledTools().isEmpty());
}

TEST_F(McpCallToolTest, MediaTheToolDeclaresIsFiledIntoTheLibrary) {
    const auto outcome = mcp("make_picture", {{"folder", scratch.path()}});
    ASSERT_TRUE(outcome.result.ok) << outcome.result.error.toStdString();
    const QVariantMap result = outcome.result.result;
    const QVariantList filed = result.value("quillmere_library").toList();
    ASSERT_EQ(filed.size(), 1);
    const QVariantMap entry = filed.first().toMap();
    EXPECT_EQ(entry.value("filed"), true);
    EXPECT_EQ(entry.value("kind"), "image");
    EXPECT_EQ(entry.value("title"), "A dot");
    EXPECT_EQ(entry.value("originalPath"), scratch.filePath("picture.png"));
    EXPECT_TRUE(entry.value("libraryPath").toString().startsWith("quillmere-projects/" + uid() + "/agent/frames/"));
    // The declaration is taken out of the text the agent reads.
    EXPECT_EQ(result.value("result").toMap().value("content").toList().first().toMap().value("text"),
              "{\"note\":\"drawn\"}");
    ASSERT_FALSE(outcome.progress.isEmpty());
    EXPECT_EQ(outcome.progress.last().value("summary"), "Saved to your library");
    EXPECT_EQ(outcome.progress.last().value("detail"), entry.value("libraryPath"));
    // The declared file stays where the tool put it.
    EXPECT_TRUE(QFileInfo::exists(scratch.filePath("picture.png")));
}

TEST_F(McpCallToolTest, AnAppThatIsNotSetUpIsAnAnswerNotACrash) {
    const auto outcome = mcp("echo", {}, false, RunContext(), "Nowhere");
    EXPECT_TRUE(outcome.result.ok);
    EXPECT_EQ(outcome.result.result.value("ok"), false);
    EXPECT_EQ(outcome.result.result.value("error"), "No app called \"Nowhere\" is configured on this computer.");
}

} // namespace
