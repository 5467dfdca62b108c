#pragma once
// The service's HTTP/1.1 on 127.0.0.1: one request per connection (every answer closes
// it), every part of a request bounded (its head, its header count, its body), a
// connection that sends nothing in time closed, and at most kMaxConnections at once.
// Only this computer's own clients are served: the Host must name the service's own
// address and a request from a web page (one with an Origin) is refused.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <functional>
#include <memory>

namespace lsvc {

struct HttpRequest {
    QByteArray method;
    QByteArray path;                       // without the query
    QUrlQuery query;                       // decoded
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray header(const char *name) const { return headers.value(QByteArray(name)); }
};

// One answer under way. Plain answers close the connection when written; a stream
// (server-sent events) stays open until end(); a file is sent in pieces as the peer
// reads them.
class HttpReply : public QObject {
    Q_OBJECT
public:
    explicit HttpReply(QTcpSocket *socket);
    void send(int status, const QByteArray &type, const QByteArray &body, const QByteArray &extraHeaders = {});
    void json(int status, const QByteArray &body) { send(status, "application/json", body); }
    // The file (or the byte range the request asked for) with its type.
    void file(const HttpRequest &request, const QString &path, const QByteArray &type);
    void startEvents();
    void event(const QByteArray &data);
    void end();
    bool open() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

Q_SIGNALS:
    // The peer went away or the answer was written.
    void finished();

private:
    void pump();
    QPointer<QTcpSocket> m_socket;
    std::unique_ptr<QFile> m_file;
    qint64 m_left = 0;
};

class HttpServer : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxHead = 16 * 1024;
    static constexpr int kMaxHeaders = 64;
    static constexpr qsizetype kMaxBody = 1024 * 1024;
    static constexpr int kMaxConnections = 64;
    static constexpr int kRequestTimeoutMs = 15'000;

    using Handler = std::function<void(const HttpRequest &, HttpReply *)>;
    explicit HttpServer(Handler handler, QObject *parent = nullptr);
    // Listens on 127.0.0.1 on a port the system picks; false when it cannot.
    bool listen();
    quint16 port() const { return m_server.serverPort(); }

private:
    void accept();
    void read(QTcpSocket *socket);
    void answer(QTcpSocket *socket, int status, const QByteArray &text);

    Handler m_handler;
    QTcpServer m_server;
    int m_open = 0;
};

} // namespace lsvc
