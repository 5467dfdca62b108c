#include "platform/backend/server/http_server.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/handoff.h"
#include "foundation/values.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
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

HttpExchange::HttpExchange(QTcpSocket *socket) {
    const QPointer<QTcpSocket> target(socket);
    m_send = [target](const QByteArray &bytes) {
        if (target) {
            target->write(bytes);
            target->flush();
        }
    };
    m_abort = [target] {
        if (target)
            target->abort();
    };
}

HttpExchange::HttpExchange(std::function<void(QByteArray)> send, std::function<void()> abort)
    : m_send(std::move(send)), m_abort(std::move(abort)) {}

HttpExchange::~HttpExchange() = default;

void HttpExchange::write(const QByteArray &bytes) {
    if (!m_gone && m_send)
        m_send(bytes);
}

QByteArray HttpExchange::head(int status, const HttpHeaders &headers) {
    m_status = status;
    m_headersSent = true;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    return head;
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
    write(head(status, headers) + body);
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
    write(head(200, {{"Content-Type", "text/event-stream"},
                     {"Cache-Control", "no-store"},
                     {"Transfer-Encoding", "chunked"},
                     {"X-Accel-Buffering", "no"}}));
    m_streaming = true;
}

void HttpExchange::sendEvents(const QList<QByteArray> &events) {
    if (!m_streaming || m_complete || m_gone || events.isEmpty())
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
    write(chunk);
}

void HttpExchange::sendEvent(const QByteArray &json) { sendEvents({json}); }

void HttpExchange::sendComment(const QByteArray &text) {
    if (!m_streaming || m_complete || m_gone)
        return;
    const QByteArray line = ": " + text + "\n\n";
    write(QByteArray::number(line.size(), 16) + "\r\n" + line + "\r\n");
}

void HttpExchange::sendEvent(const QVariantMap &event) { sendEvent(json::encode(event)); }

void HttpExchange::beginStream(const HttpHeaders &headers) {
    if (m_headersSent || m_complete)
        return;
    HttpHeaders all = headers;
    all.emplaceBack("Transfer-Encoding", "chunked");
    write(head(200, all));
    m_streaming = true;
}

void HttpExchange::sendRaw(const QByteArray &bytes) {
    if (!m_streaming || m_complete || m_gone || bytes.isEmpty())
        return;
    write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
}

void HttpExchange::endEventStream() {
    if (!m_streaming || m_complete)
        return;
    write("0\r\n\r\n");
    complete();
}

void HttpExchange::abortConnection() {
    if (!m_gone && m_abort)
        m_abort();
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

namespace {

// The time-outs of a connection, kept on the server's thread.
enum Phase { kNoTimeOut, kHeadPhase, kBodyPhase, kIdlePhase };

// Posts fn to receiver's thread; until it has run, tests count it as work under way.
template <class F>
void post(QObject *receiver, F fn) {
    auto handoff = trackHandoff();
    QMetaObject::invokeMethod(
        receiver,
        [handoff, fn = std::move(fn)]() mutable {
            fn();
            Q_UNUSED(handoff);
        },
        Qt::QueuedConnection);
}

bool keepsAlive(const HttpRequest &request) {
    return request.version == "HTTP/1.0" ? headerHasToken(request.headers, "Connection", "keep-alive")
                                         : !headerHasToken(request.headers, "Connection", "close");
}

QString sizeText(qint64 bytes) {
    constexpr qint64 kMiB = 1024 * 1024;
    if (bytes >= kMiB)
        return bytes % kMiB == 0 ? QStringLiteral("%1 MiB").arg(bytes / kMiB)
                                 : QStringLiteral("%1 MiB").arg(double(bytes) / double(kMiB), 0, 'f', 1);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString bodyTooLarge(qint64 length, qint64 limit) {
    return QStringLiteral("The request body of %1 is too large: at most %2 is taken here.")
        .arg(sizeText(length), sizeText(limit));
}

} // namespace

// The sockets' side: the listening socket and every connection, on the server's own
// thread. What needs the server's thread is posted there.
class LoopbackHttpServer::Engine : public QObject {
public:
    Engine(LoopbackHttpServer *owner, bool upgrades, BodyLimit bodyLimit)
        : m_owner(owner), m_upgrades(upgrades), m_bodyLimit(std::move(bodyLimit)) {}

    bool listen(quint16 *port, QString *error) {
        m_tcp = new QTcpServer(this);
        connect(m_tcp, &QTcpServer::newConnection, this, [this] { onNewConnection(); });
        const bool listening = m_tcp->listen(QHostAddress::LocalHost, 0);
        *port = m_tcp->serverPort();
        *error = m_tcp->errorString();
        return listening;
    }

    void closeAll();
    void shutDown() {
        closeAll();
        if (m_tcp)
            m_tcp->close();
    }

    Connection *find(quint64 id) const { return m_connections.value(id); }
    template <class F>
    void toOwner(F fn) {
        post(m_owner, [owner = m_owner, fn = std::move(fn)]() mutable { fn(owner); });
    }

    LoopbackHttpServer *m_owner;
    bool m_upgrades;
    BodyLimit m_bodyLimit;
    QTcpServer *m_tcp = nullptr;
    QHash<quint64, Connection *> m_connections;
    quint64 m_nextId = 1;

private:
    void onNewConnection();
};

class LoopbackHttpServer::Connection : public QObject {
public:
    Connection(Engine *engine, QTcpSocket *socket, quint64 id)
        : QObject(engine), m_engine(engine), m_socket(socket), m_id(id) {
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
        m_engine->m_connections.insert(m_id, this);
        // The first request of a connection may ask to switch to a WebSocket: its bytes
        // are read in a transaction, so that the WebSocket side can read them again.
        if (m_engine->m_upgrades)
            m_socket->startTransaction();
        m_engine->toOwner([id = m_id](LoopbackHttpServer *owner) { owner->onOpened(id); });
    }

    ~Connection() override { m_engine->m_connections.remove(m_id); }

    void onReadyRead() {
        if (m_state == State::Closing) {
            // Whatever still comes after a refusal is dropped unread.
            m_socket->readAll();
            return;
        }
        if (m_state == State::Admitting || m_state == State::Handling)
            return; // read once the decision or the answer is in
        m_buffer += m_socket->readAll();
        process();
    }

    // The server's decision on the head.
    void admitted(const std::optional<Refusal> &refusal) {
        if (m_state != State::Admitting)
            return;
        if (refusal) {
            refuseWith(refusal->status, refusal->body);
            return;
        }
        m_state = State::Body;
        m_proven = true;
        m_buffer += m_socket->readAll();
        process();
    }

    // Whether a head of this connection was admitted (it carried what the admission
    // asks, a valid token for the backend): such a connection keeps its place.
    bool proven() const { return m_proven; }
    quint64 id() const { return m_id; }

    // The answer went out: the next request, or the end.
    void answered() {
        if (m_state != State::Handling)
            return;
        if (!m_keepAlive) {
            m_state = State::Closing;
            m_socket->disconnectFromHost();
            return;
        }
        m_state = State::Waiting;
        m_buffer += m_socket->readAll();
        process();
    }

    void timedOut(int phase) {
        switch (phase) {
        case kHeadPhase:
            // Bytes that came with the time-out are read first (a busy thread may see the
            // time-out before the socket's news): a head on its way is not late.
            if (m_state == State::Waiting || m_state == State::Head) {
                if (m_socket->bytesAvailable() == 0)
                    m_socket->waitForReadyRead(0);
                if ((m_state == State::Waiting || m_state == State::Head) && m_socket->bytesAvailable() > 0) {
                    m_buffer += m_socket->readAll();
                    process();
                }
            }
            if (m_state == State::Waiting && m_buffer.isEmpty()) {
                // Nothing of a request came: the connection is idle (a client's spare
                // connection, or one kept for later) and ends without an answer. An answer
                // here would be read as the answer to the request the client may be
                // sending on it at this very moment; a closed connection makes the client
                // send that request again on a new one.
                drop();
            } else if (m_state == State::Waiting || m_state == State::Head) {
                refuse(408, QStringLiteral("The request head did not arrive in time."));
            }
            break;
        case kBodyPhase:
            if (m_state == State::Admitting || m_state == State::Body)
                refuse(408, QStringLiteral("The request body did not arrive in time."));
            break;
        case kIdlePhase:
            if (m_state == State::Waiting && m_buffer.isEmpty())
                drop();
            break;
        default:
            break;
        }
    }

    void write(const QByteArray &bytes) {
        if (m_state == State::Gone)
            return;
        m_socket->write(bytes);
        m_socket->flush();
    }

    void drop() {
        m_socket->disconnect(this);
        m_socket->abort();
        onDisconnected();
    }

private:
    enum class State { Waiting, Head, Admitting, Body, Handling, Closing, Gone };

    // Where the head in m_buffer ends; only bytes not looked at before are scanned.
    std::optional<std::pair<qsizetype, qsizetype>> findHeadEnd() { return findHttpHeadEnd(m_buffer, m_scanned); }

    void process() {
        if (m_state == State::Waiting || m_state == State::Head) {
            qsizetype blank = 0;
            while (blank < m_buffer.size() && (m_buffer.at(blank) == '\r' || m_buffer.at(blank) == '\n'))
                ++blank;
            if (blank > 0) {
                m_buffer.remove(0, blank);
                m_scanned = 0;
            }
            if (m_buffer.isEmpty())
                return;
            if (m_state == State::Waiting) {
                m_state = State::Head;
                if (m_answers > 0)
                    m_engine->toOwner([id = m_id](LoopbackHttpServer *owner) { owner->onHeadStarted(id); });
            }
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
            readHead(end->first, end->second);
            return;
        }
        if (m_state != State::Body)
            return;
        if (m_buffer.size() < m_bodyLength) {
            // The rest of the body is on its way; a client that waits to be asked for
            // it (curl does for larger bodies) is asked at once.
            if (!m_continueSent && headerHasToken(m_head.headers, "Expect", "100-continue")) {
                m_continueSent = true;
                write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return;
        }
        HttpRequest request = std::move(m_head);
        m_head = HttpRequest();
        m_continueSent = false;
        request.body = m_buffer.left(m_bodyLength);
        m_buffer.remove(0, m_bodyLength);
        m_scanned = 0;
        m_keepAlive = keepsAlive(request);
        m_state = State::Handling;
        ++m_answers;
        m_engine->toOwner([id = m_id, request = std::move(request)](LoopbackHttpServer *owner) mutable {
            owner->onRequest(id, std::move(request));
        });
    }

    // Parses the head that ends at headEnd and hands it to the server's thread for its
    // decision (the body is not read until then).
    void readHead(qsizetype headEnd, qsizetype separator) {
        std::optional<HttpRequest> parsed = parseHttpHead(m_buffer.left(headEnd));
        if (parsed && m_socket->isTransactionStarted()) {
            if (headerHasToken(parsed->headers, "Upgrade", "websocket")) {
                upgrade(*parsed);
                return;
            }
            m_socket->commitTransaction();
        }
        if (!parsed) {
            refuse(400, QStringLiteral("Malformed request."));
            return;
        }
        if (!parsed->header("Transfer-Encoding").isEmpty()) {
            refuse(411, QStringLiteral("Send the body with a Content-Length."));
            return;
        }
        qsizetype length = 0;
        if (const QByteArray text = parsed->header("Content-Length"); !text.isEmpty()) {
            bool ok = false;
            length = text.toLongLong(&ok);
            if (!ok || length < 0) {
                refuse(400, QStringLiteral("Malformed Content-Length."));
                return;
            }
            const qsizetype limit =
                m_engine->m_bodyLimit ? std::min(m_engine->m_bodyLimit(*parsed), kMaxBodyBytes) : kMaxBodyBytes;
            if (length > limit) {
                refuse(413, bodyTooLarge(length, limit));
                return;
            }
        }
        m_buffer.remove(0, headEnd + separator);
        m_scanned = 0;
        m_bodyLength = length;
        m_head = *parsed;
        m_state = State::Admitting;
        m_engine->toOwner(
            [id = m_id, head = std::move(*parsed)](LoopbackHttpServer *owner) { owner->onHead(id, head); });
    }

    void upgrade(const HttpRequest &request) {
        // The socket leaves for the server's thread, where the WebSocket side is. This
        // runs inside the socket's own readyRead: moved from here, the socket is already
        // read on the server's thread while the emission still unwinds on this one (its
        // guard against a nested readyRead still set), and the bytes that come next (the
        // device's first frame) may raise no readyRead there at all. So the socket is
        // handed over from this thread's event loop, once the emission is over; until
        // then nothing reads it and whatever arrives waits in its buffer.
        m_state = State::Gone;
        m_socket->disconnect(this);
        post(this, [this, request] { handOver(request); });
    }

    void handOver(const HttpRequest &request) {
        QTcpSocket *socket = m_socket;
        m_socket->rollbackTransaction();
        socket->setParent(nullptr);
        socket->setReadBufferSize(0);
        socket->moveToThread(m_engine->m_owner->thread());
        m_engine->toOwner(
            [id = m_id, socket, request](LoopbackHttpServer *owner) { owner->onUpgrade(id, socket, request); });
        m_engine->m_connections.remove(m_id);
        deleteLater();
    }

    void refuse(int status, const QString &message) {
        refuseWith(status, QVariantMap{{QStringLiteral("error"), message}});
    }

    void refuseWith(int status, const QVariantMap &body) {
        if (m_socket->isTransactionStarted())
            m_socket->commitTransaction();
        m_state = State::Closing;
        m_buffer.clear();
        HttpExchange exchange(m_socket);
        exchange.respondJson(status, body, {{"Connection", "close"}});
        m_socket->readAll();
        m_socket->disconnectFromHost();
    }

    void onDisconnected() {
        if (m_state == State::Gone)
            return;
        m_state = State::Gone;
        m_engine->m_connections.remove(m_id);
        m_engine->toOwner([id = m_id](LoopbackHttpServer *owner) { owner->onGone(id); });
        deleteLater();
    }

    Engine *m_engine;
    QTcpSocket *m_socket;
    const quint64 m_id;
    State m_state = State::Waiting;
    QByteArray m_buffer;
    // How much of m_buffer was looked at for the end of the head.
    qsizetype m_scanned = 0;
    // The head of the request under decision or whose body is being read, and that
    // body's length.
    HttpRequest m_head;
    qsizetype m_bodyLength = 0;
    int m_answers = 0;
    bool m_keepAlive = true;
    bool m_continueSent = false;
    bool m_proven = false;
};

void LoopbackHttpServer::Engine::onNewConnection() {
    while (QTcpSocket *socket = m_tcp->nextPendingConnection()) {
        if (m_connections.size() >= kMaxConnections) {
            // The places are kept for clients that proved themselves: the oldest
            // connection none of whose heads was admitted yet (half-open, silent, or a
            // head still under decision) gives its place to the new one, so no one
            // holding many such connections can shut the program's own clients out.
            Connection *oldest = nullptr;
            for (Connection *c : std::as_const(m_connections)) {
                if (!c->proven() && (!oldest || c->id() < oldest->id()))
                    oldest = c;
            }
            if (oldest) {
                oldest->drop();
                delete oldest;
            }
        }
        if (m_connections.size() >= kMaxConnections) {
            // Over the cap with every place proved: told so and closed, without reading anything.
            socket->setParent(this);
            HttpExchange refusal(socket);
            refusal.respondError(503, QStringLiteral("Too many open connections."), {{"Connection", "close"}});
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
            if (socket->state() == QAbstractSocket::UnconnectedState)
                socket->deleteLater();
            continue;
        }
        auto *c = new Connection(this, socket, m_nextId++);
        if (socket->bytesAvailable() > 0)
            c->onReadyRead();
    }
}

void LoopbackHttpServer::Engine::closeAll() {
    const auto connections = m_connections;
    for (Connection *c : connections) {
        c->drop();
        delete c;
    }
}

std::optional<HttpRequest> parseHttpHead(const QByteArray &head) {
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

std::optional<std::pair<qsizetype, qsizetype>> findHttpHeadEnd(QByteArrayView buffer, qsizetype &scanned) {
    const char *data = buffer.data();
    const qsizetype size = buffer.size();
    for (qsizetype i = std::max<qsizetype>(scanned, 1); i < size; ++i) {
        if (data[i] != '\n')
            continue;
        if (data[i - 1] == '\n')
            return std::pair{i - 1, qsizetype(2)};
        if (i >= 3 && data[i - 1] == '\r' && data[i - 2] == '\n' && data[i - 3] == '\r')
            return std::pair{i - 3, qsizetype(4)};
    }
    scanned = size;
    return std::nullopt;
}

// ---- LoopbackHttpServer -------------------------------------------------------

LoopbackHttpServer::LoopbackHttpServer(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_thread(new QThread()) {
    m_thread->setObjectName(QStringLiteral("loopback-http"));
    m_thread->start();
}

LoopbackHttpServer::~LoopbackHttpServer() {
    closeAll();
    if (m_engine) {
        *m_route = nullptr;
        Engine *engine = m_engine;
        m_engine = nullptr;
        QMetaObject::invokeMethod(
            engine,
            [engine] {
                engine->shutDown();
                delete engine;
            },
            Qt::BlockingQueuedConnection);
    }
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void LoopbackHttpServer::setUpgradeRoute(UpgradeRoute route) { m_upgrade = std::move(route); }

void LoopbackHttpServer::setAdmission(Admission admission) { m_admission = std::move(admission); }

void LoopbackHttpServer::setBodyLimit(BodyLimit limit) { m_bodyLimit = std::move(limit); }

bool LoopbackHttpServer::listen() {
    if (m_engine)
        return false;
    m_engine = new Engine(this, bool(m_upgrade.adopt), m_bodyLimit);
    m_engine->moveToThread(m_thread);
    m_route = std::make_shared<Engine *>(m_engine);
    bool listening = false;
    Engine *engine = m_engine;
    QMetaObject::invokeMethod(
        engine, [&] { listening = engine->listen(&m_port, &m_error); }, Qt::BlockingQueuedConnection);
    return listening;
}

quint16 LoopbackHttpServer::port() const { return m_port; }

QString LoopbackHttpServer::errorString() const { return m_error; }

void LoopbackHttpServer::closeAll() {
    if (m_engine) {
        Engine *engine = m_engine;
        QMetaObject::invokeMethod(
            engine, [engine] { engine->closeAll(); }, Qt::BlockingQueuedConnection);
    }
    const auto links = std::exchange(m_links, {});
    for (const Link &link : links) {
        delete link.timer;
        if (const auto exchange = link.exchange.lock())
            exchange->markGone();
    }
}

template <class F>
void LoopbackHttpServer::toEngine(F fn) {
    if (m_engine)
        post(m_engine, [engine = m_engine, fn = std::move(fn)]() mutable { fn(engine); });
}

void LoopbackHttpServer::arm(quint64 id, int phase, qint64 ms) {
    const auto it = m_links.find(id);
    if (it == m_links.end())
        return;
    it->phase = phase;
    if (phase == kNoTimeOut) {
        it->timer->stop();
        return;
    }
    it->timer->start(ms);
}

void LoopbackHttpServer::onOpened(quint64 id) {
    Link link;
    link.timer = new Timer(this);
    connect(link.timer, &Timer::timeout, this, [this, id] {
        const auto it = m_links.constFind(id);
        if (it == m_links.constEnd())
            return;
        const int phase = it->phase;
        toEngine([id, phase](Engine *engine) {
            if (Connection *c = engine->find(id))
                c->timedOut(phase);
        });
    });
    m_links.insert(id, link);
    // A new connection has as long for its first head as any head.
    arm(id, kHeadPhase, kHeadTimeoutMs);
}

void LoopbackHttpServer::onHeadStarted(quint64 id) {
    if (m_links.value(id).phase == kIdlePhase)
        arm(id, kHeadPhase, kHeadTimeoutMs);
}

void LoopbackHttpServer::onHead(quint64 id, const HttpRequest &head) {
    if (!m_links.contains(id))
        return;
    std::optional<Refusal> refusal;
    if (m_admission)
        refusal = m_admission(head);
    arm(id, kBodyPhase, kBodyTimeoutMs);
    toEngine([id, refusal](Engine *engine) {
        if (Connection *c = engine->find(id))
            c->admitted(refusal);
    });
}

void LoopbackHttpServer::onRequest(quint64 id, HttpRequest request) {
    const auto it = m_links.find(id);
    if (it == m_links.end())
        return;
    arm(id, kNoTimeOut, 0);
    const std::shared_ptr<Engine *> route = m_route;
    auto exchange = std::make_shared<HttpExchange>(
        [route, id](const QByteArray &bytes) {
            if (Engine *engine = *route)
                post(engine, [engine, id, bytes] {
                    if (Connection *c = engine->find(id))
                        c->write(bytes);
                });
        },
        [route, id] {
            if (Engine *engine = *route)
                post(engine, [engine, id] {
                    if (Connection *c = engine->find(id))
                        c->drop();
                });
        });
    it->exchange = exchange;
    QPointer<LoopbackHttpServer> self(this);
    exchange->setOnComplete([self, id] {
        if (!self)
            return;
        // Silence from here on is the wait for the next request.
        self->arm(id, kIdlePhase, kIdleTimeoutMs);
        self->toEngine([id](Engine *engine) {
            if (Connection *c = engine->find(id))
                c->answered();
        });
    });
    spawn(runHandler(m_handler, std::move(request), exchange));
}

void LoopbackHttpServer::onUpgrade(quint64 id, QTcpSocket *socket, const HttpRequest &request) {
    if (const auto it = m_links.find(id); it != m_links.end()) {
        delete it->timer;
        m_links.erase(it);
    }
    if (socket->state() != QAbstractSocket::ConnectedState) {
        // The client left before the socket got here.
        socket->deleteLater();
        return;
    }
    if (const auto refusal = m_upgrade.refusal(request)) {
        socket->setParent(this);
        HttpExchange exchange(socket);
        exchange.respondError(refusal->first, refusal->second, {{"Connection", "close"}});
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->readAll();
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
        return;
    }
    m_upgrade.adopt(socket);
}

void LoopbackHttpServer::onGone(quint64 id) {
    const auto it = m_links.find(id);
    if (it == m_links.end())
        return;
    const Link link = *it;
    m_links.erase(it);
    delete link.timer;
    if (const auto exchange = link.exchange.lock())
        exchange->markGone();
}

bool onlyMethod(const HttpRequest &request, HttpExchange &exchange, const char *method) {
    if (request.method == method)
        return true;
    exchange.respondError(405, QStringLiteral("Use %1 for %2.").arg(QString::fromLatin1(method), request.path),
                          {{"Allow", method}});
    return false;
}

} // namespace qm::platform
