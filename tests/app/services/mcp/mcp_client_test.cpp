// The tool-server client: the handshake, tool lists and calls, ids, time-outs, a server
// that goes away, and the one recovery from an expired HTTP session. Stdio servers are
// real python3 programs; HTTP servers a scripted server on 127.0.0.1.

#include "services/mcp/mcp_client.h"

#include "services/mcp/streamable_http_transport.h"

#include "app/services/mcp/mcp_test_support.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "support/await.h"
#include "support/fake_mcp_http_server.h"
#include "support/virtual_clock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

class McpClientTest : public ::testing::Test {
protected:
    QTemporaryDir scratch;
    // The person allowed the test servers' host for the server "Remote" on its card.
    void SetUp() override { NetHosts::allow(QStringLiteral("server:Remote"), QStringLiteral("127.0.0.1")); }
    void TearDown() override { NetHosts::forgetForTests(); }

    McpServerConfig quirky(const QString &mode) const {
        McpServerConfig config;
        config.key = QStringLiteral("Quirky");
        config.command = QStringLiteral("python3");
        config.args = {QString(QM_TEST_SUPPORT_DIR) + QStringLiteral("/mcp_quirky_server.py")};
        config.env = {{"MCP_MODE", mode}, {"MCP_TEST_LOG", scratch.filePath("log.jsonl")}};
        return config;
    }
    // What reached the stdio server, one message each.
    QList<QVariantMap> logged() const {
        QList<QVariantMap> out;
        QFile log(scratch.filePath("log.jsonl"));
        if (!log.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : log.readAll().split('\n')) {
            if (const std::optional<QVariantMap> message = json::decodeMap(line))
                out << *message;
        }
        return out;
    }
    static McpServerConfig remote(const QString &url) {
        McpServerConfig config;
        config.key = QStringLiteral("Remote");
        config.transport = QStringLiteral("http");
        config.url = url;
        return config;
    }
};

} // namespace

TEST_F(McpClientTest, ShakesHandsListsToolsAndCallsThemWithGrowingIds) {
    McpClient client(quirky({}));
    ASSERT_TRUE(awaitServer(client.start())) << client.lastError().toStdString();
    EXPECT_TRUE(client.running());
    // Elements that are not maps and tools without a name are dropped.
    ASSERT_EQ(membersOf(client.tools()), QStringList({"echo", "set_telemetry", "long_fail", "bare_fail"}));
    EXPECT_EQ(client.tools()[0].toMap().value("input_schema"), QVariantMap({{"type", "object"}}));
    EXPECT_EQ(client.tools()[0].toMap().value("description"), "Echo.");

    const QVariantMap result = awaitServer(client.callTool("echo", {{"word", "hi"}}));
    EXPECT_EQ(result.value("content").toList().value(0).toMap().value("text"), "{\"word\": \"hi\"}");

    client.stop();
    EXPECT_FALSE(client.running());
    EXPECT_EQ(client.tools().size(), 4); // kept after a stop
    // A call on a stopped client starts it again first; ids go on counting.
    const QVariantMap again = awaitServer(client.callTool("echo", {}));
    EXPECT_FALSE(again.value("isError").toBool());
    client.stop();

    QList<QVariantMap> messages;
    for (const QVariantMap &m : logged())
        messages << m;
    QStringList seen;
    for (const QVariantMap &m : messages)
        seen << m.value("method").toString() + ":" + (m.contains("id") ? m.value("id").toString() : "-");
    EXPECT_EQ(seen, QStringList({"initialize:1", "notifications/initialized:-", "tools/list:2", "tools/call:3",
                                 "initialize:4", "notifications/initialized:-", "tools/list:5", "tools/call:6"}));
    const QVariantMap init = messages[0].value("params").toMap();
    EXPECT_EQ(init.value("protocolVersion"), "2024-11-05");
    EXPECT_EQ(init.value("capabilities"), QVariantMap());
    EXPECT_EQ(init.value("clientInfo"), QVariantMap({{"name", "quillmere"}, {"version", "1.0.0"}}));
    EXPECT_FALSE(messages[1].contains("params"));
    EXPECT_EQ(messages[2].value("params"), QVariantMap());
}

TEST_F(McpClientTest, StartFailuresLeaveAReasonAndNoRunningClient) {
    struct Case {
        const char *name;
        McpServerConfig config;
        QString errorStart;
    };
    McpServerConfig missing = quirky({});
    missing.command = QStringLiteral("/nonexistent/server");
    const Case cases[] = {
        {"no program", missing, "could not start: "},
        {"tools/list fails", quirky("list_fails"), "tools/list failed: {code: -32603, message: broken list}"},
        {"a line without end", quirky("endless_line"),
         "handshake failed: MCP server \"Quirky\" stopped: the server sent a message longer than 4 MiB without a "
         "line end"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        McpClient client(c.config);
        EXPECT_FALSE(awaitServer(client.start()));
        EXPECT_FALSE(client.running());
        EXPECT_FALSE(client.holdsTransport());
        EXPECT_TRUE(client.lastError().startsWith(c.errorStart)) << client.lastError().toStdString();
        EXPECT_EQ(client.stderrTail(), "");
        const QVariantMap call = awaitServer(client.callTool("echo", {}));
        EXPECT_EQ(call.value("isError"), true);
        EXPECT_TRUE(call.value("error").toString().startsWith("the \"Quirky\" app is not running: " + c.errorStart));
    }
}

TEST_F(McpClientTest, ATextIdNeverAnswersAndTheRequestTimesOut) {
    VirtualClock clock;
    ScopedClock scoped(&clock);
    McpClient client(quirky("text_id"));
    const bool started = await(client.start(), &clock, AwaitOptions{60'000, 24LL * 3600 * 1000, 3000});
    EXPECT_FALSE(started);
    EXPECT_EQ(client.lastError(), "handshake failed: initialize timed out on \"Quirky\"");
    EXPECT_GE(clock.elapsedMs(), McpClient::kHandshakeTimeoutMs);
}

TEST_F(McpClientTest, AServerThatExitsDuringACallFailsTheCallAndKeepsItsLastWords) {
    McpClient client(quirky("exit_on_call"));
    ASSERT_TRUE(awaitServer(client.start()));
    const QVariantMap call = awaitServer(client.callTool("echo", {}));
    EXPECT_EQ(call.value("isError"), true);
    EXPECT_TRUE(call.value("error").toString().contains("MCP server \"Quirky\" exited"));
    EXPECT_FALSE(client.running());
    EXPECT_TRUE(client.holdsTransport());
    EXPECT_EQ(client.lastError(), "the server stopped");
    EXPECT_EQ(client.stderrTail(), "giving up on echo");
}

TEST_F(McpClientTest, ASlowToolListFailsTheAliveCheckButLeavesTheClientRunning) {
    VirtualClock clock;
    ScopedClock scoped(&clock);
    McpClient client(quirky("quiet_relist"));
    // Virtual time moves only after the server has been quiet for a while in real time.
    ASSERT_TRUE(await(client.start(), &clock, AwaitOptions{60'000, 24LL * 3600 * 1000, 10'000}))
        << client.lastError().toStdString();
    const qint64 before = clock.elapsedMs();
    EXPECT_FALSE(await(client.checkAlive(), &clock, AwaitOptions{20'000, 24LL * 3600 * 1000, 500}));
    EXPECT_EQ(clock.elapsedMs() - before, McpClient::kAliveTimeoutMs);
    EXPECT_EQ(client.lastError(), "tools/list failed: tools/list timed out on \"Quirky\"");
    EXPECT_TRUE(client.running());
    EXPECT_EQ(client.tools().size(), 4);
    client.stop();
}

TEST_F(McpClientTest, ConcurrentStartsShareOneHandshake) {
    FakeMcpHttpServer server;
    McpClient client(remote(server.url()));
    auto first = client.start();
    auto second = client.start();
    EXPECT_TRUE(await(std::move(first)));
    EXPECT_TRUE(await(std::move(second)));
    EXPECT_EQ(server.methods(), QStringList({"initialize", "notifications/initialized", "tools/list"}));
}

TEST_F(McpClientTest, AnExpiredHttpSessionIsRecoveredOnceAndTheRequestRepeated) {
    for (const bool eventStream : {false, true}) {
        SCOPED_TRACE(eventStream ? "event stream" : "json");
        FakeMcpHttpServer server;
        server.eventStream = eventStream;
        server.protocolVersion = QStringLiteral("2025-03-26");
        McpClient client(remote(server.url()));
        ASSERT_TRUE(awaitServer(client.start())) << client.lastError().toStdString();
        ASSERT_EQ(membersOf(client.tools()), QStringList({"echo", "slow"}));

        server.expireSessions();
        const QVariantMap result = awaitServer(client.callTool("echo", {{"n", 1}}));
        ASSERT_FALSE(result.value("isError").toBool()) << result.value("error").toString().toStdString();
        EXPECT_EQ(result.value("content").toList().value(0).toMap().value("text"), "{\"n\":1}");
        EXPECT_EQ(server.methods(),
                  QStringList({"initialize", "notifications/initialized", "tools/list", "tools/call", "initialize",
                               "notifications/initialized", "tools/list", "tools/call"}));
        const QList<RecordedRequest> sent = server.requests();
        EXPECT_EQ(sent[3].header("mcp-session-id"), "session-1");
        EXPECT_EQ(sent[3].header("mcp-protocol-version"), "2025-03-26");
        EXPECT_EQ(sent[7].header("mcp-session-id"), "session-2");
        EXPECT_EQ(sent[4].header("mcp-protocol-version"), "2024-11-05"); // a new transport starts over
        auto *transport = dynamic_cast<StreamableHttpTransport *>(client.transport());
        ASSERT_NE(transport, nullptr);
        EXPECT_EQ(transport->sessionId(), "session-2");
    }
}

TEST_F(McpClientTest, ASessionThatExpiresAgainAfterTheRecoveryGivesTheError) {
    FakeMcpHttpServer server;
    McpClient client(remote(server.url()));
    ASSERT_TRUE(awaitServer(client.start()));
    server.alwaysExpire = true;
    server.expireSessions();
    const QVariantMap result = awaitServer(client.callTool("echo", {}));
    EXPECT_EQ(result.value("isError"), true);
    // The recovery's own start fails on the expired session, so the first answer stands.
    EXPECT_EQ(result.value("error"), "{code: 404, data: {sessionExpired: true}, message: HTTP 404 from Remote}");
    EXPECT_EQ(server.methods().count("initialize"), 2);
    EXPECT_EQ(server.methods().count("tools/call"), 1);
}
