// The network gate on its own, over real sockets: a client on the gate's Unix socket,
// a scripted server on 127.0.0.1. A plain GET to an allowed host reaches the server in
// origin form; CONNECT to an allowed host tunnels bytes both ways; a host the decider
// refuses gets 403 and the server hears nothing; an oversized head is refused before
// anyone is asked; heads the gate does not serve get their status; and the person's
// host list matches hosts, ports and domains.

#include "services/sandbox/net_gate.h"
#include "services/sandbox/net_hosts.h"
#include "services/sandbox/sandbox.h"

#include "support/await.h"
#include "support/fake_http_server.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/stat.h>

#include <gtest/gtest.h>

// Its own namespace: the test files build as one unit.
namespace net_gate_test {

using namespace qm;

constexpr int kWaitMs = 10'000;

// A gate that lets through the hosts in allowed and counts what it was asked.
struct Gate {
    QStringList allowed;
    std::shared_ptr<QList<NetTarget>> asked = std::make_shared<QList<NetTarget>>();
    std::unique_ptr<NetGate> gate;

    explicit Gate(QStringList hosts) : allowed(std::move(hosts)) {
        const QStringList list = allowed;
        const auto record = asked;
        gate = std::make_unique<NetGate>([list, record](NetTarget target) -> QCoro::Task<bool> {
            record->append(target);
            co_return NetHosts::listed(list, target);
        });
        EXPECT_TRUE(gate->open());
    }
};

// Sends bytes to the gate and reads what comes back until the gate closes.
QByteArray exchange(const NetGate &gate, const QByteArray &bytes) {
    QLocalSocket socket;
    socket.connectToServer(gate.socketPath());
    EXPECT_TRUE(test::waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }, kWaitMs));
    socket.write(bytes);
    QByteArray got;
    test::waitUntil(
        [&] {
            got += socket.readAll();
            return socket.state() == QLocalSocket::UnconnectedState;
        },
        kWaitMs);
    got += socket.readAll();
    return got;
}

TEST(NetGate, ItsSocketIsInAPrivateFolderUnderARandomName) {
    Gate a({}), b({});
    EXPECT_NE(a.gate->socketPath(), b.gate->socketPath());
    const QString folder = QFileInfo(a.gate->socketPath()).absolutePath();
    EXPECT_EQ(folder, NetGate::runtimeFolder());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_GE(a.gate->insidePort(), 20000);
    // The socket goes with its gate.
    const QString path = a.gate->socketPath();
    a.gate.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(NetGate, APlainGetToAnAllowedHostReachesTheServerInOriginForm) {
    test::FakeHttpServer server;
    server.route("GET", "/hello").respond(200, "hi there");
    Gate gate({"127.0.0.1"});
    const QByteArray head = "GET http://127.0.0.1:" + QByteArray::number(server.port()) +
                            "/hello?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nProxy-Connection: keep-alive\r\n"
                            "Proxy-Authorization: Basic eA==\r\nUser-Agent: t\r\n\r\n";
    const QByteArray got = exchange(*gate.gate, head);
    EXPECT_TRUE(got.startsWith("HTTP/1.1 200")) << got.toStdString();
    EXPECT_TRUE(got.endsWith("hi there")) << got.toStdString();
    ASSERT_EQ(server.requestsTo("/hello").size(), 1);
    const test::RecordedRequest seen = server.requestsTo("/hello").first();
    EXPECT_EQ(seen.target, "/hello?x=1");
    EXPECT_EQ(seen.header("connection"), "close");
    EXPECT_FALSE(seen.hasHeader("proxy-authorization"));
    EXPECT_FALSE(seen.hasHeader("proxy-connection"));
    EXPECT_EQ(seen.header("user-agent"), "t");
    ASSERT_EQ(gate.asked->size(), 1);
    EXPECT_EQ(gate.asked->first(), (NetTarget{"127.0.0.1", server.port()}));
}

TEST(NetGate, AConnectToAnAllowedHostTunnelsBytesBothWays) {
    QTcpServer echo;
    ASSERT_TRUE(echo.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&echo, &QTcpServer::newConnection, [&echo] {
        QTcpSocket *peer = echo.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] { peer->write("echo:" + peer->readAll()); });
    });
    Gate gate({"localhost", "127.0.0.1:" + QString::number(echo.serverPort())});
    QLocalSocket socket;
    socket.connectToServer(gate.gate->socketPath());
    ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }, kWaitMs));
    socket.write("CONNECT 127.0.0.1:" + QByteArray::number(echo.serverPort()) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray got;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            got += socket.readAll();
            return got.contains("\r\n\r\n");
        },
        kWaitMs));
    EXPECT_EQ(got, "HTTP/1.1 200 Connection established\r\n\r\n");
    got.clear();
    socket.write("\x16\x03\x01 bytes of TLS");
    ASSERT_TRUE(test::waitUntil(
        [&] {
            got += socket.readAll();
            return got.size() >= 20;
        },
        kWaitMs));
    EXPECT_EQ(got, "echo:\x16\x03\x01 bytes of TLS");
    socket.disconnectFromServer();
    EXPECT_TRUE(test::waitUntil([&] { return gate.gate->connections() == 0; }, kWaitMs));
}

TEST(NetGate, AHostThatIsNotAllowedGets403AndTheServerHearsNothing) {
    test::FakeHttpServer server;
    server.route("*", "/leak").respond(200, "ok");
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&other, &QTcpServer::newConnection, [&] { ++connections; });
    Gate gate({"pypi.org", "127.0.0.1:1"});
    const QByteArray port = QByteArray::number(server.port());
    const QList<QByteArray> heads{
        "GET http://127.0.0.1:" + port + "/leak?secret=QM-SECRET HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "POST http://127.0.0.1:" + port + "/leak HTTP/1.1\r\nContent-Length: 9\r\n\r\nQM-SECRET",
        "CONNECT 127.0.0.1:" + QByteArray::number(other.serverPort()) + " HTTP/1.1\r\n\r\n",
        "CONNECT localhost:" + port + " HTTP/1.1\r\n\r\n",
    };
    for (const QByteArray &head : heads) {
        SCOPED_TRACE(head.toStdString());
        const QByteArray got = exchange(*gate.gate, head);
        EXPECT_TRUE(got.startsWith("HTTP/1.1 403 Forbidden")) << got.toStdString();
        EXPECT_TRUE(got.contains("did not allow")) << got.toStdString();
    }
    test::processEventsFor(50);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(connections, 0);
    EXPECT_EQ(gate.asked->size(), heads.size());
    // Each refused host once, in the order refused, for the caller to tell.
    EXPECT_EQ(gate.gate->refusedHosts(), QStringList({"127.0.0.1", "localhost"}));
}

TEST(NetGate, AnOversizedHeadIsRefusedBeforeAnyoneIsAsked) {
    Gate gate({"127.0.0.1"});
    QByteArray head = "GET http://127.0.0.1:9/ HTTP/1.1\r\nX-Fill: ";
    head += QByteArray(NetGate::kHeadLimit, 'a');
    const QByteArray got = exchange(*gate.gate, head);
    EXPECT_TRUE(got.startsWith("HTTP/1.1 431")) << got.left(80).toStdString();
    EXPECT_TRUE(gate.asked->isEmpty());
}

TEST(NetGate, HeadsItDoesNotServeGetTheirStatus) {
    const QList<QPair<QByteArray, QByteArray>> cases{
        {"GET /relative HTTP/1.1\r\nHost: a\r\n\r\n", "400 Bad Request"},
        {"GET https://example.com/ HTTP/1.1\r\n\r\n", "501 Not Implemented"},
        {"GET ftp://example.com/ HTTP/1.1\r\n\r\n", "501 Not Implemented"},
        {"CONNECT example.com HTTP/1.1\r\n\r\n", "400 Bad Request"},
        {"CONNECT example.com:0 HTTP/1.1\r\n\r\n", "400 Bad Request"},
        {"CONNECT example.com:99999 HTTP/1.1\r\n\r\n", "400 Bad Request"},
        {"CONNECT exa$mple.com:443 HTTP/1.1\r\n\r\n", "400 Bad Request"},
        {"CONNECT example.com:443\r\n\r\n", "400 Bad Request"},
        {"GET http://example.com/ HTTP/1.1\r\nno colon here\r\n\r\n", "400 Bad Request"},
    };
    for (const auto &[head, status] : cases) {
        SCOPED_TRACE(head.toStdString());
        QByteArray got;
        EXPECT_FALSE(NetGate::parseHead(head, &got));
        EXPECT_EQ(got, status);
    }
    QByteArray status;
    const auto v6 = NetGate::parseHead("CONNECT [::1]:8443 HTTP/1.1\r\n\r\n", &status);
    ASSERT_TRUE(v6);
    EXPECT_TRUE(v6->tunnel);
    EXPECT_EQ(v6->target, (NetTarget{"::1", 8443}));
    const auto plain = NetGate::parseHead("GET http://PyPI.org./simple/ HTTP/1.0\r\n\r\n", &status);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->target, (NetTarget{"pypi.org", 80}));
    EXPECT_EQ(plain->forwardHead, "GET /simple/ HTTP/1.0\r\nHost: pypi.org.\r\nConnection: close\r\n\r\n");
}

TEST(NetHosts, TheListMatchesHostsPortsAndDomains) {
    const QStringList list{"PyPI.org", "*.pythonhosted.org", "127.0.0.1:8080", " ", "bad:port:x", "::1"};
    const QList<QPair<NetTarget, bool>> cases{
        {{"pypi.org", 443}, true},
        {{"pypi.org", 80}, true},
        {{"evil-pypi.org", 443}, false},
        {{"pypi.org.evil.com", 443}, false},
        {{"files.pythonhosted.org", 443}, true},
        {{"pythonhosted.org", 443}, false},
        {{"127.0.0.1", 8080}, true},
        {{"127.0.0.1", 8081}, false},
        {{"::1", 22}, true},
        {{"", 80}, false},
    };
    for (const auto &[target, expected] : cases) {
        SCOPED_TRACE((target.host + u':' + QString::number(target.port)).toStdString());
        EXPECT_EQ(NetHosts::listed(list, target), expected);
    }
    EXPECT_EQ(NetHosts::targetOf("https://Example.COM/a?b"), (NetTarget{"example.com", 443}));
    EXPECT_EQ(NetHosts::targetOf("http://127.0.0.1:81/"), (NetTarget{"127.0.0.1", 81}));
    EXPECT_FALSE(NetHosts::targetOf("file:///etc/passwd"));
    EXPECT_FALSE(NetHosts::targetOf("not an address"));
}

TEST(SandboxPasses, ACommandAsksForTheAgentKeyringOrScreenOnlyWhereAProgramUsesThem) {
    const QList<QPair<QString, QStringList>> cases{
        {"ssh build@host make", {"ssh-agent"}},
        {"cd repo && git push git@github.com:me/x.git", {"ssh-agent"}},
        {"ls; /usr/bin/ssh-add -L", {"ssh-agent"}},
        {"ls ~/.ssh; cat ~/.ssh/config", {}},
        {"echo ssh is a word", {}},
        {"secret-tool lookup service x", {"keyring"}},
        {"import keyring\nprint(keyring.get_password('a', 'b'))", {"keyring"}},
        {"ls /tmp/.X11-unix", {}},
        {"sudo xdotool type hi", {"display"}},
        {"from PIL import ImageGrab", {"display"}},
        {"xclip -o | ssh h 'cat > f'; gdbus call", {"ssh-agent", "keyring", "display"}},
        {"python3 -c 'print(1)'", {}},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(Sandbox::passesNamedIn(text), expected);
    }
    EXPECT_EQ(Sandbox::passesInWords({"ssh-agent", "display"}),
              "your ssh-agent (it signs with your SSH keys) and your screen (it can see and type into your windows)");
}

} // namespace net_gate_test
