// BrowserOS's files, the readiness check with the keep-alive flags (and its 20 s
// answer), only ports of this user, DevTools commands and page scripts, tool calls with
// the agent name and session, and editor tabs labelled into coloured tab groups.

#include "services/browser/browseros/browseros_host.h"

#include "app/services/browser/browseros/browseros_test_support.h"
#include "platform/host/local_peers.h"
#include "services/browser/browseros/browseros_devtools.h"
#include "support/fake_http_server.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>

#include <unistd.h>

using namespace qm;
using namespace qm::test;

namespace {

QString claimConfig() { return QDir(platform::homeDir()).filePath(".config/BrowserClaw/.browseros/config.json"); }

class BrowserOsHostTest : public BrowserOsTest {};

} // namespace

TEST(BrowserOsColours, FollowTheTitleBeforeTheMiddleDot) {
    struct Case {
        QString title;
        QString colour;
    };
    // hash("abc") = 96354, 96354 mod 9 = 0.
    const QList<Case> cases{{"", "blue"}, {"abc", "blue"}, {"  ABC · Season 2 Episode 4", "blue"}};
    for (const Case &c : cases)
        EXPECT_EQ(BrowserOsHost::colorFor(c.title), c.colour) << c.title.toStdString();
    // Every editor of one work shares its colour; the colour is one of the nine.
    EXPECT_EQ(BrowserOsHost::colorFor("Night Shift · S1E2"), BrowserOsHost::colorFor("night shift · S1E3 board"));
    EXPECT_TRUE(BrowserOsHost::groupColours().contains(BrowserOsHost::colorFor("Night Shift")));
    QSet<QString> seen;
    for (const char *title : {"a", "b", "c", "d", "e", "f", "g", "h", "i"})
        seen.insert(BrowserOsHost::colorFor(QString::fromLatin1(title)));
    EXPECT_EQ(seen.size(), 9) << "single letters 'a'..'i' have hashes 97..105: all nine colours";
}

TEST(BrowserOsText, JoinsTheTextsOfTheContentList) {
    EXPECT_EQ(
        BrowserOsHost::_text({{"result", QVariantMap{{"content", QVariantList{QVariantMap{{"text", "one"}}, "skipped",
                                                                              QVariantMap{{"text", "two"}}}}}}}),
        "one\ntwo");
    EXPECT_EQ(BrowserOsHost::_text({{"result", "text"}}), "");
    EXPECT_EQ(BrowserOsHost::_text({{"result", QVariantMap{{"content", "text"}}}}), "");
}

TEST_F(BrowserOsHostTest, ConfigurationCandidatesAndPortsOfTheirFiles) {
    const QStringList candidates = BrowserOsHost::_configCandidates();
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(candidates[0], claimConfig());
    EXPECT_EQ(candidates[1], FakeBrowserOs::configFile());
    EXPECT_FALSE(BrowserOsHost::isInstalled());
    EXPECT_EQ(BrowserOsHost::_configuredCdpPort(), std::nullopt);

    struct Case {
        QByteArray first;
        std::optional<int> expected;
    };
    // The first candidate is passed over unless its cdp is a number above 0; the second
    // names 4567.
    const QList<Case> cases{{R"({"ports":{"cdp":0}})", 4567},
                            {R"({"ports":{"cdp":-3}})", 4567},
                            {R"({"ports":{"cdp":"1234"}})", 4567},
                            {R"({"ports":{}})", 4567},
                            {"not json", 4567},
                            {R"({"ports":{"cdp":1234.9}})", 1234}};
    FakeBrowserOs::writeConfig({{"ports", QVariantMap{{"cdp", 4567}}}});
    for (const Case &c : cases) {
        writeFile(claimConfig(), c.first);
        EXPECT_TRUE(BrowserOsHost::isInstalled());
        EXPECT_EQ(BrowserOsHost::_configuredCdpPort(), c.expected) << c.first.toStdString();
    }
}

TEST_F(BrowserOsHostTest, ProgramFromThePathOrTheOverride) {
    QTemporaryDir bin;
    const QString program = bin.filePath("my-browseros");
    writeFile(program, "#!/bin/sh\n");
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("QUILLMERE_BROWSEROS", program.toUtf8());
    EXPECT_EQ(BrowserOsHost::executable(), program);
    // The user data folder counts only once it exists.
    EXPECT_EQ(BrowserOsHost::userDataDir(), std::nullopt);
    QDir().mkpath(FakeBrowserOs::userData());
    EXPECT_EQ(BrowserOsHost::userDataDir(), FakeBrowserOs::userData());
    qunsetenv("QUILLMERE_BROWSEROS");
    EXPECT_EQ(BrowserOsHost::userDataDir(), std::nullopt);
}

TEST_F(BrowserOsHostTest, NotEnabledMeansNoPortWithoutAskingAnything) {
    EXPECT_EQ(run(BrowserOsHost::instance().readyPort()), std::nullopt);
    EXPECT_EQ(BrowserOsHost::instance().lastReason(), "BrowserOS is not enabled in Plugins");
}

TEST_F(BrowserOsHostTest, EnabledButNotRunningTriesTheDefaultPort) {
    ASSERT_TRUE(browseros.startServer());
    browseros.configureApp("BrowserOS-MCP");
    run(McpRegistry::instance().load());
    EXPECT_EQ(run(BrowserOsHost::instance().readyPort()), std::nullopt);
    EXPECT_EQ(BrowserOsHost::instance().lastReason(), "BrowserOS is not running");
    EXPECT_EQ(BrowserOsHost::instance().appKey(), "BrowserOS-MCP");
}

TEST_F(BrowserOsHostTest, ReadyWithTheKeepAliveFlagsAndTheAnswerIsKept20Seconds) {
    startBrowserOs(true);
    EXPECT_EQ(run(BrowserOsHost::instance().readyPort()), browseros.cdpPort());
    EXPECT_EQ(BrowserOsHost::instance().lastReason(), "");
    EXPECT_EQ(run(BrowserOsHost::cdpSocket()).value_or("").startsWith("ws://127.0.0.1:"), true);
    // The probe page was closed again.
    const std::optional<QVariant> pages = run(browseros::getJson(browseros.cdpPort(), "/json/list", 3000));
    ASSERT_TRUE(pages);
    for (const QVariant &page : pages->toList())
        EXPECT_NE(page.toMap().value("url").toString(), "chrome://version/");

    // BrowserOS goes away: the answer stands for 20 s, then the next check finds it gone.
    const int port = browseros.cdpPort();
    browseros.stop();
    clock.advance(19000);
    EXPECT_EQ(run(BrowserOsHost::instance().readyPort()), port);
    clock.advance(1000);
    EXPECT_EQ(run(BrowserOsHost::instance().readyPort()), std::nullopt);
    EXPECT_EQ(BrowserOsHost::instance().lastReason(), "BrowserOS is not running");
}

TEST_F(BrowserOsHostTest, WithoutTheFlagsNoPortUntilRestartedWithThem) {
    startBrowserOs(false);
    EXPECT_EQ(run(BrowserOsHost::instance().readyPort()), std::nullopt);
    EXPECT_EQ(BrowserOsHost::instance().lastReason(),
              "BrowserOS is running without the keep-alive flags, so an editor in it would stall unattended; restart "
              "BrowserOS from its shortcut (the launchers carry the flags)");
    // It still answers on its DevTools port.
    EXPECT_TRUE(run(BrowserOsHost::cdpSocket()).has_value());

    ASSERT_TRUE(browseros.restartChromium(true));
    clock.advance(10000);
    EXPECT_EQ(run(BrowserOsHost::instance().readyPort()), std::nullopt) << "within 20 s the last answer stands";
    clock.advance(10000);
    EXPECT_EQ(run(BrowserOsHost::instance().readyPort()), browseros.cdpPort());
}

TEST_F(BrowserOsHostTest, CallersDuringACheckShareIt) {
    startBrowserOs(true);
    auto first = BrowserOsHost::instance().readyPort();
    auto second = BrowserOsHost::instance().readyPort();
    EXPECT_EQ(run(std::move(first)), browseros.cdpPort());
    EXPECT_EQ(run(std::move(second)), browseros.cdpPort());
}

TEST_F(BrowserOsHostTest, APortAnotherUserListensOnIsNotBrowserOs) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    // A program answers /json/version on the configured port: believed when it is this
    // user's, not when another account listens there.
    for (const bool stranger : {false, true}) {
        QProcess server;
        server.setProgram("python3");
        server.setArguments(
            {"-c",
             "import os, socket, sys\n"
             "if sys.argv[1] == 'nobody': os.setgid(65534); os.setuid(65534)\n"
             "s=socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(5)\n"
             "print(s.getsockname()[1], flush=True)\n"
             "b=b'{\"webSocketDebuggerUrl\":\"ws://127.0.0.1:1/devtools/browser/x\"}'\n"
             "while True:\n"
             "  c, _ = s.accept(); c.recv(4096)\n"
             "  c.sendall(b'HTTP/1.1 200 OK\\r\\nContent-Length: %d\\r\\n\\r\\n' % len(b) + b); c.close()\n",
             stranger ? "nobody" : "self"});
        server.start();
        ASSERT_TRUE(server.waitForReadyRead(20000));
        const int port = server.readLine().trimmed().toInt();
        ASSERT_GT(port, 0);
        EXPECT_EQ(browseros::isOwnPort(port), !stranger);
        FakeBrowserOs::writeConfig({{"ports", QVariantMap{{"cdp", port}}}});
        const std::optional<QString> address = run(BrowserOsHost::cdpSocket());
        if (stranger)
            EXPECT_EQ(address, std::nullopt);
        else
            EXPECT_EQ(address, "ws://127.0.0.1:1/devtools/browser/x");
        // A tool server on that port gets no BrowserOS call when it is someone else's.
        writeFile(QDir(platform::homeDir()).filePath(".quillmere/mcp.json"),
                  json::encode(QVariantMap{
                      {"mcpServers",
                       QVariantMap{{"browseros",
                                    QVariantMap{{"type", "http"},
                                                {"url", QStringLiteral("http://127.0.0.1:%1/mcp").arg(port)}}}}}}));
        run(McpRegistry::instance().load());
        EXPECT_EQ(run(BrowserOsHost::serverIsOwn("browseros")), !stranger);
        if (stranger) {
            const QVariantMap refused =
                run(BrowserOsHost::instance().callTool("browseros", "tabs", {{"action", "list"}}));
            EXPECT_EQ(refused.value("error"), "BrowserOS's tool server port is held by another user of this computer");
            EXPECT_EQ(run(BrowserOsHost::instance().profiles()), std::nullopt);
        }
        server.kill();
        server.waitForFinished();
    }

    QTcpServer mine;
    ASSERT_TRUE(mine.listen(QHostAddress::LocalHost));
    EXPECT_TRUE(browseros::isOwnPort(mine.serverPort()));
    mine.close();
    EXPECT_FALSE(browseros::isOwnPort(mine.serverPort()));
}

TEST_F(BrowserOsHostTest, WhoHoldsALoopbackPortIsReadOnAWorker) {
    // A tool server and a DevTools endpoint that this process holds on 127.0.0.1: who
    // holds their port is read from the kernel's TCP tables, never on the window's thread.
    FakeHttpServer server;
    server.route("GET", "/json/version").json(200, QVariantMap{{"Browser", "BrowserOS"}});
    writeFile(QDir(platform::homeDir()).filePath(".quillmere/mcp.json"),
              json::encode(QVariantMap{
                  {"mcpServers",
                   QVariantMap{{"browseros", QVariantMap{{"type", "http"}, {"url", server.baseUrl() + "/mcp"}}}}}}));
    run(McpRegistry::instance().load());
    QTcpServer freed;
    ASSERT_TRUE(freed.listen(QHostAddress::LocalHost));
    const int freedPort = freed.serverPort();
    freed.close();

    const int before = platform::tableReadsOnAppThread();
    EXPECT_TRUE(run(BrowserOsHost::serverIsOwn("browseros")));
    const std::optional<QVariant> version = run(browseros::getJson(server.port(), "/json/version", 5000));
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->toMap().value("Browser"), "BrowserOS");
    // A port no one holds any more is asked nothing.
    EXPECT_EQ(run(browseros::getJson(freedPort, "/json/version", 5000)), std::nullopt);
    try {
        run(browseros::exchange(QStringLiteral("ws://127.0.0.1:%1/devtools/browser/x").arg(freedPort),
                                {{"id", 1}, {"method", "Browser.getVersion"}}, 5000, 5000));
        ADD_FAILURE() << "a socket was opened to a port this user does not hold";
    } catch (const BrowserOsError &e) {
        EXPECT_EQ(e.text(), "BrowserOS disconnected");
    }
    EXPECT_EQ(platform::tableReadsOnAppThread(), before);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(BrowserOsHostTest, ToolCallsCarryTheAgentNameAndTheSession) {
    startBrowserOs(true);
    BrowserOsHost &host = BrowserOsHost::instance();
    const QVariantMap first = run(host._tool("browseros", "tabs", {{"action", "list"}}));
    EXPECT_TRUE(first.value("ok").toBool());
    ASSERT_TRUE(host.sessionId().has_value());
    run(host._tool("browseros", "tabs", {{"action", "list"}, {"agentName", "mine"}}));
    const QVariantList calls = browseros.calls("tabs");
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].toMap().value("arguments").toMap(),
              (QVariantMap{{"agentName", "quillmere-editors"}, {"action", "list"}}));
    EXPECT_EQ(calls[1].toMap().value("arguments").toMap(),
              (QVariantMap{{"agentName", "mine"}, {"action", "list"}, {"session", *host.sessionId()}}));
    // A tool error fails with its text.
    try {
        run(host._tool("browseros", "tab_groups", {{"action", "update"}, {"groupId", "nope"}}));
        ADD_FAILURE() << "no failure";
    } catch (const BrowserOsError &e) {
        EXPECT_EQ(e.text(), "no such group");
    }
}

TEST_F(BrowserOsHostTest, DevToolsCommandsAndPageScripts) {
    startBrowserOs(true);
    const int port = browseros.cdpPort();
    const QVariantMap created = run(BrowserOsHost::_cdp(port, "Target.createTarget", {{"url", "about:blank"}}));
    const QString target = created.value("targetId").toString();
    ASSERT_FALSE(target.isEmpty());
    EXPECT_EQ(run(BrowserOsHost::_evaluateIn(port, target, "String(6 * 7)")), "42");
    EXPECT_EQ(run(BrowserOsHost::_evaluateIn(port, "no-such-target", "1")), "");
    try {
        run(BrowserOsHost::_cdp(port, "Target.noSuchCommand"));
        ADD_FAILURE() << "no failure";
    } catch (const BrowserOsError &e) {
        EXPECT_TRUE(e.text().startsWith("Target.noSuchCommand: ")) << e.text().toStdString();
    }
    browseros.stop();
    try {
        run(BrowserOsHost::_cdp(port, "Target.getTargets"));
        ADD_FAILURE() << "no failure";
    } catch (const BrowserOsError &e) {
        EXPECT_EQ(e.text(), "BrowserOS disconnected");
    }
}

namespace {

// The address of the fake's newest page that shows url.
QCoro::Task<std::optional<QString>> pageUrl(int port, QString id) {
    auto listing = browseros::getJson(port, QStringLiteral("/json/list"), 3000);
    const std::optional<QVariant> pages = co_await std::move(listing);
    for (const QVariant &page : pages.value_or(QVariant()).toList()) {
        if (page.toMap().value(QStringLiteral("id")).toString() == id)
            co_return page.toMap().value(QStringLiteral("url")).toString();
    }
    co_return std::nullopt;
}

} // namespace

TEST_F(BrowserOsHostTest, LabelsAnEditorTabIntoANewColouredGroup) {
    startBrowserOs(true);
    BrowserOsHost &host = BrowserOsHost::instance();
    const int port = browseros.cdpPort();
    ASSERT_EQ(run(host.readyPort()), port);
    const QString target =
        run(BrowserOsHost::_cdp(port, "Target.createTarget", {{"url", "data:text/html,<p>board</p>"}}))
            .value("targetId")
            .toString();
    // BrowserOS lists the tab only on the third look.
    browseros.updateState([](QVariantMap &s) { s["hiddenTabLists"] = 2; });
    const QString title = "Night Shift · Season 1 Episode 2 · the board of it";
    const std::optional<QString> group =
        run(host.label(target, title, [port, target]() { return pageUrl(port, target); }));
    ASSERT_TRUE(group.has_value());
    const QVariantMap stored = browseros.state().value("groups").toMap().value(*group).toMap();
    EXPECT_EQ(stored.value("title").toString(), title.left(39) + QString::fromUtf8("\u2026"));
    EXPECT_EQ(stored.value("color").toString(), BrowserOsHost::colorFor(title));
    EXPECT_EQ(stored.value("pages").toList().size(), 1);

    // A second editor of the work joins the group; a group that cannot take it gets a new one.
    const QString second =
        run(BrowserOsHost::_cdp(port, "Target.createTarget", {{"url", "data:text/html,<p>image</p>"}}))
            .value("targetId")
            .toString();
    EXPECT_EQ(run(host.label(
                  second, title, [port, second]() { return pageUrl(port, second); }, *group)),
              group);
    EXPECT_EQ(browseros.state().value("groups").toMap().value(*group).toMap().value("pages").toList().size(), 2);
    browseros.updateState([](QVariantMap &s) { s["refuseGroupJoin"] = true; });
    const std::optional<QString> other = run(host.label(
        second, "Exactly forty characters long, as it is", [port, second]() { return pageUrl(port, second); }, *group));
    ASSERT_TRUE(other.has_value());
    EXPECT_NE(*other, *group);
    EXPECT_EQ(browseros.state().value("groups").toMap().value(*other).toMap().value("title").toString(),
              "Exactly forty characters long, as it is");
}

TEST_F(BrowserOsHostTest, LabelGivesUpAfterEightLooksAndWithoutATitle) {
    startBrowserOs(true);
    BrowserOsHost &host = BrowserOsHost::instance();
    EXPECT_EQ(run(host.label("t", "Work", []() -> QCoro::Task<std::optional<QString>> { co_return QString(); })),
              std::nullopt)
        << "no app key yet";
    ASSERT_TRUE(run(host.readyPort()).has_value());
    EXPECT_EQ(run(host.label("t", "   ",
                             []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("about:blank"); })),
              std::nullopt);
    browseros.clearCalls();
    const qint64 before = clock.elapsedMs();
    EXPECT_EQ(run(host.label("t", "Work",
                             []() -> QCoro::Task<std::optional<QString>> {
                                 co_return QStringLiteral("https://nowhere.example/ai/board#x");
                             })),
              std::nullopt);
    EXPECT_EQ(browseros.calls("tabs").size(), 8);
    EXPECT_EQ(clock.elapsedMs() - before, 8000);
    EXPECT_TRUE(browseros.calls("tab_groups").isEmpty());
}

TEST_F(BrowserOsHostTest, VersionAnswersThatNameNoSocket) {
    FakeHttpServer devtools;
    devtools.route("GET", "/json/version")
        .respond(500, "{}")
        .respond(200, "[1]")
        .json(200, QVariantMap{{"webSocketDebuggerUrl", 5}})
        .json(200, QVariantMap{{"webSocketDebuggerUrl", ""}})
        .silent()
        .json(200, QVariantMap{{"webSocketDebuggerUrl", "ws://127.0.0.1:9/devtools/browser/b"}});
    const int port = devtools.port();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(run(BrowserOsHost::_versionSocket(port)), std::nullopt) << i;
    const qint64 before = clock.elapsedMs();
    EXPECT_EQ(run(BrowserOsHost::_versionSocket(port)), std::nullopt) << "no answer within 2 s";
    EXPECT_EQ(clock.elapsedMs() - before, 2000);
    EXPECT_EQ(run(BrowserOsHost::_versionSocket(port)), "ws://127.0.0.1:9/devtools/browser/b");
}

TEST_F(BrowserOsHostTest, OneCheckForCallersAtOnceAndOneProbePerBrowserOsProcess) {
    FakeHttpServer devtools;
    // A BrowserOS whose browser socket cannot be opened: the probe finds no flags.
    devtools.route("GET", "/json/version").json(200, QVariantMap{{"webSocketDebuggerUrl", "ws://127.0.0.1:1/b/x"}});
    FakeBrowserOs::writeConfig({{"ports", QVariantMap{{"cdp", devtools.port()}}}});
    writeFile(QDir(platform::homeDir()).filePath(".quillmere/mcp.json"),
              R"({"mcpServers": {"browseros": {"type": "http", "url": "http://127.0.0.1:9/mcp"}}})");
    run(McpRegistry::instance().load());
    BrowserOsHost &host = BrowserOsHost::instance();
    auto first = host.readyPort();
    auto second = host.readyPort();
    EXPECT_EQ(run(std::move(first)), std::nullopt);
    EXPECT_EQ(run(std::move(second)), std::nullopt);
    EXPECT_TRUE(host.lastReason().startsWith("BrowserOS is running without the keep-alive flags"));
    // One check: its own look at the port and the probe's.
    EXPECT_EQ(devtools.requestsTo("/json/version").size(), 2);
    clock.advance(19999);
    EXPECT_EQ(run(host.readyPort()), std::nullopt);
    EXPECT_EQ(devtools.requestsTo("/json/version").size(), 2);
    clock.advance(1);
    EXPECT_EQ(run(host.readyPort()), std::nullopt);
    EXPECT_EQ(devtools.requestsTo("/json/version").size(), 3) << "the same process is not probed again";
}
