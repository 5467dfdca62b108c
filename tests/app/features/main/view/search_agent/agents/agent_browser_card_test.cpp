// The agent browser's settings card: its status and button follow the browser's answer,
// a browser that never answers leaves the card closed, and the card as the person sees
// it in light and dark while it starts a stand-in browser (the browser itself is tested
// with services/browser).
#include "features/main/view/search_agent/agents/capabilities/agent_browser_card.h"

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
import json, os, sys
profile = [a.split('=', 1)[1] for a in sys.argv[1:] if a.startswith('--user-data-dir=')][0]
with open(os.path.join(profile, 'launches.txt'), 'a') as f:
    f.write(' '.join(sys.argv[1:]) + '\n')
if '--remote-debugging-pipe' not in sys.argv[1:]:
    sys.exit(3)
# DevTools on the pipe: commands come in on fd 3 and answers go out on fd 4, each a
# JSON message ended by a NUL byte.
answers = {
    'Browser.getVersion': {'product': 'Stand-in/1', 'protocolVersion': '1.3', 'userAgent': 'Stand-in',
                           'jsVersion': '', 'revision': ''},
    'Target.getTargets': {'targetInfos': [{'targetId': 'P1', 'type': 'page', 'url': 'about:blank',
                                           'title': '', 'attached': False}]},
}
pending = b''
while True:
    chunk = os.read(3, 65536)
    if not chunk:
        break
    pending += chunk
    while b'\0' in pending:
        text, pending = pending.split(b'\0', 1)
        message = json.loads(text)
        reply = {'id': message['id'], 'result': answers.get(message.get('method'), {})}
        if 'sessionId' in message:
            reply['sessionId'] = message['sessionId']
        os.write(4, json.dumps(reply).encode() + b'\0')
)";

QString profileFile(const char *name) { return QDir(AgentChrome::profileFolder()).filePath(QString::fromLatin1(name)); }

// The process the launch record names, 0 when there is none.
qint64 recordedBrowser() {
    QFile record(profileFile(AgentChrome::kLaunchRecord));
    if (!record.open(QIODevice::ReadOnly))
        return 0;
    return json::decodeMap(record.readAll()).value_or(QVariantMap()).value("pid").toLongLong();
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

TEST_F(AgentBrowserTest, ABrowserThatNeverAnswersLeavesTheCardClosed) {
    awaitOptions.idleRealMs = 10;
    chrome->setProgram("/bin/true");
    const qint64 before = clock.elapsedMs();
    EXPECT_EQ(run(chrome->ensureRunning()), std::nullopt);
    // The relay ends at once with its browser, and the wait for the endpoint stops at the
    // next look instead of taking the whole 30 x 500 ms.
    EXPECT_LT(clock.elapsedMs() - before, AgentChrome::kStartPolls * AgentChrome::kStartPollMs);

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
