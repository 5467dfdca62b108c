#include "fake_ws_server.h"

#include "await.h"

#include "foundation/clock.h"
#include "foundation/values.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <stdexcept>

namespace qm::test {

namespace {

bool spinUntil(const std::function<bool()> &done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        processEventsFor(5);
    }
    return true;
}

} // namespace

FakeWebSocketServer::FakeWebSocketServer(QObject *parent)
    : QObject(parent), m_tcp(new QTcpServer(this)),
      m_ws(new QWebSocketServer(QStringLiteral("fake"), QWebSocketServer::NonSecureMode, this)) {
    // Our own listener reads each upgrade request first, so that it can be recorded
    // or refused with any status, and then hands the socket to QWebSocketServer.
    if (!m_tcp->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("FakeWebSocketServer: cannot listen: " + m_tcp->errorString().toStdString());
    m_uptime.start();
    connect(m_tcp, &QTcpServer::newConnection, this, &FakeWebSocketServer::onTcpConnection);
    connect(m_ws, &QWebSocketServer::newConnection, this, &FakeWebSocketServer::onUpgraded);
    traffic::add(this);
}

FakeWebSocketServer::~FakeWebSocketServer() {
    traffic::remove(this);
    for (QWebSocket *ws : std::as_const(m_clients)) {
        ws->disconnect(this);
        ws->abort();
        delete ws;
    }
    m_clients.clear();
}

quint16 FakeWebSocketServer::port() const { return m_tcp->serverPort(); }

QUrl FakeWebSocketServer::url(const QString &pathAndQuery) const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void FakeWebSocketServer::refuseUpgrades(int status, int count, const QByteArray &body) {
    m_refuseStatus = status;
    m_refuseCount = count;
    m_refuseBody = body;
}

bool FakeWebSocketServer::waitForConnections(int total, int timeoutMs) const {
    return spinUntil([&] { return totalConnections() >= total; }, timeoutMs);
}

bool FakeWebSocketServer::waitForDisconnections(int total, int timeoutMs) const {
    return spinUntil([&] { return m_closed.size() >= total; }, timeoutMs);
}

bool FakeWebSocketServer::waitForFrames(int total, int timeoutMs) const {
    return spinUntil([&] { return m_frames.size() >= total; }, timeoutMs);
}

QList<QVariantMap> FakeWebSocketServer::jsonFrames() const {
    QList<QVariantMap> out;
    for (const auto &f : m_frames)
        if (f.json.typeId() == QMetaType::QVariantMap)
            out.append(f.json.toMap());
    return out;
}

QList<QWebSocket *> FakeWebSocketServer::targets(int clientId) const {
    if (clientId == AllClients)
        return m_clients.values();
    if (QWebSocket *ws = m_clients.value(clientId))
        return {ws};
    throw std::invalid_argument("FakeWebSocketServer: no connected client " + std::to_string(clientId));
}

void FakeWebSocketServer::sendJson(const QVariantMap &frame, int clientId) {
    sendText(QString::fromUtf8(qm::json::encode(frame)), clientId);
}

void FakeWebSocketServer::sendText(const QString &text, int clientId) {
    for (QWebSocket *ws : targets(clientId)) {
        ws->sendTextMessage(text);
        ws->flush();
    }
}

void FakeWebSocketServer::sendBinary(const QByteArray &data, int clientId) {
    for (QWebSocket *ws : targets(clientId)) {
        ws->sendBinaryMessage(data);
        ws->flush();
    }
}

void FakeWebSocketServer::closeClient(int clientId, QWebSocketProtocol::CloseCode code, const QString &reason) {
    for (QWebSocket *ws : targets(clientId))
        ws->close(code, reason);
}

void FakeWebSocketServer::dropClient(int clientId) {
    for (QWebSocket *ws : targets(clientId))
        ws->abort();
}

ServerTraffic FakeWebSocketServer::traffic() const {
    ServerTraffic out;
    if (m_tcp->hasPendingConnections())
        out.busy = QStringLiteral("a connection waits to be taken");
    for (const QPointer<QTcpSocket> &socket : m_upgrading) {
        if (out.busy.isEmpty() && socket &&
            (socket->bytesToWrite() > 0 || socket->state() == QAbstractSocket::ConnectedState))
            out.busy = QStringLiteral("an upgrade from port %1 under way").arg(socket->peerPort());
    }
    for (const QWebSocket *ws : m_clients) {
        if (out.busy.isEmpty() && ws->bytesToWrite() > 0)
            out.busy = QStringLiteral("%1 bytes to write to port %2").arg(ws->bytesToWrite()).arg(ws->peerPort());
    }
    return out;
}

void FakeWebSocketServer::onTcpConnection() {
    m_upgrading.removeAll(nullptr);
    while (QTcpSocket *socket = m_tcp->nextPendingConnection()) {
        m_upgrading.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { checkHandshake(socket); });
        if (socket->bytesAvailable() > 0)
            checkHandshake(socket);
    }
}

void FakeWebSocketServer::checkHandshake(QTcpSocket *socket) {
    // Peek only: QWebSocketServer reads the same bytes again.
    const QByteArray seen = socket->peek(socket->bytesAvailable());
    const qsizetype end = seen.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    socket->disconnect(this);
    std::optional<RecordedRequest> request = parseRequestHead(seen.left(end));
    if (!request) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    request->realMs = m_uptime.elapsed();
    request->receivedAt = qm::Clock::instance().now();
    request->clockMs = qm::Clock::instance().elapsedMs();
    m_upgrades.append(*request);

    if (m_refuseCount != 0) {
        if (m_refuseCount > 0)
            --m_refuseCount;
        QByteArray answer = "HTTP/1.1 " + QByteArray::number(m_refuseStatus) + " Refused\r\n";
        answer += "Content-Length: " + QByteArray::number(m_refuseBody.size()) + "\r\n";
        answer += "Connection: close\r\n\r\n" + m_refuseBody;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->write(answer);
        socket->disconnectFromHost();
        return;
    }
    m_pendingByPeerPort.insert(socket->peerPort(), *request);
    m_ws->handleConnection(socket);
}

void FakeWebSocketServer::onUpgraded() {
    while (QWebSocket *ws = m_ws->nextPendingConnection()) {
        const int id = m_nextClientId++;
        m_handshakes.insert(id, m_pendingByPeerPort.take(ws->peerPort()));
        const quint16 peer = ws->peerPort();
        m_upgrading.removeIf([peer](const QPointer<QTcpSocket> &s) { return !s || s->peerPort() == peer; });
        m_clients.insert(id, ws);
        connect(ws, &QWebSocket::textMessageReceived, this, [this, id](const QString &text) {
            ReceivedFrame f;
            f.clientId = id;
            f.text = text;
            f.json = qm::json::decode(text.toUtf8()).value_or(QVariant());
            f.realMs = m_uptime.elapsed();
            m_frames.append(f);
            Q_EMIT frameReceived(f);
        });
        connect(ws, &QWebSocket::binaryMessageReceived, this, [this, id](const QByteArray &data) {
            ReceivedFrame f;
            f.clientId = id;
            f.isBinary = true;
            f.binary = data;
            f.realMs = m_uptime.elapsed();
            m_frames.append(f);
            Q_EMIT frameReceived(f);
        });
        connect(ws, &QWebSocket::disconnected, this, [this, id, ws] {
            if (!m_clients.contains(id))
                return;
            m_clients.remove(id);
            m_closed.append({id, static_cast<int>(ws->closeCode()), ws->closeReason()});
            ws->deleteLater();
            Q_EMIT clientDisconnected(id);
        });
        Q_EMIT clientConnected(id);
    }
}

} // namespace qm::test
