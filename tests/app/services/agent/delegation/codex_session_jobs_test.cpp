// Coding jobs driven through the process's coding-agent session against a fake app
// server of ours (python3 over stdio, placed where the verified copy lives): a job
// played to its end, steering, stopping, the two-hour limit, approvals through the
// gate with the starting run's attended flag, and the code tool's actions.

#include "services/agent/delegation/code_tool.h"
#include "services/agent/delegation/codex_session.h"
#include "services/agent/delegation/coding_jobs.h"

#include "app/services/device/coding/coding_test_support.h"
#include "platform/documents/document_store.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/device/approvals/device_policy.h"
#include "services/device/coding/project_registry.h"
#include "support/fake_http_server.h"

#include <QDir>

using namespace qm;

namespace {

class CodexSessionJobsTest : public test::CodingTest {
protected:
    void SetUp() override {
        CodingTest::SetUp();
        qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
        backend.route("POST", "/api/v1/notifications/agent-ping")
            .json(200, QVariantMap{{"ok", true}, {"delivered", 1}});
        placeProgram(QString(QM_TEST_SUPPORT_DIR) + "/fake_codex_app_server.py");
        registry.clear();
        registry.setSession(session);
        QDir().mkpath(projectDir());
        project = run(ProjectRegistry::instance().remember(projectDir(), true));
        project.name = "app";
    }
    void TearDown() override {
        run(session->shutdown(), 15000);
        registry.clear();
        registry.setSession(nullptr);
        BrowserApprovalService::resetForTests();
        DevicePolicy::resetForTests();
        qunsetenv("QUILLMERE_API_BASE_URL");
        CodingTest::TearDown();
    }

    QString projectDir() const { return dir.path() + "/src/app"; }

    std::shared_ptr<CodingJob> start(const QString &brief, std::optional<ApprovalRun> approval = std::nullopt,
                                     bool fresh = false) {
        return run(registry.start(brief, "chat_1", fresh, project, approval), 15000);
    }
    // Waits (in real time, while the child answers) until the job settles.
    bool settles(const std::shared_ptr<CodingJob> &job) {
        return test::waitUntil([&] { return job->isFinished(); }, 15000);
    }
    QList<QVariantMap> pings() const {
        QList<QVariantMap> out;
        for (const auto &r : backend.requestsTo("/api/v1/notifications/agent-ping"))
            out << r.jsonMap();
        return out;
    }

    test::FakeHttpServer backend;
    CodingJobRegistry &registry = CodingJobRegistry::instance();
    std::shared_ptr<CodexSession> session = std::make_shared<CodexSession>();
    CodeProject project;
};

} // namespace

TEST_F(CodexSessionJobsTest, AJobIsPlayedToItsEndAsStepsAndItsResult) {
    signIn("coder@example.com");
    auto job = start("job:events");
    ASSERT_NE(job->state, CodingJobState::failed) << job->error.value_or("").toStdString();
    EXPECT_EQ(job->threadId, "th_1");
    EXPECT_EQ(job->turnId, "tu_1");
    ASSERT_TRUE(settles(job));

    EXPECT_EQ(job->state, CodingJobState::completed);
    EXPECT_EQ(job->result, "Fixed the failing test.");
    EXPECT_FALSE(job->error); // the retried error leaves no error behind
    const QStringList recent = job->reporter.progress();
    EXPECT_TRUE(recent.contains("Started a new session in app"));
    EXPECT_TRUE(recent.contains("Ran: npm test  \u2192  exit 2"));
    EXPECT_TRUE(recent.contains("Planned 2 step(s)"));
    EXPECT_TRUE(recent.contains("Said: Fixed the failing test."));
    EXPECT_FALSE(recent.contains("Said: not this job")); // another thread's event
    // The thread is remembered on the project, and nobody waited: the end is announced.
    const auto remembered = run(ProjectRegistry::instance().resolve(projectDir()));
    ASSERT_TRUE(remembered.project);
    EXPECT_EQ(remembered.project->codexThreadId, "th_1");
    ASSERT_TRUE(test::waitUntil([&] { return pings().size() == 1; }));
    EXPECT_EQ(pings()[0].value("title"), "Finished working on app");
    EXPECT_EQ(pings()[0].value("body"), "Fixed the failing test.");
    EXPECT_EQ(pings()[0].value("route"), "agent");
}

TEST_F(CodexSessionJobsTest, ARememberedThreadIsResumedUnlessAFreshSessionIsAsked) {
    project.codexThreadId = "th_9";
    auto resumed = start("job:wait");
    EXPECT_EQ(resumed->threadId, "th_9");
    EXPECT_TRUE(resumed->reporter.progress().contains("Picked up where we left off in app"));
    run(registry.stop(resumed->id), 15000);

    auto fresh = start("job:wait", std::nullopt, true);
    EXPECT_EQ(fresh->threadId, "th_1");
    EXPECT_TRUE(fresh->reporter.progress().contains("Started a new session in app"));
}

TEST_F(CodexSessionJobsTest, SteeringReachesTheTurnAndAStopIsNotAnnounced) {
    signIn("coder@example.com");
    auto job = start("job:wait");
    QVariantMap steered = run(registry.steer(QString(), "finish"), 15000);
    EXPECT_EQ(steered.value("success"), true);
    ASSERT_TRUE(settles(job));
    EXPECT_EQ(job->state, CodingJobState::completed);
    EXPECT_EQ(job->result, "Finished as asked.");

    auto second = start("job:wait");
    QVariantMap stopped = run(registry.stop(second->id), 15000);
    EXPECT_EQ(stopped.value("state"), "stopped");
    EXPECT_TRUE(second->isFinished());
    // The late end of the interrupted turn keeps the job stopped.
    test::settle();
    EXPECT_EQ(second->state, CodingJobState::stopped);
    ASSERT_TRUE(test::waitUntil([&] { return pings().size() == 1; }));
    test::settle();
    EXPECT_EQ(pings().size(), 1); // only the first job was announced
}

TEST_F(CodexSessionJobsTest, TheTwoHourLimitInterruptsTheCodingAgentsTurn) {
    signIn("coder@example.com");
    auto job = start("job:wait");
    clock.advance(CodingJobRegistry::kTwoHoursMs - 1000);
    EXPECT_EQ(job->state, CodingJobState::running);
    clock.advance(1000);
    EXPECT_EQ(job->state, CodingJobState::failed);
    EXPECT_EQ(job->error, "The job ran for two hours without finishing and was stopped.");
    // The agent heard the interrupt and ended its turn; the job is settled and announced once.
    ASSERT_TRUE(settles(job));
    ASSERT_TRUE(test::waitUntil([&] { return pings().size() == 1; }));
    EXPECT_EQ(pings()[0].value("title"), "Could not finish app");
    EXPECT_EQ(pings()[0].value("body"), "The job ran for two hours without finishing and was stopped.");
    test::settle();
    EXPECT_EQ(job->state, CodingJobState::failed);
    EXPECT_EQ(pings().size(), 1);
    EXPECT_EQ(registry.running(), nullptr);
}

TEST_F(CodexSessionJobsTest, AnUnattendedRunKeepsItsFlagWhenTheCodingAgentAsks) {
    signIn("coder@example.com");
    backend.route("POST", "/api/v1/notifications/agent-ping").json(503, QVariantMap{{"error", "down"}});
    ApprovalRun unattended;
    unattended.attended = false;
    auto job = start("job:ask pip install requests", unattended);
    ASSERT_TRUE(settles(job));
    // Nobody sits at an unattended run's computer and the push did not reach the
    // person, so the command is refused at once instead of waiting on a card here.
    EXPECT_TRUE(job->reporter.progress().contains("Could not reach you to ask, so it was refused"));
    EXPECT_TRUE(job->reporter.progress().contains("Refused: pip install requests"));
    EXPECT_EQ(job->approvalsAsked, 1);
    EXPECT_EQ(job->approvalsRefused, 1);
}

TEST_F(CodexSessionJobsTest, AnAttendedRunAsksOnACardAndTheAnswerDecides) {
    const QString uid = signIn("coder@example.com");
    auto job = start("job:ask pip install requests");
    auto &docs = platform::Platform::instance().documents();
    QString cardId;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto cards =
                run(docs.query(platform::DocumentStore::collection("users/" + uid + "/browser_approvals")), 15000);
            if (cards.documents.isEmpty())
                return false;
            cardId = cards.documents.first().id;
            return true;
        },
        15000));
    EXPECT_EQ(job->approvalsAsked, 1);
    EXPECT_TRUE(job->reporter.progress().isEmpty() ||
                !job->reporter.progress().contains("You allowed it")); // still waiting
    ASSERT_TRUE(run(BrowserApprovalService::decide(cardId, false, true), 15000));
    // The card's watch hears the answer on the process clock.
    for (int i = 0; i < 5 && !job->isFinished(); ++i) {
        clock.advance(1000);
        test::waitUntil([&] { return job->isFinished(); }, 1000);
    }
    ASSERT_TRUE(settles(job)) << job->reporter.progress().join(" | ").toStdString();
    EXPECT_TRUE(job->reporter.progress().contains("You allowed it"));
    EXPECT_TRUE(job->reporter.progress().contains("Ran: pip install requests"));
    EXPECT_EQ(job->approvalsRefused, 0);
}

TEST_F(CodexSessionJobsTest, CodeToolStartsAndAnswersWithTheResultInTheSameCall) {
    CodeToolCall call;
    call.conversationId = "chat_1";
    call.arguments = QVariantMap{{"action", " START "}, {"brief", "job:events"}, {"project", projectDir()}};
    QStringList progress;
    QList<DelegateStep> steps;
    call.onProgress = [&](const QString &line) { progress << line; };
    call.onStep = [&](const DelegateStep &step) { steps << step; };
    const QVariantMap out = run(CodeTool::run(call), 15000);
    EXPECT_EQ(out.value("success"), true) << out.value("error").toString().toStdString();
    EXPECT_EQ(out.value("state"), "completed");
    EXPECT_EQ(out.value("result"), "Fixed the failing test.");
    EXPECT_TRUE(out.value("note").toString().startsWith("Done."));
    EXPECT_EQ(progress.first(), "Handed the job to the coding agent\u2026");
    EXPECT_TRUE(progress.contains("Ran: npm test  \u2192  exit 2"));
    EXPECT_FALSE(steps.isEmpty());
    // Waited on in the turn: not announced.
    test::settle();
    EXPECT_TRUE(pings().isEmpty());
}

TEST_F(CodexSessionJobsTest, CodeToolLeavesALongJobRunningAfterSixMinutesAndAnnouncesItLater) {
    signIn("coder@example.com");
    CodeToolCall call;
    call.arguments = QVariantMap{{"brief", "job:wait"}, {"project", projectDir()}};
    auto task = CodeTool::run(call);
    // The six minutes pass once the coding agent runs the job's turn (its answers are
    // real work the clock cannot see); until then time stands still.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto job = registry.running();
            return job && job->turnId.has_value();
        },
        15000));
    const QVariantMap out = run(std::move(task), 250);
    EXPECT_EQ(out.value("success"), true);
    EXPECT_EQ(out.value("state"), "running");
    EXPECT_TRUE(out.value("note").toString().startsWith("Still working in app."));
    // A second start is refused while it runs.
    call.arguments = QVariantMap{{"brief", "another"}};
    const QVariantMap busy = run(CodeTool::run(call), 15000);
    EXPECT_EQ(busy.value("job_id"), out.value("job_id"));
    EXPECT_TRUE(busy.value("error").toString().startsWith("The coding agent is already working on app (code_1)"));

    run(registry.steer(QString(), "finish"), 15000);
    ASSERT_TRUE(test::waitUntil([&] { return pings().size() == 1; }));
    EXPECT_EQ(pings()[0].value("title"), "Finished working on app");
}

TEST_F(CodexSessionJobsTest, CodeToolStatusResultStopListAndKill) {
    const auto call = [&](QVariantMap args) {
        CodeToolCall c;
        c.arguments = args;
        return run(CodeTool::run(c), 15000);
    };
    EXPECT_EQ(call({{"action", "status"}}).value("error"), "No coding job is running.");
    EXPECT_EQ(call({{"action", "result"}}).value("error"), "There is no coding job \"\".");
    EXPECT_EQ(call({{"action", "stop"}}).value("error"), "No coding job is running, so there is nothing to stop.");
    EXPECT_EQ(call({{"action", "dance"}}).value("error"),
              "Unknown action \"dance\". Use start, status, result, stop or list.");

    auto job = start("job:wait");
    EXPECT_EQ(call({{"action", "status"}}).value("job_id"), job->id);
    EXPECT_TRUE(call({{"action", "result"}}).value("note").toString().startsWith("Still running."));
    const QVariantMap listed = call({{"action", "list"}});
    EXPECT_EQ(listed.value("running"), 1);
    const QVariantMap killed = call({{"action", "kill"}});
    EXPECT_EQ(killed.value("stopped_job"), job->id);
    EXPECT_EQ(killed.value("success"), true);
    EXPECT_FALSE(session->connected());
    EXPECT_EQ(job->state, CodingJobState::stopped);
    EXPECT_EQ(call({{"action", "result"}, {"job_id", job->id}}).value("state"), "stopped");
}

TEST_F(CodexSessionJobsTest, CodeToolWithoutAProjectListsWhatTheScanFound) {
    CodeToolCall c;
    c.arguments = QVariantMap{{"brief", "fix"}, {"project", "nowhere-at-all"}};
    const QVariantMap out = run(CodeTool::run(c), 15000);
    EXPECT_EQ(out.value("success"), false);
    EXPECT_TRUE(out.value("error").toString().startsWith("I could not find a project called \"nowhere-at-all\"."));
    EXPECT_TRUE(out.contains("known_projects"));
    c.arguments = QVariantMap{{"brief", "   "}};
    EXPECT_TRUE(run(CodeTool::run(c), 15000).value("error").toString().startsWith("A coding job needs a brief."));
}

TEST(CleanupReportWords, FreedSizesAndSummaries) {
    CleanupReport report;
    EXPECT_EQ(report.freedHuman(), "0 MB");
    EXPECT_EQ(report.summary(), "Nothing to clean up.");
    report.bytesFreed = 5242880;
    EXPECT_EQ(report.freedHuman(), "5.0 MB");
    report.bytesFreed = 1073741824;
    EXPECT_EQ(report.freedHuman(), "1.00 GB");
    report.bytesFreed = 0;
    report.processesStopped = 1;
    EXPECT_EQ(report.summary(), "stopped 1 leftover process.");
    report.processesStopped = 2;
    report.removed = QStringList{"a", "b", "c"};
    EXPECT_EQ(report.summary(), "stopped 2 leftover processes and removed 3 items.");
    const QVariantMap json = report.toJson();
    EXPECT_EQ(json.value("processes_killed"), 2);
    EXPECT_FALSE(json.contains("kept"));
}

TEST(CodingJobItems, DescribedAsThePersonReadsThem) {
    using R = CodingJobRegistry;
    auto ran = R::describe({{"type", "commandExecution"}, {"command", "ls"}, {"exitCode", 0}}, true);
    EXPECT_EQ(ran->title, "Ran: ls");
    EXPECT_FALSE(ran->failed);
    auto noCode = R::describe({{"type", "commandExecution"}, {"command", "ls"}}, true);
    EXPECT_TRUE(noCode->failed);
    auto refused = R::describe({{"type", "commandExecution"}, {"command", "rm x"}, {"status", "declined"}}, true);
    EXPECT_EQ(refused->title, "Refused: rm x");
    auto windows = R::describe(
        {{"type", "fileChange"}, {"changes", QVariantList{QVariantMap{{"path", "C:\\src\\app\\main.cpp"}}}}}, true);
    EXPECT_EQ(windows->title, "Changed main.cpp");
    auto nameless =
        R::describe({{"type", "fileChange"}, {"changes", QVariantList{QVariantMap{}, QVariantMap{}}}}, false);
    EXPECT_EQ(nameless->title, "Editing 2 file(s)");
    const QString longText(130, 'a');
    auto said = R::describe({{"type", "agentMessage"}, {"text", longText}}, true);
    EXPECT_EQ(said->title, "Said: " + QString(120, 'a') + "\u2026");
    EXPECT_FALSE(R::describe({{"type", "agentMessage"}, {"text", "hi"}}, false));
    EXPECT_EQ(R::describe({{"type", "webSearch"}, {"query", "qt"}}, true)->title, "Searched the web: \"qt\"");
    EXPECT_EQ(R::describe({{"type", "mcpToolCall"}, {"tool", "t"}, {"server", "s"}}, false)->title, "Using s \u00b7 t");
    EXPECT_FALSE(R::describe({{"type", "unknown"}}, true));

    CodingJob job;
    job.projectName = "app";
    job.state = CodingJobState::completed;
    job.result = QString(201, 'r');
    EXPECT_EQ(R::announcement(job).second, QString(200, 'r') + "\u2026");
    job.state = CodingJobState::stopped;
    job.result.reset();
    EXPECT_EQ(R::announcement(job),
              qMakePair(QString("Could not finish app"), QString("The coding job stopped early.")));
}
