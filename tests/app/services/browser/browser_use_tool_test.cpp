// The browser_use tool against a scripted worker on loopback: steps, screenshots,
// approvals, stops and the goal check.
#include "app/services/browser/browser_worker_test_support.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test::browser_worker;

namespace browser_use_steps_test {

TEST_F(BrowserUseToolTest, StepsStreamIntoProgressWithTheirScreenshots) {
    const QString longDetail(250, QLatin1Char('d'));
    runStreams(
        test::ScriptedStream()
            .comment("hello")
            .data(event({{"type", "step"},
                         {"action", "navigate"},
                         {"title", "Example Domain"},
                         {"url", "https://example.com/"},
                         {"image", QString::fromLatin1("data:image/png;base64," + kPng)}}))
            .event("ping", "not json")
            .data("[broken")
            .data(event({{"type", "step"},
                         {"action", "click_element_by_index"},
                         {"title", "More"},
                         {"detail", longDetail},
                         {"error", " Element index 5 does not exist "}}))
            .data(event({{"type", "step"},
                         {"action", ""},
                         {"url", "https://example.com/more"},
                         {"image", QString::fromLatin1(kPng)}}))
            .data(event(
                {{"type", "step"}, {"action", "pinch"}, {"title", "Example"}, {"detail", "Read Example Domain page"}}))
            .data(event({{"type", "done"}, {"result", "A page for examples."}}))
            .data(event({{"type", "mystery"}})));
    const QString goal = QString(300, QLatin1Char('g'));
    test::PrintedMessages printed;
    const Outcome outcome = browse({{"task", goal}});
    ASSERT_TRUE(outcome.result.ok) << outcome.result.error.toStdString();

    // What the worker was sent.
    const QList<test::RecordedRequest> runs = worker.requestsTo("/run");
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].header("x-worker-auth"), token.toUtf8());
    const QVariantMap body = runs[0].jsonMap();
    EXPECT_EQ(body.value("task"), goal + "\n\n" + BrowserUseTool::taskRules());
    EXPECT_EQ(body.value("max_steps"), 20);
    EXPECT_TRUE(body.contains("start_url"));
    EXPECT_TRUE(isNull(body.value("start_url")));
    EXPECT_EQ(body.value("cdp_url"), "http://127.0.0.1:9555");
    const QString runId = body.value("run_id").toString();
    EXPECT_FALSE(runId.isEmpty());
    for (const test::RecordedRequest &health : worker.requestsTo("/health"))
        EXPECT_FALSE(health.hasHeader("x-worker-auth"));

    // What the person saw.
    EXPECT_EQ(summaries(outcome), QStringList({"Opening browser", "Step 1: Opening page", "Step 2: Clicking failed",
                                               "Step 3: Working", "Step 4: pinch"}));
    EXPECT_EQ(outcome.progress[0].value("detail"), QString(160, QLatin1Char('g')));
    EXPECT_EQ(outcome.progress[0].value("status"), "running");
    EXPECT_EQ(outcome.progress[1].value("detail"), "Example Domain");
    EXPECT_EQ(outcome.progress[1].value("status"), "completed");
    const QString shot = ".agent-cache/browser/" + runId + "/step_01.png";
    EXPECT_EQ(outcome.progress[1].value("image"), shot);
    QFile png(QDir(QuillmerePaths::root()).filePath(shot));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    EXPECT_EQ(png.readAll(), QByteArray::fromBase64(kPng));
    EXPECT_EQ(outcome.progress[2].value("detail"), "That element was no longer on the page.");
    EXPECT_EQ(outcome.progress[2].value("status"), "failed");
    EXPECT_FALSE(outcome.progress[2].contains("image"));
    EXPECT_EQ(outcome.progress[3].value("detail"), "https://example.com/more");
    EXPECT_EQ(outcome.progress[3].value("image"), ".agent-cache/browser/" + runId + "/step_03.png");
    EXPECT_EQ(outcome.progress[4].value("detail"), "Read Example Domain page");

    // What the agent reads.
    const QVariantMap result = outcome.result.result;
    EXPECT_EQ(result.value("result"), "A page for examples.");
    EXPECT_EQ(result.value("steps_taken"), 4);
    const QVariantList steps = result.value("steps").toList();
    ASSERT_EQ(steps.size(), 4);
    EXPECT_EQ(steps[0].toMap(), QVariantMap({{"n", 1},
                                             {"action", "Opening page"},
                                             {"detail", "Example Domain"},
                                             {"url", "https://example.com/"},
                                             {"image", shot}}));
    EXPECT_EQ(steps[1].toMap().value("detail"), "More \u2014 " + QString(200, QLatin1Char('d')));
    EXPECT_EQ(steps[1].toMap().value("error"), "Element index 5 does not exist");
    EXPECT_EQ(steps[1].toMap().value("url"), "");
    EXPECT_FALSE(steps[1].toMap().contains("image"));

    // The shared secret is never printed.
    for (const QString &line : test::PrintedMessages::lines())
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
    EXPECT_EQ(chrome->starts, 1);
}

// The answer is read line by line: every "data: " line is one event, whether or not
// blank lines part them, and a data line is never joined with the next.
TEST_F(BrowserUseToolTest, EachDataLineIsOneEvent) {
    runStreams(test::ScriptedStream()
                   .raw("data: " + event({{"type", "step"}, {"action", "navigate"}, {"title", "Shop"}}) + "\n")
                   .raw("data: " + event({{"type", "step"}, {"action", "click"}, {"title", "Cart"}}) + "\r\n")
                   .raw(": keep-alive\nevent: step\nid: 4\n")
                   // One object over two data lines is two lines that are not JSON.
                   .data("{\"type\": \"step\",\n\"action\": \"scroll\"}")
                   .raw("data: " + event({{"type", "step"}, {"action", "wait"}}) + "\n")
                   // The last line may end without its line break.
                   .raw("data: " + event({{"type", "done"}, {"result", "In the cart."}})));
    const Outcome outcome = browse({{"task", "put it in the cart"}});
    ASSERT_TRUE(outcome.result.ok) << outcome.result.error.toStdString();
    EXPECT_EQ(summaries(outcome),
              QStringList({"Opening browser", "Step 1: Opening page", "Step 2: Clicking", "Step 3: Waiting"}));
    EXPECT_EQ(outcome.result.result.value("result"), "In the cart.");
    EXPECT_EQ(outcome.result.result.value("steps_taken"), 3);
}

TEST_F(BrowserUseToolTest, ArgumentsArePassedOnAndTheBrowserAddressOnlyWhenKnown) {
    chrome->address.reset();
    runStreams(test::ScriptedStream().data(event({{"type", "done"}})));
    const Outcome outcome =
        browse({{"task", " find the weather "}, {"start_url", "https://a.example/"}, {"max_steps", 5}});
    ASSERT_TRUE(outcome.result.ok);
    const QVariantMap body = worker.requestsTo("/run").value(0).jsonMap();
    EXPECT_EQ(body.value("task"), "find the weather\n\n" + BrowserUseTool::taskRules());
    EXPECT_EQ(body.value("start_url"), "https://a.example/");
    EXPECT_EQ(body.value("max_steps"), 5);
    EXPECT_FALSE(body.contains("cdp_url"));
    EXPECT_EQ(outcome.result.result.value("result"), "");
    EXPECT_EQ(outcome.result.result.value("steps_taken"), 0);
}

TEST_F(BrowserUseToolTest, ApprovalsGoToThePersonAndTheirAnswerToTheWorker) {
    pushesReach(true);
    runStreams(test::ScriptedStream()
                   .data(event({{"type", "step"}, {"action", "navigate"}, {"title", "Cart"}}))
                   .data(event({{"type", "step"}, {"action", "click"}, {"title", "Checkout"}}))
                   .data(event({{"type", "approval_required"}, {"action", "Buy"}, {"detail", "x"}}))
                   .data(event({{"type", "approval_required"},
                                {"approval_id", " ap-1 "},
                                {"action", "Place order"},
                                {"detail", "press Place order"},
                                {"url", "https://shop.example/cart"}}))
                   .clockPause(60'000)
                   .data(event({{"type", "step"}, {"action", "wait"}, {"title", "Ordered"}}))
                   .data(event({{"type", "done"}, {"result", "Ordered."}})));
    answerWaitingCardsAfter(5'000, true);
    const Outcome outcome = browse({{"task", "order the usual"}}, RunContext(), 50);
    ASSERT_TRUE(outcome.result.ok) << outcome.result.error.toStdString();

    EXPECT_EQ(summaries(outcome), QStringList({"Opening browser", "Step 1: Opening page", "Step 2: Clicking",
                                               "Needs your approval", "You approved it", "Step 4: Waiting"}));
    const QVariantMap asked = outcome.progress[3];
    EXPECT_EQ(asked.value("detail"), "The browser wants to press Place order on shop.example. Approve it to continue.");
    EXPECT_EQ(asked.value("status"), "approval_required");
    EXPECT_EQ(asked.value("approval_id"), "ap-1");
    EXPECT_EQ(asked.value("approval_action"), "Place order");
    EXPECT_EQ(asked.value("approval_detail"), "press Place order");
    EXPECT_EQ(asked.value("approval_url"), "https://shop.example/cart");
    const QString runId = worker.requestsTo("/run").value(0).jsonMap().value("run_id").toString();
    EXPECT_EQ(asked.value("run_id"), runId);
    EXPECT_EQ(outcome.progress[4].value("detail"), "Continuing.");

    const QList<test::RecordedRequest> decisions = worker.requestsTo("/decide");
    ASSERT_EQ(decisions.size(), 1);
    EXPECT_EQ(decisions[0].header("x-worker-auth"), token.toUtf8());
    EXPECT_EQ(decisions[0].jsonMap(), QVariantMap({{"approval_id", "ap-1"}, {"approved", true}}));

    const QVariantList steps = outcome.result.result.value("steps").toList();
    ASSERT_EQ(steps.size(), 4);
    EXPECT_EQ(steps[2].toMap(), QVariantMap({{"n", 3},
                                             {"action", "Waiting for your approval"},
                                             {"detail", "press Place order"},
                                             {"url", "https://shop.example/cart"},
                                             {"approval_id", "ap-1"}}));
    EXPECT_EQ(steps[3].toMap().value("n"), 4);

    const QVariantMap stored = card("ap-1");
    EXPECT_EQ(stored.value("action"), "Place order");
    EXPECT_EQ(stored.value("runId"), runId);
    EXPECT_EQ(stored.value("url"), "https://shop.example/cart");
}

TEST_F(BrowserUseToolTest, ARefusalAndATimeOutAreReported) {
    pushesReach(true);
    runStreams(test::ScriptedStream()
                   .data(event({{"type", "approval_required"}, {"approval_id", "ap-2"}, {"action", "Send"}}))
                   .clockPause(60'000)
                   .data(event({{"type", "approval_timeout"}}))
                   .data(event({{"type", "done"}, {"result", "Stopped at the send step."}})));
    answerWaitingCardsAfter(5'000, false);
    const Outcome outcome = browse({{"task", "send the form"}, {"attended", false}}, RunContext(), 50);
    ASSERT_TRUE(outcome.result.ok);
    EXPECT_EQ(summaries(outcome),
              QStringList({"Opening browser", "Needs your approval", "You refused it", "Approval timed out"}));
    EXPECT_EQ(outcome.progress[1].value("detail"), "The browser wants to Send. Approve it to continue.");
    EXPECT_EQ(outcome.progress[2].value("detail"), "The browser will not do that and will not try another way.");
    EXPECT_EQ(outcome.progress[3].value("detail"),
              "Nobody approved that step, so the browser stopped there. Nothing was bought or sent.");
    EXPECT_EQ(worker.requestsTo("/decide").value(0).jsonMap().value("approved"), false);
    EXPECT_EQ(card("ap-2").value("attended"), false);
}

TEST_F(BrowserUseToolTest, AStoppedStepStopsTheWorkersRun) {
    runStreams(test::ScriptedStream()
                   .data(event({{"type", "step"}, {"action", "navigate"}, {"title", "News"}}))
                   .clockPause(3'000)
                   .data(event({{"type", "error"}, {"error", "Run stopped by user"}})));
    const Outcome outcome = browseStoppedAtTheFirstStep();
    ASSERT_TRUE(outcome.result.ok);
    const QVariantMap result = outcome.result.result;
    EXPECT_EQ(result.value("stopped_by_user"), true);
    EXPECT_EQ(result.value("steps_taken"), 1);
    EXPECT_EQ(result.value("result"), "");
    EXPECT_EQ(result.value("note"), BrowserUseTool::stoppedNote());
    const QList<test::RecordedRequest> stops = worker.requestsTo("/stop");
    ASSERT_EQ(stops.size(), 1);
    EXPECT_EQ(stops[0].header("x-worker-auth"), token.toUtf8());
    EXPECT_EQ(stops[0].jsonMap().value("run_id"), worker.requestsTo("/run").value(0).jsonMap().value("run_id"));
}

TEST_F(BrowserUseToolTest, AWorkerThatDoesNotEndAStoppedRunIsNotWaitedFor) {
    runStreams(test::ScriptedStream().data(event({{"type", "step"}, {"action", "scroll"}})).silence());
    auto step = StepCancelToken::create();
    const RunContext ctx = bindToolCancel(RunContext(), step);
    clock.schedule(30'000, [step] { step->cancel(); });
    const qint64 started = clock.elapsedMs();
    const Outcome outcome = browse({{"task", "scroll forever"}}, ctx);
    EXPECT_EQ(outcome.result.result.value("stopped_by_user"), true);
    EXPECT_EQ(outcome.result.result.value("steps_taken"), 1);
    EXPECT_GE(clock.elapsedMs() - started, 30'000 + BrowserUseTool::kStopGraceMs);
    EXPECT_EQ(worker.requestsTo("/stop").size(), 1);
}

// A run the person stopped answers what the worker ended it with: its final text once
// that came, else the stopped result (also when the worker ends the stream in silence).
TEST_F(BrowserUseToolTest, AStoppedRunThatFinishedAnswersItsResult) {
    struct Case {
        const char *name;
        test::ScriptedStream stream;
        bool stopped;
    };
    // The step the person stops at, and a while before the worker answers the stop.
    const test::ScriptedStream stepThenWait =
        test::ScriptedStream()
            .data(event({{"type", "step"}, {"action", "navigate"}, {"title", "News"}}))
            .clockPause(3'000);
    const QVariantMap done{{"type", "done"}, {"result", "Read three headlines."}};
    const QList<Case> cases{
        {"final text, then the end", test::ScriptedStream(stepThenWait).data(event(done)), false},
        {"final text, then an open stream", test::ScriptedStream(stepThenWait).data(event(done)).silence(), false},
        {"the end without a final text", test::ScriptedStream(stepThenWait).end(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runStreams(c.stream);
        worker.clearRequests();
        const Outcome outcome = browseStoppedAtTheFirstStep();
        ASSERT_TRUE(outcome.result.ok) << outcome.result.error.toStdString();
        const QVariantMap result = outcome.result.result;
        // The stop goes out on its own; a stream that ends at once may answer first.
        EXPECT_TRUE(test::waitUntil([this] { return worker.requestsTo("/stop").size() == 1; }));
        EXPECT_EQ(result.value("steps_taken"), 1);
        EXPECT_EQ(result.value("stopped_by_user").toBool(), c.stopped);
        EXPECT_EQ(result.value("result"), c.stopped ? QString() : QString("Read three headlines."));
        EXPECT_EQ(result.contains("note"), c.stopped);
    }
}

} // namespace browser_use_steps_test
