// What the agent is told when the worker fails, is missing, or BrowserOS is preferred.
#include "app/services/browser/browser_worker_test_support.h"

#include "core/network_reply.h"
#include "support/await.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test::browser_worker;

namespace browser_use_failures_test {

TEST_F(BrowserUseToolTest, FailuresAreTheToolsErrors) {
    struct Case {
        const char *name;
        test::Response answer;
        QString error;
    };
    const QList<Case> cases{
        {"another status", test::Response::text(503, QByteArray(300, 'b')),
         "Browser helper error 503: " + QString(200, QLatin1Char('b'))},
        {"an error event",
         test::Response::sse(test::ScriptedStream().data(event({{"type", "error"}, {"error", "boom"}}))), "boom"},
        {"an error event without text", test::Response::sse(test::ScriptedStream().data(event({{"type", "error"}}))),
         "Browser run failed"},
        {"an event that is not an object", test::Response::sse(test::ScriptedStream().data("[1, 2]")),
         "The browser helper sent an event that is not a JSON object."},
    };
    for (const Case &c : cases) {
        worker.route("POST", "/run").reply(c.answer);
        const Outcome outcome = browse({{"task", "look"}});
        EXPECT_FALSE(outcome.result.ok) << c.name;
        EXPECT_EQ(outcome.result.error, c.error) << c.name;
    }
    // A redirect is an answer, not a way for the secret to another address.
    test::FakeHttpServer elsewhere;
    elsewhere.route("POST", "/run").sse(test::ScriptedStream().data(event({{"type", "done"}})));
    worker.route("POST", "/run").respond(307, "", {{"Location", elsewhere.url("/run").toString().toUtf8()}});
    EXPECT_EQ(browse({{"task", "look"}}).result.error, "Browser helper error 307: ");
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    // A line that never ends is not read on. Reading 65 MiB takes real time, seconds on
    // a busy machine: virtual time (and with it the step's own time limit) moves only
    // after two seconds without an event, and the wait may take two minutes.
    worker.route("POST", "/run")
        .sse(test::ScriptedStream().raw("data: ").raw(QByteArray(65 * 1024 * 1024, 'x')).silence());
    const test::AwaitOptions usual = awaitOptions;
    awaitOptions.realTimeoutMs = 120000;
    const Outcome endless = browse({{"task", "look"}}, RunContext(), 2000);
    awaitOptions = usual;
    EXPECT_EQ(endless.result.error, "The browser helper sent a line too long to read.")
        << json::encode(endless.result.result).left(600).constData();

    // A stop by the person reported as an error is a normal ending.
    worker.route("POST", "/run")
        .sse(test::ScriptedStream().data(event({{"type", "error"}, {"error", "STOPPED BY USER"}})));
    EXPECT_EQ(browse({{"task", "look"}}).result.result.value("stopped_by_user"), true);

    const Outcome blank = browse({{"task", "   "}});
    EXPECT_FALSE(blank.result.ok);
    EXPECT_EQ(blank.result.error, "No task provided for the browser.");
}

TEST_F(BrowserUseToolTest, AWorkerThatHangsUpIsReportedInTheNetworksOwnWords) {
    // It takes the connection and closes it without a word.
    QTcpServer hangingUp;
    ASSERT_TRUE(hangingUp.listen(QHostAddress::LocalHost));
    QObject::connect(&hangingUp, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = hangingUp.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->abort(); });
        }
    });
    qputenv("BROWSER_WORKER_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(hangingUp.serverPort()));
    const Outcome outcome = browse({{"task", "look"}});
    EXPECT_FALSE(outcome.result.ok);
    EXPECT_FALSE(outcome.result.error.isEmpty());
    EXPECT_FALSE(outcome.result.error.startsWith("Could not reach")) << outcome.result.error.toStdString();
    EXPECT_FALSE(outcome.result.error.startsWith("Browser helper error")) << outcome.result.error.toStdString();
}

TEST_F(BrowserUseToolTest, AGoalWithSecretsIsHandedToThePersonBeforeTheWorker) {
    const Outcome outcome = browse({{"task", "log in, my password is hunter2"}});
    ASSERT_TRUE(outcome.result.ok);
    const QVariantMap result = outcome.result.result;
    EXPECT_EQ(result.value("ok"), false);
    EXPECT_EQ(result.value("refused"), "hand_over");
    EXPECT_EQ(result.value("error"), BrowserSecretGuard::checkTask("password is hunter2").value_or(""));
    EXPECT_EQ(result.value("result"), "");
    EXPECT_EQ(result.value("steps_taken"), 0);
    EXPECT_EQ(result.value("steps"), QVariantList());
    EXPECT_TRUE(worker.requests().isEmpty());
}

TEST_F(BrowserUseToolTest, AnOnBrowserOsAppIsPreferred) {
    QFile config(McpConfig::quillmereConfigFile());
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(json::encode(QVariantMap{
        {"mcpServers", QVariantMap{{"browseros", QVariantMap{{"type", "http"}, {"url", "http://127.0.0.1:9/mcp"}}}}}}));
    config.close();
    const Outcome preferred = browse({{"task", "look"}});
    ASSERT_TRUE(preferred.result.ok);
    EXPECT_EQ(preferred.result.result.value("code"), "preferred_browser");
    EXPECT_EQ(preferred.result.result.value("app"), "browseros");
    EXPECT_EQ(preferred.result.result.value("next"), "mcp_tools");
    EXPECT_TRUE(worker.requests().isEmpty());

    McpRegistry::instance().setEnabled("browseros", false);
    runStreams(test::ScriptedStream().data(event({{"type", "done"}, {"result", "ok"}})));
    EXPECT_EQ(browse({{"task", "look"}}).result.result.value("result"), "ok");
}

TEST_F(BrowserUseToolTest, WithoutAWorkerProgramTheAgentIsToldSo) {
    // Nothing listens on the worker's address.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    qputenv("BROWSER_WORKER_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
    Outcome outcome = browse({{"task", "look"}});
    EXPECT_EQ(outcome.result.error,
              "This build of Quillmere does not include the browser helper for Linux, so it cannot drive a browser on "
              "this computer. Another of your devices may be able to.");

    // With no address set and nothing of this user's on the default port the tool is not
    // offered, and a call says so before the agent's browser is started.
    qunsetenv("BROWSER_WORKER_URL");
    if (BrowserRuntime::peerNow() == BrowserRuntime::Peer::nobody) {
        EXPECT_FALSE(BrowserUseTool::available());
        const int before = chrome->starts;
        EXPECT_EQ(browse({{"task", "look"}}).result.error, outcome.result.error);
        EXPECT_EQ(chrome->starts, before);
        // The task and the secret guard come first, worker or not.
        EXPECT_EQ(browse({{"task", "  "}}).result.error, "No task provided for the browser.");
        const Outcome secret = browse({{"task", "log in, my password is hunter2"}});
        ASSERT_TRUE(secret.result.ok);
        EXPECT_EQ(secret.result.result.value("refused"), "hand_over");
        EXPECT_EQ(chrome->starts, before);
    }
    qputenv("BROWSER_WORKER_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port));

    // A program that starts and never answers.
    QTemporaryDir folder;
    workerProgramThatNeverAnswers(folder);
    const qint64 started = clock.elapsedMs();
    outcome = browse({{"task", "look"}});
    EXPECT_EQ(outcome.result.error, "The Quillmere browser helper is installed on this computer but would not start, "
                                    "so there is no browser to drive.");
    EXPECT_GE(clock.elapsedMs() - started, BrowserRuntime::kStartProbes * BrowserRuntime::kProbeEveryMs);
}

// The worker starts, answers its health check and is gone before the run is sent again:
// the agent reads the network's own failure, not that the worker would not start.
TEST_F(BrowserUseToolTest, AWorkerGoneAfterItsStartIsReportedInTheNetworksOwnWords) {
    QTcpServer health;
    ASSERT_TRUE(health.listen(QHostAddress::LocalHost));
    const quint16 port = health.serverPort();
    health.close();
    const QByteArray base = QByteArray("http://127.0.0.1:") + QByteArray::number(port);
    qputenv("BROWSER_WORKER_URL", base);

    // What a connection to the closed port fails with.
    QNetworkReply *probe = net::manager().get(QNetworkRequest(QUrl(QString::fromLatin1(base + "/run"))));
    ASSERT_TRUE(test::waitUntil([probe] { return probe->isFinished(); }));
    ASSERT_EQ(probe->error(), QNetworkReply::ConnectionRefusedError);
    const QString refused = probe->errorString();
    probe->deleteLater();

    QTemporaryDir folder;
    workerProgramThatNeverAnswers(folder);

    // Once the run was refused the first time, the port answers one health check and
    // closes again.
    int healthChecks = 0;
    QObject::connect(&health, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = health.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                if (!socket->peek(4096).contains("\r\n\r\n"))
                    return;
                const QByteArray request = socket->readAll();
                if (request.startsWith("GET /health "))
                    ++healthChecks;
                const QByteArray body = R"({"browser_use": true})";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                              "Content-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
                socket->disconnectFromHost();
                health.close();
            });
        }
    });
    Outcome outcome;
    outcome.result = run(tools.execute(
        "browser_use", {{"task", "look"}},
        [&](const QVariantMap &p) {
            outcome.progress << p;
            if (p.value("summary") == "Opening browser")
                clock.schedule(BrowserRuntime::kProbeEveryMs / 2,
                               [&health, port] { ASSERT_TRUE(health.listen(QHostAddress::LocalHost, port)); });
        },
        std::nullopt, std::nullopt, false, RunContext()));
    EXPECT_EQ(healthChecks, 1);
    EXPECT_FALSE(outcome.result.ok);
    EXPECT_EQ(outcome.result.error, refused);
}

TEST_F(BrowserUseToolTest, OnlyAWorkerThatSaysSoIsHealthy) {
    struct Case {
        const char *name;
        test::Response answer;
        bool healthy;
    };
    const QList<Case> cases{
        {"browser_use true", test::Response::json(200, QVariantMap{{"browser_use", true}}), true},
        {"no flag", test::Response::json(200, QVariantMap{{"status", "ok"}}), false},
        {"a flag that is text", test::Response::json(200, QVariantMap{{"browser_use", "true"}}), false},
        {"not an object", test::Response::json(200, QVariantList{true}), false},
        {"another status", test::Response::json(503, QVariantMap{{"browser_use", true}}), false},
        {"too slow", test::Response::silence(), false},
    };
    for (const Case &c : cases) {
        worker.route("GET", "/health").reply(c.answer);
        EXPECT_EQ(run(BrowserRuntime::healthy()), c.healthy) << c.name;
    }
    for (const test::RecordedRequest &request : worker.requestsTo("/health"))
        EXPECT_FALSE(request.hasHeader("x-worker-auth"));
}

} // namespace browser_use_failures_test

TEST_F(BrowserUseToolTest, TheRunHoldsTheBrowsersRequestsToTheChatsHostsAndABrowserNotHeldIsNotDriven) {
    runStreams(test::ScriptedStream().data(event({{"type", "done"}, {"result", "Seen."}})));
    // The turn has read a web page: the browser's new hosts ask whatever the mode.
    tools.outsideWordsSeen = true;
    const Outcome held = browse({{"task", "look"}, {"_conversation_id", "c1"}});
    ASSERT_TRUE(held.result.ok) << held.result.error.toStdString();
    ASSERT_EQ(chrome->holders.size(), 1);
    const NetCaller &caller = chrome->holders.first();
    EXPECT_EQ(caller.who, "The agent's browser");
    // Its cards say the browser is paused until the person answers.
    EXPECT_TRUE(caller.agentBrowser);
    EXPECT_EQ(caller.key, "chat:local|c1");
    EXPECT_TRUE(caller.run.tainted);
    EXPECT_EQ(worker.requestsTo("/run").size(), 1);

    // Where the requests cannot be held the worker is never asked.
    chrome->holdable = false;
    const Outcome notHeld = browse({{"task", "look"}, {"_conversation_id", "c1"}});
    EXPECT_FALSE(notHeld.result.ok);
    EXPECT_EQ(notHeld.result.error, BrowserUseTool::notHeldText());
    EXPECT_EQ(worker.requestsTo("/run").size(), 1);

    // Without the agent's browser the worker would drive one of its own, which nothing
    // holds: after outside words it is not asked either.
    chrome->address.reset();
    const Outcome ownBrowser = browse({{"task", "look"}, {"_conversation_id", "c1"}});
    EXPECT_FALSE(ownBrowser.result.ok);
    EXPECT_EQ(ownBrowser.result.error, BrowserUseTool::noHeldBrowserText());
    EXPECT_EQ(worker.requestsTo("/run").size(), 1);
}
