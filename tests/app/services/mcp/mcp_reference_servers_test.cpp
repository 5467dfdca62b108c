// The client against the reference tool servers published on npm, run with this
// computer's node: the "everything" server over stdio and over streamable HTTP, and the
// filesystem server over stdio. scripts/install-deps installs them (tests/peers/mcp).

#include "services/mcp/mcp_client.h"

#include "services/mcp/streamable_http_transport.h"
#include "services/sandbox/net_hosts.h"

#include "app/services/mcp/mcp_test_support.h"
#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

QDir peersDir() {
    // tests/peers/mcp beside the test support folder.
    return QDir(QString(QM_TEST_SUPPORT_DIR) + "/../peers/mcp");
}

QString peer(const QString &package) {
    return QDir::cleanPath(peersDir().filePath("node_modules/@modelcontextprotocol/" + package + "/dist/index.js"));
}

// node's arguments for a reference server: the global Web Crypto their HTTP transport
// calls is given on Node.js 18 too (tests/peers/mcp/web-crypto.cjs).
QStringList nodeArgs(const QString &package, const QStringList &args) {
    return QStringList{"--require", QDir::cleanPath(peersDir().filePath("web-crypto.cjs")), peer(package)} + args;
}

McpServerConfig nodeServer(const QString &key, const QString &package, const QStringList &args) {
    McpServerConfig config;
    config.key = key;
    config.command = QStandardPaths::findExecutable("node");
    config.args = nodeArgs(package, args);
    return config;
}

class ReferenceServers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(QStandardPaths::findExecutable("node").isEmpty()) << "node is not installed";
        ASSERT_TRUE(QFile::exists(peer("server-everything")) && QFile::exists(peer("server-filesystem")))
            << "the reference servers are missing: run scripts/install-deps";
    }
};

} // namespace

TEST_F(ReferenceServers, EverythingServerOverStdio) {
    McpClient client(nodeServer("everything", "server-everything", {"stdio"}));
    ASSERT_TRUE(await(client.start(), nullptr, 60'000)) << client.lastError().toStdString();
    const QStringList names = membersOf(client.tools());
    EXPECT_TRUE(names.contains("echo")) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains("get-sum")) << names.join(", ").toStdString();

    const QVariantMap echoed = await(client.callTool("echo", {{"message", "hello"}}), nullptr, 30'000);
    EXPECT_EQ(firstText(echoed), "Echo: hello");
    const QVariantMap sum = await(client.callTool("get-sum", {{"a", 2}, {"b", 3}}), nullptr, 30'000);
    EXPECT_TRUE(firstText(sum).contains("5")) << firstText(sum).toStdString();
    // A tool the server does not have: its own error, not a hang.
    const QVariantMap missing = await(client.callTool("no-such-tool", {}), nullptr, 30'000);
    EXPECT_TRUE(missing.value("isError").toBool()) << firstText(missing).toStdString();
    EXPECT_TRUE(await(client.checkAlive(), nullptr, 30'000));
    client.stop();
    EXPECT_FALSE(client.running());
}

TEST_F(ReferenceServers, FilesystemServerOverStdio) {
    QTemporaryDir shared;
    QFile note(shared.filePath("note.txt"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("written by the test\n");
    note.close();
    McpClient client(nodeServer("files", "server-filesystem", {shared.path()}));
    ASSERT_TRUE(await(client.start(), nullptr, 60'000)) << client.lastError().toStdString();
    const QStringList names = membersOf(client.tools());
    EXPECT_TRUE(names.contains("list_allowed_directories")) << names.join(", ").toStdString();

    const QString readTool = names.contains("read_text_file") ? "read_text_file" : "read_file";
    const QVariantMap read = await(client.callTool(readTool, {{"path", shared.filePath("note.txt")}}), nullptr, 30'000);
    EXPECT_FALSE(read.value("isError").toBool()) << firstText(read).toStdString();
    EXPECT_EQ(firstText(read).trimmed(), "written by the test");
    // Outside the allowed folder the server refuses, and says so.
    const QVariantMap outside = await(client.callTool(readTool, {{"path", "/etc/hostname"}}), nullptr, 30'000);
    EXPECT_TRUE(outside.value("isError").toBool());
    EXPECT_FALSE(firstText(outside).isEmpty());
    client.stop();
}

TEST_F(ReferenceServers, EverythingServerOverStreamableHttp) {
    // The server is told a port that was free a moment ago; another program of the suite
    // may take it first, and the server then ends ("Port … is already in use"): it is
    // started again on another one.
    quint16 port = 0;
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray said;
    bool listening = false;
    for (int attempt = 0; attempt < 5 && !listening; ++attempt) {
        {
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PORT", QString::number(port));
        server.setProcessEnvironment(env);
        server.start(QStandardPaths::findExecutable("node"), nodeArgs("server-everything", {"streamableHttp"}));
        ASSERT_TRUE(server.waitForStarted());
        waitUntil(
            [&] {
                if (server.state() == QProcess::NotRunning)
                    return true;
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                listening = socket.waitForConnected(200) && server.state() == QProcess::Running;
                return listening;
            },
            30'000);
        said += server.readAll();
        if (!listening && server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }
    ASSERT_TRUE(listening) << said.toStdString();

    McpServerConfig config;
    config.key = "everything-http";
    config.transport = "http";
    config.url = QStringLiteral("http://127.0.0.1:%1/mcp").arg(port);
    // The person allowed the server's host on its card (the network gate's own rows are
    // SandboxTest's).
    NetHosts::allow(QStringLiteral("server:everything-http"), QStringLiteral("127.0.0.1:%1").arg(port));
    McpClient client(config);
    ASSERT_TRUE(await(client.start(), nullptr, 60'000))
        << client.lastError().toStdString() << " " << client.stderrTail().toStdString();
    auto *transport = dynamic_cast<StreamableHttpTransport *>(client.transport());
    ASSERT_NE(transport, nullptr);
    EXPECT_FALSE(transport->sessionId().isEmpty());
    const QVariantMap echoed = await(client.callTool("echo", {{"message", "over http"}}), nullptr, 30'000);
    EXPECT_EQ(firstText(echoed), "Echo: over http");
    client.stop();
    server.terminate();
    server.waitForFinished(5000);
}
