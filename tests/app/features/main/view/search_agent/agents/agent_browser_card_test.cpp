// The agent's own browser and its settings card: whether the browser runs is asked of
// its DevTools endpoint on 127.0.0.1 (a scripted server), a start launches the browser
// program with the persistent profile and the debugging port (a python3 stand-in that
// serves the endpoint) and waits for it, callers during a start share it, a browser
// that never answers leaves the card closed, and the card as the person sees it in
// light and dark.
#include "features/main/view/search_agent/agents/agent_browser_card.h"

#include "agent_screenshots.h"
#include "core/qml_module.h"
#include "foundation/async.h"
#include "foundation/services.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/browser/agent_chrome.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// A browser stand-in: records its arguments and pid in the profile folder and serves
// the DevTools endpoint on the port it was given.
constexpr const char *kFakeBrowser = R"(#!/usr/bin/env python3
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
with open(os.path.join(profile, 'pid'), 'w') as f:
    f.write(str(os.getpid()))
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
http.server.HTTPServer(('127.0.0.1', port), H).serve_forever()
)";

int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class AgentBrowserTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 100;
        run(platform::Platform::instance().settings().open());
        QDir(AgentChrome::profileFolder()).removeRecursively();
    }
    void TearDown() override {
        // The stand-in this test started, by the pid it wrote.
        QFile pid(QDir(AgentChrome::profileFolder()).filePath("pid"));
        if (pid.open(QIODevice::ReadOnly)) {
            const int started = pid.readAll().trimmed().toInt();
            if (started > 0)
                ::kill(started, SIGTERM);
        }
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
        QFile f(QDir(AgentChrome::profileFolder()).filePath("launches.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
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
    test::FakeHttpServer devtools;
    chrome->setDebugPort(devtools.port());
    chrome->setProgram(scratch.filePath("no-such-browser"));
    devtools.route("GET", "/json/version").json(200, QVariantMap{{"Browser", "Chrome/140"}});
    devtools.route("GET", "/json/list")
        .json(200, QVariantList{QVariantMap{{"id", "W1"}, {"type", "service_worker"}},
                                QVariantMap{{"id", "T 2"}, {"type", "page"}}});
    devtools.routePrefix("GET", "/json/activate/").respond(200, "Target activated");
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
    const int port = freePort();
    chrome->setDebugPort(port);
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
    const QString endpoint = QStringLiteral("http://127.0.0.1:%1").arg(port);
    EXPECT_EQ(run(both(chrome.get())), (QStringList{endpoint, endpoint}));
    const QStringList launched = launches();
    ASSERT_EQ(launched.size(), 1);
    EXPECT_TRUE(launched.first().contains("--user-data-dir=" + AgentChrome::profileFolder()));
    EXPECT_TRUE(launched.first().contains(QStringLiteral("--remote-debugging-port=%1").arg(port)));
    EXPECT_TRUE(run(chrome->isRunning()));

    // Once it runs, another start only brings it up.
    EXPECT_EQ(run(chrome->ensureRunning()), endpoint);
    EXPECT_EQ(launches().size(), 1);
}

TEST_F(AgentBrowserTest, ABrowserThatNeverAnswersLeavesTheCardClosed) {
    awaitOptions.idleRealMs = 10;
    chrome->setDebugPort(freePort());
    chrome->setProgram("/bin/true");
    const qint64 before = clock.elapsedMs();
    EXPECT_EQ(run(chrome->ensureRunning()), std::nullopt);
    // It waited the whole 30 x 500 ms for the endpoint.
    EXPECT_GE(clock.elapsedMs() - before, AgentChrome::kStartPolls * AgentChrome::kStartPollMs);

    AgentBrowserCardModel card;
    EXPECT_EQ(card.statusText(), "Checking...");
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
    chrome->setDebugPort(freePort());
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
