#pragma once
// Set-up of the browser_use tests: a signed-in person with the device tools, the agent's
// browser as a fake that names a DevTools address, and a scripted browser worker on
// loopback (FakeHttpServer) named by BROWSER_WORKER_URL.

#include "services/browser/browser_use_tool.h"

#include "app/services/device/tools/device_tools_test_support.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "services/browser/agent_chrome.h"
#include "services/browser/browser_runtime.h"
#include "services/device/browser_secret_guard.h"
#include "services/device/tool_cancel.h"
#include "services/local/quillmere_paths.h"
#include "services/mcp/mcp_config.h"
#include "services/mcp/mcp_registry.h"
#include "services/sandbox/net_hosts.h"
#include "support/printed_messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace qm::test::browser_worker {

// The agent's browser, as far as the worker needs it: its DevTools address or none.
class WorkerTestChrome : public AgentChrome {
public:
    std::optional<QString> address = QStringLiteral("http://127.0.0.1:9555");
    int starts = 0;
    QCoro::Task<std::optional<QString>> ensureRunning() override {
        ++starts;
        co_return address;
    }
    // The browser's requests are held (the real hold is tested against Chromium): the
    // callers are kept for the tests that look at them; holdable false fails the hold.
    QList<NetCaller> holders;
    bool holdable = true;
    QCoro::Task<std::shared_ptr<void>> holdRequests(QString, NetCaller caller) override {
        holders << caller;
        if (!holdable)
            co_return std::shared_ptr<void>();
        co_return std::make_shared<int>(0);
    }
};

// A 1x1 PNG, base64.
inline const QByteArray kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

inline QByteArray event(const QVariantMap &value) { return json::encode(value); }

class BrowserUseToolTest : public DeviceToolsTest {
protected:
    void SetUp() override {
        DeviceToolsTest::SetUp();
        McpRegistry::instance().reset();
        QFile::remove(McpConfig::quillmereConfigFile());
        qputenv("BROWSER_WORKER_URL", worker.baseUrl().toUtf8());
        qunsetenv("QUILLMERE_BROWSER_WORKER");
        worker.route("GET", "/health").json(200, QVariantMap{{"browser_use", true}});
        worker.route("POST", "/decide").json(200, QVariantMap{{"ok", true}});
        worker.route("POST", "/stop").json(200, QVariantMap{{"ok", true}});
        token = QuillmerePaths::browserWorkerAuthToken();
    }
    void TearDown() override {
        McpRegistry::instance().reset();
        QFile::remove(McpConfig::quillmereConfigFile());
        qunsetenv("BROWSER_WORKER_URL");
        qunsetenv("QUILLMERE_BROWSER_WORKER");
        DeviceToolsTest::TearDown();
    }

    void runStreams(const ScriptedStream &stream) { worker.route("POST", "/run").sse(stream); }

    Outcome browse(const QVariantMap &args, RunContext ctx = RunContext(), int idleRealMs = 0) {
        return call("browser_use", args, std::nullopt, std::nullopt, false, ctx, idleRealMs);
    }

    // A run whose step the person stops as soon as the worker reports its first one.
    Outcome browseStoppedAtTheFirstStep() {
        auto step = StepCancelToken::create();
        const RunContext ctx = bindToolCancel(RunContext(), step);
        Outcome outcome;
        outcome.result = run(tools.execute(
            "browser_use", {{"task", "read the news"}},
            [&outcome, step](const QVariantMap &p) {
                outcome.progress << p;
                if (p.value("summary") == "Step 1: Opening page")
                    step->cancel();
            },
            std::nullopt, std::nullopt, false, ctx));
        return outcome;
    }

    // A worker program in folder that starts and ends at once, named by
    // QUILLMERE_BROWSER_WORKER.
    static void workerProgramThatNeverAnswers(const QTemporaryDir &folder) {
        const QString program = folder.filePath("quillmere-browser-worker");
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 0\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("QUILLMERE_BROWSER_WORKER", program.toUtf8());
    }

    static QStringList summaries(const Outcome &outcome) {
        QStringList out;
        for (const QVariantMap &p : outcome.progress)
            out << p.value("summary").toString();
        return out;
    }

    FakeHttpServer worker;
    std::shared_ptr<WorkerTestChrome> chrome = std::make_shared<WorkerTestChrome>();
    ScopedService<AgentChrome> chromeService{std::static_pointer_cast<AgentChrome>(chrome)};
    ScopedService<BrowserRuntime> runtime;
    QString token;
};

} // namespace qm::test::browser_worker
