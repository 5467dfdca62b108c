#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the embedded main backend and the coding
// agent's bridge: it reads one request at a time per connection (keep-alive, bodies
// sized by Content-Length), hands each to a coroutine handler, and lets the handler
// answer with a whole body or with a stream of server-sent events written as they are
// made.
//
// The listening socket, the connections and the parsing run on a thread of the
// server's own, so neither traffic nor a large body holds up the thread that made the
// server. Everything else runs on that thread: the admission check, the handler, the
// upgrade route, the time-outs and the exchange (its writes are handed to the sockets'
// thread in order).
//
// What a client may hold is bounded: a head of at most 64 KiB (431 beyond), a body of
// at most 64 MiB or what setBodyLimit says for the request (413), at most kMaxConnections open connections (beyond,
// the oldest connection with no admitted head yet is closed to make room; when every one has had a head admitted, the
// new one is answered 503 and closed), and time on the process clock: 10 s for a head (from the connection or from its
// first byte after an answer), 30 s for its body, 30 s of silence between requests. The end of a head is looked for
// only in the bytes that arrived since the last look. A server with an admission check decides on the head alone: a
// refused client is answered and closed before any of its body is read.
//
// Every accepted socket has the low-delay option set (no Nagle), and streamed events
// are written and flushed as soon as the handler hands them over, so a small event
// never waits for the next one or for an acknowledgement.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrlQuery>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

class QTcpServer;
class QTcpSocket;
class QThread;

namespace qm {
class Timer;
}

namespace qm::platform {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method;
    QByteArray version; // "HTTP/1.1"
    QString path;       // decoded, without the query
    QUrlQuery query;
    HttpHeaders headers;
    QByteArray body;

    // The first header called name, without regard to case ("" when absent).
    QByteArray header(const QByteArray &name) const;
};

// The answer to one request. Whole answers (respond, respondJson) and event streams
// (beginEventStream, sendEvent, endEventStream) are the two ways to answer; once the
// client has gone every write is dropped and clientGone() has been emitted.
class HttpExchange : public QObject {
    Q_OBJECT
public:
    // Writes straight to socket, on the socket's thread.
    explicit HttpExchange(QTcpSocket *socket);
    // Writes through send (the bytes, in order, each written and flushed) and ends the
    // connection at once through abort.
    HttpExchange(std::function<void(QByteArray)> send, std::function<void()> abort);
    ~HttpExchange() override;

    bool isGone() const { return m_gone; }
    bool headersSent() const { return m_headersSent; }
    bool isComplete() const { return m_complete; }

    void respond(int status, const QByteArray &contentType, const QByteArray &body, const HttpHeaders &extra = {});
    void respondJson(int status, const QVariantMap &value, const HttpHeaders &extra = {});
    // {"error": message}.
    void respondError(int status, const QString &message, const HttpHeaders &extra = {});

    // 200 with Content-Type text/event-stream, chunked.
    void beginEventStream();
    // Writes "data: <json>\n\n" as one chunk and flushes it.
    void sendEvent(const QByteArray &json);
    // Writes the events (made together) as one chunk and flushes it.
    void sendEvents(const QList<QByteArray> &events);
    void sendEvent(const QVariantMap &event);
    // Writes the comment line ": <text>\n\n" (no event; it shows the client the stream
    // is alive) as one chunk and flushes it.
    void sendComment(const QByteArray &text);
    // The last chunk: the stream ends and the connection can carry the next request.
    void endEventStream();

    // A streamed answer in the caller's own framing: 200 with the given headers and a
    // chunked body; each sendRaw is one chunk, written and flushed at once, and
    // endEventStream ends it.
    void beginStream(const HttpHeaders &headers);
    void sendRaw(const QByteArray &bytes);

    // Drops the connection (a handler that failed after its headers went out).
    void abortConnection();

    // Called by the connection when the client is gone.
    void markGone();
    // The connection's hook for the end of the answer.
    void setOnComplete(std::function<void()> onComplete) { m_onComplete = std::move(onComplete); }
    int status() const { return m_status; }

Q_SIGNALS:
    void clientGone();

private:
    QByteArray head(int status, const HttpHeaders &headers);
    void write(const QByteArray &bytes);
    void complete();

    std::function<void(QByteArray)> m_send;
    std::function<void()> m_abort;
    bool m_gone = false;
    bool m_headersSent = false;
    bool m_streaming = false;
    bool m_complete = false;
    int m_status = 0;
    std::function<void()> m_onComplete;
};

class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<void>(HttpRequest, std::shared_ptr<HttpExchange>)>;

    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 64LL * 1024 * 1024;
    static constexpr qsizetype kMaxConnections = 128;
    static constexpr qint64 kIdleTimeoutMs = 30'000;
    static constexpr qint64 kHeadTimeoutMs = 10'000;
    static constexpr qint64 kBodyTimeoutMs = 30'000;
    // How long a refused connection may take to go after its answer was written.
    static constexpr qint64 kCloseGraceMs = 5'000;

    // Why a request is refused on its head alone: the status and the JSON body of the
    // answer.
    struct Refusal {
        int status = 401;
        QVariantMap body;
    };
    // Looks at a request's head (no body yet); a refusal is answered at once and the
    // connection closed.
    using Admission = std::function<std::optional<Refusal>(const HttpRequest &head)>;

    explicit LoopbackHttpServer(Handler handler, QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    // Where a connection whose first request asks "Upgrade: websocket" goes: refusal
    // says why it is refused (answered with that status, and the connection closed),
    // else adopt takes the socket with the request still unread in it. Without a
    // route, such a request is served like any other.
    struct UpgradeRoute {
        std::function<std::optional<std::pair<int, QString>>(const HttpRequest &)> refusal;
        std::function<void(QTcpSocket *)> adopt;
    };
    void setUpgradeRoute(UpgradeRoute route);
    void setAdmission(Admission admission);
    // The longest body taken for a request with this head (kMaxBodyBytes at most):
    // a longer one is refused with 413 on its head alone. Set before listen(); it is
    // asked on the sockets' thread, so it looks at nothing but the head.
    using BodyLimit = std::function<qsizetype(const HttpRequest &head)>;
    void setBodyLimit(BodyLimit limit);

    // Listens on 127.0.0.1 on a free port; false when it cannot.
    bool listen();
    quint16 port() const;
    QString errorString() const;

    // Drops every open connection (their exchanges see the client go).
    void closeAll();
    // The connections open now (as far as this thread has heard).
    int openConnections() const { return int(m_links.size()); }

private:
    class Connection;
    class Engine;
    friend class Connection;
    friend class Engine;
    // This thread's side of one connection: its time-out and its answer under way.
    struct Link {
        Timer *timer = nullptr;
        int phase = 0;
        std::weak_ptr<HttpExchange> exchange;
    };

    // What the sockets' thread reports, each on this server's thread.
    void onOpened(quint64 id);
    void onHeadStarted(quint64 id);
    void onHead(quint64 id, const HttpRequest &head);
    void onRequest(quint64 id, HttpRequest request);
    void onUpgrade(quint64 id, QTcpSocket *socket, const HttpRequest &request);
    void onGone(quint64 id);
    void arm(quint64 id, int phase, qint64 ms);
    template <class F>
    void toEngine(F fn);

    Handler m_handler;
    UpgradeRoute m_upgrade;
    Admission m_admission;
    BodyLimit m_bodyLimit;
    QThread *m_thread = nullptr;
    Engine *m_engine = nullptr;
    // The engine the exchanges write through; emptied before the engine goes.
    std::shared_ptr<Engine *> m_route;
    QHash<quint64, Link> m_links;
    quint16 m_port = 0;
    QString m_error;
};

// The request line and headers of a head (without its blank line); nothing when it is
// malformed. The body is not read here.
std::optional<HttpRequest> parseHttpHead(const QByteArray &head);
// Where the head in buffer ends: the index of its blank line and that line's length
// ("\n\n" or "\r\n\r\n"). Only the bytes from scanned on are looked at; when no end is
// found, scanned moves to the end of buffer, so the next call with more bytes looks
// only at those.
std::optional<std::pair<qsizetype, qsizetype>> findHttpHeadEnd(QByteArrayView buffer, qsizetype &scanned);

// The reason phrase of a status ("OK", "Not Found" ...).
QByteArray httpReasonPhrase(int status);

// True when request uses method; otherwise answers 405 "Use <method> for <path>." with
// its Allow header and gives false.
bool onlyMethod(const HttpRequest &request, HttpExchange &exchange, const char *method);

} // namespace qm::platform
