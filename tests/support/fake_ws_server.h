#pragma once
// A scripted WebSocket server on 127.0.0.1 for tests. It accepts (or refuses)
// upgrades, records each upgrade request and every frame a client sends, and lets
// the test send frames, close a client with a code, or drop its TCP connection
// without a close frame.
//
//   qm::test::FakeWebSocketServer ws;
//   ... connect the code under test to ws.url("/ws/device-channel") ...
//   ASSERT_TRUE(ws.waitForConnections(1));
//   EXPECT_EQ(ws.handshake(ws.clientIds().first()).header("authorization"), "Bearer t");
//   ws.sendJson({{"type", "notification"}});
//   ASSERT_TRUE(ws.waitForFrames(1));
//   EXPECT_EQ(ws.jsonFrames().first().value("type"), "register");

#include "fake_http_server.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QWebSocketProtocol>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace qm::test {

struct ReceivedFrame {
    int clientId = 0;
    bool isBinary = false;
    QString text;      // text frames
    QByteArray binary; // binary frames
    QVariant json;     // text decoded as JSON (null when it is not JSON)
    qint64 realMs = 0; // real milliseconds since the server started
    QVariantMap map() const { return json.toMap(); }
};

struct ClosedClient {
    int clientId = 0;
    int closeCode = 0; // from the client's close frame (QWebSocket says 1000 when none came)
    QString reason;
};

class FakeWebSocketServer : public QObject, public TrafficSource {
    Q_OBJECT
public:
    static constexpr int AllClients = 0; // client ids start at 1

    // Listens on 127.0.0.1 on a free port; throws std::runtime_error when it cannot.
    explicit FakeWebSocketServer(QObject *parent = nullptr);
    ~FakeWebSocketServer() override;

    quint16 port() const;
    // "ws://127.0.0.1:<port>" + pathAndQuery.
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;

    // Every upgrade request seen, accepted or refused, in order of arrival.
    QList<RecordedRequest> upgradeRequests() const { return m_upgrades; }
    // The upgrade request of an accepted client.
    RecordedRequest handshake(int clientId) const { return m_handshakes.value(clientId); }
    // Answers the next count upgrades (all, when count < 0) with status and body
    // instead of switching protocols.
    void refuseUpgrades(int status, int count = -1, const QByteArray &body = {});
    void acceptUpgrades() { m_refuseCount = 0; }

    // Clients currently connected, oldest first.
    QList<int> clientIds() const { return m_clients.keys(); }
    int connectionCount() const { return static_cast<int>(m_clients.size()); }
    // Upgrades accepted since the server started.
    int totalConnections() const { return m_nextClientId - 1; }
    bool waitForConnections(int total, int timeoutMs = 5000) const;
    // Clients that went away, with the close code they sent.
    QList<ClosedClient> closedClients() const { return m_closed; }
    bool waitForDisconnections(int total, int timeoutMs = 5000) const;

    void sendJson(const QVariantMap &frame, int clientId = AllClients);
    void sendText(const QString &text, int clientId = AllClients);
    void sendBinary(const QByteArray &data, int clientId = AllClients);

    QList<ReceivedFrame> frames() const { return m_frames; }
    // The decoded JSON objects among the received frames, in order.
    QList<QVariantMap> jsonFrames() const;
    bool waitForFrames(int total, int timeoutMs = 5000) const;
    void clearFrames() { m_frames.clear(); }

    // Sends a close frame with code and reason.
    void closeClient(int clientId, QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal,
                     const QString &reason = {});
    // Drops the TCP connection without a close frame.
    void dropClient(int clientId);

    // What the server has due (see traffic.h): upgrades under way, frames to write.
    quint16 trafficPort() const override { return port(); }
    ServerTraffic traffic() const override;

Q_SIGNALS:
    void clientConnected(int clientId);
    void clientDisconnected(int clientId);
    void frameReceived(const qm::test::ReceivedFrame &frame);

private:
    void onTcpConnection();
    void checkHandshake(QTcpSocket *socket);
    void onUpgraded();
    QList<QWebSocket *> targets(int clientId) const;

    QTcpServer *m_tcp = nullptr;
    QWebSocketServer *m_ws = nullptr;
    QElapsedTimer m_uptime;
    QList<RecordedRequest> m_upgrades;
    QMap<quint16, RecordedRequest> m_pendingByPeerPort;
    // Connections whose upgrade request is being read or answered.
    QList<QPointer<QTcpSocket>> m_upgrading;
    QMap<int, RecordedRequest> m_handshakes;
    QMap<int, QWebSocket *> m_clients;
    QList<ClosedClient> m_closed;
    QList<ReceivedFrame> m_frames;
    int m_nextClientId = 1;
    int m_refuseCount = 0;
    int m_refuseStatus = 0;
    QByteArray m_refuseBody;
};

} // namespace qm::test

Q_DECLARE_METATYPE(qm::test::ReceivedFrame)
