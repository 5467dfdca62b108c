// Virtual time against real traffic: await() moves virtual time only once what is
// on its way between the fake servers and their clients has arrived, while a
// server that holds a request lets time move.
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/run_context.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/fake_ws_server.h"
#include "support/traffic.h"
#include "support/virtual_clock.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QWebSocket>

#include <poll.h>

#include <gtest/gtest.h>

using qm::test::FakeHttpServer;
using qm::test::ScriptedStream;
using qm::test::TrackingNetworkManager;
namespace traffic = qm::test::traffic;

namespace {

// The body of a GET, or "deadline: <body so far>" when deadlineMs of virtual time
// pass first.
QCoro::Task<QString> getBefore(QNetworkAccessManager &nam, QUrl url, qint64 deadlineMs) {
    qm::Completer<QString> first;
    auto body = std::make_shared<QByteArray>();
    QNetworkReply *reply = nam.get(QNetworkRequest(url));
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body] { *body += reply->readAll(); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, body, first]() mutable {
        *body += reply->readAll();
        first.complete(QString::fromUtf8(*body));
    });
    auto token = qm::CancellationToken::create();
    auto watchdog = [](qm::Completer<QString> done, qint64 ms, std::shared_ptr<qm::CancellationToken> stop,
                       std::shared_ptr<QByteArray> seen) -> QCoro::Task<void> {
        try {
            co_await qm::delay(ms, stop);
            done.complete(QStringLiteral("deadline: ") + QString::fromUtf8(*seen));
        } catch (const qm::CancelledError &) {
        }
    };
    QCoro::Task<void> watching = watchdog(first, deadlineMs, token, body);
    const QString result = co_await first;
    token->cancel();
    reply->disconnect();
    reply->abort();
    reply->deleteLater();
    co_return result;
}

class TrafficTest : public ::testing::Test {
protected:
    TrafficTest() { nam.setProxy(QNetworkProxy::NoProxy); }

    qm::test::VirtualClock clock;
    qm::ScopedClock useClock{&clock};
    FakeHttpServer server;
    TrackingNetworkManager nam;

    // A peer in another process: a python3 script that listens on a free loopback port
    // and prints it first; the socket is connected to it. False when either fails.
    bool connectToPeer(QProcess &peer, const QString &script, QTcpSocket &socket) {
        peer.setProgram(QStringLiteral("python3"));
        peer.setArguments({QStringLiteral("-c"), QStringLiteral("import socket\n"
                                                                "s = socket.socket()\n"
                                                                "s.bind((\"127.0.0.1\", 0))\n"
                                                                "s.listen(1)\n"
                                                                "print(s.getsockname()[1], flush=True)\n"
                                                                "c, _ = s.accept()\n"
                                                                "f = c.makefile(\"rb\")\n") +
                                                     script});
        peer.start();
        if (!peer.waitForReadyRead(10000))
            return false;
        const quint16 port = peer.readLine().trimmed().toUShort();
        if (port == 0)
            return false;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }
};

} // namespace

TEST_F(TrafficTest, VirtualDeadlinesWaitForWhatIsOnItsWay) {
    struct Case {
        const char *name;
        std::function<void()> script;
        QString expected;
    };
    const QList<Case> cases = {
        {"a slow answer", [&] { server.route("GET", "/x").respond(200, "late").delayed(120); }, "late"},
        {"a stream with real pauses",
         [&] { server.route("GET", "/x").sse(ScriptedStream().data("a").pause(60).data("b").pause(60).data("c")); },
         "data: a\n\ndata: b\n\ndata: c\n\n"},
        {"a large answer", [&] { server.route("GET", "/x").respond(200, QByteArray(4 << 20, 'z')); },
         QString(4 << 20, QLatin1Char('z'))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        c.script();
        const qint64 start = clock.elapsedMs();
        const QString got = qm::test::await(getBefore(nam, server.url("/x"), 50), &clock);
        EXPECT_EQ(got.size(), c.expected.size());
        EXPECT_TRUE(got == c.expected) << got.left(80).toStdString();
        EXPECT_EQ(clock.elapsedMs(), start); // the deadline never came close
    }
}

TEST_F(TrafficTest, AServerThatHoldsTheRequestLetsTheDeadlineFireAfterWhatItWrote) {
    server.route("GET", "/silent").silent();
    server.route("GET", "/quiet").sse(ScriptedStream().data("first").pause(40).data("second").silence());

    EXPECT_EQ(qm::test::await(getBefore(nam, server.url("/silent"), 30000), &clock), "deadline: ");
    EXPECT_EQ(clock.elapsedMs(), 30000);
    // Everything the stream wrote before it went quiet has arrived when time moves.
    EXPECT_EQ(qm::test::await(getBefore(nam, server.url("/quiet"), 30000), &clock),
              "deadline: data: first\n\ndata: second\n\n");
    EXPECT_EQ(clock.elapsedMs(), 60000);
}

TEST_F(TrafficTest, AWorkerJobUnderWayHoldsVirtualTimeBack) {
    auto race = [](qint64 deadlineMs) -> QCoro::Task<QString> {
        qm::Completer<QString> first;
        // The job stands for work that takes real time.
        auto job = [] {
            QThread::msleep(80);
            return QStringLiteral("job");
        };
        auto finishing = [](qm::Completer<QString> done, std::function<QString()> work) -> QCoro::Task<void> {
            const QString result = co_await qm::runOnWorker(std::move(work));
            done.complete(result);
        };
        auto watchdog = [](qm::Completer<QString> done, qint64 ms,
                           std::shared_ptr<qm::CancellationToken> stop) -> QCoro::Task<void> {
            try {
                co_await qm::delay(ms, stop);
                done.complete(QStringLiteral("deadline"));
            } catch (const qm::CancelledError &) {
            }
        };
        auto token = qm::CancellationToken::create();
        QCoro::Task<void> working = finishing(first, job);
        QCoro::Task<void> watching = watchdog(first, deadlineMs, token);
        const QString result = co_await first;
        token->cancel();
        co_await std::move(working);
        co_return result;
    };
    EXPECT_EQ(qm::test::await(race(50), &clock), "job");
    EXPECT_EQ(qm::workerJobsRunning(), 0);
}

TEST_F(TrafficTest, ARequestIsOnItsWayUntilTheServerHoldsIt) {
    server.route("GET", "/silent").silent();
    QNetworkReply *reply = nam.get(QNetworkRequest(server.url("/silent")));

    QString why;
    EXPECT_FALSE(traffic::quiet(&why));
    EXPECT_TRUE(why.contains("on its way")) << why.toStdString();
    ASSERT_TRUE(qm::test::waitUntil([] { return traffic::quiet(); }));
    ASSERT_EQ(server.requests().size(), 1);
    // The request's number is the support's own business, not the test's.
    EXPECT_FALSE(server.requests()[0].hasHeader(TrackingNetworkManager::kCallHeader));

    reply->abort();
    delete reply;
}

TEST_F(TrafficTest, BytesInTheKernelAndPartRequestsAreSeen) {
    server.route("GET", "/silent").silent();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(2000));
    ASSERT_TRUE(qm::test::waitUntil([] { return traffic::quiet(); }));

    socket.write("GET /silent HTTP/1.1\r\nHost: x\r\n");
    socket.flush();
    EXPECT_FALSE(traffic::delivered()); // written, not yet read by the server
    ASSERT_TRUE(qm::test::waitUntil([] { return traffic::delivered(); }));
    QString why;
    EXPECT_FALSE(traffic::quiet(&why)); // read, but only part of a request
    EXPECT_TRUE(why.contains("part of a request")) << why.toStdString();

    socket.write("\r\n");
    socket.flush();
    ASSERT_TRUE(qm::test::waitUntil([] { return traffic::quiet(); }));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(TrafficTest, WebSocketFramesOnTheirWayAreSeen) {
    qm::test::FakeWebSocketServer ws;
    QWebSocket client;
    QStringList received;
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString &text) { received.append(text); });
    client.open(ws.url("/ws"));
    ASSERT_TRUE(ws.waitForConnections(1));
    ASSERT_TRUE(qm::test::waitUntil([] { return traffic::quiet(); }));

    ws.sendText(QStringLiteral("hello"));
    EXPECT_FALSE(traffic::quiet());
    ASSERT_TRUE(qm::test::waitUntil([] { return traffic::quiet(); }));
    EXPECT_EQ(received, QStringList{QStringLiteral("hello")});
}

TEST_F(TrafficTest, SettleReturnsOnceWhatWasUnderWayHasArrived) {
    server.route("GET", "/slow").respond(200, "late").delayed(80);
    const qint64 start = clock.elapsedMs();
    QNetworkReply *reply = nam.get(QNetworkRequest(server.url("/slow")));
    bool jobDone = false;
    auto job = [] {
        QThread::msleep(60);
        return 1;
    };
    auto finishing = [](bool *done, std::function<int()> work) -> QCoro::Task<void> {
        co_await qm::runOnWorker(std::move(work));
        *done = true;
    };
    QCoro::Task<void> working = finishing(&jobDone, job);

    ASSERT_TRUE(qm::test::settle());
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->readAll(), "late");
    EXPECT_TRUE(jobDone);
    EXPECT_EQ(clock.elapsedMs(), start); // settling never moves virtual time
    delete reply;
}

// A peer in another process: virtual time waits while it has not answered what was
// written to it, also when the request went out in the same clock tick as the
// previous answer came in (a command written as soon as a handshake is read).
TEST_F(TrafficTest, AnOutsidePeerStillAnsweringHoldsVirtualTimeBack) {
    QProcess peer;
    QTcpSocket socket;
    ASSERT_TRUE(connectToPeer(peer, QStringLiteral(R"(import sys, time
f.readline()
c.sendall(b"hello\n")
f.readline()
time.sleep(1.0)
c.sendall(b"answer\n")
f.readline()
)"),
                              socket));
    auto exchange = [](QTcpSocket *socket) -> QCoro::Task<QString> {
        qm::Completer<QString> answered;
        int lines = 0;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &lines, answered]() mutable {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine();
                if (++lines == 1)
                    socket->write("command\n"); // at once, as the handshake is read
                else
                    answered.complete(QString::fromUtf8(line.trimmed()));
            }
        });
        socket->write("handshake\n");
        auto token = qm::CancellationToken::create();
        auto watchdog = [](qm::Completer<QString> done,
                           std::shared_ptr<qm::CancellationToken> stop) -> QCoro::Task<void> {
            try {
                co_await qm::delay(10000, stop);
                done.complete(QStringLiteral("deadline"));
            } catch (const qm::CancelledError &) {
            }
        };
        QCoro::Task<void> watching = watchdog(answered, token);
        const QString result = co_await answered;
        token->cancel();
        socket->disconnect();
        co_return result;
    };
    const QString got =
        qm::test::await(exchange(&socket), &clock, qm::test::AwaitOptions{.realTimeoutMs = 10000, .idleRealMs = 300});
    EXPECT_EQ(got, QStringLiteral("answer"));
    EXPECT_EQ(clock.elapsedMs(), 0) << "the deadline never came close";
    socket.write("bye\n");
    socket.flush();
    peer.waitForFinished(5000);
}

// An outside peer's answer that has reached this process's socket but that the event
// loop has not read yet (it arrived just after the loop looked) is still on its way:
// virtual time waits for the read.
TEST_F(TrafficTest, AnOutsidePeersAnswerNotYetReadIsStillOnItsWay) {
    QProcess peer;
    QTcpSocket socket;
    ASSERT_TRUE(connectToPeer(peer, QStringLiteral(R"(
f.readline()
c.sendall(b"answer\n")
f.readline()
)"),
                              socket));
    socket.write("question\n");
    ASSERT_TRUE(socket.waitForBytesWritten(5000));
    // Wait for the answer in the kernel without letting the socket read it.
    pollfd p{static_cast<int>(socket.socketDescriptor()), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);

    QString why;
    EXPECT_FALSE(traffic::quiet(&why));
    EXPECT_TRUE(why.contains("not read yet")) << why.toStdString();
    ASSERT_TRUE(socket.waitForReadyRead(5000));
    EXPECT_EQ(socket.readLine(), "answer\n");
    EXPECT_TRUE(traffic::quiet(&why)) << why.toStdString();

    socket.write("bye\n");
    socket.flush();
    peer.waitForFinished(5000);
}
