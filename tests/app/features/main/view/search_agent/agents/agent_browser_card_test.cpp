// The agent's own browser and its settings card: whether the browser runs is asked of
// its DevTools endpoint on 127.0.0.1 (a scripted server), a start launches the browser
// program with the persistent profile and a debugging port of the browser's own choosing
// (a python3 stand-in that serves the endpoint, and Chromium itself where it is
// installed) and waits for it, the endpoint is believed only from the browser this
// program started (a stale port file, a port someone else holds, a profile folder others
// can reach are not), callers during a start share it, a browser that never answers
// leaves the card closed, and the card as the person sees it in light and dark.
#include "features/main/view/search_agent/agents/agent_browser_card.h"

#include "agent_screenshots.h"
#include "core/qml_module.h"
#include "foundation/async.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/kv/settings_box.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "services/browser/agent_chrome.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// A browser stand-in: records its arguments in the profile folder, takes a free port of
// its own when told port 0 (any other port is refused: exit 3), names it in
// DevToolsActivePort as Chromium does, and serves the DevTools endpoint there. It runs on
// the system's python3 itself, so that the process started is the one that listens.
constexpr const char *kFakeBrowser = R"(#!/usr/bin/python3
import http.server, json, os, sys
port = None
profile = None
for a in sys.argv[1:]:
    if a.startswith('--remote-debugging-port='):
        port = int(a.split('=', 1)[1])
    if a.startswith('--user-data-dir='):
        profile = a.split('=', 1)[1]
with open(os.path.join(profile, 'launches.txt'), 'a') as f:
    f.write(' '.join(sys.argv[1:]) + '\n')
if port != 0:
    sys.exit(3)
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == '/json/version':
            body = json.dumps({'Browser': 'Stand-in/1'}).encode()
        elif self.path == '/json/list':
            body = json.dumps([{'id': 'P1', 'type': 'page'}]).encode()
        elif self.path.startswith('/json/activate/'):
            body = b'Target activated'
        else:
            self.send_response(404)
            self.end_headers()
            return
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), H)
with open(os.path.join(profile, 'DevToolsActivePort'), 'w') as f:
    f.write('%d\n/devtools/browser/stand-in\n' % server.server_address[1])
server.serve_forever()
)";

QString profileFile(const char *name) { return QDir(AgentChrome::profileFolder()).filePath(QString::fromLatin1(name)); }

// The process the launch record names, 0 when there is none.
qint64 recordedBrowser() {
    QFile record(profileFile(AgentChrome::kLaunchRecord));
    if (!record.open(QIODevice::ReadOnly))
        return 0;
    return json::decodeMap(record.readAll()).value_or(QVariantMap()).value("pid").toLongLong();
}

// What a started browser leaves in its profile: the port file and the launch record.
void pretendStarted(int port, qint64 pid) {
    ASSERT_TRUE(AgentChrome::prepareProfileFolder());
    for (const auto &[name, bytes] :
         {std::pair<const char *, QByteArray>{AgentChrome::kActivePortFile,
                                              QByteArray::number(port) + "\n/devtools/browser/x\n"},
          std::pair<const char *, QByteArray>{AgentChrome::kLaunchRecord, json::encode(QVariantMap{{"pid", pid}})}}) {
        QFile file(profileFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
}

mode_t modeOf(const QString &path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class AgentBrowserTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 100;
        run(platform::Platform::instance().settings().open());
        QDir(AgentChrome::profileFolder()).removeRecursively();
    }
    void TearDown() override {
        // The browser this test started, by the pid its launch record holds.
        const qint64 started = recordedBrowser();
        if (started > 0 && started != QCoreApplication::applicationPid())
            ::kill(static_cast<pid_t>(started), SIGTERM);
        test::StoreTest::TearDown();
    }
    QString fakeBrowser() {
        const QString path = scratch.filePath("fake-browser");
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(kFakeBrowser);
        out.close();
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    static QStringList launches() {
        QFile f(profileFile("launches.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    static int namedPort() {
        QFile f(profileFile(AgentChrome::kActivePortFile));
        return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed().toInt() : 0;
    }
    QTemporaryDir scratch;
    std::shared_ptr<AgentChrome> chrome = std::make_shared<AgentChrome>();
    ScopedService<AgentChrome> served{chrome};
};

TEST(AgentBrowserCardRules, StatusAndButtonFollowTheAnswer) {
    struct Case {
        std::optional<bool> running;
        bool starting;
        const char *status;
        const char *button;
    };
    const Case cases[] = {
        {std::nullopt, false, "Checking...", "Start"},
        {true, false, "Ready - persistent profile connected", "Open"},
        {false, false, "Closed - opens automatically when needed", "Start"},
        {false, true, "Closed - opens automatically when needed", "Starting…"},
        {true, true, "Ready - persistent profile connected", "Starting…"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AgentBrowserCardModel::statusFor(c.running), QString::fromUtf8(c.status));
        EXPECT_EQ(AgentBrowserCardModel::buttonFor(c.running, c.starting), QString::fromUtf8(c.button));
    }
}

TEST_F(AgentBrowserTest, ARunningBrowserIsAskedAndBroughtUp) {
    // The browser started earlier: its port file and launch record name this endpoint and
    // this test program, which holds the endpoint's socket.
    test::FakeHttpServer devtools;
    pretendStarted(devtools.port(), QCoreApplication::applicationPid());
    chrome->setProgram(scratch.filePath("no-such-browser"));
    devtools.route("GET", "/json/version").json(200, QVariantMap{{"Browser", "Chrome/140"}});
    devtools.route("GET", "/json/list")
        .json(200, QVariantList{QVariantMap{{"id", "W1"}, {"type", "service_worker"}},
                                QVariantMap{{"id", "T 2"}, {"type", "page"}}});
    devtools.routePrefix("GET", "/json/activate/").respond(200, "Target activated");
    EXPECT_EQ(AgentChrome::debugPort(), devtools.port());
    EXPECT_TRUE(run(chrome->isRunning()));
    EXPECT_EQ(run(chrome->ensureRunning()), devtools.baseUrl());
    // The first page target is brought up; nothing was started.
    ASSERT_EQ(devtools.requestsTo("/json/activate/T 2").size(), 1);
    EXPECT_TRUE(launches().isEmpty());

    // An endpoint that answers other than 200 is not the browser.
    devtools.route("GET", "/json/version").respond(404);
    EXPECT_FALSE(run(chrome->isRunning()));
}

TEST_F(AgentBrowserTest, AStartLaunchesTheProfileOnceAndWaitsForTheEndpoint) {
    chrome->setProgram(fakeBrowser());
    EXPECT_FALSE(run(chrome->isRunning()));

    // Two callers during one start share it: one browser is launched.
    auto both = [](AgentChrome *c) -> QCoro::Task<QStringList> {
        auto first = c->ensureRunning();
        auto second = c->ensureRunning();
        const std::optional<QString> a = co_await std::move(first);
        const std::optional<QString> b = co_await std::move(second);
        co_return QStringList{a.value_or("none"), b.value_or("none")};
    };
    const QStringList endpoints = run(both(chrome.get()));
    const int port = namedPort();
    ASSERT_GT(port, 0);
    const QString endpoint = QStringLiteral("http://127.0.0.1:%1").arg(port);
    EXPECT_EQ(endpoints, (QStringList{endpoint, endpoint}));
    const QStringList launched = launches();
    ASSERT_EQ(launched.size(), 1);
    EXPECT_TRUE(launched.first().contains("--user-data-dir=" + AgentChrome::profileFolder()));
    // The browser chooses its port: no fixed port anyone could take first.
    EXPECT_TRUE(launched.first().contains("--remote-debugging-port=0 "));
    EXPECT_EQ(modeOf(AgentChrome::profileFolder()), 0700u);
    EXPECT_GT(recordedBrowser(), 0);
    EXPECT_EQ(AgentChrome::debugPort(), port);
    EXPECT_TRUE(run(chrome->isRunning()));

    // Once it runs, another start only brings it up.
    EXPECT_EQ(run(chrome->ensureRunning()), endpoint);
    EXPECT_EQ(launches().size(), 1);
}

// What names the endpoint is believed only when it is our own: the port named in the
// private profile folder, held by the browser process this program started, of this user.
TEST_F(AgentBrowserTest, OnlyTheBrowserThisProgramStartedIsTrusted) {
    test::FakeHttpServer squatter;
    squatter.route("GET", "/json/version").json(200, QVariantMap{{"Browser", "Squatter/1"}});
    squatter.routePrefix("GET", "/json/").json(200, QVariantList{QVariantMap{{"id", "S"}, {"type", "page"}}});
    QProcess other;
    other.start("sleep", {"30"});
    ASSERT_TRUE(other.waitForStarted(10'000));

    // Another account's listener, named by the record (only a program that may change its
    // user can start one).
    QProcess foreign;
    int foreignPort = 0;
    if (::geteuid() == 0) {
        foreign.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(99);
        });
        foreign.start("/usr/bin/python3", {"-c", "import socket,time\n"
                                                 "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(8)\n"
                                                 "print(s.getsockname()[1], flush=True)\n"
                                                 "time.sleep(60)\n"});
        ASSERT_TRUE(foreign.waitForStarted(10'000));
        ASSERT_TRUE(foreign.waitForReadyRead(30'000));
        foreignPort = foreign.readLine().trimmed().toInt();
    }

    struct Case {
        const char *name;
        int port;
        qint64 pid;
        bool openFolder; // the profile folder lets others in
    };
    const Case cases[] = {
        {"a stale port file: the port is another program's now", squatter.port(), other.processId(), false},
        {"the record names a process that is gone", squatter.port(), 999'999'999, false},
        {"the profile folder others can write", squatter.port(), QCoreApplication::applicationPid(), true},
        {"another account's listener", foreignPort, foreign.processId(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.port == 0)
            continue;
        QDir(AgentChrome::profileFolder()).removeRecursively();
        pretendStarted(c.port, c.pid);
        if (c.openFolder) {
            ASSERT_EQ(::chmod(QFile::encodeName(AgentChrome::profileFolder()).constData(), 0777), 0);
        }
        EXPECT_EQ(AgentChrome::debugPort(), std::nullopt);
        EXPECT_FALSE(run(chrome->isRunning()));
    }
    EXPECT_TRUE(squatter.requests().isEmpty()) << "nothing was asked of the squatter";

    // A start launches our own browser instead, on the port it chose, and narrows the folder.
    chrome->setProgram(fakeBrowser());
    const std::optional<QString> endpoint = run(chrome->ensureRunning());
    ASSERT_TRUE(endpoint);
    EXPECT_NE(namedPort(), squatter.port());
    EXPECT_EQ(*endpoint, QStringLiteral("http://127.0.0.1:%1").arg(namedPort()));
    EXPECT_EQ(modeOf(AgentChrome::profileFolder()), 0700u);
    EXPECT_TRUE(squatter.requests().isEmpty());
    other.kill();
    other.waitForFinished(10'000);
    if (foreign.state() != QProcess::NotRunning) {
        foreign.kill();
        foreign.waitForFinished(10'000);
    }
}

TEST_F(AgentBrowserTest, AProfileFolderThatIsALinkIsNeverUsed) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(AgentChrome::profileFolder()).path()));
    ASSERT_TRUE(QFile::link(elsewhere.path(), AgentChrome::profileFolder()));
    chrome->setProgram(fakeBrowser());
    EXPECT_EQ(run(chrome->ensureRunning()), std::nullopt);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "nothing was launched into it";
    QFile::remove(AgentChrome::profileFolder());
}

// Chromium itself, where it is installed: it takes a port of its own and names it in the
// profile, and only that browser is trusted.
TEST_F(AgentBrowserTest, ChromiumNamesItsOwnPortAndOnlyItIsTrusted) {
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty())
        GTEST_SKIP() << "Chromium is not installed";
    // Headless (no display in tests), and without its sandbox when run as root; exec keeps
    // the process that was started.
    const QString wrapper = scratch.filePath("chromium-headless");
    QFile out(wrapper);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("#!/bin/sh\nexec '" + chromium.toUtf8() +
              "' --headless=new --no-sandbox --disable-gpu --disable-dev-shm-usage \"$@\"\n");
    out.close();
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    chrome->setProgram(wrapper);
    awaitOptions.idleRealMs = 1000; // the 30 polls of 500 ms leave Chromium up to 30 s
    const std::optional<QString> endpoint = run(chrome->ensureRunning());
    ASSERT_TRUE(endpoint) << "Chromium did not come up";
    const int port = namedPort();
    EXPECT_EQ(*endpoint, QStringLiteral("http://127.0.0.1:%1").arg(port));
    EXPECT_EQ(modeOf(AgentChrome::profileFolder()), 0700u);
    EXPECT_TRUE(run(chrome->isRunning()));

    // Once it is gone, a program that takes its port is not it.
    const qint64 browser = recordedBrowser();
    ASSERT_GT(browser, 0);
    ::kill(static_cast<pid_t>(browser), SIGKILL);
    ASSERT_TRUE(test::waitUntil([&] { return !AgentChrome::debugPort(); }, 30'000));
    QTcpServer taker;
    if (taker.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
        EXPECT_EQ(AgentChrome::debugPort(), std::nullopt);
        EXPECT_FALSE(run(chrome->isRunning()));
    }
}

TEST_F(AgentBrowserTest, ABrowserThatNeverAnswersLeavesTheCardClosed) {
    awaitOptions.idleRealMs = 10;
    chrome->setProgram("/bin/true");
    const qint64 before = clock.elapsedMs();
    EXPECT_EQ(run(chrome->ensureRunning()), std::nullopt);
    // It waited the whole 30 x 500 ms for the endpoint.
    EXPECT_GE(clock.elapsedMs() - before, AgentChrome::kStartPolls * AgentChrome::kStartPollMs);

    // Without a port file of its own browser, the card knows at once that it is closed.
    AgentBrowserCardModel card;
    EXPECT_TRUE(test::waitUntil([&] { return card.statusText() == AgentBrowserCardModel::kClosed; }));
    bool sawStarting = false;
    QObject::connect(&card, &AgentBrowserCardModel::changed, &card,
                     [&] { sawStarting = sawStarting || (card.starting() && card.buttonLabel() == "Starting…"); });
    run(card.openAsync());
    EXPECT_TRUE(sawStarting);
    EXPECT_FALSE(card.starting());
    EXPECT_EQ(card.statusText(), AgentBrowserCardModel::kClosed);
    EXPECT_EQ(card.buttonLabel(), "Start");
}

TEST_F(AgentBrowserTest, TheCardStartsTheBrowserInLightAndDark) {
    chrome->setProgram(fakeBrowser());
    loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
    test::QmlHarness harness;
    harness.addImportPath(kQmlImportPath);
    harness.setWindowSize(QSize(560, 260));
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "Rectangle { width: 560; height: 260; color: AppTheme.solidBackgroundColor\n"
                       "  AgentBrowserCard { x: 12; y: 12; width: 536 } }");
    ASSERT_TRUE(
        harness.waitUntil([&] { return harness.text("agentBrowserStatus") == AgentBrowserCardModel::kClosed; }));
    EXPECT_EQ(harness.find("agentBrowserButton")->property("label").toString(), "Start");
    harness.click("agentBrowserButton");
    EXPECT_TRUE(harness.isVisible("agentBrowserSpinner"));
    EXPECT_EQ(harness.find("agentBrowserButton")->property("label").toString(), "Starting…");
    auto ready = [&]() -> QCoro::Task<void> {
        while (harness.text("agentBrowserStatus") != AgentBrowserCardModel::kReady)
            co_await qm::delay(100);
    };
    run(ready());
    EXPECT_EQ(harness.find("agentBrowserButton")->property("label").toString(), "Open");
    EXPECT_FALSE(harness.isVisible("agentBrowserSpinner"));
    test::shootLightAndDark(harness, "agent-browser-card");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace
