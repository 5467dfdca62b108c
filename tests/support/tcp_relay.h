#pragma once
// A relay on 127.0.0.1 that passes each connection on to a target port, for cutting a
// real peer's connections under the code under test: cutAll() drops every connection
// it carries (both sides see the connection end), refuse(true) closes new ones at
// once. Runs on the test thread's event loop.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace qm::test {

class TcpRelay : public QObject {
public:
    TcpRelay(QString targetHost, quint16 targetPort);

    quint16 port() const { return m_server.serverPort(); }
    // "127.0.0.1:PORT".
    QString hostPort() const;
    void cutAll();
    void refuse(bool refusing) { m_refusing = refusing; }
    int connectionsSeen() const { return m_seen; }

private:
    void accept();
    QTcpServer m_server;
    QString m_targetHost;
    quint16 m_targetPort;
    bool m_refusing = false;
    int m_seen = 0;
    QList<QPointer<QTcpSocket>> m_sockets;
};

} // namespace qm::test
