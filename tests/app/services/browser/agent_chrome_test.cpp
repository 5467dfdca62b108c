// The agent's own browser against headless Chromium and a stand-in website on
// 127.0.0.1: one shared start with the keep-running flags and its launch record, the
// record believed across a restart of the program, an idle browser without the flags
// relaunched and a busy one never closed, editor tabs reused per document with the
// memory keeping no hand-off, the hand-off cookie read back from the browser, closing
// and describing tabs, and the failures a caller sees.
#include "core/api_client.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/host/local_peers.h"
#include "services/browser/agent_chrome.h"
#include "services/browser/devtools_wire.h"
#include "services/local/quillmere_paths.h"
#include "support/fake_browseros.h"
#include "support/fake_http_server.h"
#include "support/listening_sockets.h"
#include "support/store_test.h"
#include "utils/http_fetch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace qm;

namespace {

constexpr const char *kBoardAddress = "/ai/board?board=b1";

QString profileFile(const char *name) { return QDir(AgentChrome::profileFolder()).filePath(QString::fromLatin1(name)); }

QVariantMap launchRecord() {
    QFile record(profileFile(AgentChrome::kLaunchRecord));
    if (!record.open(QIODevice::ReadOnly))
        return {};
    return json::decodeMap(record.readAll()).value_or(QVariantMap());
}

void writeLaunchRecord(const QVariantMap &record) {
    QFile out(profileFile(AgentChrome::kLaunchRecord));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(json::encode(record));
}

mode_t modeOf(const QString &path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// A browser that answers on its DevTools pipe but ignores "Browser.close": it lists one
// blank page.
constexpr const char *kStubbornBrowser = R"(#!/usr/bin/python3
import json, os, sys
profile = [a.split('=', 1)[1] for a in sys.argv[1:] if a.startswith('--user-data-dir=')][0]
with open(os.path.join(profile, 'starts.txt'), 'a') as f:
    f.write('start\n')
commands, answers = os.fdopen(3, 'rb', buffering=0), os.fdopen(4, 'wb', buffering=0)
pending = b''
while True:
    chunk = commands.read(65536)
    if not chunk:
        break
    pending += chunk
    while b'\0' in pending:
        text, pending = pending.split(b'\0', 1)
        message = json.loads(text)
        method = message.get('method')
        if method == 'Browser.close':
            continue
        result = {}
        if method == 'Browser.getVersion':
            result = {'product': 'Stubborn/1', 'protocolVersion': '1.3'}
        elif method == 'Target.getTargets':
            result = {'targetInfos': [{'targetId': 'P1', 'type': 'page', 'url': 'about:blank', 'title': ''}]}
        answers.write(json.dumps({'id': message['id'], 'result': result}).encode() + b'\0')
)";

// One raw request to the relay, as any local account could send it: the status line.
QByteArray rawStatus(quint16 port, const QByteArray &request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5'000))
        return "no connection";
    socket.write(request);
    QByteArray answer;
    while (!answer.contains("\r\n") && socket.waitForReadyRead(5'000))
        answer += socket.readAll();
    return answer.left(answer.indexOf("\r\n"));
}

QByteArray statusOf(quint16 port, const QByteArray &path, const QByteArray &extraHeaders = {},
                    const QByteArray &method = "GET") {
    return rawStatus(port, method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n" +
                               extraHeaders + "\r\n");
}

// Whether the process has ended (gone, or only a zombie left).
bool ended(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// Headless Chromium with the test's own marks: every start is counted in a file of the
// scratch folder; exec keeps the process that was started.
class AgentChromeTest : public test::StoreTest {
protected:
    // Cookies expire against the browser's own clock: virtual time starts now.
    AgentChromeTest() : test::StoreTest(qm::Clock::instance().now()) {}

    void SetUp() override {
        chromium = QStandardPaths::findExecutable("chromium");
        if (chromium.isEmpty())
            GTEST_SKIP() << "Chromium is not installed";
        awaitOptions.idleRealMs = 300;
        awaitOptions.realTimeoutMs = 90'000;
        website.routePrefix("GET", "/")
            .respond(200, "<html><title>Quillmere</title><body>site</body></html>", {{"Content-Type", "text/html"}});
        website.routePrefix("GET", "/ai")
            .respond(200, "<html><title>Editor</title><body>editor</body></html>", {{"Content-Type", "text/html"}});
        qputenv(EnvConfig::kWebsiteUrlEnvVar, website.baseUrl().toUtf8());
        QDir(AgentChrome::profileFolder()).removeRecursively();
        QFile::remove(QDir(QuillmerePaths::privateRoot()).filePath("browser/browseros-editor-tabs.json"));
        wrapper = scratch.filePath("chromium-headless");
        QFile out(wrapper);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("#!/bin/sh\necho start >> '" + scratch.filePath("starts").toUtf8() + "'\nexec '" + chromium.toUtf8() +
                  "' --headless=new --disable-gpu --disable-dev-shm-usage \"$@\"\n");
        out.close();
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        chrome = fresh();
    }

    void TearDown() override {
        for (const qint64 pid : started()) {
            if (pid > 0 && pid != QCoreApplication::applicationPid())
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        qunsetenv(EnvConfig::kWebsiteUrlEnvVar);
        test::StoreTest::TearDown();
    }

    // A new instance, as after a restart of the program.
    std::shared_ptr<AgentChrome> fresh() {
        auto made = std::make_shared<AgentChrome>();
        made->setProgram(wrapper);
        return made;
    }

    QList<qint64> started() {
        const qint64 pid = launchRecord().value("pid").toLongLong();
        if (pid > 0 && !pids.contains(pid))
            pids.append(pid);
        return pids;
    }

    int starts() const {
        QFile f(scratch.filePath("starts"));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return f.readAll().count('\n');
    }

    QString start() {
        const std::optional<QString> address = run(chrome->ensureRunning());
        EXPECT_TRUE(address) << "Chromium did not come up";
        started();
        return address.value_or(QString());
    }

    // One browser-level command, as a peer of the browser would send it.
    QVariantMap command(const QString &address, const QString &method, const QVariantMap &params = {}) {
        const QVariantMap reply = run(devtoolsExchange(address, method, params, 5000, 10000));
        EXPECT_FALSE(reply.contains("error")) << textForm(reply.value("error")).toStdString();
        return reply.value("result").toMap();
    }

    QString site(const QString &path) const { return website.baseUrl() + path; }

    QString chromium;
    QString wrapper;
    QTemporaryDir scratch;
    test::FakeHttpServer website;
    std::shared_ptr<AgentChrome> chrome;
    QList<qint64> pids;
};

TEST_F(AgentChromeTest, OneSharedStartWithTheFlagsIsRecordedAndBelievedAfterARestart) {
    EXPECT_FALSE(run(chrome->isRunning()));
    EXPECT_EQ(chrome->keepAlive(), std::nullopt);

    auto both = [](AgentChrome *c) -> QCoro::Task<QStringList> {
        auto first = c->ensureRunning();
        auto second = c->ensureRunning();
        const std::optional<QString> a = co_await std::move(first);
        const std::optional<QString> b = co_await std::move(second);
        co_return QStringList{a.value_or("none"), b.value_or("none")};
    };
    const QStringList addresses = run(both(chrome.get()));
    started();
    ASSERT_EQ(addresses.size(), 2);
    EXPECT_EQ(addresses[0], addresses[1]);
    EXPECT_EQ(starts(), 1) << "the two callers shared one start";
    const std::optional<quint16> port = AgentChrome::debugPort();
    ASSERT_TRUE(port);
    const std::optional<AgentChrome::Endpoint> endpoint = AgentChrome::endpoint();
    ASSERT_TRUE(endpoint);
    EXPECT_TRUE(addresses[0].startsWith(QStringLiteral("ws://127.0.0.1:%1/").arg(*port) + endpoint->token +
                                        QStringLiteral("/devtools/browser/")));
    EXPECT_EQ(chrome->keepAlive(), true);

    // The record: this browser's id, the three flags, the process holding the port.
    const QVariantMap record = launchRecord();
    EXPECT_EQ(record.value("browser_id").toString(), AgentChrome::browserIdOf(addresses[0]));
    EXPECT_EQ(record.value("flags").toStringList(), AgentChrome::keepRunningFlags());
    EXPECT_TRUE(record.value("launched_at").toString().endsWith("Z"));
    EXPECT_TRUE(platform::portHeldByOwnProcess(*port, record.value("pid").toLongLong()));
    // A stable profile in the owner-only product folder, whatever the website's port.
    EXPECT_EQ(AgentChrome::profileFolder(),
              QDir(QuillmerePaths::privateRoot()).filePath("browser/agent-chrome-127_0_0_1"));
    EXPECT_EQ(modeOf(AgentChrome::profileFolder()), 0700u);
    EXPECT_EQ(modeOf(profileFile(AgentChrome::kLaunchRecord)) & 077, 0u);

    // With no page of its own the browser keeps the editor home open.
    ASSERT_TRUE(test::waitUntil([&] { return !website.requestsTo("/ai").isEmpty(); }, 20'000));

    // After a restart of the program the running browser is used: no second process.
    chrome = fresh();
    EXPECT_TRUE(run(chrome->isRunning()));
    EXPECT_EQ(run(chrome->ensureRunning()), addresses[0]);
    EXPECT_EQ(chrome->keepAlive(), true);
    EXPECT_EQ(starts(), 1);
}

TEST_F(AgentChromeTest, AnIdleBrowserWithoutTheFlagsIsRelaunchedOnce) {
    QString first = start();
    ASSERT_FALSE(first.isEmpty());
    // An older version's record: the same browser without the keep-running flags, or
    // started by a relay that gave it no proxy (its connections could not be held).
    int expectedStarts = 1;
    for (const char *missing : {"flags", "connections_held"}) {
        SCOPED_TRACE(missing);
        const qint64 firstPid = launchRecord().value("pid").toLongLong();
        QVariantMap old = launchRecord();
        ASSERT_TRUE(old.contains(missing));
        old.remove(missing);
        writeLaunchRecord(old);

        chrome = fresh();
        const std::optional<QString> second = run(chrome->ensureRunning());
        started();
        ASSERT_TRUE(second);
        EXPECT_NE(*second, first) << "a new browser process";
        EXPECT_EQ(starts(), ++expectedStarts);
        EXPECT_EQ(chrome->keepAlive(), true);
        EXPECT_EQ(launchRecord().value("browser_id").toString(), AgentChrome::browserIdOf(*second));
        EXPECT_EQ(launchRecord().value("flags").toStringList(), AgentChrome::keepRunningFlags());
        EXPECT_EQ(launchRecord().value("connections_held"), true);
        EXPECT_NE(launchRecord().value("pid").toLongLong(), firstPid);
        EXPECT_TRUE(test::waitUntil([&] { return ::kill(static_cast<pid_t>(firstPid), 0) != 0; }, 20'000));
        first = *second;
    }
}

TEST_F(AgentChromeTest, ABusyBrowserWithoutTheFlagsIsNeverClosed) {
    const QString first = start();
    ASSERT_FALSE(first.isEmpty());
    struct Case {
        const char *why;
        QString address;
    };
    const Case cases[] = {
        {"an editor at work", site("/ai/board/b1")},
        {"another page of the person", QStringLiteral("chrome://settings/")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const QVariantMap created = command(first, "Target.createTarget", {{"url", c.address}});
        ASSERT_FALSE(created.value("targetId").toString().isEmpty());
        QVariantMap old = launchRecord();
        old.insert("flags", QVariantList{"--disable-renderer-backgrounding"});
        writeLaunchRecord(old);

        chrome = fresh();
        EXPECT_EQ(run(chrome->ensureRunning()), first) << "used unchanged";
        EXPECT_EQ(chrome->keepAlive(), false);
        EXPECT_EQ(starts(), 1);
        // Its editor tabs say so while the busy page is open.
        const QVariantMap tab = run(chrome->ensureEditorTab(site(kBoardAddress), "", std::nullopt, "u1:doc:board:b1"));
        ASSERT_EQ(tab.value("ok"), true) << tab.value("error").toString().toStdString();
        EXPECT_EQ(tab.value("keep_alive"), false);
        EXPECT_TRUE(tab.value("browser_warning")
                        .toString()
                        .startsWith("The agent browser was started by an older version without its keep-running "
                                    "flags; close it once when no editor is working and it restarts correctly."));
        EXPECT_EQ(starts(), 1);
        command(first, "Target.closeTarget", {{"targetId", created.value("targetId")}});
    }
}

TEST_F(AgentChromeTest, EditorTabsAreReusedPerDocumentAndTheHandoffReachesOnlyTheCookie) {
    const QString browser = start();
    ASSERT_FALSE(browser.isEmpty());
    const QString identity = "u1:doc:board:b1";
    const QString request = site(kBoardAddress) + "#qm_auth=secret-code&qm_device=d1";
    const BrowserHandoff handoff{"secret-code", "n0nce-1", "__Host-qm_hb_0123abcd"};

    const qint64 before = clock.now().toSecsSinceEpoch();
    const QVariantMap opened = run(chrome->ensureEditorTab(request, "Nova", handoff, identity));
    const qint64 after = clock.now().toSecsSinceEpoch();
    ASSERT_EQ(opened.value("ok"), true) << opened.value("error").toString().toStdString();
    EXPECT_EQ(opened.value("reused"), false);
    EXPECT_EQ(opened.value("browser"), "chrome");
    EXPECT_EQ(opened.value("keep_alive"), true);
    const QString tabId = opened.value("browser_tab_id").toString();
    ASSERT_FALSE(tabId.isEmpty());
    EXPECT_EQ(opened.value("url"), site(kBoardAddress) + "#");
    // A window of its own, as Chromium tells it.
    EXPECT_EQ(opened.value("own_window"), true);
    EXPECT_EQ(opened.value("window_state"), "maximized") << "placed out of sight, then maximised";
    EXPECT_FALSE(opened.contains("browser_warning"));
    ASSERT_TRUE(test::waitUntil([&] { return !website.requestsTo("/ai/board").isEmpty(); }, 20'000));

    // The cookie, read back from the browser: the website's origin only, two minutes.
    const QVariantList cookies = command(browser, "Storage.getCookies").value("cookies").toList();
    std::optional<QVariantMap> cookie;
    for (const QVariant &c : cookies) {
        if (c.toMap().value("name") == handoff.cookie)
            cookie = c.toMap();
    }
    ASSERT_TRUE(cookie) << "the hand-off cookie was set";
    EXPECT_EQ(cookie->value("value"), "n0nce-1");
    EXPECT_EQ(cookie->value("domain"), "127.0.0.1");
    EXPECT_EQ(cookie->value("path"), "/");
    EXPECT_EQ(cookie->value("httpOnly"), true);
    EXPECT_EQ(cookie->value("secure"), true);
    EXPECT_EQ(cookie->value("sameSite"), "Strict");
    EXPECT_GE(cookie->value("expires").toDouble(), static_cast<double>(before + 120));
    EXPECT_LE(cookie->value("expires").toDouble(), static_cast<double>(after + 120));

    // The memory keeps the request under its cleared key and never the hand-off.
    QFile memoryFile(profileFile(AgentChrome::kTabMemory));
    ASSERT_TRUE(memoryFile.open(QIODevice::ReadOnly));
    const QByteArray memoryText = memoryFile.readAll();
    EXPECT_FALSE(memoryText.contains("secret-code"));
    const QVariantMap memory = AgentChrome::readMemory(profileFile(AgentChrome::kTabMemory));
    const QString key = identity + "::" + site(kBoardAddress) + "#";
    ASSERT_TRUE(memory.contains(key)) << memoryText.toStdString();
    EXPECT_EQ(memory.value(key).toMap().value("id"), tabId);

    // Another tab in the editor's window: the editor warns that it shares it.
    // Chromium puts a new tab in the window it last saw active, which the launch's first window can still be
    // while the editor's window is coming up: bring the editor to the front and place the tab again until it
    // lands beside it.
    const QVariantMap window = command(browser, "Browser.getWindowForTarget", {{"targetId", tabId}});
    QVariantMap beside;
    QVariantMap besideWindow;
    for (int attempt = 0; attempt < 5 && besideWindow.value("windowId") != window.value("windowId"); ++attempt) {
        if (!beside.isEmpty())
            command(browser, "Target.closeTarget", {{"targetId", beside.value("targetId")}});
        command(browser, "Target.activateTarget", {{"targetId", tabId}});
        beside = command(browser, "Target.createTarget", {{"url", "about:blank"}, {"newWindow", false}});
        besideWindow = command(browser, "Browser.getWindowForTarget", {{"targetId", beside.value("targetId")}});
    }
    ASSERT_EQ(besideWindow.value("windowId"), window.value("windowId"));
    const QVariantMap shared = run(chrome->ensureEditorTab(request, "Nova", std::nullopt, identity));
    EXPECT_EQ(shared.value("own_window"), false);
    EXPECT_EQ(shared.value("browser_warning"), "This editor shares a window with other tabs and stops rendering "
                                               "whenever it is not the tab in front.");
    // Minimised too: both warnings, in their order.
    command(browser, "Browser.setWindowBounds",
            {{"windowId", window.value("windowId")}, {"bounds", QVariantMap{{"windowState", "minimized"}}}});
    const QVariantMap minimised = run(chrome->ensureEditorTab(request, "Nova", std::nullopt, identity));
    EXPECT_EQ(minimised.value("window_state"), "minimized");
    EXPECT_EQ(minimised.value("browser_warning"),
              "This editor shares a window with other tabs and stops rendering whenever it is not the tab in front. "
              "This editor window is minimized and stops rendering until someone restores it.");
    command(browser, "Browser.setWindowBounds",
            {{"windowId", window.value("windowId")}, {"bounds", QVariantMap{{"windowState", "normal"}}}});
    command(browser, "Target.closeTarget", {{"targetId", beside.value("targetId")}});

    // The same request again: the same tab; with a fresh hand-off it is loaded again.
    const int loads = website.requestsTo("/ai/board").size();
    const QVariantMap again = run(chrome->ensureEditorTab(request, "Nova", handoff, identity, {.activate = true}));
    ASSERT_EQ(again.value("ok"), true) << again.value("error").toString().toStdString();
    EXPECT_EQ(again.value("reused"), true);
    EXPECT_EQ(again.value("browser_tab_id"), tabId);
    EXPECT_EQ(website.requestsTo("/ai/board").size(), loads) << "not loaded again without a fresh hand-off";
    const QVariantMap refreshed =
        run(chrome->ensureEditorTab(request, "Nova", handoff, identity, {.refreshExisting = true}));
    ASSERT_EQ(refreshed.value("ok"), true) << refreshed.value("error").toString().toStdString();
    EXPECT_EQ(refreshed.value("browser_tab_id"), tabId);
    // Answered once the tab shows the new load, not while it is between two documents.
    EXPECT_GT(website.requestsTo("/ai/board").size(), loads);
    const std::optional<QVariantMap> settled = run(chrome->describeTarget(tabId));
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->value("title"), "Editor");
    EXPECT_EQ(refreshed.value("url"), site(kBoardAddress) + "#");

    // The editor names its document: the request now finds the tab by that address.
    const QString document = site("/ai/board?board=b1&focus=n7");
    run(chrome->bindEditorDocument("chrome", tabId, document + "#qm_auth=x", identity, request));
    EXPECT_EQ(AgentChrome::readMemory(profileFile(AgentChrome::kTabMemory)).value(key).toMap().value("url"),
              document + "#");
    const QVariantMap bound = run(chrome->ensureEditorTab(request, "Nova", std::nullopt, identity));
    EXPECT_EQ(bound.value("browser_tab_id"), tabId);
    EXPECT_EQ(bound.value("reused"), true);

    // Described while open; closed with the document; then a new tab opens for it.
    const std::optional<QVariantMap> described = run(chrome->describeTarget(tabId));
    ASSERT_TRUE(described);
    EXPECT_TRUE(described->value("url").toString().contains("/ai/board"));
    EXPECT_EQ(described->value("title"), "Editor");
    EXPECT_EQ(run(chrome->describeTarget("no-such-target")), std::nullopt);
    EXPECT_EQ(run(chrome->describeTarget("")), std::nullopt);
    const QVariantMap closed = run(chrome->closeEditorTabs(site(kBoardAddress)));
    EXPECT_EQ(closed.value("ok"), true);
    EXPECT_EQ(closed.value("closed").toInt(), 1);
    EXPECT_TRUE(test::waitUntil([&] { return !run(chrome->describeTarget(tabId)).has_value(); }, 20'000));
    const QVariantMap reopened = run(chrome->ensureEditorTab(request, "Nova", std::nullopt, identity));
    ASSERT_EQ(reopened.value("ok"), true) << reopened.value("error").toString().toStdString();
    EXPECT_EQ(reopened.value("reused"), false);
    EXPECT_NE(reopened.value("browser_tab_id"), tabId);
}

TEST_F(AgentChromeTest, AnEditorTabOnAnErrorPageIsLoadedAgainOrKeptForDiagnosis) {
    ASSERT_FALSE(start().isEmpty());
    website.route("GET", "/ai/broken")
        .respond(200, "<html><title>Error Page: the editor crashed</title></html>", {{"Content-Type", "text/html"}});
    const QString broken = site("/ai/broken?board=e1");
    const QVariantMap opened = run(chrome->ensureEditorTab(broken, "", std::nullopt, "u1:doc:board:e1"));
    ASSERT_EQ(opened.value("ok"), true) << opened.value("error").toString().toStdString();
    const QString tabId = opened.value("browser_tab_id").toString();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto described = run(chrome->describeTarget(tabId));
            return described && described->value("title").toString().startsWith("Error Page");
        },
        20'000));

    // The website answers: the same tab is loaded again.
    const int loads = website.requestsTo("/ai/broken").size();
    const QVariantMap again = run(chrome->ensureEditorTab(broken, "", std::nullopt, "u1:doc:board:e1"));
    ASSERT_EQ(again.value("ok"), true) << again.value("error").toString().toStdString();
    EXPECT_EQ(again.value("reused"), true);
    EXPECT_EQ(again.value("browser_tab_id"), tabId);
    EXPECT_TRUE(test::waitUntil([&] { return website.requestsTo("/ai/broken").size() > loads; }, 20'000));

    // It does not: the tab stays as it is for diagnosis.
    website.route("GET", "/").respond(503);
    const QVariantMap down = run(chrome->ensureEditorTab(broken, "", std::nullopt, "u1:doc:board:e1"));
    EXPECT_EQ(down.value("ok"), false);
    EXPECT_EQ(down.value("error"), "Bad state: The Quillmere web app is unavailable at " + website.baseUrl() +
                                       ". The failed editor tab was kept for diagnosis; start the web app and retry.");
    EXPECT_TRUE(run(chrome->describeTarget(tabId)).has_value());
}

TEST_F(AgentChromeTest, RequestsWaitTheirTurnSoADocumentOpensOnce) {
    ASSERT_FALSE(start().isEmpty());
    auto both = [](AgentChrome *c, QString address) -> QCoro::Task<QVariantList> {
        auto first = c->ensureEditorTab(address, "", std::nullopt, "u1:doc:board:b2");
        auto second = c->ensureEditorTab(address, "", std::nullopt, "u1:doc:board:b2");
        const QVariantMap a = co_await std::move(first);
        const QVariantMap b = co_await std::move(second);
        co_return QVariantList{a, b};
    };
    const QVariantList answers = run(both(chrome.get(), site("/ai/board?board=b2")));
    const QVariantMap a = answers[0].toMap();
    const QVariantMap b = answers[1].toMap();
    ASSERT_EQ(a.value("ok"), true) << a.value("error").toString().toStdString();
    ASSERT_EQ(b.value("ok"), true) << b.value("error").toString().toStdString();
    EXPECT_EQ(a.value("reused"), false);
    EXPECT_EQ(b.value("reused"), true);
    EXPECT_EQ(a.value("browser_tab_id"), b.value("browser_tab_id"));

    // A new document without a document key: opened once, then its remembered tab is
    // reused and not loaded again even with a fresh hand-off.
    const QString fresh = site("/ai/image?new=1&title=Cat");
    const QVariantMap made =
        run(chrome->ensureEditorTab(fresh, "", std::nullopt, "u1:conversation:c1:image", {.newDocument = true}));
    ASSERT_EQ(made.value("ok"), true) << made.value("error").toString().toStdString();
    EXPECT_EQ(made.value("reused"), false);
    const int loads = website.requestsTo("/ai/image").size();
    const QVariantMap same = run(chrome->ensureEditorTab(fresh, "", std::nullopt, "u1:conversation:c1:image",
                                                         {.newDocument = true, .refreshExisting = true}));
    EXPECT_EQ(same.value("reused"), true);
    EXPECT_EQ(same.value("browser_tab_id"), made.value("browser_tab_id"));
    EXPECT_EQ(website.requestsTo("/ai/image").size(), loads);
}

TEST_F(AgentChromeTest, FailuresAreAnsweredNotThrown) {
    // A hand-off is never sent off the website: refused before any browser work.
    const QVariantMap foreign = run(chrome->ensureEditorTab("https://evil.example/ai/board?board=b1#qm_auth=c", "",
                                                            BrowserHandoff{"c", "n", "__Host-qm_hb_0123abcd"}, "i"));
    EXPECT_EQ(foreign.value("ok"), false);
    EXPECT_EQ(foreign.value("error"), "Bad state: A sign-in hand-off goes only to the website's own pages");
    EXPECT_EQ(starts(), 0);

    // No browser program at all.
    auto missing = fresh();
    missing->setProgram(scratch.filePath("no-such-browser"));
    const QVariantMap unavailable = run(missing->ensureEditorTab(site(kBoardAddress), "", std::nullopt, "i"));
    EXPECT_EQ(unavailable.value("ok"), false);
    EXPECT_EQ(unavailable.value("error"), "Bad state: Chrome is unavailable");
    const QVariantMap nothingToClose = run(missing->closeEditorTabs(site(kBoardAddress)));
    EXPECT_EQ(nothingToClose.value("ok"), true);
    EXPECT_EQ(nothingToClose.value("closed").toInt(), 0);

    // The website does not answer and no tab shows the document.
    ASSERT_FALSE(start().isEmpty());
    quint16 deadPort = 0;
    {
        test::FakeHttpServer gone;
        deadPort = gone.port();
    }
    qputenv(EnvConfig::kWebsiteUrlEnvVar, QStringLiteral("http://127.0.0.1:%1").arg(deadPort).toUtf8());
    const QString dead = QStringLiteral("http://127.0.0.1:%1/ai/board?board=b9").arg(deadPort);
    const QVariantMap down = run(chrome->ensureEditorTab(dead, "", std::nullopt, "u1:doc:board:b9"));
    EXPECT_EQ(down.value("ok"), false);
    EXPECT_EQ(down.value("error"), QStringLiteral("Bad state: The Quillmere web app is unavailable at "
                                                  "http://127.0.0.1:%1. Start it before opening an editor.")
                                       .arg(deadPort));
    // Same profile for the website on another port: the browser is still the one started.
    EXPECT_EQ(starts(), 1);
}

TEST_F(AgentChromeTest, ABrowserThatDoesNotCloseIsUsedUnchanged) {
    const QString stubborn = scratch.filePath("stubborn-browser");
    QFile out(stubborn);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(kStubbornBrowser);
    out.close();
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    chrome->setProgram(stubborn);
    const QString address = start();
    ASSERT_FALSE(address.isEmpty());
    QVariantMap old = launchRecord();
    old.remove("flags");
    writeLaunchRecord(old);

    chrome = fresh();
    chrome->setProgram(stubborn);
    const qint64 before = clock.elapsedMs();
    awaitOptions.idleRealMs = 50; // the stand-in answers at once
    EXPECT_EQ(run(chrome->ensureRunning()), address);
    // It waited the 30 probes for the browser to go, then kept it.
    EXPECT_GE(clock.elapsedMs() - before, AgentChrome::kClosePolls * AgentChrome::kClosePollMs);
    EXPECT_EQ(chrome->keepAlive(), false);
    QFile startsFile(profileFile("starts.txt"));
    ASSERT_TRUE(startsFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(startsFile.readAll().count('\n'), 1) << "no second browser";
}

TEST_F(AgentChromeTest, WhoHoldsTheRelaysPortIsReadOnAWorker) {
    const QString browser = start();
    ASSERT_FALSE(browser.isEmpty());
    // Whether the recorded relay still holds its port is read from its sockets and the
    // kernel's TCP tables: on a worker, for the page list, a second start and the tabs'
    // base alike.
    const int before = platform::tableReadsOnAppThread();
    const std::optional<AgentChrome::Endpoint> soon = run(AgentChrome::endpointSoon());
    ASSERT_TRUE(soon);
    EXPECT_EQ(soon->token.size(), 64);
    // The building blocks the editor tabs use.
    class Reading : public AgentChrome {
    public:
        using AgentChrome::baseOf;
        using AgentChrome::pages;
    } reading;
    EXPECT_TRUE(run(reading.pages(EditorHost())).has_value());
    EXPECT_EQ(run(Reading::baseOf(EditorHost())), soon->httpBase());
    EXPECT_EQ(run(chrome->ensureRunning()), browser);
    EXPECT_EQ(platform::tableReadsOnAppThread(), before);
    EXPECT_EQ(AgentChrome::debugPort(), soon->port);
}

TEST_F(AgentChromeTest, OnlyThisAccountReachesTheBrowserThroughItsRelay) {
    const QString browser = start();
    ASSERT_FALSE(browser.isEmpty());
    const std::optional<AgentChrome::Endpoint> endpoint = AgentChrome::endpoint();
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->token.size(), 64);
    EXPECT_EQ(modeOf(profileFile(AgentChrome::kActivePortFile)), 0600u);
    const qint64 relay = launchRecord().value("pid").toLongLong();

    // No process of the browser listens on TCP; the relay only on loopback, on its port
    // and on the browser's proxy, which the browser was started with.
    const QList<qint64> browserProcesses = test::descendantsOf(relay);
    ASSERT_FALSE(browserProcesses.isEmpty());
    QSet<quint64> browserSockets;
    for (const qint64 pid : browserProcesses)
        browserSockets += test::socketInodesOf(pid);
    const QSet<quint64> relaySockets = test::socketInodesOf(relay);
    QList<test::ListeningSocket> relayListens;
    for (const test::ListeningSocket &listening : test::listeningTcpSockets()) {
        EXPECT_FALSE(browserSockets.contains(listening.inode)) << "a browser process listens on " << listening.port;
        if (relaySockets.contains(listening.inode))
            relayListens.append(listening);
    }
    ASSERT_EQ(relayListens.size(), 2);
    if (relayListens[1].port == endpoint->port)
        std::swap(relayListens[0], relayListens[1]);
    EXPECT_EQ(relayListens[0].port, endpoint->port);
    const quint16 proxyPort = relayListens[1].port;
    for (const test::ListeningSocket &listening : relayListens)
        EXPECT_EQ(listening.localAddress, "0100007F") << "127.0.0.1 only";
    const QByteArray proxyFlag = "--proxy-server=socks5://127.0.0.1:" + QByteArray::number(proxyPort);
    EXPECT_TRUE(std::any_of(browserProcesses.cbegin(), browserProcesses.cend(), [&](qint64 pid) {
        QFile line(QStringLiteral("/proc/%1/cmdline").arg(pid));
        return line.open(QIODevice::ReadOnly) && line.readAll().split('\0').contains(proxyFlag);
    }));

    // Without the token, with another one, from a web page or under another host name:
    // refused, for the endpoint's answers and its sockets alike.
    const QByteArray token = endpoint->token.toLatin1();
    struct Case {
        const char *why;
        QByteArray path;
        QByteArray headers;
    };
    const Case refused[] = {
        {"no token", "/json/version", {}},
        {"no token on a socket", "/devtools/browser/" + AgentChrome::browserIdOf(browser).toLatin1(),
         "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"},
        {"another token", "/" + QByteArray(64, 'a') + "/json/list", {}},
        {"the token's start", "/" + token.left(63) + "/json/list", {}},
        {"a web page", "/" + token + "/json/list", "Origin: http://127.0.0.1:1\r\n"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(statusOf(endpoint->port, c.path, c.headers), "HTTP/1.1 403 Forbidden");
    }
    QTcpSocket renamed;
    renamed.connectToHost(QHostAddress::LocalHost, endpoint->port);
    ASSERT_TRUE(renamed.waitForConnected(5'000));
    renamed.write("GET /" + token + "/json/list HTTP/1.1\r\nHost: attacker.example\r\n\r\n");
    ASSERT_TRUE(renamed.waitForReadyRead(5'000));
    EXPECT_TRUE(renamed.readAll().startsWith("HTTP/1.1 403 Forbidden")) << "another host name";
    // The token is on no command line, which every account may read.
    for (const qint64 pid : QList<qint64>{relay} + browserProcesses) {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (commandLine.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(commandLine.readAll().contains(token)) << "process " << pid;
        }
    }
    // Another account cannot read the token, and the relay turns it away.
    if (::geteuid() == 0 && QFileInfo::exists("/usr/bin/setpriv") && QFileInfo::exists("/usr/bin/python3")) {
        QProcess other;
        other.start("/usr/bin/setpriv",
                    {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                     "import socket, sys\n"
                     "try:\n    open(sys.argv[1]).read(); print('read')\n"
                     "except OSError:\n    print('unreadable')\n"
                     "port = int(sys.argv[2])\n"
                     "s = socket.create_connection(('127.0.0.1', port))\n"
                     "s.sendall(b'GET /json/version HTTP/1.1\\r\\nHost: 127.0.0.1:%d\\r\\n\\r\\n' % port)\n"
                     "print(s.recv(100).split(b'\\r\\n')[0].decode())\n",
                     profileFile(AgentChrome::kActivePortFile), QString::number(endpoint->port)});
        ASSERT_TRUE(other.waitForFinished(20'000));
        EXPECT_EQ(other.readAllStandardOutput(), "unreadable\nHTTP/1.1 403 Forbidden\n")
            << other.readAllStandardError().toStdString();
        // Nor does it lend it the browser's proxy: the greeting gets no answer.
        QProcess proxied;
        proxied.start("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                                           "import socket, sys\n"
                                           "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                                           "s.settimeout(10)\n"
                                           "s.sendall(b'\\x05\\x01\\x00')\n"
                                           "try:\n    print(repr(s.recv(10)))\n"
                                           "except OSError as e:\n    print('closed')\n",
                                           QString::number(proxyPort)});
        ASSERT_TRUE(proxied.waitForFinished(20'000));
        const QByteArray answer = proxied.readAllStandardOutput();
        EXPECT_TRUE(answer == "b''\n" || answer == "closed\n") << answer.toStdString();
    }
    // This account's program is answered by it.
    QTcpSocket own;
    own.connectToHost(QHostAddress::LocalHost, proxyPort);
    ASSERT_TRUE(own.waitForConnected(5'000));
    own.write(QByteArray("\x05\x01\x00", 3));
    ASSERT_TRUE(own.waitForReadyRead(5'000));
    EXPECT_EQ(own.readAll(), QByteArray("\x05\x00", 2));
    const QString tokenless =
        QStringLiteral("ws://127.0.0.1:%1/devtools/browser/").arg(endpoint->port) + AgentChrome::browserIdOf(browser);
    EXPECT_THROW(run(devtoolsExchange(tokenless, "Browser.getVersion", {}, 5000, 5000)), DevToolsWireError);
    EXPECT_EQ(statusOf(endpoint->port, "/" + token + "/json/version"), "HTTP/1.1 200 OK");
    // Under the token, what it does not serve is answered and loses nothing.
    const QByteArray header =
        "GET /" + token + "/json/list HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(endpoint->port) + "\r\n";
    EXPECT_EQ(statusOf(endpoint->port, "/" + token + "/json/nothing"), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(statusOf(endpoint->port, "/" + token + "/json/list", {}, "POST"), "HTTP/1.1 405 Method Not Allowed");
    EXPECT_EQ(rawStatus(endpoint->port, "HELLO\r\n\r\n"), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(rawStatus(endpoint->port, header + "X-Filler: " + QByteArray(20'000, 'x') + "\r\n\r\n"),
              "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_THROW(run(devtoolsExchange(QStringLiteral("ws://127.0.0.1:%1/").arg(endpoint->port) + endpoint->token +
                                          "/devtools/page/no-such-target",
                                      "Runtime.evaluate", {{"expression", "1"}}, 5000, 5000)),
                 DevToolsWireError);

    // A page on loopback, opened and read back through the relay: its list entry, its
    // own socket, and the endpoint's tab answers.
    website.route("GET", "/hello")
        .respond(200, "<html><title>Hello from loopback</title></html>", {{"Content-Type", "text/html"}});
    const QString pageId =
        command(browser, "Target.createTarget", {{"url", site("/hello")}}).value("targetId").toString();
    ASSERT_FALSE(pageId.isEmpty());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const std::optional<QVariantMap> page = run(chrome->describeTarget(pageId));
            return page && page->value("title") == "Hello from loopback";
        },
        20'000));
    const QString base = endpoint->httpBase();
    QString pageSocket;
    for (const QVariant &entry :
         json::decode(run(httpGet(QUrl(base + "/json/list"), 5000)).body).value_or(QVariant()).toList()) {
        if (entry.toMap().value("id") == pageId)
            pageSocket = entry.toMap().value("webSocketDebuggerUrl").toString();
    }
    EXPECT_EQ(pageSocket, QStringLiteral("ws://127.0.0.1:%1/").arg(endpoint->port) + endpoint->token +
                              QStringLiteral("/devtools/page/") + pageId);
    const QVariantMap evaluated = run(devtoolsExchange(
        pageSocket, "Runtime.evaluate", {{"expression", "document.title"}, {"returnByValue", true}}, 5000, 10000));
    EXPECT_EQ(evaluated.value("result").toMap().value("result").toMap().value("value"), "Hello from loopback");
    const HttpFetchResult made = run(httpGet(QUrl(base + "/json/new?" + site("/hello")), 5000));
    ASSERT_EQ(made.statusCode, 200);
    const QString madeId = json::decodeMap(made.body).value_or(QVariantMap()).value("id").toString();
    ASSERT_FALSE(madeId.isEmpty());
    EXPECT_EQ(run(httpGet(QUrl(base + "/json/activate/" + madeId), 5000)).statusCode, 200);
    EXPECT_EQ(run(httpGet(QUrl(base + "/json/close/" + madeId), 5000)).statusCode, 200);
    EXPECT_EQ(run(httpGet(QUrl(base + "/json/close/no-such-target"), 5000)).statusCode, 404);

    // The browser ends with its relay, and nothing answers afterwards.
    ::kill(static_cast<pid_t>(relay), SIGKILL);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            for (const qint64 pid : browserProcesses) {
                if (!ended(pid))
                    return false;
            }
            return true;
        },
        20'000));
    EXPECT_FALSE(run(fresh()->isRunning()));
}

TEST_F(AgentChromeTest, ABrowserAnOlderVersionStartedOnAPortIsRelaunchedThroughTheRelay) {
    // As an older version started it: its own debugging port, named by the browser itself.
    ASSERT_TRUE(AgentChrome::prepareProfileFolder());
    QStringList arguments{"--headless=new",
                          "--disable-gpu",
                          "--remote-debugging-port=0",
                          "--remote-debugging-address=127.0.0.1",
                          "--user-data-dir=" + AgentChrome::profileFolder(),
                          "--no-first-run"};
    arguments += AgentChrome::keepRunningFlags();
    if (::geteuid() == 0)
        arguments.append("--no-sandbox");
    QProcess older;
    older.setProgram(chromium);
    older.setArguments(arguments);
    older.setStandardOutputFile(QProcess::nullDevice());
    older.setStandardErrorFile(QProcess::nullDevice());
    qint64 oldPid = 0;
    ASSERT_TRUE(older.startDetached(&oldPid));
    pids.append(oldPid);
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(profileFile(AgentChrome::kActivePortFile)); }, 20'000));
    QFile portFile(profileFile(AgentChrome::kActivePortFile));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            portFile.close();
            return portFile.open(QIODevice::ReadOnly) && portFile.readAll().contains("/devtools/browser/");
        },
        20'000));
    writeLaunchRecord(
        {{"browser_id", "old"},
         {"flags", QVariantList(AgentChrome::keepRunningFlags().begin(), AgentChrome::keepRunningFlags().end())},
         {"pid", oldPid}});
    const std::optional<AgentChrome::Endpoint> old = AgentChrome::endpoint();
    ASSERT_TRUE(old) << "the older browser is still found";
    EXPECT_TRUE(old->token.isEmpty());

    // Idle, it is closed and started again through the relay.
    const std::optional<QString> address = run(chrome->ensureRunning());
    started();
    ASSERT_TRUE(address);
    const std::optional<AgentChrome::Endpoint> now = AgentChrome::endpoint();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->token.size(), 64);
    EXPECT_TRUE(address->contains(now->token));
    EXPECT_EQ(chrome->keepAlive(), true);
    EXPECT_EQ(starts(), 1);
    EXPECT_TRUE(test::waitUntil([&] { return ended(oldPid); }, 20'000));
}

// BrowserOS as a second headless Chromium behind the seams its host answers: whether it
// is ready, the avatar's profile, and the episode window that opens a tab.
class BrowserOsStandIn : public AgentChrome {
public:
    bool ready = false;
    int port = 0;
    QString profileContext;
    QStringList episodeTitles;

protected:
    QCoro::Task<std::optional<quint16>> browserOsReadyPort() override {
        if (!ready)
            co_return std::nullopt;
        co_return static_cast<quint16>(port);
    }
    QCoro::Task<QString> browserOsProfileContext(QString) override { co_return QString(profileContext); }
    QCoro::Task<QVariantMap> openInEpisodeWindow(EditorHost host, QString address, QString groupTitle,
                                                 QVariantMap) override {
        episodeTitles.append(groupTitle);
        QVariantMap params = host.inProfile();
        params.insert(QStringLiteral("url"), address);
        auto creating = browserCommand(host, QStringLiteral("Target.createTarget"), params);
        const QVariantMap created = co_await std::move(creating);
        co_return QVariantMap{{QStringLiteral("id"), created.value(QStringLiteral("targetId"))},
                              {QStringLiteral("url"), address},
                              {QStringLiteral("group"), groupTitle},
                              {QStringLiteral("groupId"), QStringLiteral("G-") + groupTitle}};
    }
};

TEST_F(AgentChromeTest, BrowserOsGetsNewDocumentsAndTheAgentBrowserKeepsItsOwn) {
    test::HeadlessChromium browserOs;
    ASSERT_TRUE(browserOs.start());
    auto both = std::make_shared<BrowserOsStandIn>();
    both->setProgram(wrapper);
    both->port = browserOs.port();
    chrome = both;

    // Open in the agent's browser while BrowserOS is not ready: it stays there.
    const QVariantMap first =
        run(chrome->ensureEditorTab(site(kBoardAddress), "Nova", std::nullopt, "u1:doc:board:b1"));
    ASSERT_EQ(first.value("ok"), true) << first.value("error").toString().toStdString();
    started();
    both->ready = true;
    const QVariantMap stays =
        run(chrome->ensureEditorTab(site(kBoardAddress), "Nova", std::nullopt, "u1:doc:board:b1"));
    EXPECT_EQ(stays.value("browser"), "chrome");
    EXPECT_EQ(stays.value("reused"), true);
    EXPECT_EQ(stays.value("browser_tab_id"), first.value("browser_tab_id"));
    EXPECT_TRUE(both->episodeTitles.isEmpty());

    // A document neither shows: BrowserOS, in the work's episode window and group.
    const QString b3 = site("/ai/board?board=b3");
    const QVariantMap opened =
        run(chrome->ensureEditorTab(b3, "Nova", std::nullopt, "u1:doc:board:b3", {.groupTitle = "Show · S1E2"}));
    ASSERT_EQ(opened.value("ok"), true) << opened.value("error").toString().toStdString();
    EXPECT_EQ(opened.value("browser"), "browseros");
    EXPECT_EQ(opened.value("reused"), false);
    EXPECT_EQ(opened.value("keep_alive"), true);
    EXPECT_EQ(both->episodeTitles, QStringList{"Show · S1E2"});
    const QString memoryPath = QDir(QuillmerePaths::privateRoot()).filePath("browser/browseros-editor-tabs.json");
    const QVariantMap entry = AgentChrome::readMemory(memoryPath).value("u1:doc:board:b3::" + b3 + "#").toMap();
    EXPECT_EQ(entry.value("id"), opened.value("browser_tab_id"));
    EXPECT_EQ(entry.value("group"), "Show · S1E2");
    EXPECT_EQ(entry.value("groupId"), "G-Show · S1E2");
    const QVariantMap reused = run(chrome->ensureEditorTab(b3, "Nova", std::nullopt, "u1:doc:board:b3"));
    EXPECT_EQ(reused.value("browser"), "browseros");
    EXPECT_EQ(reused.value("reused"), true);
    EXPECT_EQ(both->episodeTitles.size(), 1);
    const std::optional<QVariantMap> described =
        run(chrome->describeTarget(opened.value("browser_tab_id").toString(), "browseros"));
    ASSERT_TRUE(described);
    EXPECT_TRUE(described->value("url").toString().contains("board=b3"));
    EXPECT_EQ(run(chrome->describeTarget(opened.value("browser_tab_id").toString(), "chrome")), std::nullopt);
    run(chrome->bringToFront("b3", "board"));

    // A tab the person opened in BrowserOS is theirs: a new one opens beside it, and
    // closing the document's editors closes only the application's own.
    const QString b4 = site("/ai/board?board=b4");
    const QVariantMap version =
        json::decodeMap(
            run(httpGet(QUrl(QStringLiteral("http://127.0.0.1:%1/json/version").arg(browserOs.port())), 5000)).body)
            .value_or(QVariantMap());
    const QString browserOsSocket = version.value("webSocketDebuggerUrl").toString();
    ASSERT_FALSE(browserOsSocket.isEmpty());
    const QString persons = command(browserOsSocket, "Target.createTarget", {{"url", b4}}).value("targetId").toString();
    const QVariantMap own = run(chrome->ensureEditorTab(b4, "Nova", std::nullopt, "u1:doc:board:b4"));
    ASSERT_EQ(own.value("ok"), true) << own.value("error").toString().toStdString();
    EXPECT_EQ(own.value("reused"), false);
    EXPECT_NE(own.value("browser_tab_id"), persons);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            int shown = 0;
            const auto answer =
                run(httpGet(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(browserOs.port())), 5000));
            for (const QVariant &t : json::decode(answer.body).value_or(QVariant()).toList())
                shown += t.toMap().value("url").toString().contains("board=b4") ? 1 : 0;
            return shown == 2;
        },
        20'000));
    const QVariantMap closed = run(chrome->closeEditorTabs(b4));
    EXPECT_EQ(closed.value("ok"), true);
    EXPECT_EQ(closed.value("closed").toInt(), 1);
    EXPECT_TRUE(run(chrome->describeTarget(persons, "browseros")).has_value()) << "the person's tab stays";
}

TEST_F(AgentChromeTest, OnBrowserOsTheHandoffCookieGoesToTheAvatarsProfile) {
    test::HeadlessChromium browserOs;
    ASSERT_TRUE(browserOs.start());
    const QVariantMap version =
        json::decodeMap(
            run(httpGet(QUrl(QStringLiteral("http://127.0.0.1:%1/json/version").arg(browserOs.port())), 5000)).body)
            .value_or(QVariantMap());
    const QString socket = version.value("webSocketDebuggerUrl").toString();
    ASSERT_FALSE(socket.isEmpty());
    const QString context = command(socket, "Target.createBrowserContext").value("browserContextId").toString();
    ASSERT_FALSE(context.isEmpty());
    auto both = std::make_shared<BrowserOsStandIn>();
    both->setProgram(wrapper);
    both->port = browserOs.port();
    both->ready = true;
    both->profileContext = context;
    chrome = both;

    const BrowserHandoff handoff{"code-7", "nonce-7", "__Host-qm_hb_00ff00ff"};
    const QString address = site("/ai/board?board=b7") + "#qm_auth=code-7&qm_device=d1";
    const QVariantMap opened = run(chrome->ensureEditorTab(address, "Nova", handoff, "u1:doc:board:b7"));
    ASSERT_EQ(opened.value("ok"), true) << opened.value("error").toString().toStdString();
    EXPECT_EQ(opened.value("browser"), "browseros");
    EXPECT_EQ(starts(), 0) << "the agent's own browser was not needed";

    const auto cookieNamed = [&](const QVariantMap &params) {
        for (const QVariant &c : command(socket, "Storage.getCookies", params).value("cookies").toList()) {
            if (c.toMap().value("name") == handoff.cookie)
                return c.toMap().value("value").toString();
        }
        return QString();
    };
    EXPECT_EQ(cookieNamed({{"browserContextId", context}}), "nonce-7") << "in the avatar's profile";
    EXPECT_EQ(cookieNamed({}), "") << "not in the default profile";
}

TEST(EditorTabMemory, IsReadLeniently) {
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QByteArray text;
        QStringList keys;
    };
    const Case cases[] = {
        {"not JSON", "{not json", {}},
        {"an array", "[1, 2]", {}},
        {"entries that are not objects are ignored",
         R"({"k1": {"id": "T1", "url": "u#"}, "k2": "text", "k3": [1], "k4": {"id": "T4", "url": "v#", "x": 1}})",
         {"k1", "k4"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.text);
        out.close();
        EXPECT_EQ(AgentChrome::readMemory(path).keys(), c.keys);
    }
    EXPECT_TRUE(AgentChrome::readMemory(dir.filePath("missing.json")).isEmpty());
    EXPECT_EQ(AgentChrome::readMemory(dir.filePath("entries that are not objects are ignored"))
                  .value("k4")
                  .toMap()
                  .value("x"),
              1);
}

} // namespace
