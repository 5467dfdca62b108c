// The loopback server's limits, on real sockets: what an unauthenticated, slow or
// greedy client may hold, against the embedded backend and against a bare server.

#include "backend_test_support.h"

#include "platform/backend/server/http_server.h"
#include "platform/backend/server/store_refusal.h"

#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {

using qm::platform::EmbeddedBackend;
using qm::platform::HttpExchange;
using qm::platform::HttpRequest;
using qm::platform::LoopbackHttpServer;
using qm::test::waitUntil;

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

std::unique_ptr<QTcpSocket> connectTo(quint16 port) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket;
}

bool allConnected(const Sockets &sockets) {
    for (const auto &socket : sockets)
        if (socket->state() != QAbstractSocket::ConnectedState)
            return false;
    return true;
}

// Opens count connections to port a few at a time, each few waited for until it is
// connected or already closed again (the listen queue is short), within a generous
// deadline of the test's own.
bool openMany(Sockets &into, quint16 port, qsizetype count) {
    constexpr qsizetype kBatch = 16;
    for (qsizetype opened = 0; opened < count; opened += kBatch) {
        const size_t first = into.size();
        for (qsizetype i = opened; i < std::min(count, opened + kBatch); ++i)
            into.push_back(connectTo(port));
        const bool settled = waitUntil(
            [&] {
                for (size_t i = first; i < into.size(); ++i) {
                    const auto state = into[i]->state();
                    if (state != QAbstractSocket::ConnectedState && state != QAbstractSocket::UnconnectedState)
                        return false;
                }
                return true;
            },
            60'000);
        if (!settled)
            return false;
    }
    return true;
}

int closedCount(const Sockets &sockets) {
    int closed = 0;
    for (const auto &socket : sockets)
        closed += socket->state() == QAbstractSocket::UnconnectedState ? 1 : 0;
    return closed;
}

// Everything the socket receives until the server closes it.
QByteArray readToClose(QTcpSocket &socket) {
    QByteArray received;
    waitUntil([&] {
        received += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    received += socket.readAll();
    return received;
}

// Reads until a whole answer of the bare server is in.
QByteArray readAnswer(QTcpSocket &socket) {
    QByteArray received;
    waitUntil([&] {
        received += socket.readAll();
        return received.contains("{\"ok\":true}");
    });
    return received;
}

class EmbeddedBackendLimitsTest : public qm::test::EmbeddedBackendFixture {};

TEST_F(EmbeddedBackendLimitsTest, AHeadWithoutAValidTokenIsRefusedBeforeItsBodyIsRead) {
    struct Row {
        const char *name;
        QByteArray authorization;
    };
    const QList<Row> rows = {
        {"no token", {}},
        {"a forged token",
         "Authorization: Bearer " + tokenSignedWith(QByteArray(32, 'k'), 1767225600).toUtf8() + "\r\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto socket = connectTo(backend->port());
        ASSERT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
        // 60 MiB announced, not one byte of it sent, and asked to be told to go on.
        socket->write("POST /api/agent/inference HTTP/1.1\r\nHost: 127.0.0.1\r\n" + row.authorization +
                      "Expect: 100-continue\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(60LL * 1024 * 1024) + "\r\n\r\n");
        const QByteArray received = readToClose(*socket);
        EXPECT_TRUE(received.startsWith("HTTP/1.1 401 ")) << received.constData();
        EXPECT_FALSE(received.contains("100 Continue"));
        EXPECT_TRUE(received.contains("Connection: close"));
        EXPECT_EQ(socket->state(), QAbstractSocket::UnconnectedState);
    }
    // A signed-in client is still served.
    EXPECT_EQ(send("GET", "/api/agent/context").status, 200);
}

// Another account of this computer holding more half-open connections than the cap (a
// head begun and never ended, or nothing sent at all) does not cut the program off: the
// signed-in client's next request is answered.
TEST_F(EmbeddedBackendLimitsTest, ManyHalfOpenConnectionsDoNotShutTheSignedInClientOut) {
    Sockets idle;
    ASSERT_TRUE(openMany(idle, backend->port(), LoopbackHttpServer::kMaxConnections + 8));
    for (size_t i = 0; i < idle.size(); i += 2)
        if (idle[i]->state() == QAbstractSocket::ConnectedState)
            idle[i]->write("GET /api/agent/context HTTP/1.1\r\nHost: 127.0.0.1\r\n"); // never ended
    ASSERT_TRUE(qm::test::settle());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(send("GET", "/api/agent/context").status, 200) << "request " << i;
    EXPECT_GT(closedCount(idle), 0) << "the oldest half-open ones made room";
}

TEST_F(EmbeddedBackendLimitsTest, ASignedInBodyIsBoundedByWhatTheRequestIsFor) {
    struct Row {
        const char *name;
        QByteArray path;
        QByteArray contentType;
        qint64 length;
        QByteArray answer; // the start of what comes back on the head alone
    };
    const qint64 record = EmbeddedBackend::kMaxRecordBodyBytes;
    const QList<Row> rows = {
        {"a record of 10 MB", "/api/v1/card-threads", "application/json", 10'000'000, "HTTP/1.1 413 "},
        {"a record one byte too long", "/api/v1/journal/entries", "application/json", record + 1, "HTTP/1.1 413 "},
        {"a record of the longest length", "/api/v1/journal/entries", "application/json", record,
         "HTTP/1.1 100 Continue"},
        {"a picture upload", "/story/upload-image", "multipart/form-data; boundary=b", 40LL * 1024 * 1024,
         "HTTP/1.1 100 Continue"},
        {"a conversation for the model", "/api/agent/inference", "application/json", 40LL * 1024 * 1024,
         "HTTP/1.1 100 Continue"},
        {"past what any request may hold", "/story/upload-image", "multipart/form-data; boundary=b",
         LoopbackHttpServer::kMaxBodyBytes + 1, "HTTP/1.1 413 "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto socket = connectTo(backend->port());
        ASSERT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
        socket->write("POST " + row.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.toUtf8() +
                      "\r\nExpect: 100-continue\r\nContent-Type: " + row.contentType +
                      "\r\nContent-Length: " + QByteArray::number(row.length) + "\r\n\r\n");
        QByteArray received;
        ASSERT_TRUE(waitUntil([&] {
            received += socket->readAll();
            return received.contains("\r\n\r\n") && (!received.startsWith("HTTP/1.1 413") || received.endsWith("}"));
        }));
        EXPECT_TRUE(received.startsWith(row.answer)) << received.constData();
        if (row.answer == "HTTP/1.1 413 ") {
            const QByteArray body = received.mid(received.indexOf("\r\n\r\n") + 4);
            const QString said = qm::json::decodeMap(body).value_or(QVariantMap()).value("error").toString();
            EXPECT_TRUE(said.startsWith("The request body of " +
                                        (row.length == 10'000'000 ? QStringLiteral("9.5 MiB") : QString())))
                << said.toStdString();
            EXPECT_TRUE(said.endsWith(row.length > LoopbackHttpServer::kMaxBodyBytes
                                          ? " is too large: at most 64 MiB is taken here."
                                          : " is too large: at most 4 MiB is taken here."))
                << said.toStdString();
        }
    }
    // The person is still served.
    EXPECT_EQ(send("GET", "/api/agent/context").status, 200);
}

// A body within the request limit whose record is past what the store keeps (1 MiB) is
// the request's size too: 413, in words, not a failure of the backend.
TEST_F(EmbeddedBackendLimitsTest, ARecordPastWhatTheStoreKeepsIsRefusedAsTooLarge) {
    const QString uid = auth->currentUser()->uid;
    const HttpAnswer answer = post("/api/v1/feed/posts", {{"userId", uid},
                                                          {"avatarId", "a1"},
                                                          {"avatarName", "Nova"},
                                                          {"contentType", "text"},
                                                          {"title", ""},
                                                          {"content", QString(2 * 1024 * 1024, QLatin1Char('x'))},
                                                          {"status", "published"}});
    EXPECT_EQ(answer.status, 413) << answer.body.constData();
    EXPECT_EQ(answer.json().value("error").toString(), QString::fromUtf8(qm::platform::kTooLargeToKeep));
    // A post of an ordinary size is still kept.
    const HttpAnswer small = post("/api/v1/feed/posts", {{"userId", uid},
                                                         {"avatarId", "a1"},
                                                         {"avatarName", "Nova"},
                                                         {"contentType", "text"},
                                                         {"title", ""},
                                                         {"content", "Hello"},
                                                         {"status", "published"}});
    EXPECT_EQ(small.status, 201) << small.body.constData();
}

// A bare server that answers {"ok":true} to "Authorization: Bearer secret".
class LoopbackHttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<LoopbackHttpServer>(
            [](HttpRequest, std::shared_ptr<HttpExchange> exchange) -> QCoro::Task<void> {
                exchange->respondJson(200, QVariantMap{{"ok", true}});
                co_return;
            });
        server->setAdmission([this](const HttpRequest &head) -> std::optional<LoopbackHttpServer::Refusal> {
            ++headsDecided;
            if (head.header("Authorization") == "Bearer secret")
                return std::nullopt;
            return LoopbackHttpServer::Refusal{401, QVariantMap{{"error", "no"}}};
        });
        ASSERT_TRUE(server->listen());
    }

    std::unique_ptr<QTcpSocket> connectRaw() { return connectTo(server->port()); }

    static QByteArray request() { return "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer secret\r\n\r\n"; }

    qm::test::VirtualClock clock;
    qm::ScopedClock useClock{&clock};
    std::unique_ptr<LoopbackHttpServer> server;
    // How many request heads the server has decided on.
    int headsDecided = 0;
};

TEST_F(LoopbackHttpServerTest, HalfOpenHeadsAndSilentConnectionsAreClosedOnTime) {
    Sockets halfOpen;
    Sockets silent;
    for (int i = 0; i < 40; ++i)
        halfOpen.push_back(connectRaw());
    for (int i = 0; i < 10; ++i)
        silent.push_back(connectRaw());
    ASSERT_TRUE(waitUntil([&] { return allConnected(halfOpen) && allConnected(silent); }));
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 50; }));
    for (const auto &socket : halfOpen)
        socket->write("GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthor");
    ASSERT_TRUE(qm::test::settle());

    // A connection has 10 s for its head, whether it sends part of one or nothing.
    clock.advance(LoopbackHttpServer::kHeadTimeoutMs - 1);
    ASSERT_TRUE(qm::test::settle());
    EXPECT_EQ(closedCount(halfOpen) + closedCount(silent), 0);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return closedCount(halfOpen) + closedCount(silent) == 50; }));
    EXPECT_TRUE(readToClose(*halfOpen.front()).startsWith("HTTP/1.1 408 "));
    // A connection that sent nothing is idle, not late: it ends without an answer, which
    // its client would take for the answer to a request it is sending right then.
    EXPECT_EQ(readToClose(*silent.front()), QByteArray());
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 0; }));

    // After an answer, 30 s of silence end a kept-alive connection.
    auto kept = connectRaw();
    ASSERT_TRUE(waitUntil([&] { return kept->state() == QAbstractSocket::ConnectedState; }));
    kept->write(request());
    EXPECT_TRUE(readAnswer(*kept).startsWith("HTTP/1.1 200 "));
    clock.advance(LoopbackHttpServer::kIdleTimeoutMs - 1);
    ASSERT_TRUE(qm::test::settle());
    EXPECT_EQ(kept->state(), QAbstractSocket::ConnectedState);
    kept->write(request());
    EXPECT_TRUE(readAnswer(*kept).startsWith("HTTP/1.1 200 ")) << "the wait starts again after each answer";
    clock.advance(LoopbackHttpServer::kIdleTimeoutMs);
    ASSERT_TRUE(waitUntil([&] { return kept->state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(LoopbackHttpServerTest, ABodyThatDoesNotArriveIsRefusedAfterItsTimeOut) {
    auto socket = connectRaw();
    ASSERT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
    socket->write(
        "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer secret\r\nContent-Length: 10\r\n\r\n1234");
    // The body's wait starts once the head is in: the socket thread reads it on its own.
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 1 && headsDecided == 1; }));
    ASSERT_TRUE(qm::test::settle());
    clock.advance(LoopbackHttpServer::kBodyTimeoutMs);
    EXPECT_TRUE(readToClose(*socket).startsWith("HTTP/1.1 408 "));
}

TEST_F(LoopbackHttpServerTest, ConnectionsOverTheCapAreRefused) {
    // Every connection up to the cap is served and kept open.
    Sockets open;
    for (qsizetype i = 0; i < LoopbackHttpServer::kMaxConnections; ++i)
        open.push_back(connectRaw());
    ASSERT_TRUE(waitUntil([&] { return allConnected(open); }));
    std::vector<QByteArray> answers(open.size());
    for (const auto &socket : open)
        socket->write(request());
    ASSERT_TRUE(waitUntil(
        [&] {
            bool all = true;
            for (size_t i = 0; i < open.size(); ++i) {
                answers[i] += open[i]->readAll();
                all = all && answers[i].contains("{\"ok\":true}");
            }
            return all;
        },
        15000));
    EXPECT_EQ(closedCount(open), 0);
    EXPECT_EQ(server->openConnections(), LoopbackHttpServer::kMaxConnections);

    auto over = connectRaw();
    const QByteArray refused = readToClose(*over);
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 503 ")) << refused.constData();

    // One closed frees a place.
    open.front()->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == LoopbackHttpServer::kMaxConnections - 1; }));
    auto next = connectRaw();
    ASSERT_TRUE(waitUntil([&] { return next->state() == QAbstractSocket::ConnectedState; }));
    next->write(request());
    EXPECT_TRUE(readAnswer(*next).startsWith("HTTP/1.1 200 "));
}

TEST_F(LoopbackHttpServerTest, ConnectionsThatProvedThemselvesKeepTheirPlacesOverHalfOpenOnes) {
    // Half the places held by admitted clients, kept open between requests.
    Sockets proven;
    for (qsizetype i = 0; i < LoopbackHttpServer::kMaxConnections / 2; ++i)
        proven.push_back(connectRaw());
    ASSERT_TRUE(waitUntil([&] { return allConnected(proven); }));
    for (const auto &socket : proven) {
        socket->write(request());
        EXPECT_TRUE(readAnswer(*socket).startsWith("HTTP/1.1 200 "));
    }
    // Then more silent connections than there are places.
    Sockets idle;
    ASSERT_TRUE(openMany(idle, server->port(), LoopbackHttpServer::kMaxConnections + 8));
    ASSERT_TRUE(waitUntil([&] { return closedCount(idle) >= 8 + LoopbackHttpServer::kMaxConnections / 2; }, 60'000));
    ASSERT_TRUE(qm::test::settle());
    EXPECT_LE(server->openConnections(), LoopbackHttpServer::kMaxConnections);
    EXPECT_EQ(closedCount(proven), 0) << "no admitted client lost its place";
    // The admitted ones are still served on their own connections, and a new one gets in.
    for (const auto &socket : proven) {
        socket->write(request());
        EXPECT_TRUE(readAnswer(*socket).startsWith("HTTP/1.1 200 "));
    }
    auto next = connectRaw();
    ASSERT_TRUE(waitUntil([&] { return next->state() == QAbstractSocket::ConnectedState; }));
    next->write(request());
    EXPECT_TRUE(readAnswer(*next).startsWith("HTTP/1.1 200 "));
}

TEST_F(LoopbackHttpServerTest, AnOversizedHeadIsRefused) {
    auto socket = connectRaw();
    ASSERT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
    socket->write("GET /x HTTP/1.1\r\nX-Filler: " + QByteArray(LoopbackHttpServer::kMaxHeadBytes + 1024, 'a'));
    const QByteArray received = readToClose(*socket);
    EXPECT_TRUE(received.startsWith("HTTP/1.1 431 ")) << received.left(200).constData();
}

TEST_F(LoopbackHttpServerTest, AHeadSentOneByteAtATimeIsServed) {
    auto socket = connectRaw();
    ASSERT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
    for (char c : request()) {
        socket->write(QByteArray(1, c));
        socket->flush();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(readAnswer(*socket).startsWith("HTTP/1.1 200 "));
}

TEST_F(LoopbackHttpServerTest, TheSocketsAreServedWhileTheServersThreadIsBusy) {
    // A client on a thread of its own sends a head that is too large while this thread
    // does nothing but wait for it (as a slow page would hold the window's thread): the
    // sockets' thread still reads it and refuses it.
    const quint16 port = server->port();
    QByteArray received;
    std::thread client([port, &received] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const timeval wait{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            const QByteArray head =
                "GET /x HTTP/1.1\r\nX-Filler: " + QByteArray(LoopbackHttpServer::kMaxHeadBytes + 1024, 'a');
            ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                received.append(buffer, n);
            }
        }
        ::close(fd);
    });
    client.join();
    EXPECT_TRUE(received.startsWith("HTTP/1.1 431 ")) << received.left(200).constData();
}

} // namespace
