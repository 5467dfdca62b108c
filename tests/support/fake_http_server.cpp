#include "fake_http_server.h"

#include "await.h"

#include "foundation/clock.h"
#include "foundation/values.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

// The fake runs in real time on purpose: its peers are real sockets, so pauses and
// slow answers use QTimer rather than the process clock a test may have replaced.

namespace qm::test {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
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
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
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

bool hasHeaderNamed(const HeaderList &headers, const QByteArray &name) {
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool headerHasToken(const HeaderList &headers, const QByteArray &name, const QByteArray &token) {
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &part : h.second.split(','))
            if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

} // namespace

std::optional<RecordedRequest> parseRequestHead(const QByteArray &head) {
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    const QList<QByteArray> requestLine = lines.takeFirst().split(' ');
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || !requestLine[2].startsWith("HTTP/"))
        return std::nullopt;
    RecordedRequest out;
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        out.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    out.method = QString::fromLatin1(requestLine[0]);
    out.target = QString::fromLatin1(requestLine[1]);
    out.httpVersion = requestLine[2];
    QByteArray target = requestLine[1];
    if (target.startsWith("http://") || target.startsWith("https://")) {
        const QUrl absolute(QString::fromLatin1(target));
        target = absolute.path(QUrl::FullyEncoded).toLatin1();
        if (absolute.hasQuery())
            target += '?' + absolute.query(QUrl::FullyEncoded).toLatin1();
    }
    const qsizetype q = target.indexOf('?');
    out.path = QUrl::fromPercentEncoding(q < 0 ? target : target.left(q));
    out.query = q < 0 ? QString() : QString::fromLatin1(target.mid(q + 1));
    return out;
}

QByteArray findHeader(const HeaderList &headers, const QByteArray &name) {
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const { return hasHeaderNamed(headers, name); }

QString RecordedRequest::queryValue(const QString &key) const {
    return queryItems().queryItemValue(key, QUrl::FullyDecoded);
}

QVariant RecordedRequest::json() const { return qm::json::decode(body).value_or(QVariant()); }

// ---- ScriptedStream -------------------------------------------------------------

ScriptedStream &ScriptedStream::raw(const QByteArray &text) {
    m_steps.append(Write{text});
    return *this;
}

ScriptedStream &ScriptedStream::event(const QByteArray &type, const QByteArray &data, const QByteArray &id) {
    QByteArray out;
    if (!type.isEmpty())
        out += "event: " + type + '\n';
    for (const QByteArray &line : data.split('\n'))
        out += "data: " + line + '\n';
    if (!id.isEmpty())
        out += "id: " + id + '\n';
    out += '\n';
    return raw(out);
}

ScriptedStream &ScriptedStream::jsonEvent(const QByteArray &type, const QVariant &value) {
    return event(type, qm::json::encode(value));
}

ScriptedStream &ScriptedStream::comment(const QByteArray &text) { return raw(": " + text + "\n\n"); }

ScriptedStream &ScriptedStream::pause(int ms) {
    m_steps.append(Pause{ms});
    return *this;
}

ScriptedStream &ScriptedStream::clockPause(qint64 ms) {
    m_steps.append(ClockPause{ms});
    return *this;
}

ScriptedStream &ScriptedStream::abort() {
    m_steps.append(Abort{});
    return *this;
}

ScriptedStream &ScriptedStream::silence() {
    m_steps.append(Silence{});
    return *this;
}

ScriptedStream &ScriptedStream::end() {
    m_steps.append(End{});
    return *this;
}

ScriptedStream &ScriptedStream::framing(Framing framing) {
    m_framing = framing;
    return *this;
}

// ---- Response -------------------------------------------------------------------

Response Response::text(int status, const QByteArray &body, HeaderList headers) {
    Response r;
    r.status = status;
    r.body = body;
    r.headers = std::move(headers);
    if (!body.isEmpty() && !hasHeaderNamed(r.headers, "Content-Type"))
        r.headers.emplaceBack("Content-Type", "text/plain; charset=utf-8");
    return r;
}

Response Response::json(int status, const QVariant &value, HeaderList headers) {
    if (!hasHeaderNamed(headers, "Content-Type"))
        headers.emplaceBack("Content-Type", "application/json");
    return text(status, qm::json::encode(value), std::move(headers));
}

Response Response::sse(ScriptedStream stream, int status, HeaderList headers) {
    Response r;
    r.status = status;
    r.headers = std::move(headers);
    if (!hasHeaderNamed(r.headers, "Content-Type"))
        r.headers.emplaceBack("Content-Type", "text/event-stream");
    if (!hasHeaderNamed(r.headers, "Cache-Control"))
        r.headers.emplaceBack("Cache-Control", "no-cache");
    r.stream = std::move(stream);
    return r;
}

Response Response::silence() {
    Response r;
    r.silent = true;
    return r;
}

// ---- Routes ---------------------------------------------------------------------

struct RouteBuilder::Route {
    enum class Kind { Exact, Prefix, Regex };
    struct Answer {
        RequestHandler handler;
        int extraDelayMs = 0;
    };

    Kind kind = Kind::Exact;
    QString method;
    QString path;
    QRegularExpression pattern;
    QList<QPair<QString, std::optional<QString>>> queryNeeds;
    QList<Answer> answers;
    int hits = 0;

    bool matches(const RecordedRequest &request) const {
        if (method != QLatin1String("*") && method.compare(request.method, Qt::CaseInsensitive) != 0)
            return false;
        switch (kind) {
        case Kind::Exact:
            if (request.path != path)
                return false;
            break;
        case Kind::Prefix:
            if (!request.path.startsWith(path))
                return false;
            break;
        case Kind::Regex:
            if (!pattern.match(request.path).hasMatch())
                return false;
            break;
        }
        const QUrlQuery query = request.queryItems();
        for (const auto &[key, value] : queryNeeds) {
            if (!query.hasQueryItem(key))
                return false;
            if (value && query.queryItemValue(key, QUrl::FullyDecoded) != *value)
                return false;
        }
        return true;
    }
};

RouteBuilder &RouteBuilder::respond(int status, const QByteArray &body, HeaderList headers) {
    return reply(Response::text(status, body, std::move(headers)));
}

RouteBuilder &RouteBuilder::json(int status, const QVariant &value, HeaderList headers) {
    return reply(Response::json(status, value, std::move(headers)));
}

RouteBuilder &RouteBuilder::sse(ScriptedStream stream, int status, HeaderList headers) {
    return reply(Response::sse(std::move(stream), status, std::move(headers)));
}

RouteBuilder &RouteBuilder::reply(Response response) {
    return handle([response](const RecordedRequest &) { return response; });
}

RouteBuilder &RouteBuilder::handle(RequestHandler handler) {
    m_route->answers.append({std::move(handler), 0});
    return *this;
}

RouteBuilder &RouteBuilder::silent() { return reply(Response::silence()); }

RouteBuilder &RouteBuilder::delayed(int ms) {
    if (m_route->answers.isEmpty())
        throw std::logic_error("RouteBuilder::delayed: queue an answer first");
    m_route->answers.last().extraDelayMs += ms;
    return *this;
}

RouteBuilder &RouteBuilder::withQuery(const QString &key, const std::optional<QString> &value) {
    m_route->queryNeeds.append({key, value});
    return *this;
}

int RouteBuilder::hits() const { return m_route->hits; }

// ---- One client connection ------------------------------------------------------

// How long a pause or an abort waits for the client to read what was written
// before it.
constexpr int kDrainMs = 5000;

class FakeHttpServer::Connection : public QObject {
public:
    Connection(FakeHttpServer *server, QTcpSocket *socket, int id)
        : QObject(server), m_server(server), m_socket(socket), m_id(id) {
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { onDisconnected(); });
        m_server->m_connections.insert(this);
    }

    ~Connection() override { m_server->m_connections.remove(this); }

    bool isOpen() const { return !m_gone; }

    // Adds what this connection has due or holds.
    void addTraffic(ServerTraffic &out) const {
        if (m_gone || !out.busy.isEmpty())
            return;
        if (m_waiting) {
            out.busy = QStringLiteral("connection %1 waits to write its answer").arg(m_id);
        } else if (m_socket->bytesToWrite() > 0) {
            out.busy = QStringLiteral("connection %1 has %2 bytes to write").arg(m_id).arg(m_socket->bytesToWrite());
        } else if (!m_busy && !m_buffer.isEmpty()) {
            out.busy = QStringLiteral("connection %1 has part of a request").arg(m_id);
        } else if (m_held && m_call != 0) {
            out.held.insert(m_call);
        }
    }

    // Silently closes the socket while the server is being destroyed.
    void shutdown() {
        m_gone = true;
        m_socket->disconnect(this);
        m_socket->abort();
    }

    // Breaks a stream off: the connection drops in the middle of the next chunk's
    // size line, once the client has read everything before it. A close right after
    // a complete chunk is not always an error to the client: Qt 6.4's network
    // manager now and then takes it for the end of the body, finishes the reply
    // without an error and sends the request again on a new connection, depending
    // on how its thread meets the close. A close inside a chunk is an error to the
    // client nearly always; on a busy machine Qt 6.4 still finishes the reply now and
    // then without an error there too (and sends the request again), as it does for a
    // body cut short of its Content-Length: a client that must know its body is whole
    // checks the length it was announced. A stream without chunks (CloseAtEnd) ends
    // with its connection anyway.
    void abortStream() {
        if (m_chunked) {
            m_socket->write("1"); // the first digit of a size line that never ends
            m_socket->flush();
        }
        afterClientRead([this] { drop(); });
    }

    // Calls then once the client has taken in everything written so far: its socket
    // (when it is one of this process) has read every byte and no network manager
    // thread is still handing bytes on, so what it read has been posted to the
    // thread of this server and is delivered before then runs. Gives up waiting
    // after kDrainMs (a client that stopped reading).
    void afterClientRead(std::function<void()> then, QDeadlineTimer deadline = QDeadlineTimer(kDrainMs)) {
        if (m_gone)
            return;
        m_waiting = true;
        const bool read = m_socket->bytesToWrite() == 0 && traffic::readByPeer(m_socket->socketDescriptor()) &&
                          traffic::networkThreadsAsleep();
        if (read || deadline.hasExpired()) {
            QMetaObject::invokeMethod(
                this,
                [this, then] {
                    m_waiting = false;
                    if (!m_gone)
                        then();
                },
                Qt::QueuedConnection);
            return;
        }
        QTimer::singleShot(1, this, [this, then, deadline] { afterClientRead(then, deadline); });
    }

    // Closes from the server side; the client's view is a dropped connection.
    void drop() {
        m_closedByServer = true;
        m_socket->abort();
        gone();
    }

    void onReadyRead() {
        m_buffer += m_socket->readAll();
        processNext();
    }

private:
    enum class Parse { Incomplete, Done, Bad };

    void processNext() {
        if (m_busy || m_gone)
            return;
        RecordedRequest request;
        switch (parse(request)) {
        case Parse::Incomplete:
            return;
        case Parse::Bad:
            m_busy = true;
            m_closeAfter = true;
            send(Response::text(400, "malformed request"));
            return;
        case Parse::Done:
            break;
        }
        m_busy = true;
        m_held = false;
        m_isHead = request.method == QLatin1String("HEAD");
        Response response = m_server->answerFor(request);
        if (m_gone)
            return;
        if (response.silent) {
            m_held = true;
            return; // busy until the client gives up
        }
        if (response.delayMs > 0) {
            m_waiting = true;
            QTimer::singleShot(response.delayMs, this, [this, response] {
                m_waiting = false;
                send(response);
            });
        } else {
            send(response);
        }
    }

    Parse parse(RecordedRequest &out) {
        // Skip blank lines a client may send between requests.
        while (m_buffer.startsWith("\r\n") || m_buffer.startsWith('\n'))
            m_buffer.remove(0, m_buffer.startsWith('\n') ? 1 : 2);
        if (m_buffer.isEmpty())
            return Parse::Incomplete;
        qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        qsizetype sepLen = 4;
        const qsizetype lfEnd = m_buffer.indexOf("\n\n");
        if (lfEnd >= 0 && (headEnd < 0 || lfEnd < headEnd)) {
            headEnd = lfEnd;
            sepLen = 2;
        }
        if (headEnd < 0)
            return m_buffer.size() > 1024 * 1024 ? Parse::Bad : Parse::Incomplete;

        std::optional<RecordedRequest> parsed = parseRequestHead(m_buffer.left(headEnd));
        if (!parsed)
            return Parse::Bad;
        // The number a tracking network manager gives its requests is not part of
        // what the test sees.
        m_call = 0;
        for (qsizetype i = 0; i < parsed->headers.size(); ++i) {
            if (parsed->headers[i].first.compare(TrackingNetworkManager::kCallHeader, Qt::CaseInsensitive) == 0) {
                m_call = parsed->headers.takeAt(i).second.toULongLong();
                break;
            }
        }
        const HeaderList &headers = parsed->headers;

        // The body: chunked, sized, or none.
        const qsizetype bodyStart = headEnd + sepLen;
        QByteArray body;
        qsizetype consumed = bodyStart;
        if (headerHasToken(headers, "Transfer-Encoding", "chunked")) {
            qsizetype pos = bodyStart;
            for (;;) {
                const qsizetype lineEnd = m_buffer.indexOf("\r\n", pos);
                if (lineEnd < 0)
                    return expectContinue(headers);
                bool ok = false;
                const QByteArray sizeText = m_buffer.mid(pos, lineEnd - pos).split(';').first().trimmed();
                const qsizetype size = sizeText.toLongLong(&ok, 16);
                if (!ok || size < 0)
                    return Parse::Bad;
                pos = lineEnd + 2;
                if (size == 0) {
                    // Trailers (ignored) end with a blank line.
                    for (;;) {
                        const qsizetype end = m_buffer.indexOf("\r\n", pos);
                        if (end < 0)
                            return Parse::Incomplete;
                        const bool blank = end == pos;
                        pos = end + 2;
                        if (blank)
                            break;
                    }
                    break;
                }
                if (m_buffer.size() < pos + size + 2)
                    return expectContinue(headers);
                body += m_buffer.mid(pos, size);
                pos += size + 2;
            }
            consumed = pos;
        } else if (const QByteArray length = findHeader(headers, "Content-Length"); !length.isEmpty()) {
            bool ok = false;
            const qsizetype size = length.trimmed().toLongLong(&ok);
            if (!ok || size < 0)
                return Parse::Bad;
            if (m_buffer.size() < bodyStart + size)
                return expectContinue(headers);
            body = m_buffer.mid(bodyStart, size);
            consumed = bodyStart + size;
        }
        m_buffer.remove(0, consumed);
        m_sentContinue = false;

        const bool wantsClose = headerHasToken(headers, "Connection", "close");
        const bool wantsKeepAlive = headerHasToken(headers, "Connection", "keep-alive");
        m_keepAlive = parsed->httpVersion == "HTTP/1.0" ? wantsKeepAlive : !wantsClose;

        out = std::move(*parsed);
        out.body = body;
        out.receivedAt = qm::Clock::instance().now();
        out.clockMs = qm::Clock::instance().elapsedMs();
        out.realMs = m_server->m_uptime.elapsed();
        out.connectionId = m_id;
        return Parse::Done;
    }

    Parse expectContinue(const HeaderList &headers) {
        if (!m_sentContinue && headerHasToken(headers, "Expect", "100-continue")) {
            m_sentContinue = true;
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            m_socket->flush();
        }
        return Parse::Incomplete;
    }

    void send(const Response &response) {
        if (m_gone)
            return;
        m_closeAfter = m_closeAfter || response.closeAfter || !m_keepAlive;
        const bool streamed = response.stream.has_value();
        const bool chunked = streamed && response.stream->framingMode() == ScriptedStream::Framing::Chunked;
        if (streamed && !chunked)
            m_closeAfter = true;

        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        for (const auto &h : response.headers)
            head += h.first + ": " + h.second + "\r\n";
        if (chunked && !hasHeaderNamed(response.headers, "Transfer-Encoding"))
            head += "Transfer-Encoding: chunked\r\n";
        if (!streamed && !hasHeaderNamed(response.headers, "Content-Length"))
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        if (m_closeAfter && !hasHeaderNamed(response.headers, "Connection"))
            head += "Connection: close\r\n";
        head += "\r\n";
        m_socket->write(head);
        if (!streamed) {
            if (!m_isHead)
                m_socket->write(response.body);
            m_socket->flush();
            finish();
            return;
        }
        m_socket->flush();
        m_stream = *response.stream;
        m_chunked = chunked;
        m_step = 0;
        runStream();
    }

    // Runs stream steps until a pause, the end, or the connection goes.
    void runStream() {
        const auto &steps = m_stream.steps();
        while (!m_gone && m_step < steps.size()) {
            const ScriptedStream::Step &step = steps[m_step++];
            if (const auto *write = std::get_if<ScriptedStream::Write>(&step)) {
                if (write->bytes.isEmpty())
                    continue;
                if (m_chunked)
                    m_socket->write(QByteArray::number(write->bytes.size(), 16) + "\r\n" + write->bytes + "\r\n");
                else
                    m_socket->write(write->bytes);
                m_socket->flush();
            } else if (const auto *pause = std::get_if<ScriptedStream::Pause>(&step)) {
                // The pause counts from when the client has what came before it, so
                // it separates what the client sees.
                const int ms = pause->ms;
                afterClientRead([this, ms] {
                    m_waiting = true;
                    QTimer::singleShot(ms, this, [this] {
                        m_waiting = false;
                        runStream();
                    });
                });
                return;
            } else if (const auto *wait = std::get_if<ScriptedStream::ClockPause>(&step)) {
                const qint64 ms = wait->ms;
                afterClientRead([this, ms] {
                    m_held = true;
                    qm::Timer::singleShot(ms, this, [this] {
                        m_held = false;
                        runStream();
                    });
                });
                return;
            } else if (std::holds_alternative<ScriptedStream::Abort>(step)) {
                abortStream();
                return;
            } else if (std::holds_alternative<ScriptedStream::Silence>(step)) {
                m_held = true;
                return;
            } else if (std::holds_alternative<ScriptedStream::End>(step)) {
                break;
            }
        }
        if (m_gone)
            return;
        if (m_chunked) {
            m_socket->write("0\r\n\r\n");
            m_socket->flush();
        }
        finish();
    }

    void finish() {
        m_busy = false;
        m_held = false;
        if (m_closeAfter) {
            m_closedByServer = true;
            m_socket->disconnectFromHost();
            return;
        }
        processNext();
    }

    void onDisconnected() {
        if (m_gone)
            return;
        const bool midResponse = m_busy;
        gone();
        if (!m_closedByServer) {
            if (midResponse)
                ++m_server->m_clientAborts;
            Q_EMIT m_server->clientDisconnected(m_id, midResponse);
        }
    }

    void gone() {
        if (m_gone)
            return;
        m_gone = true;
        m_busy = false;
        deleteLater();
    }

    FakeHttpServer *m_server;
    QTcpSocket *m_socket;
    int m_id;
    QByteArray m_buffer;
    bool m_busy = false;
    bool m_keepAlive = true;
    bool m_closeAfter = false;
    bool m_closedByServer = false;
    bool m_gone = false;
    bool m_sentContinue = false;
    bool m_isHead = false;
    // A delayed answer or a paused stream waits for its real-time turn.
    bool m_waiting = false;
    // The answer stays as it is until the client goes (silent, or a stream gone quiet).
    bool m_held = false;
    quint64 m_call = 0;
    ScriptedStream m_stream;
    bool m_chunked = false;
    qsizetype m_step = 0;
};

// ---- Server ---------------------------------------------------------------------

FakeHttpServer::FakeHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this)) {
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("FakeHttpServer: cannot listen: " + m_server->errorString().toStdString());
    m_uptime.start();
    connect(m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
    traffic::add(this);
}

FakeHttpServer::~FakeHttpServer() {
    traffic::remove(this);
    m_server->close();
    const auto connections = m_connections;
    for (Connection *c : connections) {
        c->shutdown();
        delete c;
    }
}

quint16 FakeHttpServer::port() const { return m_server->serverPort(); }

QString FakeHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QUrl FakeHttpServer::url(const QString &pathAndQuery) const { return QUrl(baseUrl() + pathAndQuery); }

RouteBuilder FakeHttpServer::route(const QString &method, const QString &path) {
    auto r = std::make_shared<RouteBuilder::Route>();
    r->kind = RouteBuilder::Route::Kind::Exact;
    r->method = method;
    r->path = path;
    m_routes.prepend(r);
    return RouteBuilder(r);
}

RouteBuilder FakeHttpServer::routePrefix(const QString &method, const QString &pathPrefix) {
    RouteBuilder b = route(method, pathPrefix);
    b.m_route->kind = RouteBuilder::Route::Kind::Prefix;
    return b;
}

RouteBuilder FakeHttpServer::routeRegex(const QString &method, const QRegularExpression &pathPattern) {
    RouteBuilder b = route(method, QString());
    b.m_route->kind = RouteBuilder::Route::Kind::Regex;
    b.m_route->pattern = pathPattern;
    return b;
}

void FakeHttpServer::clearRoutes() { m_routes.clear(); }

QList<RecordedRequest> FakeHttpServer::requestsTo(const QString &path) const {
    QList<RecordedRequest> out;
    for (const auto &r : m_requests)
        if (r.path == path)
            out.append(r);
    return out;
}

bool FakeHttpServer::waitForRequests(int n, int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    while (m_requests.size() < n) {
        if (deadline.hasExpired())
            return false;
        processEventsFor(5);
    }
    return true;
}

int FakeHttpServer::openConnections() const {
    int n = 0;
    for (const Connection *c : m_connections)
        n += c->isOpen() ? 1 : 0;
    return n;
}

void FakeHttpServer::closeAllConnections() {
    const auto connections = m_connections;
    for (Connection *c : connections)
        if (c->isOpen())
            c->drop();
}

ServerTraffic FakeHttpServer::traffic() const {
    ServerTraffic out;
    if (m_server->hasPendingConnections())
        out.busy = QStringLiteral("a connection waits to be taken");
    for (const Connection *c : m_connections)
        c->addTraffic(out);
    return out;
}

std::shared_ptr<RouteBuilder::Route> FakeHttpServer::match(const RecordedRequest &request) const {
    for (const auto &r : m_routes)
        if (r->matches(request))
            return r;
    return nullptr;
}

Response FakeHttpServer::answerFor(const RecordedRequest &request) {
    m_requests.append(request);
    Q_EMIT requestReceived(request);
    const auto route = match(request);
    if (!route)
        return Response::text(404, "no route for " + request.method.toUtf8() + ' ' + request.path.toUtf8());
    ++route->hits;
    if (route->answers.isEmpty())
        return Response::text(404, "no answer scripted for " + request.path.toUtf8());
    const RouteBuilder::Route::Answer answer =
        route->answers.size() > 1 ? route->answers.takeFirst() : route->answers.first();
    Response response = answer.handler(request);
    response.delayMs += answer.extraDelayMs;
    return response;
}

void FakeHttpServer::onNewConnection() {
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *c = new Connection(this, socket, m_nextConnectionId++);
        if (socket->bytesAvailable() > 0)
            c->onReadyRead();
    }
}

} // namespace qm::test
