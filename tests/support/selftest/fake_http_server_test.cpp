// The fake HTTP server, exercised through real clients: QNetworkAccessManager and,
// for what it cannot send, a raw QTcpSocket.
#include "foundation/values.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/virtual_clock.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>

#include <gtest/gtest.h>

using qm::test::FakeHttpServer;
using qm::test::Response;
using qm::test::ScriptedStream;

namespace {

// One request seen from the client side, with the time each piece of the body arrived.
struct Call {
    QNetworkReply *reply = nullptr;
    QElapsedTimer since;
    QByteArray body;
    QList<QPair<qint64, QByteArray>> pieces;
    bool finished = false;
    qint64 finishedMs = -1;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;

    int status() const { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
    // Real ms after the request was sent when text first appeared in the body.
    qint64 arrivalOf(const QByteArray &text) const {
        QByteArray seen;
        for (const auto &[ms, bytes] : pieces) {
            seen += bytes;
            if (seen.contains(text))
                return ms;
        }
        return -1;
    }
};

class Client {
public:
    Client() { m_nam.setProxy(QNetworkProxy::NoProxy); }

    std::shared_ptr<Call> send(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
                               const qm::test::HeaderList &headers = {}, int transferTimeoutMs = 0) {
        QNetworkRequest request(url);
        for (const auto &h : headers)
            request.setRawHeader(h.first, h.second);
        if (transferTimeoutMs > 0)
            request.setTransferTimeout(transferTimeoutMs);
        auto call = std::make_shared<Call>();
        call->since.start();
        call->reply = m_nam.sendCustomRequest(request, method, body);
        QObject::connect(call->reply, &QNetworkReply::readyRead, call->reply, [c = call.get()] {
            const QByteArray bytes = c->reply->readAll();
            c->body += bytes;
            c->pieces.append({c->since.elapsed(), bytes});
        });
        QObject::connect(call->reply, &QNetworkReply::finished, call->reply, [c = call.get()] {
            if (c->reply->isOpen())
                c->body += c->reply->readAll();
            c->error = c->reply->error();
            c->finishedMs = c->since.elapsed();
            c->finished = true;
        });
        return call;
    }

    std::shared_ptr<Call> fetch(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
                                const qm::test::HeaderList &headers = {}) {
        auto call = send(method, url, body, headers);
        EXPECT_TRUE(qm::test::waitUntil([&] { return call->finished; }))
            << method.toStdString() << ' ' << url.toString().toStdString();
        return call;
    }

    QNetworkAccessManager &nam() { return m_nam; }

private:
    qm::test::TrackingNetworkManager m_nam;
};

// Sends raw bytes and collects everything the server writes until it closes.
QByteArray rawExchange(quint16 port, const QList<QByteArray> &writes) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(socket.waitForConnected(2000));
    for (const QByteArray &w : writes) {
        socket.write(w);
        socket.flush();
        // Each piece travels alone: the server has read it before the next is written.
        EXPECT_TRUE(qm::test::waitUntil([] { return qm::test::traffic::delivered(); }));
    }
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    EXPECT_TRUE(qm::test::waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    return answer + socket.readAll();
}

} // namespace

TEST(FakeHttpServer, QueuedAnswersComeInOrderAndTheLastOneRepeats) {
    FakeHttpServer server;
    EXPECT_TRUE(server.baseUrl().startsWith("http://127.0.0.1:"));
    auto route = server.route("POST", "/api/items");
    route.json(503, QVariantMap{{"error", "busy"}}).json(200, QVariantMap{{"id", 7}});
    Client client;

    const auto first = client.fetch("POST", server.url("/api/items"));
    const auto second = client.fetch("POST", server.url("/api/items"));
    const auto third = client.fetch("POST", server.url("/api/items"));
    const auto otherMethod = client.fetch("GET", server.url("/api/items"));
    const auto unknown = client.fetch("GET", server.url("/nowhere"));

    EXPECT_EQ(first->status(), 503);
    EXPECT_EQ(qm::json::decodeMap(first->body)->value("error"), "busy");
    EXPECT_EQ(second->status(), 200);
    EXPECT_EQ(qm::json::decodeMap(second->body)->value("id").toLongLong(), 7);
    EXPECT_EQ(second->reply->header(QNetworkRequest::ContentTypeHeader).toString(), "application/json");
    EXPECT_EQ(third->status(), 200);
    EXPECT_EQ(otherMethod->status(), 404);
    EXPECT_EQ(unknown->status(), 404);
    EXPECT_EQ(route.hits(), 3);
    EXPECT_EQ(server.requests().size(), 5);
}

TEST(FakeHttpServer, RoutesMatchByPathPrefixPatternQueryAndNewestFirst) {
    FakeHttpServer server;
    server.route("GET", "/a").respond(200, "exact");
    server.routePrefix("GET", "/files/").respond(200, "prefix");
    server.routeRegex("*", QRegularExpression("^/loops/[0-9]+/beat$")).respond(200, "pattern");
    server.route("GET", "/q").respond(200, "any query");
    server.route("GET", "/q").withQuery("page", "2").respond(200, "page two");
    server.route("GET", "/over").respond(200, "old");
    server.route("GET", "/over").respond(200, "new");

    struct Case {
        QByteArray method;
        QString target;
        int status;
        QByteArray body;
    };
    const Case cases[] = {
        {"GET", "/a", 200, "exact"},
        {"GET", "/a?x=1", 200, "exact"}, // the query is ignored unless asked for
        {"GET", "/a/b", 404, {}},
        {"GET", "/files/x/y.txt", 200, "prefix"},
        {"POST", "/loops/42/beat", 200, "pattern"},
        {"GET", "/loops/x/beat", 404, {}},
        {"GET", "/q?page=2", 200, "page two"},
        {"GET", "/q?page=3", 200, "any query"},
        {"GET", "/over", 200, "new"},
    };
    Client client;
    for (const Case &c : cases) {
        const auto call = client.fetch(c.method, server.url(c.target));
        EXPECT_EQ(call->status(), c.status) << c.method.toStdString() << ' ' << c.target.toStdString();
        if (c.status == 200) {
            EXPECT_EQ(call->body, c.body) << c.target.toStdString();
        }
    }
}

TEST(FakeHttpServer, RecordsMethodPathQueryHeadersBodyAndTime) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    clock.advance(5000);
    FakeHttpServer server;
    server.route("POST", "/api/agent/inference").handle([](const qm::test::RecordedRequest &r) {
        // A handler answers from what it received.
        return Response::json(201, QVariantMap{{"auth", QString::fromUtf8(r.header("authorization"))}});
    });
    Client client;

    const auto call =
        client.fetch("POST", server.url("/api/agent/inference?model=small&note=a%20b"), R"({"prompt":"hi","n":2})",
                     {{"Authorization", "Bearer tok"}, {"Content-Type", "application/json"}});

    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(call->status(), 201);
    EXPECT_EQ(qm::json::decodeMap(call->body)->value("auth"), "Bearer tok");
    const auto requests = server.requestsTo("/api/agent/inference");
    ASSERT_EQ(requests.size(), 1);
    const auto &r = requests.first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/agent/inference");
    EXPECT_EQ(r.query, "model=small&note=a%20b");
    EXPECT_EQ(r.queryValue("note"), "a b");
    EXPECT_EQ(r.header("AUTHORIZATION"), "Bearer tok"); // names are matched in any case
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_FALSE(r.hasHeader("X-Missing"));
    EXPECT_EQ(r.jsonMap().value("prompt"), "hi");
    EXPECT_EQ(r.jsonMap().value("n").toLongLong(), 2);
    EXPECT_EQ(r.receivedAt, clock.now()); // the process clock, virtual here
    EXPECT_EQ(r.clockMs, 5000);
    EXPECT_TRUE(server.requestsTo("/other").isEmpty());
}

TEST(FakeHttpServer, KeepAliveReusesTheConnectionAndADrainedClientIsNotAnAbort) {
    FakeHttpServer server;
    server.route("GET", "/ping").respond(200, "pong");
    QList<QPair<int, bool>> disconnects;
    QObject::connect(&server, &FakeHttpServer::clientDisconnected, [&](int id, bool midResponse) {
        disconnects.append({id, midResponse});
    });
    {
        Client client;
        EXPECT_EQ(client.fetch("GET", server.url("/ping"))->body, "pong");
        EXPECT_EQ(client.fetch("GET", server.url("/ping"))->body, "pong");
        EXPECT_EQ(server.openConnections(), 1);
    } // the client goes away with an idle connection

    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].connectionId, server.requests()[1].connectionId);
    ASSERT_TRUE(qm::test::waitUntil([&] { return disconnects.size() == 1; }));
    EXPECT_FALSE(disconnects.first().second);
    EXPECT_EQ(server.clientAborts(), 0);
}

TEST(FakeHttpServer, ReadsChunkedBodiesSentInPiecesAndHonoursConnectionClose) {
    FakeHttpServer server;
    server.route("POST", "/upload").handle([](const qm::test::RecordedRequest &r) {
        return Response::text(200, "got " + r.body);
    });
    const QByteArray answer =
        rawExchange(server.port(), {
                                       "POST /upload HTTP/1.1\r\nHost: x\r\ntransfer-encoding: chunked\r\n\r\n5\r\nhel",
                                       "lo\r\n6;ext=1\r\n world\r\n0\r\n\r\n",
                                       "GET /missing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                   });

    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].body, "hello world");
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("Content-Length: 15\r\n\r\ngot hello world"));
    EXPECT_TRUE(answer.contains("HTTP/1.1 404 Not Found\r\n"));
    EXPECT_TRUE(answer.contains("Connection: close\r\n"));
}

TEST(FakeHttpServer, StreamedEventsArriveOneByOneAsTheScriptRuns) {
    FakeHttpServer server;
    server.route("POST", "/api/agent/inference")
        .sse(ScriptedStream()
                 .event("text", R"({"delta":"Hel"})")
                 .pause(150)
                 .raw("event: reasoning\r\ndata: two\r\n\r\n")
                 .pause(150)
                 .raw("data: three\r\r")
                 .event("done", "line one\nline two", "9"));
    Client client;

    const auto call = client.fetch("POST", server.url("/api/agent/inference"));

    EXPECT_EQ(call->error, QNetworkReply::NoError);
    EXPECT_EQ(call->reply->header(QNetworkRequest::ContentTypeHeader).toString(), "text/event-stream");
    EXPECT_EQ(call->body, "event: text\ndata: {\"delta\":\"Hel\"}\n\n"
                          "event: reasoning\r\ndata: two\r\n\r\n"
                          "data: three\r\r"
                          "event: done\ndata: line one\ndata: line two\nid: 9\n\n");
    const qint64 first = call->arrivalOf("Hel");
    const qint64 second = call->arrivalOf("two");
    const qint64 third = call->arrivalOf("three");
    ASSERT_GE(first, 0);
    EXPECT_GE(second - first, 120);
    EXPECT_GE(third - second, 120);
}

TEST(FakeHttpServer, CloseDelimitedStreamEndsWithTheConnection) {
    FakeHttpServer server;
    server.route("GET", "/events")
        .sse(ScriptedStream().data("a").pause(50).data("b").framing(ScriptedStream::Framing::CloseAtEnd));
    Client client;

    const auto call = client.fetch("GET", server.url("/events"));

    EXPECT_EQ(call->error, QNetworkReply::NoError);
    EXPECT_EQ(call->body, "data: a\n\ndata: b\n\n");
    EXPECT_FALSE(call->reply->hasRawHeader("Transfer-Encoding"));
}

TEST(FakeHttpServer, AbortedStreamIsAnErrorForTheClientAfterWhatWasWritten) {
    FakeHttpServer server;
    server.route("GET", "/events").sse(ScriptedStream().event("text", "partial").pause(30).abort());
    Client client;

    const auto call = client.fetch("GET", server.url("/events"));

    EXPECT_NE(call->error, QNetworkReply::NoError);
    EXPECT_EQ(call->body, "event: text\ndata: partial\n\n");
    EXPECT_EQ(server.clientAborts(), 0); // the server broke it, not the client
}

TEST(FakeHttpServer, SilentStreamStaysOpenUntilTheClientAbortsAndTheServerSeesIt) {
    FakeHttpServer server;
    server.route("GET", "/events").sse(ScriptedStream().event("text", "hello").silence());
    QList<bool> disconnects;
    QObject::connect(&server, &FakeHttpServer::clientDisconnected,
                     [&](int, bool midResponse) { disconnects.append(midResponse); });
    Client client;

    const auto call = client.send("GET", server.url("/events"));
    ASSERT_TRUE(qm::test::waitUntil([&] { return call->body.contains("hello"); }));
    // Everything the server wrote has arrived and nothing else is on its way.
    ASSERT_TRUE(qm::test::waitUntil([] { return qm::test::traffic::quiet(); }));
    EXPECT_FALSE(call->finished);

    call->reply->abort();

    ASSERT_TRUE(qm::test::waitUntil([&] { return !disconnects.isEmpty(); }));
    EXPECT_TRUE(disconnects.first());
    EXPECT_EQ(server.clientAborts(), 1);
}

TEST(FakeHttpServer, SlowAnswerWaitsBeforeTheStatusLineAndSilentAnswerNeverComes) {
    FakeHttpServer server;
    server.route("GET", "/slow").respond(200, "late").delayed(200);
    server.route("GET", "/silent").silent();
    Client client;

    const auto slow = client.fetch("GET", server.url("/slow"));
    EXPECT_EQ(slow->status(), 200);
    EXPECT_EQ(slow->body, "late");
    EXPECT_GE(slow->finishedMs, 190);

    const auto silent = client.send("GET", server.url("/silent"), {}, {}, 250);
    ASSERT_TRUE(qm::test::waitUntil([&] { return silent->finished; }));
    EXPECT_EQ(silent->error, QNetworkReply::OperationCanceledError); // the client's own time-out
    EXPECT_TRUE(silent->body.isEmpty());
    ASSERT_TRUE(qm::test::waitUntil([&] { return server.clientAborts() == 1; }));
    EXPECT_EQ(server.requestsTo("/silent").size(), 1);
}

TEST(FakeHttpServer, DelayingBeforeAnyAnswerIsAMistake) {
    FakeHttpServer server;
    EXPECT_THROW(server.route("GET", "/x").delayed(10), std::logic_error);
}
