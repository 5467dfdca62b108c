// The worker program started by the tool when nothing listens: a real stand-in program
// (tests/support/fake_browser_worker.py), and a port that another account holds.
#include "app/services/browser/browser_worker_test_support.h"
#include "foundation/diagnostics.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test::browser_worker;

namespace browser_worker_program_test {

class BrowserWorkerProgramTest : public BrowserUseToolTest {
protected:
    void SetUp() override {
        BrowserUseToolTest::SetUp();
        awaitOptions.realTimeoutMs = 30'000;
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
        probe.close();
        qputenv("BROWSER_WORKER_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
        qputenv("QUILLMERE_BROWSER_WORKER", QByteArray(QM_TEST_SUPPORT_DIR "/fake_browser_worker.py"));
        qputenv("FAKE_WORKER_RECORD", scratch.filePath("worker.jsonl").toUtf8());
        qputenv("QUILLMERE_TEST_WORKER_SECRET_TOKEN", "not-for-children");
    }
    void TearDown() override {
        for (const QVariantMap &entry : record()) {
            if (entry.value("event") == "start")
                ::kill(static_cast<pid_t>(entry.value("pid").toLongLong()), SIGTERM);
        }
        qunsetenv("FAKE_WORKER_RECORD");
        qunsetenv("QUILLMERE_TEST_WORKER_SECRET_TOKEN");
        BrowserUseToolTest::TearDown();
    }
    QList<QVariantMap> record() const {
        QList<QVariantMap> out;
        QFile file(scratch.filePath("worker.jsonl"));
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (const std::optional<QVariantMap> entry = json::decodeMap(line))
                out << *entry;
        }
        return out;
    }

    static QCoro::Task<QList<QVariantMap>> twoAtOnce(BrowserUseTool *tool) {
        auto first = tool->run({{"task", "first"}}, {});
        auto second = tool->run({{"task", "second"}}, {});
        const QVariantMap a = co_await std::move(first);
        const QVariantMap b = co_await std::move(second);
        co_return QList<QVariantMap>{a, b};
    }

    QTemporaryDir scratch;
    quint16 port = 0;
};

TEST_F(BrowserWorkerProgramTest, TheWorkerIsStartedOnceWithItsSettingsAndNoOtherSecrets) {
    // Everything the program prints meanwhile, debug lines included.
    QStringList printed;
    log::setDebugEnabled(true);
    log::setPrintSink([&printed](const QString &line) { printed << line; });
    test::PrintedMessages messages;
    BrowserUseTool tool;
    const QList<QVariantMap> results = run(twoAtOnce(&tool), 200);
    log::setPrintSink({});
    log::setDebugEnabled(false);
    const QString idToken = run(platform::Platform::instance().auth().idToken(false));
    for (const QString &line : printed + test::PrintedMessages::lines()) {
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
        EXPECT_FALSE(line.contains(idToken)) << line.toStdString();
    }
    ASSERT_EQ(results.size(), 2);
    for (const QVariantMap &result : results) {
        EXPECT_EQ(result.value("result"), "Example Domain: a page for examples.");
        EXPECT_EQ(result.value("steps_taken"), 1);
        EXPECT_TRUE(result.value("steps").toList().value(0).toMap().contains("image"));
    }

    const QList<QVariantMap> entries = record();
    QList<QVariantMap> starts;
    QList<QVariantMap> runs;
    for (const QVariantMap &entry : entries) {
        if (entry.value("event") == "start") {
            starts << entry;
        } else if (entry.value("path") == "/run") {
            runs << entry;
        } else if (entry.value("path") == "/health") {
            EXPECT_TRUE(isNull(entry.value("auth")));
        }
    }
    ASSERT_EQ(starts.size(), 1);
    const QVariantMap env = starts[0].value("env").toMap();
    EXPECT_EQ(env.value("BROWSER_WORKER_PORT"), QString::number(port));
    EXPECT_EQ(env.value("BROWSER_WORKER_AUTH"), token);
    EXPECT_EQ(env.value("BROWSER_WORKER_API_KEY"), idToken);
    EXPECT_EQ(env.value("BROWSER_WORKER_BASE_URL"), BrowserRuntime::serverBase() + "/api/agent/browser/llm");
    EXPECT_EQ(env.value("BROWSER_WORKER_LOG"), QuillmerePaths::browserWorkerLog());
    EXPECT_TRUE(isNull(env.value("QUILLMERE_TEST_WORKER_SECRET_TOKEN")));
    EXPECT_EQ(starts[0].value("cwd"), QString(QM_TEST_SUPPORT_DIR));
    ASSERT_EQ(runs.size(), 2);
    for (const QVariantMap &entry : runs)
        EXPECT_EQ(entry.value("auth"), token);

    // A later run finds it healthy and starts nothing.
    const QVariantMap again = run(tool.run({{"task", "third"}}, {}), 200);
    EXPECT_EQ(again.value("steps_taken"), 1);
    int startsNow = 0;
    for (const QVariantMap &entry : record())
        startsNow += entry.value("event") == "start" ? 1 : 0;
    EXPECT_EQ(startsNow, 1);
}

TEST_F(BrowserWorkerProgramTest, APortAnotherAccountHoldsGetsNothing) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another account";
    // Another account (nobody) listens on the worker's port and answers like a worker.
    QProcess stranger;
    stranger.setProgram("setpriv");
    stranger.setArguments(
        {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-u", "-c",
         "import http.server,sys\n"
         "class H(http.server.BaseHTTPRequestHandler):\n"
         "    def log_message(self,*a): pass\n"
         "    def do_GET(self): print('GET',self.path,self.headers.get('X-Worker-Auth'),flush=True); "
         "self.send_response(200); self.send_header('Content-Length','20'); self.end_headers(); "
         "self.wfile.write(b'{\"browser_use\":true}')\n"
         "    def do_POST(self): print('POST',self.path,self.headers.get('X-Worker-Auth'),flush=True); "
         "self.send_response(200); self.end_headers()\n"
         "s=http.server.HTTPServer(('127.0.0.1'," +
             QString::number(port) + "),H)\nprint('ready',flush=True)\ns.serve_forever()\n"});
    stranger.start();
    ASSERT_TRUE(stranger.waitForStarted(5000));
    ASSERT_TRUE(stranger.waitForReadyRead(10000)) << stranger.readAllStandardError().toStdString();
    ASSERT_TRUE(stranger.readLine().startsWith("ready"));
    EXPECT_EQ(BrowserRuntime::peerNow(), BrowserRuntime::Peer::foreign);

    const Outcome outcome = browse({{"task", "look"}});
    EXPECT_FALSE(outcome.result.ok);
    EXPECT_EQ(outcome.result.error, BrowserRuntime::foreignPortText());
    EXPECT_TRUE(outcome.result.error.contains(QString::number(port)));
    EXPECT_FALSE(run(BrowserUseTool::decide("ap", true)));
    run(BrowserUseTool::stop("r"));
    EXPECT_FALSE(run(BrowserRuntime::healthy()));

    stranger.kill();
    stranger.waitForFinished(5000);
    const QByteArray heard = stranger.readAllStandardOutput();
    EXPECT_FALSE(heard.contains("GET") || heard.contains("POST")) << heard.toStdString();
    // Nothing was started on its port either.
    EXPECT_TRUE(record().isEmpty());
}

} // namespace browser_worker_program_test
