// One DevTools command on its own socket, against a scripted WebSocket peer and a
// scripted DevTools endpoint: the reply is the first message with id 1, an error reply
// is the browser's refusal, and a socket that does not open, breaks, or stays silent for
// 10 s ends the command with its own reason; the endpoint is believed only from the
// process the launch record names.
#include "foundation/values.h"
#include "services/browser/agent_chrome.h"
#include "services/browser/devtools_wire.h"
#include "support/fake_http_server.h"
#include "support/fake_ws_server.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// The building blocks, as the editor tabs use them.
class ExposedChrome : public AgentChrome {
public:
    using AgentChrome::browserCommand;
    using AgentChrome::browserPid;
    using AgentChrome::cdpUrl;
    using AgentChrome::pageContexts;
    using AgentChrome::pages;
};

class DevToolsWireTest : public test::StoreTest {
protected:
    void SetUp() override {
        // Frames queued behind one another reach the socket's reader one turn apart.
        awaitOptions.idleRealMs = 50;
        QDir(AgentChrome::profileFolder()).removeRecursively();
        // The "browser" is this test program: its endpoint names the scripted socket.
        ASSERT_TRUE(AgentChrome::prepareProfileFolder());
        writeProfile(AgentChrome::kActivePortFile, QByteArray::number(endpoint.port()) + "\n/devtools/browser/B1\n");
        writeProfile(AgentChrome::kLaunchRecord,
                     json::encode(QVariantMap{{"browser_id", "B1"}, {"pid", QCoreApplication::applicationPid()}}));
        endpoint.route("GET", "/json/version")
            .json(200, QVariantMap{{"webSocketDebuggerUrl", socket.url("/devtools/browser/B1").toString()}});
    }
    void TearDown() override {
        QDir(AgentChrome::profileFolder()).removeRecursively();
        test::StoreTest::TearDown();
    }
    static void writeProfile(const char *name, const QByteArray &bytes) {
        QFile out(QDir(AgentChrome::profileFolder()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    // Answers each command with the frames the test gives for it.
    void answerWith(std::function<void(const QVariantMap &, int)> answer) {
        if (!answering)
            QObject::connect(&socket, &test::FakeWebSocketServer::frameReceived, &socket,
                             [this](const test::ReceivedFrame &frame) { answering(frame.map(), frame.clientId); });
        answering = std::move(answer);
    }
    std::function<void(const QVariantMap &, int)> answering;
    // The failure text of a command, "" when it succeeded.
    QString failureOf(QCoro::Task<QVariantMap> task) {
        try {
            run(std::move(task));
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }

    test::FakeHttpServer endpoint;
    test::FakeWebSocketServer socket;
    ExposedChrome chrome;
};

TEST_F(DevToolsWireTest, TheReplyIsTheFirstMessageWithIdOne) {
    answerWith([this](const QVariantMap &, int client) {
        socket.sendText("not json", client);
        socket.sendJson({{"method", "Target.targetCreated"}, {"params", QVariantMap{}}}, client);
        socket.sendJson({{"id", 2}, {"result", QVariantMap{{"wrong", true}}}}, client);
        socket.sendJson({{"id", 1}, {"result", QVariantMap{{"targetId", "T1"}}}}, client);
    });
    const QVariantMap result =
        run(chrome.browserCommand(EditorHost(), "Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}}));
    EXPECT_EQ(result, (QVariantMap{{"targetId", "T1"}}));
    ASSERT_EQ(socket.jsonFrames().size(), 1);
    const QVariantMap sent = socket.jsonFrames().first();
    EXPECT_EQ(sent.value("id"), 1);
    EXPECT_EQ(sent.value("method"), "Target.createTarget");
    EXPECT_EQ(sent.value("params").toMap().value("url"), "about:blank");
    // The socket is closed after the reply.
    EXPECT_TRUE(socket.waitForDisconnections(1));

    // A reply without a result is an empty one.
    answerWith([this](const QVariantMap &, int client) { socket.sendJson({{"id", 1}}, client); });
    EXPECT_EQ(failureOf(chrome.browserCommand(EditorHost(), "Target.activateTarget", {})), "");
}

TEST_F(DevToolsWireTest, RefusalsBreaksAndSilenceEndTheCommand) {
    answerWith([this](const QVariantMap &frame, int client) {
        const QString method = frame.value("method").toString();
        if (method == "Browser.close")
            socket.sendJson({{"id", 1}, {"error", QVariantMap{{"code", -32000}, {"message", "nope"}}}}, client);
        else if (method == "Page.crash")
            socket.dropClient(client);
        // "Silent.method" gets nothing back.
    });
    EXPECT_EQ(failureOf(chrome.browserCommand(EditorHost(), "Browser.close", {})),
              R"(Chrome refused Browser.close: {"code":-32000,"message":"nope"})");
    EXPECT_FALSE(failureOf(chrome.browserCommand(EditorHost(), "Page.crash", {})).isEmpty());

    const qint64 before = clock.elapsedMs();
    EXPECT_EQ(failureOf(chrome.browserCommand(EditorHost(), "Silent.method", {})),
              "the editor browser did not answer in time");
    EXPECT_GE(clock.elapsedMs() - before, AgentChrome::kReplyTimeoutMs);

    socket.refuseUpgrades(403);
    EXPECT_FALSE(failureOf(chrome.browserCommand(EditorHost(), "Browser.close", {})).isEmpty());

    // The building blocks that never fail give their empty answers.
    EXPECT_EQ(run(chrome.browserPid(EditorHost())), 0);
    EXPECT_TRUE(run(chrome.pageContexts(EditorHost())).isEmpty());

    // Without an endpoint the browser is gone.
    endpoint.route("GET", "/json/version").respond(404);
    EXPECT_EQ(run(chrome.cdpUrl(EditorHost())), std::nullopt);
    EXPECT_EQ(failureOf(chrome.browserCommand(EditorHost(), "Browser.close", {})), "The editor browser disconnected");
}

TEST_F(DevToolsWireTest, TheBuildingBlocksReadTheBrowser) {
    endpoint.route("GET", "/json/list")
        .json(200, QVariantList{QVariantMap{{"id", "W"}, {"type", "service_worker"}},
                                QVariantMap{{"id", "P1"}, {"type", "page"}, {"url", "about:blank"}}, "junk"});
    answerWith([this](const QVariantMap &frame, int client) {
        const QString method = frame.value("method").toString();
        if (method == "SystemInfo.getProcessInfo")
            socket.sendJson({{"id", 1},
                             {"result", QVariantMap{{"processInfo",
                                                     QVariantList{QVariantMap{{"type", "renderer"}, {"id", 7}},
                                                                  QVariantMap{{"type", "browser"}, {"id", 4242}}}}}}},
                            client);
        if (method == "Target.getTargets")
            socket.sendJson(
                {{"id", 1},
                 {"result",
                  QVariantMap{
                      {"targetInfos",
                       QVariantList{QVariantMap{{"type", "page"}, {"targetId", "P1"}, {"browserContextId", "C1"}},
                                    QVariantMap{{"type", "page"}, {"targetId", "P2"}},
                                    QVariantMap{{"type", "iframe"}, {"targetId", "F"}}}}}}},
                client);
    });
    const std::optional<QVariantList> pages = run(chrome.pages(EditorHost()));
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 1);
    EXPECT_EQ(pages->first().toMap().value("id"), "P1");
    EXPECT_EQ(run(chrome.browserPid(EditorHost())), 4242);
    EXPECT_EQ(run(chrome.pageContexts(EditorHost())), (QVariantMap{{"P1", "C1"}, {"P2", ""}}));

    // The record names another process: nothing on the port is believed.
    writeProfile(AgentChrome::kLaunchRecord, json::encode(QVariantMap{{"browser_id", "B1"}, {"pid", 999'999'999}}));
    EXPECT_EQ(AgentChrome::debugPort(), std::nullopt);
    EXPECT_EQ(run(chrome.pages(EditorHost())), std::nullopt);
    EXPECT_FALSE(run(chrome.isRunning()));
}

} // namespace
