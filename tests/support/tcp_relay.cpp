#include "support/tcp_relay.h"

#include <QHostAddress>

namespace qm::test {

TcpRelay::TcpRelay(QString targetHost, quint16 targetPort)
    : m_targetHost(std::move(targetHost)), m_targetPort(targetPort) {
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &TcpRelay::accept);
}

QString TcpRelay::hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

void TcpRelay::accept() {
    while (QTcpSocket *inbound = m_server.nextPendingConnection()) {
        ++m_seen;
        if (m_refusing) {
            inbound->abort();
            inbound->deleteLater();
            continue;
        }
        auto *outbound = new QTcpSocket(this);
        inbound->setParent(this);
        m_sockets.append(inbound);
        m_sockets.append(outbound);
        // What arrives before the far side is connected waits in the inbound socket.
        auto pump = [](QTcpSocket *from, QTcpSocket *to) {
            if (to->state() == QAbstractSocket::ConnectedState)
                to->write(from->readAll());
        };
        connect(inbound, &QTcpSocket::readyRead, outbound, [=] { pump(inbound, outbound); });
        connect(outbound, &QTcpSocket::readyRead, inbound, [=] { pump(outbound, inbound); });
        connect(outbound, &QTcpSocket::connected, inbound, [=] { pump(inbound, outbound); });
        auto end = [inbound, outbound] {
            inbound->abort();
            outbound->abort();
            inbound->deleteLater();
            outbound->deleteLater();
        };
        connect(inbound, &QTcpSocket::disconnected, this, end);
        connect(outbound, &QTcpSocket::disconnected, this, end);
        connect(outbound, &QTcpSocket::errorOccurred, this, end);
        outbound->connectToHost(m_targetHost, m_targetPort);
    }
}

void TcpRelay::cutAll() {
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets)) {
        if (socket)
            socket->abort();
    }
    m_sockets.clear();
}

} // namespace qm::test
