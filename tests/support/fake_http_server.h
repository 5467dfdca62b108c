#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for tests. Code under test talks to it
// over a real socket; the test scripts what each route answers and reads back
// every request it received.
//
//   qm::test::FakeHttpServer server;
//   server.route("POST", "/api/items").json(503, QVariantMap{}).json(200, QVariantMap{{"id", 7}});
//   server.route("GET", "/events").sse(qm::test::ScriptedStream()
//       .event("text", R"({"delta":"Hel"})").pause(50).event("done", "{}"));
//   ... call server.baseUrl() + "/api/items" ...
//   ASSERT_TRUE(server.waitForRequests(2));
//   EXPECT_EQ(server.requestsTo("/api/items")[0].header("authorization"), "Bearer t");
//
// Timing inside the server (pauses, slow answers) is real time, since the sockets
// are real; keep the numbers small. Everything runs on the thread that created the
// server, so the test must keep its event loop turning (qm::test::await / waitUntil).
// With a virtual clock, await() moves virtual time only while the server has nothing
// due (no slow answer or paused stream waiting its turn) and nothing is on its way
// between it and the code under test (see traffic.h); a silent answer or a stream
// gone quiet lets time move, so time-outs on them still fire.

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include "traffic.h"

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QTcpServer;

namespace qm::test {

// Header fields in the order they were sent (names keep their spelling).
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Case-insensitive lookup of the first header called name ("" when absent).
QByteArray findHeader(const HeaderList &headers, const QByteArray &name);

struct RecordedRequest {
    QString method;
    QString target;         // the request target exactly as sent
    QByteArray httpVersion; // "HTTP/1.1"
    QString path;           // decoded path without the query
    QString query;          // raw query text after '?', "" when none
    HeaderList headers;     // as sent
    QByteArray body;        // de-chunked when sent chunked
    QDateTime receivedAt;   // on the process clock (virtual when a test installed one)
    qint64 clockMs = 0;     // qm::Clock elapsedMs() at arrival
    qint64 realMs = 0;      // real milliseconds since the server started
    int connectionId = 0;   // which TCP connection carried it (keep-alive reuses one)

    QByteArray header(const QByteArray &name) const { return findHeader(headers, name); }
    bool hasHeader(const QByteArray &name) const;
    QUrlQuery queryItems() const { return QUrlQuery(query); }
    QString queryValue(const QString &key) const;
    // The body decoded as JSON (null when it is not JSON).
    QVariant json() const;
    QVariantMap jsonMap() const { return json().toMap(); }
};

// Parses a request line and its header fields (the text before the blank line);
// nullopt when it is not a well-formed HTTP request head. Fills method, target,
// path, query and headers.
std::optional<RecordedRequest> parseRequestHead(const QByteArray &head);

// A body written step by step: server-sent events and other streamed answers.
// The steps run in order; text goes out as soon as its step runs, so the client
// sees each line when it is written. The stream ends properly after the last step
// unless a step aborted it or went silent.
class ScriptedStream {
public:
    enum class Framing {
        Chunked,    // Transfer-Encoding: chunked; a clean end is the zero-length chunk
        CloseAtEnd, // no length; the end of the body is the end of the connection
    };
    struct Write {
        QByteArray bytes;
    };
    struct Pause {
        int ms;
    };
    struct ClockPause {
        qint64 ms;
    };
    struct Abort {};
    struct Silence {};
    struct End {};
    using Step = std::variant<Write, Pause, ClockPause, Abort, Silence, End>;

    // Writes text exactly as given (any line endings: \n, \r\n, \r).
    ScriptedStream &raw(const QByteArray &text);
    // Writes one event: an optional "event:" line, one "data:" line per line of
    // data, an optional "id:" line and the blank line that ends the event.
    ScriptedStream &event(const QByteArray &type, const QByteArray &data, const QByteArray &id = {});
    // An event whose data is the JSON form of value.
    ScriptedStream &jsonEvent(const QByteArray &type, const QVariant &value);
    // A data-only event (no "event:" line).
    ScriptedStream &data(const QByteArray &data) { return event({}, data); }
    // A comment line (": text"), the usual keep-alive ping.
    ScriptedStream &comment(const QByteArray &text);
    // Waits ms real milliseconds before the next step, counted from when the client
    // has read what was written before (so a pause separates what it sees).
    ScriptedStream &pause(int ms);
    // Waits ms on the process clock (qm::Clock) before the next step, counted from
    // when the client has read what was written before. Meanwhile the server holds
    // the stream and counts as quiet, so a test's virtual time moves on: a stream
    // that is slow to start in the code's own terms (its time-outs, its keep-alive
    // ticks) without any real wait.
    ScriptedStream &clockPause(qint64 ms);
    // Drops the connection mid-stream, leaving the body unfinished, once the client
    // has read what was written before: in the middle of a chunk, so that every
    // client sees an error (with CloseAtEnd framing a drop is the end of the body).
    ScriptedStream &abort();
    // Stops writing but keeps the connection open until the client goes away.
    ScriptedStream &silence();
    // Ends the body cleanly (also what happens after the last step).
    ScriptedStream &end();
    ScriptedStream &framing(Framing framing);

    const QList<Step> &steps() const { return m_steps; }
    Framing framingMode() const { return m_framing; }

private:
    QList<Step> m_steps;
    Framing m_framing = Framing::Chunked;
};

// One scripted answer.
struct Response {
    int status = 200;
    QByteArray body;
    HeaderList headers;                   // Content-Length is added unless given (or streamed)
    int delayMs = 0;                      // real wait before the status line
    bool silent = false;                  // accept the request and never answer
    bool closeAfter = false;              // close the connection after answering
    std::optional<ScriptedStream> stream; // when set, the body is streamed from it

    static Response text(int status, const QByteArray &body, HeaderList headers = {});
    static Response json(int status, const QVariant &value, HeaderList headers = {});
    static Response sse(ScriptedStream stream, int status = 200, HeaderList headers = {});
    static Response silence();
};

using RequestHandler = std::function<Response(const RecordedRequest &)>;

class FakeHttpServer;

// Scripts one route. Each call queues one answer; requests take them in order and
// the last one keeps answering once the queue is down to it.
class RouteBuilder {
public:
    RouteBuilder &respond(int status, const QByteArray &body = {}, HeaderList headers = {});
    RouteBuilder &json(int status, const QVariant &value, HeaderList headers = {});
    RouteBuilder &sse(ScriptedStream stream, int status = 200, HeaderList headers = {});
    RouteBuilder &reply(Response response);
    RouteBuilder &handle(RequestHandler handler);
    // Accepts the request and never answers.
    RouteBuilder &silent();
    // Delays the answer queued last by ms real milliseconds before its status line.
    RouteBuilder &delayed(int ms);
    // Only requests whose query has key (with value, when given) match this route.
    RouteBuilder &withQuery(const QString &key, const std::optional<QString> &value = std::nullopt);

    // Requests this route has answered (or taken) so far.
    int hits() const;

private:
    friend class FakeHttpServer;
    struct Route;
    explicit RouteBuilder(std::shared_ptr<Route> route) : m_route(std::move(route)) {}
    std::shared_ptr<Route> m_route;
};

class FakeHttpServer : public QObject, public TrafficSource {
    Q_OBJECT
public:
    // Listens on 127.0.0.1 on a free port; throws std::runtime_error when it cannot.
    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    // baseUrl() + pathAndQuery ("/api/x?y=1").
    QUrl url(const QString &pathAndQuery) const;

    // A route matched by method ("*" for any) and exact path. A later route for the
    // same request takes precedence over an earlier one.
    RouteBuilder route(const QString &method, const QString &path);
    RouteBuilder routePrefix(const QString &method, const QString &pathPrefix);
    RouteBuilder routeRegex(const QString &method, const QRegularExpression &pathPattern);
    void clearRoutes();

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QString &path) const;
    void clearRequests() { m_requests.clear(); }
    // Spins the event loop until at least n requests have arrived in total.
    bool waitForRequests(int n, int timeoutMs = 5000) const;

    // Connections currently open.
    int openConnections() const;
    // How many times a client closed its connection while an answer was still due
    // or being written (a stopped client aborting instead of draining).
    int clientAborts() const { return m_clientAborts; }
    // Drops every open connection.
    void closeAllConnections();

    // What the server has due and holds (see traffic.h).
    quint16 trafficPort() const override { return port(); }
    ServerTraffic traffic() const override;

Q_SIGNALS:
    void requestReceived(const qm::test::RecordedRequest &request);
    // The client closed connectionId. midResponse: an answer was still due or was
    // being written when it went.
    void clientDisconnected(int connectionId, bool midResponse);

private:
    class Connection;
    friend class Connection;

    std::shared_ptr<RouteBuilder::Route> match(const RecordedRequest &request) const;
    Response answerFor(const RecordedRequest &request);
    void onNewConnection();

    QTcpServer *m_server = nullptr;
    QList<std::shared_ptr<RouteBuilder::Route>> m_routes; // newest first
    QList<RecordedRequest> m_requests;
    QSet<Connection *> m_connections;
    QElapsedTimer m_uptime;
    int m_nextConnectionId = 1;
    int m_clientAborts = 0;
};

} // namespace qm::test

Q_DECLARE_METATYPE(qm::test::RecordedRequest)
