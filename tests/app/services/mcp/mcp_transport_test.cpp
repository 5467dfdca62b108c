// The two transports of the tool-server client over real wires: a child process on its
// standard streams (python3), and POSTs to a scripted HTTP server on 127.0.0.1.

#include "services/mcp/stdio_transport.h"
#include "services/mcp/streamable_http_transport.h"
#include "services/sandbox/child_tree.h"
#include "services/sandbox/net_hosts.h"
#include "services/sandbox/sandbox.h"

#include "foundation/async.h"
#include "foundation/values.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/process_table.h"
#include "support/virtual_clock.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

// A python3 server may take seconds to come up on a busy machine.
constexpr int kServerWaitMs = 60'000;

McpServerConfig quirky(const QString &mode, const QMap<QString, QString> &env = {}) {
    McpServerConfig config;
    config.key = QStringLiteral("Quirky");
    config.command = QStringLiteral("python3");
    config.args = {QString(QM_TEST_SUPPORT_DIR) + QStringLiteral("/mcp_quirky_server.py")};
    config.env = env;
    config.env.insert(QStringLiteral("MCP_MODE"), mode);
    return config;
}

QVariantMap request(qint64 id, const QString &method) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", QVariantMap()}};
}

McpServerConfig http(const QString &url, const QString &transport = QStringLiteral("http")) {
    McpServerConfig config;
    config.key = QStringLiteral("Remote");
    config.transport = transport;
    config.url = url;
    return config;
}

template <class T>
QString failureOf(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<none>");
}

// Whether tool servers start in the sandbox here (the tests that need bwrap skip when not).
bool sandboxStarts() { return await(Sandbox::ready()); }

// How many of the processes are the network gate's bridge (socat, the server's child,
// which ends when the server does).
qsizetype bridgesIn(const QList<qint64> &pids) {
    return std::count_if(pids.cbegin(), pids.cend(), [](qint64 pid) { return statOf(pid).contains("(socat)"); });
}

// The program's own command line out of the sandbox's: what follows "--", past the
// network gate's bridge (a shell that starts socat, then becomes the program).
QList<QByteArray> afterTheSandbox(QList<QByteArray> args) {
    if (args.isEmpty() || !args[0].endsWith("bwrap") || !args.contains("--"))
        return {};
    args = args.mid(args.indexOf("--") + 1);
    const qsizetype bridge = args.indexOf(QByteArray(Sandbox::kBridgeName));
    if (!args.isEmpty() && args[0] == "/bin/sh" && bridge > 0)
        args = args.mid(bridge + 4); // the setpriv and socat programs and the port
    return args;
}

} // namespace

TEST(StdioTransport, TakesOnlyJsonObjectLinesAndKeepsTheLastFortyLinesOfStandardError) {
    StdioTransport transport(quirky(QStringLiteral("noise")));
    QList<QVariantMap> received;
    QObject::connect(&transport, &McpTransport::received, [&](const QVariantMap &m) { received << m; });
    await(transport.start());
    await(transport.send(request(7, "tools/list")));
    // Plain text, a JSON array line and a broken line are dropped; the CRLF answer is read.
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }, kServerWaitMs));
    ASSERT_TRUE(waitUntil([&] { return transport.diagnosticTail().contains("line 45"); }, kServerWaitMs));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].value("id"), 7);
    const QStringList tail = transport.diagnosticTail().split('\n');
    EXPECT_EQ(tail.size(), 40);
    EXPECT_EQ(tail.first(), "line 6");
    EXPECT_EQ(tail.last(), "line 45");
    transport.stop();
}

TEST(StdioTransport, AProgramThatCannotStartFailsTheStartWithTheReason) {
    McpServerConfig config = quirky({});
    config.command = QStringLiteral("/nonexistent/mcp-server");
    StdioTransport transport(config);
    const QString error = failureOf(transport.start());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(transport.diagnosticTail(), "");
}

TEST(StdioTransport, StartsTheProgramItselfAndStopEndsEverythingItStarted) {
    // A server the person marked trusted is started itself; any other one inside the
    // sandbox, whose process table ends with it.
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted" : "in the sandbox");
        QTemporaryDir scratch;
        const QString pidFile = scratch.filePath("child.pid");
        McpServerConfig config = quirky(QStringLiteral("grandchild"), {{"MCP_CHILD_PID", pidFile}});
        config.trusted = trusted;
        StdioTransport transport(config);
        QSignalSpy ended(&transport, &McpTransport::ended);
        QList<QVariantMap> received;
        QObject::connect(&transport, &McpTransport::received, [&](const QVariantMap &m) { received << m; });
        await(transport.start());
        const qint64 server = transport.processId();
        // No command shell in between: the process started is the server itself, or the
        // sandbox with the server's own command line after "--" and the gate's bridge
        // (whose shell becomes the server). The child may still be on its way into exec
        // when the start is reported, so its command line is polled.
        const auto commandLine = [server] {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(server));
            return cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll().split('\0') : QList<QByteArray>();
        };
        EXPECT_TRUE(waitUntil(
            [&] {
                const QList<QByteArray> args = trusted ? commandLine() : afterTheSandbox(commandLine());
                return args.size() >= 2 && args[0].endsWith("python3") && args[1].endsWith("mcp_quirky_server.py");
            },
            kServerWaitMs))
            << commandLine().join(' ').toStdString();
        await(transport.send(request(1, "initialize")));
        ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }, kServerWaitMs));
        QFile pid(pidFile);
        ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
        const qint64 grandchild = pid.readAll().toLongLong();
        // In the sandbox the number is one of its own process table: the processes of that
        // table are the ones that must end.
        QList<qint64> watched{grandchild};
        if (!trusted) {
            watched = insideSandbox(server);
            EXPECT_GE(watched.size(), 3); // at least the server, its sleep and the bridge
            EXPECT_EQ(bridgesIn(watched), 1) << describe(watched).toStdString();
            // What runs in the sandbox is the server itself, not a shell in front of it.
            EXPECT_EQ(std::count_if(watched.cbegin(), watched.cend(),
                                    [](qint64 pid) { return statOf(pid).contains("(sh)"); }),
                      0)
                << describe(watched).toStdString();
        }
        for (const qint64 process : std::as_const(watched))
            ASSERT_TRUE(processAlive(process));

        transport.stop();
        EXPECT_EQ(ended.count(), 1);
        EXPECT_TRUE(transport.isDone());
        // The server and the program it started went with its process group.
        for (const qint64 process : std::as_const(watched)) {
            EXPECT_TRUE(waitUntil(
                [&] {
                    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
                    return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
                },
                kServerWaitMs));
        }
        transport.stop();
        EXPECT_EQ(ended.count(), 1);
    }
}

TEST(StdioTransport, AServerNeverGetsTheProgramsOwnSecretVariables) {
    // In the program's environment, and in a launch that names one on purpose.
    qputenv("QUILLMERE_MODEL_API_KEY", "sk-parent-secret");
    StdioTransport transport(
        quirky(QStringLiteral(""), {{"QUILLMERE_CODING_TOKEN", "coding-token"}, {"SERVER_SETTING", "its-own"}}));
    await(transport.start());
    qunsetenv("QUILLMERE_MODEL_API_KEY");
    const qint64 server = transport.processId();
    // Read once the child has become the server (its own setting is in place).
    QByteArray environ;
    ASSERT_TRUE(waitUntil(
        [&] {
            QFile file(QStringLiteral("/proc/%1/environ").arg(server));
            environ = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return environ.contains("SERVER_SETTING=its-own");
        },
        kServerWaitMs));
    EXPECT_TRUE(environ.contains("MCP_MODE="));
    for (const char *secret : {"QUILLMERE_MODEL_API_KEY", "sk-parent-secret", "QUILLMERE_CODING_TOKEN", "coding-token"})
        EXPECT_FALSE(environ.contains(secret)) << secret;
    transport.stop();
}

TEST(StdioTransport, AServerThatExitsEndsTheTransportAndKeepsItsLastWords) {
    StdioTransport transport(quirky(QStringLiteral("exit_on_call")));
    QSignalSpy ended(&transport, &McpTransport::ended);
    await(transport.start());
    await(transport.send({{"jsonrpc", "2.0"},
                          {"id", 1},
                          {"method", "tools/call"},
                          {"params", QVariantMap{{"name", "echo"}, {"arguments", QVariantMap()}}}}));
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }, kServerWaitMs));
    EXPECT_EQ(transport.diagnosticTail(), "giving up on echo");
}

TEST(StdioTransport, AMessageWithoutEndStopsTheServerAndLongDiagnosticsAreCut) {
    // An answer that never ends: read up to the limit, then the server is stopped as broken.
    StdioTransport endless(quirky(QStringLiteral("endless_line")));
    QSignalSpy ended(&endless, &McpTransport::ended);
    await(endless.start());
    const qint64 server = endless.processId();
    await(endless.send(request(1, "initialize")));
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }, kServerWaitMs));
    EXPECT_EQ(endless.failure(), "the server sent a message longer than 4 MiB without a line end");
    EXPECT_TRUE(endless.diagnosticTail().endsWith(endless.failure()));
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(server)); }, kServerWaitMs));

    // 8 MiB on standard error without a line end: one cut line, then the next line whole.
    StdioTransport loud(quirky(QStringLiteral("loud_stderr")));
    QList<QVariantMap> received;
    QObject::connect(&loud, &McpTransport::received, [&](const QVariantMap &m) { received << m; });
    await(loud.start());
    ASSERT_TRUE(waitUntil([&] { return loud.diagnosticTail().endsWith("after the flood"); }, kServerWaitMs));
    const QStringList tail = loud.diagnosticTail().split('\n');
    ASSERT_EQ(tail.size(), 2);
    EXPECT_EQ(tail[0], QString(StdioTransport::kMaxNoteBytes, 'x') + " [cut]");
    // The server goes on working.
    await(loud.send(request(3, "tools/list")));
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }, kServerWaitMs));
    EXPECT_EQ(received[0].value("id"), 3);
    EXPECT_TRUE(loud.failure().isEmpty());
    loud.stop();
}

TEST(StdioTransport, ASandboxedServerIsAskedToEndItselfAndItsTreeEndsWithItOrAtTheGrace) {
    if (!sandboxStarts())
        GTEST_SKIP() << "bwrap cannot start here";
    // A server that ends on SIGTERM gets it (its own handler runs), and everything in its
    // sandbox goes with it before the grace; one that ignores it lasts until the grace.
    for (const bool handlesTerm : {true, false}) {
        SCOPED_TRACE(handlesTerm ? "ends on SIGTERM" : "ignores SIGTERM");
        VirtualClock clock;
        ScopedClock scoped(&clock);
        QTemporaryDir scratch;
        const QString note = scratch.filePath("term.note");
        McpServerConfig config =
            quirky(handlesTerm ? QStringLiteral("grandchild,term_note") : QStringLiteral("grandchild,ignore_term"),
                   {{"MCP_CHILD_PID", scratch.filePath("child.pid")}, {"MCP_TERM_NOTE", note}});
        StdioTransport transport(config);
        QList<QVariantMap> received;
        QObject::connect(&transport, &McpTransport::received, [&](const QVariantMap &m) { received << m; });
        await(transport.start());
        const qint64 bwrap = transport.processId();
        await(transport.send(request(1, "initialize")));
        ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }, kServerWaitMs));
        // bwrap, the sandbox's first process, the server, its sleep and the network
        // gate's bridge (which is not asked to end: it goes with the server).
        const QList<qint64> tree = QList<qint64>{bwrap} + insideSandbox(bwrap);
        ASSERT_EQ(tree.size(), 5) << describe(tree).toStdString();
        ASSERT_EQ(bridgesIn(tree), 1) << describe(tree).toStdString();

        transport.stop();
        if (handlesTerm) {
            EXPECT_TRUE(waitUntil([&] { return allEnded(tree); }, kServerWaitMs)) << describe(tree).toStdString();
            QFile noted(note);
            ASSERT_TRUE(noted.open(QIODevice::ReadOnly)) << "the server was never asked to end";
            EXPECT_EQ(noted.readAll(), "terminated\n");
            continue;
        }
        // Its input is closed and SIGTERM ignored: nothing ends it before the grace.
        EXPECT_FALSE(waitUntil([&] { return std::any_of(tree.cbegin(), tree.cend(), ended); }, 500))
            << "the hard end came before the grace";
        clock.advance(StdioTransport::kStopGraceMs + 1);
        EXPECT_TRUE(waitUntil([&] { return allEnded(tree); }, kServerWaitMs)) << describe(tree).toStdString();
        EXPECT_FALSE(QFile::exists(note));
    }
}

TEST(StdioTransport, AStopWhileTheSandboxIsStillBeingSetUpLeavesNothing) {
    if (!sandboxStarts())
        GTEST_SKIP() << "bwrap cannot start here";
    // bwrap is held where its sandbox is being set up (its first process waits for a byte
    // before it starts the server): a stop then, and the transport's end right after it,
    // leave nothing behind, with no grace passing.
    QTemporaryDir scratch;
    const QString hold = scratch.filePath("hold");
    ASSERT_EQ(::mkfifo(hold.toLocal8Bit().constData(), 0600), 0);
    const QString holding = scratch.filePath("bwrap");
    {
        QFile script(holding);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // (The descriptor for the fifo is one bash picks free: a fixed number could be the
        // one the transport hands bwrap for its report, which bwrap would then write into
        // the fifo and so let itself go on.)
        script.write("#!/bin/bash\nexec {hold}<>'" + hold.toLocal8Bit() + "'\nexec '" +
                     Sandbox::program().toLocal8Bit() + "' --block-fd \"$hold\" \"$@\"\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "stopped and destroyed" : "stopped");
        VirtualClock clock;
        ScopedClock scoped(&clock);
        auto transport = std::make_unique<StdioTransport>(quirky({}));
        qputenv(Sandbox::kProgramVariable, holding.toLocal8Bit());
        const QString failure = failureOf(transport->start());
        qunsetenv(Sandbox::kProgramVariable);
        ASSERT_EQ(failure, "<none>");
        const qint64 bwrap = transport->processId();
        // bwrap and the sandbox's first process, which waits.
        QList<qint64> tree;
        ASSERT_TRUE(waitUntil(
            [&] {
                tree = QList<qint64>{bwrap} + insideSandbox(bwrap);
                return tree.size() == 2;
            },
            kServerWaitMs))
            << describe(tree).toStdString() << transport->diagnosticTail().toStdString();

        transport->stop();
        if (destroyed)
            transport.reset();
        EXPECT_TRUE(waitUntil([&] { return allEnded(tree); }, kServerWaitMs)) << describe(tree).toStdString();
    }
}

TEST(StdioTransport, TheProgramsEndEndsEveryServerTreeAtOnce) {
    if (!sandboxStarts())
        GTEST_SKIP() << "bwrap cannot start here";
    // Servers that ignore SIGTERM and the end of their input: one running, one stopped
    // whose transport is gone (its grace not yet over), one trusted outside the sandbox.
    enum class Case { Running, StoppedAndDestroyed, Trusted };
    for (const Case which : {Case::Running, Case::StoppedAndDestroyed, Case::Trusted}) {
        SCOPED_TRACE(int(which));
        VirtualClock clock;
        ScopedClock scoped(&clock);
        QTemporaryDir scratch;
        const QString pidFile = scratch.filePath("child.pid");
        McpServerConfig config = quirky(QStringLiteral("grandchild,ignore_term"), {{"MCP_CHILD_PID", pidFile}});
        config.trusted = which == Case::Trusted;
        auto transport = std::make_unique<StdioTransport>(config);
        QList<QVariantMap> received;
        QObject::connect(transport.get(), &McpTransport::received, [&](const QVariantMap &m) { received << m; });
        await(transport->start());
        const qint64 server = transport->processId();
        await(transport->send(request(1, "initialize")));
        ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }, kServerWaitMs));
        QList<qint64> tree{server};
        if (which == Case::Trusted) {
            QFile pid(pidFile);
            ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
            tree << pid.readAll().toLongLong();
        } else {
            tree << insideSandbox(server);
        }
        // In the sandbox also its first process and the network gate's bridge.
        ASSERT_EQ(tree.size(), which == Case::Trusted ? 2 : 5) << describe(tree).toStdString();
        EXPECT_EQ(bridgesIn(tree), which == Case::Trusted ? 0 : 1) << describe(tree).toStdString();
        if (which == Case::StoppedAndDestroyed) {
            transport->stop();
            transport.reset();
        }

        qm::ChildTree::endAll();
        EXPECT_TRUE(waitUntil([&] { return allEnded(tree); }, kServerWaitMs)) << describe(tree).toStdString();
    }
}

TEST(StdioTransport, TheGraceKillNeverReachesAGroupWhoseLeaderWasReaped) {
    // The number of a reaped server is taken by a new process group (the kernel is told
    // which pid to give next); the kill at the end of the grace must not reach it.
    QFile lastPid(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
    if (!lastPid.open(QIODevice::WriteOnly))
        GTEST_SKIP() << "choosing the next process id needs CAP_SYS_ADMIN";
    lastPid.close();
    VirtualClock clock;
    ScopedClock scoped(&clock);
    StdioTransport transport(quirky({}));
    await(transport.start());
    const qint64 server = transport.processId();
    ASSERT_GT(server, 1);
    transport.stop();
    // The server ends on the request to end and is reaped.
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(server)); }, kServerWaitMs));

    std::unique_ptr<QProcess> decoy;
    for (int attempt = 0; attempt < 50 && !decoy; ++attempt) {
        auto candidate = std::make_unique<QProcess>();
        candidate->setChildProcessModifier([] { ::setpgid(0, 0); });
        ASSERT_TRUE(lastPid.open(QIODevice::WriteOnly));
        lastPid.write(QByteArray::number(server - 1));
        lastPid.close();
        candidate->start(QStringLiteral("sleep"), {QStringLiteral("30")});
        ASSERT_TRUE(candidate->waitForStarted(10'000));
        if (candidate->processId() == server) {
            decoy = std::move(candidate);
        } else {
            candidate->kill();
            candidate->waitForFinished(10'000);
        }
    }
    if (!decoy)
        GTEST_SKIP() << "another process took the number each time";
    EXPECT_EQ(::getpgid(static_cast<pid_t>(server)), server);
    clock.advance(StdioTransport::kStopGraceMs + 1);
    EXPECT_FALSE(decoy->waitForFinished(300)) << "the new group was killed";
    EXPECT_EQ(decoy->state(), QProcess::Running);
    decoy->kill();
    decoy->waitForFinished(10'000);
}

class StreamableHttpTransportTest : public ::testing::Test {
protected:
    // The person allowed the test servers' host for the server "Remote" on its card
    // (the network gate's own rows are SandboxTest's).
    void SetUp() override { NetHosts::allow(QStringLiteral("server:Remote"), QStringLiteral("127.0.0.1")); }
    void TearDown() override { NetHosts::forgetForTests(); }
    QList<QVariantMap> received;
    FakeHttpServer server;

    std::unique_ptr<McpTransport> started(const McpServerConfig &config) {
        std::unique_ptr<McpTransport> transport = McpTransport::forConfig(config);
        QObject::connect(transport.get(), &McpTransport::received, [this](const QVariantMap &m) { received << m; });
        await(transport->start());
        return transport;
    }
};

TEST_F(StreamableHttpTransportTest, EveryWordButStdioMeansHttpAndAMissingUrlFailsTheStart) {
    for (const QString &word : {QStringLiteral("http"), QStringLiteral("sse"), QStringLiteral("streamable-http")}) {
        EXPECT_NE(dynamic_cast<StreamableHttpTransport *>(McpTransport::forConfig(http("x", word)).get()), nullptr)
            << word.toStdString();
    }
    EXPECT_NE(dynamic_cast<StdioTransport *>(McpTransport::forConfig(quirky({})).get()), nullptr);
    StreamableHttpTransport transport(http({}));
    EXPECT_EQ(failureOf(transport.start()), "no url configured for \"Remote\"");
}

TEST_F(StreamableHttpTransportTest, SendsTheHeadersAndKeepsTheSessionAndVersionTheServerGave) {
    server.route("POST", "/mcp")
        .json(200, QVariantMap{{"jsonrpc", "2.0"}, {"id", 1}, {"result", QVariantMap()}}, {{"Mcp-Session-Id", "abc"}})
        .respond(202);
    McpServerConfig config = http(server.url("/mcp").toString());
    config.headers = {{"Authorization", "Bearer token"}, {"accept", "application/json"}};
    auto transport = started(config);
    await(transport->send(request(1, "initialize")));
    ASSERT_EQ(received.size(), 1);
    transport->onInitialized({});
    await(transport->send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
    transport->onInitialized("2025-03-26");
    await(transport->send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));

    const QList<RecordedRequest> sent = server.requestsTo("/mcp");
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_EQ(sent[0].header("mcp-protocol-version"), "2024-11-05");
    EXPECT_FALSE(sent[0].hasHeader("mcp-session-id"));
    EXPECT_EQ(sent[0].header("authorization"), "Bearer token");
    // A configured header replaces the one of the same name.
    EXPECT_EQ(sent[0].header("accept"), "application/json");
    EXPECT_EQ(sent[0].jsonMap().value("method"), "initialize");
    EXPECT_EQ(sent[1].header("mcp-session-id"), "abc");
    EXPECT_EQ(sent[1].header("mcp-protocol-version"), "2024-11-05");
    EXPECT_EQ(sent[2].header("mcp-protocol-version"), "2025-03-26");
    // A notice answered 202 emits nothing and notes nothing.
    EXPECT_EQ(received.size(), 1);
    EXPECT_EQ(transport->diagnosticTail(), "");
}

TEST_F(StreamableHttpTransportTest, ReadsEventStreamsAndJsonBodies) {
    server.route("POST", "/mcp")
        .sse(ScriptedStream()
                 .comment("ping")
                 .raw("event: message\nid: 4\ndata: {\"jsonrpc\":\"2.0\",\ndata:  \"id\":1,\"result\":{}}\n\n")
                 .raw("data: {\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}"),
             200, {{"Content-Type", "text/event-stream"}})
        .json(200, QVariantList{QVariantMap{{"id", 3}}, 5, QVariantMap{{"id", 4}}})
        .respond(200, "<html>oops</html>", {{"Content-Type", "text/html"}});
    auto transport = started(http(server.url("/mcp").toString()));
    // Two data lines joined with a line feed; a last event without its closing empty line.
    await(transport->send(request(1, "tools/list")));
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0].value("id"), 1);
    EXPECT_EQ(received[1].value("id"), 2);
    // A JSON array body emits each object in it.
    await(transport->send(request(3, "tools/list")));
    ASSERT_EQ(received.size(), 4);
    EXPECT_EQ(received[3].value("id"), 4);
    // A body that is not JSON is a note; the request is left to its time-out.
    await(transport->send(request(5, "tools/list")));
    EXPECT_EQ(received.size(), 4);
    EXPECT_TRUE(transport->diagnosticTail().startsWith("unparseable body ("));
    EXPECT_TRUE(transport->diagnosticTail().endsWith("): <html>oops</html>"));
}

TEST_F(StreamableHttpTransportTest, FailuresBecomeNotesAndErrorAnswersOfTheRequest) {
    struct Case {
        const char *name;
        int status;
        bool withSession;
        bool isRequest;
        int answers;
        bool expired;
    };
    const Case cases[] = {
        {"404 with a session", 404, true, true, 1, true},
        {"404 without a session", 404, false, true, 1, false},
        {"500 to a request", 500, true, true, 1, false},
        {"500 to a notice", 500, true, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        server.clearRoutes();
        HeaderList headers;
        if (c.withSession)
            headers.append(qMakePair(QByteArray("Mcp-Session-Id"), QByteArray("s1")));
        server.route("POST", "/mcp")
            .json(200, QVariantMap{{"jsonrpc", "2.0"}, {"id", 1}, {"result", QVariantMap()}}, headers)
            .respond(c.status, QByteArray(400, 'x'));
        auto transport = started(http(server.url("/mcp").toString()));
        await(transport->send(request(1, "initialize")));
        received.clear();
        QVariantMap message = request(9, "tools/list");
        if (!c.isRequest)
            message.remove("id");
        await(transport->send(message));
        EXPECT_EQ(transport->diagnosticTail(),
                  QStringLiteral("HTTP %1: ").arg(c.status) + QString(300, QLatin1Char('x')));
        ASSERT_EQ(received.size(), c.answers);
        if (c.answers == 0)
            continue;
        const QVariantMap error = received[0].value("error").toMap();
        EXPECT_EQ(received[0].value("id"), 9);
        EXPECT_EQ(error.value("code"), c.status);
        EXPECT_EQ(error.value("message"), QStringLiteral("HTTP %1 from Remote").arg(c.status));
        EXPECT_EQ(error.contains("data"), c.expired);
        if (c.expired) {
            EXPECT_EQ(error.value("data").toMap().value("sessionExpired"), true);
        }
    }
}

TEST_F(StreamableHttpTransportTest, AMessageLongerThanTheLimitFailsItsRequestAndTheNextOneIsServed) {
    // Sent a mebibyte at a time, each once the client has read the one before.
    const QByteArray mebibyte(1024 * 1024, 'x');
    const auto paced = [&](ScriptedStream stream, const QByteArray &piece, int times) {
        for (int i = 0; i < times; ++i)
            stream.raw(piece).pause(0);
        return stream;
    };
    const QByteArray dataLine = "data: " + QByteArray(1024 * 1024 - 7, 'y') + "\n";
    const HeaderList eventStream{{"Content-Type", "text/event-stream"}};
    struct Case {
        const char *name;
        Response answer;
    };
    const Case cases[] = {
        {"a stream line without its end",
         Response::sse(paced(ScriptedStream().raw("data: {"), mebibyte, 6), 200, eventStream)},
        {"an event of many data lines", Response::sse(paced(ScriptedStream(), dataLine, 6), 200, eventStream)},
        {"a JSON body", Response::sse(paced(ScriptedStream().raw("{\"a\":\""), mebibyte, 6), 200,
                                      {{"Content-Type", "application/json"}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        server.clearRoutes();
        server.route("POST", "/mcp").reply(c.answer).json(200, QVariantMap{{"jsonrpc", "2.0"}, {"id", 2}});
        auto transport = started(http(server.url("/mcp").toString()));
        await(transport->send(request(1, "tools/list")));
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received[0].value("id"), 1);
        EXPECT_EQ(received[0].value("error").toMap().value("message"), "Remote sent a message longer than 4 MiB");
        EXPECT_EQ(transport->diagnosticTail(), "Remote sent a message longer than 4 MiB");
        await(transport->send(request(2, "tools/list")));
        ASSERT_EQ(received.size(), 2);
        EXPECT_EQ(received[1], (QVariantMap{{"jsonrpc", "2.0"}, {"id", 2}}));
    }
}

TEST_F(StreamableHttpTransportTest, ARefusedConnectionAnswersTheRequestAtOnce) {
    QString url;
    {
        FakeHttpServer gone;
        url = gone.url("/mcp").toString();
    }
    auto transport = started(http(url));
    await(transport->send(request(4, "tools/list")));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].value("id"), 4);
    EXPECT_EQ(received[0].value("error").toMap().value("code"), -32000);
    EXPECT_FALSE(received[0].value("error").toMap().value("message").toString().isEmpty());
    EXPECT_FALSE(transport->diagnosticTail().isEmpty());
}

TEST_F(StreamableHttpTransportTest, StopAbortsWhatIsRunningAndLaterSendsDoNothing) {
    server.route("POST", "/mcp").silent();
    auto transport = started(http(server.url("/mcp").toString()));
    QSignalSpy ended(transport.get(), &McpTransport::ended);
    spawn(transport->send(request(1, "tools/list")));
    ASSERT_TRUE(server.waitForRequests(1));
    transport->stop();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(waitUntil([&] { return server.clientAborts() == 1; }));
    await(transport->send(request(2, "tools/list")));
    settle();
    EXPECT_EQ(server.requestsTo("/mcp").size(), 1);
    EXPECT_TRUE(received.isEmpty());
}
