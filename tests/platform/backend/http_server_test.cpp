// The loopback server's limits, on real sockets against the embedded backend: what an
// unauthenticated, slow or greedy client may hold.

#include "backend_test_support.h"

#include "platform/backend/http_server.h"

#include <QTcpSocket>

#include <memory>
#include <vector>

namespace {

using qm::platform::LoopbackHttpServer;
using qm::test::EmbeddedBackendFixture;
using qm::test::waitUntil;

class LoopbackHttpServerTest : public EmbeddedBackendFixture {
protected:
    std::unique_ptr<QTcpSocket> connectRaw() {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, backend->port());
        return socket;
    }

    static bool allConnected(const std::vector<std::unique_ptr<QTcpSocket>> &sockets) {
        for (const auto &socket : sockets)
            if (socket->state() != QAbstractSocket::ConnectedState)
                return false;
        return true;
    }

    static int closedCount(const std::vector<std::unique_ptr<QTcpSocket>> &sockets) {
        int closed = 0;
        for (const auto &socket : sockets)
            closed += socket->state() == QAbstractSocket::UnconnectedState ? 1 : 0;
        return closed;
    }

    // Everything the socket receives until the server closes it.
    static QByteArray readToClose(QTcpSocket &socket, int realTimeoutMs = 5000) {
        QByteArray received;
        waitUntil(
            [&] {
                received += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            realTimeoutMs);
        received += socket.readAll();
        return received;
    }

    QByteArray recallRequest() const {
        return "GET /api/agent/recall HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.toUtf8() +
               "\r\n\r\n";
    }
};

TEST_F(LoopbackHttpServerTest, AHeadWithoutAValidTokenIsRefusedBeforeItsBodyIsRead) {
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
        auto socket = connectRaw();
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
    EXPECT_EQ(send("GET", "/api/agent/recall").status, 200);
}

TEST_F(LoopbackHttpServerTest, HalfOpenHeadsAndSilentConnectionsAreClosedOnTime) {
    std::vector<std::unique_ptr<QTcpSocket>> halfOpen;
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 40; ++i)
        halfOpen.push_back(connectRaw());
    for (int i = 0; i < 10; ++i)
        silent.push_back(connectRaw());
    ASSERT_TRUE(waitUntil([&] { return allConnected(halfOpen) && allConnected(silent); }));
    for (const auto &socket : halfOpen)
        socket->write("GET /api/agent/recall HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthor");
    ASSERT_TRUE(qm::test::settle());

    // A head that has begun has 10 s to end; a connection that sends nothing, 30 s.
    clock.advance(LoopbackHttpServer::kHeadTimeoutMs - 1);
    ASSERT_TRUE(qm::test::settle());
    EXPECT_EQ(closedCount(halfOpen), 0);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return closedCount(halfOpen) == int(halfOpen.size()); }));
    EXPECT_EQ(closedCount(silent), 0);
    clock.advance(LoopbackHttpServer::kIdleTimeoutMs - LoopbackHttpServer::kHeadTimeoutMs);
    ASSERT_TRUE(waitUntil([&] { return closedCount(silent) == int(silent.size()); }));

    // A client that comes now is served.
    auto late = connectRaw();
    ASSERT_TRUE(waitUntil([&] { return late->state() == QAbstractSocket::ConnectedState; }));
    late->write(recallRequest());
    QByteArray received;
    ASSERT_TRUE(waitUntil([&] {
        received += late->readAll();
        return received.contains("\"results\"");
    }));
    EXPECT_TRUE(received.startsWith("HTTP/1.1 200 "));
}

TEST_F(LoopbackHttpServerTest, ConnectionsOverTheCapAreRefused) {
    // Every connection up to the cap is served and kept open.
    std::vector<std::unique_ptr<QTcpSocket>> open;
    for (qsizetype i = 0; i < LoopbackHttpServer::kMaxConnections; ++i)
        open.push_back(connectRaw());
    ASSERT_TRUE(waitUntil([&] { return allConnected(open); }));
    std::vector<QByteArray> answers(open.size());
    for (const auto &socket : open)
        socket->write(recallRequest());
    ASSERT_TRUE(waitUntil(
        [&] {
            bool all = true;
            for (size_t i = 0; i < open.size(); ++i) {
                answers[i] += open[i]->readAll();
                all = all && answers[i].contains("\"results\"");
            }
            return all;
        },
        15000));
    EXPECT_EQ(closedCount(open), 0);

    auto over = connectRaw();
    const QByteArray refused = readToClose(*over);
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 503 ")) << refused.constData();

    // One closed frees a place.
    open.front()->disconnectFromHost();
    ASSERT_TRUE(qm::test::settle());
    auto next = connectRaw();
    ASSERT_TRUE(waitUntil([&] { return next->state() == QAbstractSocket::ConnectedState; }));
    next->write(recallRequest());
    QByteArray received;
    ASSERT_TRUE(waitUntil([&] {
        received += next->readAll();
        return received.contains("\"results\"");
    }));
    EXPECT_TRUE(received.startsWith("HTTP/1.1 200 ")) << received.constData();
}

TEST_F(LoopbackHttpServerTest, AnOversizedHeadIsRefused) {
    auto socket = connectRaw();
    ASSERT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
    socket->write("GET /api/agent/recall HTTP/1.1\r\nX-Filler: " +
                  QByteArray(LoopbackHttpServer::kMaxHeadBytes + 1024, 'a'));
    const QByteArray received = readToClose(*socket);
    EXPECT_TRUE(received.startsWith("HTTP/1.1 431 ")) << received.left(200).constData();
}

TEST_F(LoopbackHttpServerTest, AHeadSentOneByteAtATimeIsServed) {
    auto socket = connectRaw();
    ASSERT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
    const QByteArray request = recallRequest();
    for (char c : request) {
        socket->write(QByteArray(1, c));
        socket->flush();
        QCoreApplication::processEvents();
    }
    QByteArray received;
    ASSERT_TRUE(waitUntil([&] {
        received += socket->readAll();
        return received.contains("\"results\"");
    }));
    EXPECT_TRUE(received.startsWith("HTTP/1.1 200 ")) << received.constData();
}

} // namespace
