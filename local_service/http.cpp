#include "http.h"

#include <QHostAddress>
#include <QTimer>
#include <QUrl>

namespace lsvc {

namespace {

QByteArray reason(int status) {
    static const QHash<int, QByteArray> reasons{{200, "OK"},
                                                {202, "Accepted"},
                                                {206, "Partial Content"},
                                                {400, "Bad Request"},
                                                {401, "Unauthorized"},
                                                {403, "Forbidden"},
                                                {404, "Not Found"},
                                                {405, "Method Not Allowed"},
                                                {408, "Request Timeout"},
                                                {413, "Payload Too Large"},
                                                {416, "Range Not Satisfiable"},
                                                {422, "Unprocessable Content"},
                                                {431, "Request Header Fields Too Large"},
                                                {500, "Internal Server Error"},
                                                {503, "Service Unavailable"}};
    return reasons.value(status, "Error");
}

constexpr qint64 kPiece = 256 * 1024;

// What one connection has received so far.
struct Pending : QObject {
    QByteArray data;
    bool handled = false;
};

} // namespace

HttpReply::HttpReply(QTcpSocket *socket) : QObject(socket), m_socket(socket) {
    connect(socket, &QTcpSocket::disconnected, this, &HttpReply::finished);
    connect(socket, &QTcpSocket::bytesWritten, this, &HttpReply::pump);
}

void HttpReply::send(int status, const QByteArray &type, const QByteArray &body, const QByteArray &extraHeaders) {
    if (!open())
        return;
    m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\nContent-Type: " + type +
                    "\r\nContent-Length: " + QByteArray::number(body.size()) +
                    "\r\nCache-Control: no-store\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body);
    m_socket->disconnectFromHost();
}

void HttpReply::file(const HttpRequest &request, const QString &path, const QByteArray &type) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        send(404, "text/plain", "The file cannot be read.");
        return;
    }
    const qint64 size = file->size();
    qint64 from = 0;
    qint64 to = size - 1;
    int status = 200;
    const QByteArray range = request.header("range").trimmed();
    if (range.startsWith("bytes=") && !range.contains(',')) {
        const QByteArray spec = range.mid(6);
        const qsizetype dash = spec.indexOf('-');
        bool okFrom = false;
        bool okTo = false;
        const qint64 first = spec.left(dash).toLongLong(&okFrom);
        const qint64 last = spec.mid(dash + 1).toLongLong(&okTo);
        if (dash < 0 || (!okFrom && !okTo)) {
            send(416, "text/plain", "Bad range", "Content-Range: bytes */" + QByteArray::number(size) + "\r\n");
            return;
        }
        if (!okFrom) { // the last n bytes
            from = std::max<qint64>(0, size - last);
        } else {
            from = first;
            to = okTo ? std::min(last, size - 1) : size - 1;
        }
        if (from >= size || from > to) {
            send(416, "text/plain", "Bad range", "Content-Range: bytes */" + QByteArray::number(size) + "\r\n");
            return;
        }
        status = 206;
    }
    if (!open())
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\nContent-Type: " + type +
                      "\r\nContent-Length: " + QByteArray::number(size == 0 ? 0 : to - from + 1) +
                      "\r\nAccept-Ranges: bytes\r\nCache-Control: no-store\r\nConnection: close\r\n";
    if (status == 206)
        head += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/' +
                QByteArray::number(size) + "\r\n";
    m_socket->write(head + "\r\n");
    if (request.method == "HEAD" || size == 0) {
        m_socket->disconnectFromHost();
        return;
    }
    file->seek(from);
    m_file = std::move(file);
    m_left = to - from + 1;
    pump();
}

void HttpReply::pump() {
    if (!m_file || !open())
        return;
    // A piece at a time, as the peer takes them: a large file is never held in memory.
    while (m_left > 0 && m_socket->bytesToWrite() < kPiece) {
        const QByteArray piece = m_file->read(std::min(kPiece, m_left));
        if (piece.isEmpty()) {
            m_socket->abort();
            return;
        }
        m_left -= piece.size();
        m_socket->write(piece);
    }
    if (m_left == 0) {
        m_file.reset();
        m_socket->disconnectFromHost();
    }
}

void HttpReply::startEvents() {
    if (!open())
        return;
    m_socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                    "Connection: close\r\n\r\n");
}

void HttpReply::event(const QByteArray &data) {
    if (open())
        m_socket->write("data: " + data + "\n\n");
}

void HttpReply::end() {
    if (open())
        m_socket->disconnectFromHost();
}

HttpServer::HttpServer(Handler handler, QObject *parent) : QObject(parent), m_handler(std::move(handler)) {
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::accept);
    m_server.setMaxPendingConnections(kMaxConnections);
}

bool HttpServer::listen() { return m_server.listen(QHostAddress::LocalHost, 0); }

void HttpServer::accept() {
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (m_open >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_open;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this] { --m_open; });
        auto *pending = new Pending;
        pending->setParent(socket);
        pending->setObjectName(QStringLiteral("pending"));
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [this, socket, pending] {
            if (!pending->handled)
                answer(socket, 408, "The request did not arrive in time.");
        });
        deadline->start(kRequestTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void HttpServer::answer(QTcpSocket *socket, int status, const QByteArray &text) {
    if (auto *pending = socket->findChild<Pending *>(QStringLiteral("pending"), Qt::FindDirectChildrenOnly))
        pending->handled = true;
    HttpReply reply(socket);
    reply.send(status, "text/plain; charset=utf-8", text);
}

void HttpServer::read(QTcpSocket *socket) {
    auto *pending = socket->findChild<Pending *>(QStringLiteral("pending"), Qt::FindDirectChildrenOnly);
    if (!pending || pending->handled) {
        socket->readAll(); // one request per connection; anything after it is dropped
        return;
    }
    pending->data += socket->read(kMaxHead + kMaxBody + 1 - pending->data.size());
    const qsizetype headEnd = pending->data.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (pending->data.size() > kMaxHead)
            answer(socket, 431, "The request's head is too large.");
        return;
    }
    if (headEnd > kMaxHead) {
        answer(socket, 431, "The request's head is too large.");
        return;
    }
    const QList<QByteArray> lines = pending->data.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) {
        answer(socket, 400, "Bad request.");
        return;
    }
    if (lines.size() - 1 > kMaxHeaders) {
        answer(socket, 431, "Too many header fields.");
        return;
    }
    HttpRequest request;
    request.method = first[0];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            answer(socket, 400, "Bad request.");
            return;
        }
        request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // Only this computer's own clients: no page of a browser (it sends an Origin), and a
    // Host that names the service's own address (no other name resolved to it).
    const QByteArray host = request.header("host");
    const QByteArray port = QByteArray::number(m_server.serverPort());
    if (request.headers.contains("origin") || (host != "127.0.0.1:" + port && host != "localhost:" + port)) {
        answer(socket, 403, "Forbidden.");
        return;
    }
    if (request.headers.contains("transfer-encoding")) {
        answer(socket, 400, "Chunked bodies are not taken; send a Content-Length.");
        return;
    }
    bool lengthOk = true;
    const qint64 length =
        request.headers.contains("content-length") ? request.header("content-length").toLongLong(&lengthOk) : 0;
    if (!lengthOk || length < 0) {
        answer(socket, 400, "Bad Content-Length.");
        return;
    }
    if (length > kMaxBody) {
        answer(socket, 413, "The request's body is too large.");
        return;
    }
    if (pending->data.size() - headEnd - 4 < length)
        return; // more to come
    request.body = pending->data.mid(headEnd + 4, length);
    const QUrl target(QString::fromLatin1(first[1]));
    request.path = target.path(QUrl::FullyDecoded).toUtf8();
    request.query = QUrlQuery(target.query(QUrl::FullyEncoded));
    pending->handled = true;
    pending->data.clear();
    m_handler(request, new HttpReply(socket));
}

} // namespace lsvc
