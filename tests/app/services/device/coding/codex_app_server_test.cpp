#include "services/device/coding/codex_app_server.h"

#include "app/services/device/coding/coding_test_support.h"

#include "foundation/values.h"

#include <QList>
#include <QMap>
#include <QTemporaryDir>

using namespace qm;

namespace {

// The coding agent's app server is a fake of ours (python3 over stdio) placed where
// the verified copy lives.
class CodexAppServerTest : public test::CodingTest {
protected:
    void SetUp() override {
        CodingTest::SetUp();
        program = placeProgram(QString(QM_TEST_SUPPORT_DIR) + "/fake_codex_app_server.py");
        server = std::make_unique<CodexAppServer>(CodexRuntime::codexHome(), program, "tok-123");
        QObject::connect(server.get(), &CodexAppServer::event, [this](const CodexEvent &e) { events << e; });
    }
    void TearDown() override {
        if (server && server->running())
            run(server->stop(), 15000);
        server.reset();
        CodingTest::TearDown();
    }

    template <class T>
    T call(QCoro::Task<T> task) {
        // Real answers of a child process arrive before virtual time moves on (a loaded
        // machine may take seconds to start the interpreter).
        return run(std::move(task), 15000);
    }
    void begin() { call(server->start()); }

    QList<CodexEvent> named(const QString &method) const {
        QList<CodexEvent> out;
        for (const CodexEvent &e : events)
            if (e.method == method)
                out << e;
        return out;
    }
    // What the fake saw of one method.
    QVariantMap seen(const QString &method) const {
        for (const CodexEvent &e : named("fake/seen"))
            if (e.params.value("method").toString() == method)
                return e.params;
        return {};
    }
    QString failureOf(QCoro::Task<QString> task) {
        try {
            call(std::move(task));
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return "<none>";
    }

    QString program;
    std::unique_ptr<CodexAppServer> server;
    QList<CodexEvent> events;
};

TEST_F(CodexAppServerTest, HandshakeThenThreadAndTurnWithTheTokenInTheEnvironment) {
    begin();
    ASSERT_TRUE(test::waitUntil([&] { return !seen("initialized").isEmpty(); }));
    const QVariantMap init = seen("initialize");
    EXPECT_EQ(init.value("token").toString(), "tok-123");
    EXPECT_EQ(init.value("codexHome").toString(), CodexRuntime::codexHome());
    EXPECT_EQ(init.value("params").toMap().value("clientInfo").toMap(),
              (QVariantMap{{"name", "quillmere"}, {"title", "Quillmere"}, {"version", "1.0.0"}}));

    EXPECT_EQ(call(server->startThread("/work/app", "m1")), "th_1");
    const QVariantMap thread = seen("thread/start").value("params").toMap();
    EXPECT_EQ(thread, (QVariantMap{{"cwd", "/work/app"},
                                   {"model", "m1"},
                                   {"modelProvider", "quillmere"},
                                   {"sandbox", "workspace-write"},
                                   {"approvalsReviewer", "user"},
                                   {"approvalPolicy", "on-request"}}));
    // No model: the key is left out; a resume without a thread in the answer keeps the id.
    EXPECT_EQ(call(server->resumeThread("/work/app", "", "th_9")), "th_9");
    EXPECT_FALSE(seen("thread/resume").value("params").toMap().contains("model"));
    EXPECT_EQ(seen("thread/resume").value("params").toMap().value("threadId"), "th_9");

    EXPECT_EQ(call(server->startTurn("do it", "th_1")), "tu_1");
    EXPECT_EQ(seen("turn/start").value("params").toMap().value("input"),
              (QVariantList{QVariantMap{{"type", "text"}, {"text", "do it"}}}));
    call(server->steer("also this", "th_1", "tu_1"));
    EXPECT_EQ(seen("turn/steer").value("params").toMap().value("expectedTurnId"), "tu_1");
}

TEST_F(CodexAppServerTest, AnswersTheAgentsOwnRequests) {
    QList<CommandApprovalRequest> asked;
    server->setCommandDecider([&asked](CommandApprovalRequest r) -> QCoro::Task<std::optional<QString>> {
        asked << r;
        co_return QString("acceptWithExecpolicyAmendment");
    });
    server->setFileChangeDecider(
        [](FileChangeApprovalRequest) -> QCoro::Task<std::optional<QString>> { co_return QString("cancel"); });
    begin();
    EXPECT_EQ(call(server->startTurn("approvals", "th_1")), "tu_1");
    ASSERT_TRUE(test::waitUntil([&] { return named("fake/answer").size() == 5; }));

    QMap<QString, QVariantMap> answers;
    for (const CodexEvent &e : named("fake/answer"))
        answers.insert(textForm(e.params.value("message").toMap().value("id")), e.params.value("message").toMap());
    EXPECT_EQ(answers["srv-1"].value("result").toMap().value("decision"),
              QVariant(QVariantMap{{"acceptWithExecpolicyAmendment", QVariantMap{{"amendment", QVariantList{"ls"}}}}}));
    EXPECT_EQ(answers["7"].value("result").toMap().value("decision"), "decline");
    EXPECT_EQ(answers["srv-3"].value("result").toMap().value("response").toString().left(26),
              "Nobody is watching this jo");
    EXPECT_EQ(answers["srv-4"].value("error").toMap(),
              (QVariantMap{{"code", -32601}, {"message", "Quillmere does not implement \"item/unknown/thing\"."}}));
    EXPECT_EQ(answers["srv-5"].value("error").toMap().value("message"), "\"command\" is not text");

    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].command, "bash -lc \"ls -la\"");
    EXPECT_EQ(asked[0].innerCommand, "ls -la");
    EXPECT_EQ(asked[0].cwd, "/tmp");
    EXPECT_EQ(asked[0].proposedExecpolicyAmendment, QStringList{"ls"});
    // Server requests are answered, never passed up.
    EXPECT_TRUE(named("item/commandExecution/requestApproval").isEmpty());
}

TEST_F(CodexAppServerTest, WithoutDecidersEveryApprovalIsDeclined) {
    begin();
    call(server->startTurn("approvals", "th_1"));
    ASSERT_TRUE(test::waitUntil([&] { return named("fake/answer").size() == 5; }));
    for (const CodexEvent &e : named("fake/answer")) {
        const QString asked = e.params.value("asked").toString();
        if (asked.endsWith("requestApproval") && e.params.value("message").toMap().contains("result")) {
            EXPECT_EQ(e.params.value("message").toMap().value("result").toMap().value("decision"), "decline");
        }
    }
}

TEST_F(CodexAppServerTest, AnswersAreMatchedByIdAndOddLinesAreIgnored) {
    begin();
    EXPECT_EQ(call(server->startTurn("string-id", "th_1")), "tu_s");
    EXPECT_EQ(call(server->startTurn("odd-lines", "th_1")), "");
    // A notification without params comes up with empty params; an id with an empty
    // method is a notification too.
    ASSERT_EQ(named("item/started").size(), 1);
    EXPECT_TRUE(named("item/started")[0].params.isEmpty());
    ASSERT_EQ(named("").size(), 1);
    EXPECT_EQ(named("")[0].params, (QVariantMap{{"x", 1}}));
    EXPECT_EQ(failureOf(server->startTurn("error-object", "th_1")), R"({"code":5,"data":"x"})");
    EXPECT_TRUE(server->running());
}

TEST_F(CodexAppServerTest, ACallWithoutAnswerTimesOutOnTheClock) {
    begin();
    // The fake is up and answering; its silence now is what the limit is for.
    EXPECT_EQ(call(server->startTurn("plain", "th_1")), "tu_1");
    auto interrupting = server->interrupt("th_1", "tu_1");
    try {
        run(std::move(interrupting), 1000);
        FAIL() << "no time-out";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "The coding agent did not answer \"turn/interrupt\" in time.");
    }
    EXPECT_TRUE(server->running());
}

TEST_F(CodexAppServerTest, TheAgentsExitFailsOpenCallsWithItsLastWords) {
    begin();
    EXPECT_EQ(failureOf(server->startTurn("crash", "th_1")),
              "The coding agent stopped unexpectedly (exit 1). trouble 2");
    ASSERT_TRUE(test::waitUntil([&] { return !named("__exited__").isEmpty(); }));
    EXPECT_EQ(named("__exited__")[0].params,
              (QVariantMap{{"code", 1}, {"message", "The coding agent stopped unexpectedly (exit 1). trouble 2"}}));
    EXPECT_FALSE(server->running());
    EXPECT_EQ(failureOf(server->startThread("/x", "")), "The coding agent is not running.");
}

TEST_F(CodexAppServerTest, AMessageWithoutEndStopsTheAgentAndALongDiagnosticIsKeptCut) {
    begin();
    const QString why = "The coding agent sent a message longer than 32 MiB without a line end; it was stopped.";
    EXPECT_EQ(failureOf(server->startTurn("endless", "th_1")), why);
    ASSERT_TRUE(test::waitUntil([&] { return !named("__exited__").isEmpty(); }));
    EXPECT_EQ(named("__exited__")[0].params, (QVariantMap{{"code", -1}, {"message", why}}));
    EXPECT_FALSE(server->running());
    EXPECT_TRUE(server->stderrTail().contains(QString(64 * 1024, QLatin1Char('e'))));
    EXPECT_TRUE(server->stderrTail().contains("after the long line"));
}

TEST_F(CodexAppServerTest, KeepsTheLastTwoHundredLinesOfStandardError) {
    begin();
    EXPECT_EQ(call(server->startTurn("flood", "th_1")), "tu_f");
    ASSERT_TRUE(test::waitUntil([&] { return server->stderrTail().size() == 200; }));
    EXPECT_EQ(server->stderrTail().first(), "line 50");
    EXPECT_EQ(server->stderrTail().last(), "line 249");
}

TEST_F(CodexAppServerTest, StopFailsOpenCallsAndEndsTheProcess) {
    begin();
    auto pending = server->startTurn("silent", "th_1");
    auto waiting = [](QCoro::Task<QString> t) -> QCoro::Task<QString> {
        try {
            co_return co_await std::move(t);
        } catch (const std::exception &e) {
            co_return QString::fromUtf8(e.what());
        }
    };
    auto outcome = waiting(std::move(pending));
    call(server->stop());
    EXPECT_EQ(call(std::move(outcome)), "The coding agent was shut down.");
    EXPECT_FALSE(server->running());
    ASSERT_TRUE(test::waitUntil([&] { return !named("__exited__").isEmpty(); }));
    // Disposed: nothing more is passed up.
    server->dispose();
    const int before = events.size();
    begin();
    EXPECT_EQ(events.size(), before);
}

TEST_F(CodexAppServerTest, AProgramOutsideTheVerifiedInstallNeverGetsTheToken) {
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.filePath("codex");
    ASSERT_TRUE(QFile::copy(program, copy));
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner);
    CodexAppServer stranger(CodexRuntime::codexHome(), copy, "tok-123");
    try {
        call(stranger.start());
        FAIL() << "started";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("is not the copy Quillmere installed"));
    }
    EXPECT_FALSE(stranger.running());
}

struct UnwrapCase {
    const char *command;
    const char *inner;
};

TEST(UnwrapShellInvocation, GivesTheCommandAWrapperRuns) {
    const UnwrapCase cases[] = {
        {R"("C:\Program Files\PowerShell\7\pwsh.exe" -Command 'Get-ChildItem')", "Get-ChildItem"},
        {R"(bash -lc "ls -la")", "ls -la"},
        {R"(powershell.exe -NoProfile -Command Write-Output 'it''s')", "Write-Output 'it's'"},
        {R"(& pwsh -c 'echo hi')", "echo hi"},
        {"ls -la", "ls -la"},
        {"bash -lc ''", "bash -lc ''"},
        {"BASH -C \"multi\nline\"", "multi\nline"},
    };
    for (const UnwrapCase &c : cases)
        EXPECT_EQ(unwrapShellInvocation(c.command), QString(c.inner)) << c.command;
}

TEST(CommandDecision, MapsTheDecidersAnswer) {
    EXPECT_EQ(commandDecisionValue(QString("accept"), {}), "accept");
    EXPECT_EQ(commandDecisionValue(QString("acceptForSession"), {}), "acceptForSession");
    EXPECT_EQ(commandDecisionValue(QString("cancel"), {}), "cancel");
    EXPECT_EQ(commandDecisionValue(QString("acceptWithExecpolicyAmendment"), {}), "accept");
    EXPECT_EQ(commandDecisionValue(QString("maybe"), {"x"}), "decline");
    EXPECT_EQ(commandDecisionValue(std::nullopt, {"x"}), "decline");
    EXPECT_EQ(fileChangeDecisionValue(QString("acceptForSession")), "acceptForSession");
    EXPECT_EQ(fileChangeDecisionValue(QString("cancel")), "decline");
    EXPECT_EQ(fileChangeDecisionValue(std::nullopt), "decline");
}

} // namespace
