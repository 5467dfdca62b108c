#include "platform/backend/http_server.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>

namespace qm::platform {

QByteArray httpReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

QByteArray HttpRequest::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// ---- HttpExchange ---------------------------------------------------------------

HttpExchange::HttpExchange(QTcpSocket *socket) : m_socket(socket) {}

HttpExchange::~HttpExchange() = default;

void HttpExchange::writeHead(int status, const HttpHeaders &headers) {
    m_status = status;
    m_headersSent = true;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    if (m_socket && !m_gone)
        m_socket->write(head);
}

void HttpExchange::respond(int status, const QByteArray &contentType, const QByteArray &body,
                           const HttpHeaders &extra) {
    if (m_headersSent || m_complete)
        return;
    HttpHeaders headers;
    headers.emplaceBack("Content-Type", contentType);
    headers.emplaceBack("Content-Length", QByteArray::number(body.size()));
    headers.emplaceBack("Cache-Control", "no-store");
    headers.append(extra);
    writeHead(status, headers);
    if (m_socket && !m_gone) {
        m_socket->write(body);
        m_socket->flush();
    }
    complete();
}

void HttpExchange::respondJson(int status, const QVariantMap &value, const HttpHeaders &extra) {
    respond(status, "application/json", json::encode(value), extra);
}

void HttpExchange::respondError(int status, const QString &message, const HttpHeaders &extra) {
    respondJson(status, QVariantMap{{QStringLiteral("error"), message}}, extra);
}

void HttpExchange::beginEventStream() {
    if (m_headersSent || m_complete)
        return;
    writeHead(200, {{"Content-Type", "text/event-stream"},
                    {"Cache-Control", "no-store"},
                    {"Transfer-Encoding", "chunked"},
                    {"X-Accel-Buffering", "no"}});
    m_streaming = true;
    if (m_socket && !m_gone)
        m_socket->flush();
}

void HttpExchange::sendEvents(const QList<QByteArray> &events) {
    if (!m_streaming || m_complete || m_gone || !m_socket || events.isEmpty())
        return;
    // One chunk: size line, "data: <json>\n\n" per event, chunk end.
    qsizetype size = 0;
    for (const QByteArray &json : events)
        size += json.size() + 8;
    QByteArray chunk;
    chunk.reserve(size + 16);
    chunk += QByteArray::number(size, 16);
    chunk += "\r\n";
    for (const QByteArray &json : events) {
        chunk += "data: ";
        chunk += json;
        chunk += "\n\n";
    }
    chunk += "\r\n";
    m_socket->write(chunk);
    m_socket->flush();
}

void HttpExchange::sendEvent(const QByteArray &json) { sendEvents({json}); }

void HttpExchange::sendComment(const QByteArray &text) {
    if (!m_streaming || m_complete || m_gone || !m_socket)
        return;
    const QByteArray line = ": " + text + "\n\n";
    m_socket->write(QByteArray::number(line.size(), 16) + "\r\n" + line + "\r\n");
    m_socket->flush();
}

void HttpExchange::sendEvent(const QVariantMap &event) { sendEvent(json::encode(event)); }

void HttpExchange::beginStream(const HttpHeaders &headers) {
    if (m_headersSent || m_complete)
        return;
    HttpHeaders all = headers;
    all.emplaceBack("Transfer-Encoding", "chunked");
    writeHead(200, all);
    m_streaming = true;
    if (m_socket && !m_gone)
        m_socket->flush();
}

void HttpExchange::sendRaw(const QByteArray &bytes) {
    if (!m_streaming || m_complete || m_gone || !m_socket || bytes.isEmpty())
        return;
    m_socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    m_socket->flush();
}

void HttpExchange::endEventStream() {
    if (!m_streaming || m_complete)
        return;
    if (m_socket && !m_gone) {
        m_socket->write("0\r\n\r\n");
        m_socket->flush();
    }
    complete();
}

void HttpExchange::abortConnection() {
    if (m_socket && !m_gone)
        m_socket->abort();
    markGone();
}

void HttpExchange::markGone() {
    if (m_gone)
        return;
    m_gone = true;
    Q_EMIT clientGone();
}

void HttpExchange::complete() {
    if (m_complete)
        return;
    m_complete = true;
    if (m_onComplete) {
        auto onComplete = std::move(m_onComplete);
        m_onComplete = nullptr;
        onComplete();
    }
}

// ---- One connection -------------------------------------------------------------

namespace {

bool headerHasToken(const HttpHeaders &headers, const QByteArray &name, const QByteArray &token) {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &part : value.split(','))
            if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

// The request line and headers of a head (without its blank line); nothing when it is
// malformed. The body is not read here.
std::optional<HttpRequest> parseHead(const QByteArray &head) {
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    const QList<QByteArray> requestLine = lines.takeFirst().split(' ');
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || !requestLine[2].startsWith("HTTP/1."))
        return std::nullopt;
    HttpRequest request;
    request.method = requestLine[0];
    request.version = requestLine[2];
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        request.headers.emplaceBack(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    const QByteArray target = requestLine[1];
    const qsizetype q = target.indexOf('?');
    request.path = QUrl::fromPercentEncoding(q < 0 ? target : target.left(q));
    if (q >= 0)
        request.query = QUrlQuery(QString::fromUtf8(target.mid(q + 1)));
    return request;
}

// Runs the handler to its end; a handler that fails or never answers still
// leaves the connection in order.
QCoro::Task<void> runHandler(LoopbackHttpServer::Handler handler, HttpRequest request,
                             std::shared_ptr<HttpExchange> exchange) {
    QString failure;
    try {
        co_await handler(std::move(request), exchange);
    } catch (...) {
        failure = log::describe(std::current_exception());
    }
    if (!failure.isEmpty())
        log::devLog(QStringLiteral("backend"),
                    log::tagged(QStringLiteral("backend"), QStringLiteral("handler failed: ") + failure));
    if (exchange->isComplete() || exchange->isGone())
        co_return;
    if (!exchange->headersSent())
        exchange->respondError(500, QStringLiteral("The embedded backend could not answer this request."));
    else
        exchange->abortConnection();
}

} // namespace

class LoopbackHttpServer::Connection : public QObject {
public:
    Connection(LoopbackHttpServer *server, QTcpSocket *socket)
        : QObject(server), m_server(server), m_socket(socket), m_timer(new Timer(this)) {
        m_socket->setParent(this);
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The socket holds at most a head's worth of unread bytes: a client that sends
        // more than is read waits for the kernel's buffers instead of filling memory.
        m_socket->setReadBufferSize(kMaxHeadBytes + 4);
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { onDisconnected(); });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                onDisconnected();
        });
        connect(m_timer, &Timer::timeout, this, [this] { onTimeout(); });
        m_server->m_connections.insert(this);
        // The first request of a connection may ask to switch to a WebSocket: its bytes
        // are read in a transaction, so that the WebSocket side can read them again.
        if (m_server->m_upgrade.adopt)
            m_socket->startTransaction();
        waitFor(Phase::Idle);
    }

    ~Connection() override {
        m_server->m_connections.remove(this);
        if (m_current)
            m_current->markGone();
    }

    void onReadyRead() {
        if (m_closing) {
            // Whatever still comes after a refusal is dropped unread.
            m_socket->readAll();
            return;
        }
        if (m_current)
            return; // read once the answer under way is done
        m_buffer += m_socket->readAll();
        processNext();
    }

    void drop() {
        m_closing = true;
        m_socket->disconnect(this);
        m_socket->abort();
        onDisconnected();
    }

private:
    enum class Phase { Idle, Head, Body, Answer, Closing };

    void waitFor(Phase phase) {
        m_phase = phase;
        switch (phase) {
        case Phase::Idle:
            m_timer->start(kIdleTimeoutMs);
            break;
        case Phase::Head:
            m_timer->start(kHeadTimeoutMs);
            break;
        case Phase::Body:
            m_timer->start(kBodyTimeoutMs);
            break;
        case Phase::Closing:
            m_timer->start(kCloseGraceMs);
            break;
        case Phase::Answer:
            m_timer->stop();
            break;
        }
    }

    void onTimeout() {
        switch (m_phase) {
        case Phase::Idle:
            drop();
            break;
        case Phase::Head:
            refuse(408, QStringLiteral("The request head did not arrive in time."));
            break;
        case Phase::Body:
            refuse(408, QStringLiteral("The request body did not arrive in time."));
            break;
        case Phase::Closing:
            drop();
            break;
        case Phase::Answer:
            break;
        }
    }

    // Where the head in m_buffer ends (the index of its blank line) and the length of
    // that blank line; only bytes not looked at before are scanned.
    std::optional<std::pair<qsizetype, qsizetype>> findHeadEnd() {
        const char *data = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        for (qsizetype i = std::max<qsizetype>(m_scanned, 1); i < size; ++i) {
            if (data[i] != '\n')
                continue;
            if (data[i - 1] == '\n')
                return std::pair{i - 1, qsizetype(2)};
            if (i >= 3 && data[i - 1] == '\r' && data[i - 2] == '\n' && data[i - 3] == '\r')
                return std::pair{i - 3, qsizetype(4)};
        }
        m_scanned = size;
        return std::nullopt;
    }

    void processNext() {
        if (m_current || m_closing)
            return;
        if (!m_head) {
            qsizetype blank = 0;
            while (blank < m_buffer.size() && (m_buffer.at(blank) == '\r' || m_buffer.at(blank) == '\n'))
                ++blank;
            if (blank > 0) {
                m_buffer.remove(0, blank);
                m_scanned = 0;
            }
            if (m_buffer.isEmpty())
                return;
            if (m_phase == Phase::Idle)
                waitFor(Phase::Head);
            const auto end = findHeadEnd();
            if (!end) {
                if (m_buffer.size() > kMaxHeadBytes)
                    refuse(431, QStringLiteral("The request head is too large."));
                return;
            }
            if (end->first > kMaxHeadBytes) {
                refuse(431, QStringLiteral("The request head is too large."));
                return;
            }
            if (!readHead(end->first, end->second))
                return;
        }

        const qsizetype length = m_bodyLength;
        if (m_buffer.size() < length) {
            // The rest of the body is on its way; a client that waits to be asked for
            // it (curl does for larger bodies) is asked at once.
            if (!m_continueSent && headerHasToken(m_head->headers, "Expect", "100-continue")) {
                m_continueSent = true;
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                m_socket->flush();
            }
            return;
        }
        HttpRequest request = std::move(*m_head);
        m_head.reset();
        m_continueSent = false;
        request.body = m_buffer.left(length);
        m_buffer.remove(0, length);
        m_scanned = 0;

        m_keepAlive = request.version == "HTTP/1.0" ? headerHasToken(request.headers, "Connection", "keep-alive")
                                                    : !headerHasToken(request.headers, "Connection", "close");

        waitFor(Phase::Answer);
        auto exchange = std::make_shared<HttpExchange>(m_socket);
        m_current = exchange;
        QPointer<Connection> self(this);
        exchange->setOnComplete([self] {
            if (!self)
                return;
            // On the next turn of the loop: the handler that answered is still running.
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self)
                        self->answered();
                },
                Qt::QueuedConnection);
        });
        spawn(runHandler(m_server->m_handler, std::move(request), exchange));
    }

    // Parses the head that ends at headEnd, admits or refuses it and leaves its body
    // length in m_bodyLength (the head's bytes are taken out of the buffer). False
    // when the connection was refused or handed over.
    bool readHead(qsizetype headEnd, qsizetype separator) {
        std::optional<HttpRequest> parsed = parseHead(m_buffer.left(headEnd));
        if (parsed && m_socket->isTransactionStarted()) {
            if (headerHasToken(parsed->headers, "Upgrade", "websocket")) {
                upgrade(*parsed);
                return false;
            }
            m_socket->commitTransaction();
        }
        if (!parsed) {
            refuse(400, QStringLiteral("Malformed request."));
            return false;
        }
        if (!parsed->header("Transfer-Encoding").isEmpty()) {
            refuse(411, QStringLiteral("Send the body with a Content-Length."));
            return false;
        }
        qsizetype length = 0;
        if (const QByteArray text = parsed->header("Content-Length"); !text.isEmpty()) {
            bool ok = false;
            length = text.toLongLong(&ok);
            if (!ok || length < 0) {
                refuse(400, QStringLiteral("Malformed Content-Length."));
                return false;
            }
            if (length > kMaxBodyBytes) {
                refuse(413, QStringLiteral("The request body is too large."));
                return false;
            }
        }
        // Who may send a body is decided on the head: a refused client's body is never
        // read.
        if (m_server->m_admission) {
            if (const auto refusal = m_server->m_admission(*parsed)) {
                refuseWith(refusal->status, refusal->body);
                return false;
            }
        }
        m_buffer.remove(0, headEnd + separator);
        m_scanned = 0;
        m_bodyLength = length;
        m_head = std::move(parsed);
        waitFor(Phase::Body);
        return true;
    }

    void upgrade(const HttpRequest &request) {
        m_socket->rollbackTransaction();
        if (const auto refusal = m_server->m_upgrade.refusal(request)) {
            refuse(refusal->first, refusal->second);
            return;
        }
        // The socket leaves this connection for the WebSocket side.
        m_timer->stop();
        m_closing = true;
        m_disconnected = true;
        QTcpSocket *socket = m_socket;
        socket->disconnect(this);
        socket->setParent(nullptr);
        socket->setReadBufferSize(0);
        m_server->m_connections.remove(this);
        deleteLater();
        m_server->m_upgrade.adopt(socket);
    }

    void answered() {
        m_current.reset();
        if (!m_keepAlive) {
            m_closing = true;
            waitFor(Phase::Closing);
            m_socket->disconnectFromHost();
            return;
        }
        waitFor(Phase::Idle);
        m_buffer += m_socket->readAll();
        processNext();
    }

    void refuse(int status, const QString &message) {
        refuseWith(status, QVariantMap{{QStringLiteral("error"), message}});
    }

    void refuseWith(int status, const QVariantMap &body) {
        if (m_socket->isTransactionStarted())
            m_socket->commitTransaction();
        m_closing = true;
        m_buffer.clear();
        m_head.reset();
        waitFor(Phase::Closing);
        HttpExchange exchange(m_socket);
        exchange.respondJson(status, body, {{"Connection", "close"}});
        m_socket->readAll();
        m_socket->disconnectFromHost();
    }

    void onDisconnected() {
        if (m_disconnected)
            return;
        m_disconnected = true;
        m_closing = true;
        m_timer->stop();
        if (m_current) {
            auto current = m_current;
            m_current.reset();
            current->markGone();
        }
        deleteLater();
    }

    LoopbackHttpServer *m_server;
    QTcpSocket *m_socket;
    Timer *m_timer;
    Phase m_phase = Phase::Idle;
    QByteArray m_buffer;
    // How much of m_buffer was looked at for the end of the head.
    qsizetype m_scanned = 0;
    // The head of the request whose body is being read, and that body's length.
    std::optional<HttpRequest> m_head;
    qsizetype m_bodyLength = 0;
    std::shared_ptr<HttpExchange> m_current;
    bool m_keepAlive = true;
    bool m_closing = false;
    bool m_disconnected = false;
    bool m_continueSent = false;
};

// ---- LoopbackHttpServer -------------------------------------------------------

LoopbackHttpServer::LoopbackHttpServer(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
}

LoopbackHttpServer::~LoopbackHttpServer() {
    m_server->close();
    closeAll();
}

void LoopbackHttpServer::setUpgradeRoute(UpgradeRoute route) { m_upgrade = std::move(route); }

bool LoopbackHttpServer::listen() { return m_server->listen(QHostAddress::LocalHost, 0); }

quint16 LoopbackHttpServer::port() const { return m_server->serverPort(); }

QString LoopbackHttpServer::errorString() const { return m_server->errorString(); }

void LoopbackHttpServer::closeAll() {
    const auto connections = m_connections;
    for (Connection *c : connections) {
        c->drop();
        delete c;
    }
}

void LoopbackHttpServer::setAdmission(Admission admission) { m_admission = std::move(admission); }

void LoopbackHttpServer::onNewConnection() {
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= kMaxConnections) {
            // Over the cap: told so and closed, without reading anything.
            socket->setParent(this);
            HttpExchange refusal(socket);
            refusal.respondError(503, QStringLiteral("Too many open connections."), {{"Connection", "close"}});
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
            if (socket->state() == QAbstractSocket::UnconnectedState)
                socket->deleteLater();
            continue;
        }
        auto *c = new Connection(this, socket);
        if (socket->bytesAvailable() > 0)
            c->onReadyRead();
    }
}

} // namespace qm::platform
