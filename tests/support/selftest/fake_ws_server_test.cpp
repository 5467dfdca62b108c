// The fake WebSocket server, exercised through real QWebSocket clients.
#include "foundation/values.h"
#include "support/await.h"
#include "support/fake_ws_server.h"

#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

using qm::test::FakeWebSocketServer;

namespace {

// A client that remembers what happened to it.
struct WsClient {
    QWebSocket socket;
    QList<QVariantMap> received;
    bool connected = false;
    bool disconnected = false;
    bool failed = false;

    WsClient() {
        socket.setProxy(QNetworkProxy::NoProxy);
        QObject::connect(&socket, &QWebSocket::connected, [this] { connected = true; });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { disconnected = true; });
        QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         [this](QAbstractSocket::SocketError) { failed = true; });
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            received.append(qm::json::decodeMap(text.toUtf8()).value_or(QVariantMap{}));
        });
    }

    void open(const QUrl &url, const QByteArray &token = {}) {
        QNetworkRequest request(url);
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        socket.open(request);
    }

    bool waitConnected() {
        return qm::test::waitUntil([&] { return connected; });
    }
};

} // namespace

TEST(FakeWebSocketServer, RecordsTheUpgradeAndCarriesJsonFramesBothWays) {
    FakeWebSocketServer server;
    WsClient a;
    WsClient b;
    a.open(server.url("/ws/device-channel?device=a"), "tok-a");
    ASSERT_TRUE(a.waitConnected());
    b.open(server.url("/ws/device-channel?device=b"));
    ASSERT_TRUE(b.waitConnected());
    ASSERT_TRUE(server.waitForConnections(2));
    const QList<int> ids = server.clientIds();
    ASSERT_EQ(ids.size(), 2);

    const auto handshake = server.handshake(ids[0]);
    EXPECT_EQ(handshake.path, "/ws/device-channel");
    EXPECT_EQ(handshake.queryValue("device"), "a");
    EXPECT_EQ(handshake.header("authorization"), "Bearer tok-a");
    EXPECT_FALSE(server.handshake(ids[1]).hasHeader("Authorization"));

    a.socket.sendTextMessage(R"({"type":"register","device_id":"a"})");
    b.socket.sendTextMessage("not json");
    ASSERT_TRUE(server.waitForFrames(2));
    const auto frames = server.frames();
    EXPECT_EQ(frames[0].clientId, ids[0]);
    EXPECT_EQ(frames[0].map().value("type"), "register");
    EXPECT_EQ(frames[1].clientId, ids[1]);
    EXPECT_EQ(frames[1].text, "not json");
    EXPECT_TRUE(frames[1].json.isNull());
    EXPECT_EQ(server.jsonFrames().size(), 1);

    server.sendJson({{"type", "notification"}, {"n", 1}});         // to everyone
    server.sendJson({{"type", "tool_request"}, {"n", 2}}, ids[1]); // to b only
    ASSERT_TRUE(qm::test::waitUntil([&] { return a.received.size() == 1 && b.received.size() == 2; }));
    // Nothing more is on its way to a.
    ASSERT_TRUE(qm::test::waitUntil([] { return qm::test::traffic::quiet(); }));
    EXPECT_EQ(a.received.size(), 1);
    EXPECT_EQ(a.received[0].value("type"), "notification");
    EXPECT_EQ(b.received[1].value("type"), "tool_request");
    EXPECT_EQ(b.received[1].value("n").toLongLong(), 2);
    EXPECT_THROW(server.sendJson({}, 99), std::invalid_argument);
}

TEST(FakeWebSocketServer, RefusesTheUpgradeWithAStatusThenAcceptsAgain) {
    FakeWebSocketServer server;
    server.refuseUpgrades(401, 1, "bad token");
    WsClient refused;
    refused.open(server.url("/ws/device-channel"), "stale");

    ASSERT_TRUE(qm::test::waitUntil([&] { return refused.failed || refused.disconnected; }));
    EXPECT_FALSE(refused.connected);
    EXPECT_TRUE(refused.socket.errorString().contains("401")) << refused.socket.errorString().toStdString();
    ASSERT_EQ(server.upgradeRequests().size(), 1);
    EXPECT_EQ(server.upgradeRequests()[0].header("Authorization"), "Bearer stale");
    EXPECT_EQ(server.totalConnections(), 0);

    WsClient accepted;
    accepted.open(server.url("/ws/device-channel"), "fresh");
    ASSERT_TRUE(accepted.waitConnected());
    EXPECT_EQ(server.upgradeRequests().size(), 2);
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(FakeWebSocketServer, ClosesAClientWithACodeAndSeesTheClientsOwnClose) {
    FakeWebSocketServer server;
    WsClient closedByServer;
    WsClient closingItself;
    closedByServer.open(server.url("/a"));
    closingItself.open(server.url("/b"));
    ASSERT_TRUE(closedByServer.waitConnected() && closingItself.waitConnected());
    ASSERT_TRUE(server.waitForConnections(2));
    const QList<int> ids = server.clientIds();

    server.closeClient(ids[0], QWebSocketProtocol::CloseCode(4001), "replaced");
    ASSERT_TRUE(qm::test::waitUntil([&] { return closedByServer.disconnected; }));
    EXPECT_EQ(closedByServer.socket.closeCode(), 4001);
    EXPECT_EQ(closedByServer.socket.closeReason(), "replaced");

    closingItself.socket.close(QWebSocketProtocol::CloseCodeGoingAway, "bye");
    ASSERT_TRUE(server.waitForDisconnections(2));
    const auto closed = server.closedClients();
    EXPECT_EQ(closed[1].clientId, ids[1]);
    EXPECT_EQ(closed[1].closeCode, QWebSocketProtocol::CloseCodeGoingAway);
    EXPECT_EQ(closed[1].reason, "bye");
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST(FakeWebSocketServer, DroppingAClientSendsNoCloseFrameWhileClosingDoes) {
    // QWebSocket reports the same close code either way, so look at the wire.
    for (const bool drop : {true, false}) {
        FakeWebSocketServer server;
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(raw.waitForConnected(2000));
        raw.write("GET /ws/device-channel HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n");
        QByteArray seen;
        QObject::connect(&raw, &QTcpSocket::readyRead, [&] { seen += raw.readAll(); });
        ASSERT_TRUE(qm::test::waitUntil([&] { return seen.contains("\r\n\r\n"); }));
        ASSERT_TRUE(seen.startsWith("HTTP/1.1 101")) << seen.toStdString();
        ASSERT_TRUE(server.waitForConnections(1));
        seen.clear();

        if (drop)
            server.dropClient(server.clientIds().first());
        else
            server.closeClient(server.clientIds().first(), QWebSocketProtocol::CloseCodeNormal, "done");

        if (drop) {
            ASSERT_TRUE(qm::test::waitUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; }));
            EXPECT_TRUE(seen.isEmpty()) << "bytes after a drop: " << seen.toHex().toStdString();
        } else {
            ASSERT_TRUE(qm::test::waitUntil([&] { return !seen.isEmpty(); }));
            EXPECT_EQ(static_cast<quint8>(seen.at(0)), 0x88); // a final close frame
        }
    }
}

TEST(FakeWebSocketServer, DroppedClientSeesTheConnectionGo) {
    FakeWebSocketServer server;
    WsClient client;
    client.open(server.url("/ws/device-channel"));
    ASSERT_TRUE(client.waitConnected());
    ASSERT_TRUE(server.waitForConnections(1));

    server.dropClient(server.clientIds().first());

    ASSERT_TRUE(qm::test::waitUntil([&] { return client.disconnected; }));
    EXPECT_TRUE(client.socket.closeReason().isEmpty());
    EXPECT_EQ(server.connectionCount(), 0);
    ASSERT_EQ(server.closedClients().size(), 1);
}
