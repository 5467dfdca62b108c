#include "services/agent/contract/contract_tables.h"
#include "services/agent/contract/failure.h"
#include "services/agent/loop/loop_events.h"
#include "services/agent/loop/turn_stopped.h"
#include "services/agent/loop/turn_text.h"
#include "services/agent/tools/delegate_steps.h"
#include "services/agent/turn/step_words.h"
#include "services/device/tool_cancel.h"

#include "support/await.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using namespace qm;

TEST(AgentFailure, OfCutsTheMessageAndTakesTheDefaultRetryable) {
    const Failure f = Failure::of("timeout", QString(500, 'x'));
    EXPECT_EQ(f.message.size(), 300);
    EXPECT_TRUE(f.retryable);
    EXPECT_FALSE(Failure::of("made_up", "m").retryable);
    EXPECT_EQ(Failure::of("made_up", "m").code, "made_up");
}

TEST(AgentFailure, FromJsonReadsTheValueOrItsFailureEntry) {
    const QVariantMap toolResult{{"success", false},
                                 {"error", "It broke"},
                                 {"failure", QVariantMap{{"code", "editor_unavailable"}, {"message", "No editor"}}}};
    EXPECT_EQ(Failure::fromJson(toolResult)->code, "editor_unavailable");
    EXPECT_TRUE(Failure::fromJson(QVariantMap{{"code", "auth"}, {"message", "m"}, {"retryable", true}})->retryable);
    EXPECT_FALSE(Failure::fromJson(QVariantMap{{"code", "auth"}, {"message", 3}}).has_value());
    EXPECT_FALSE(Failure::fromJson(QVariantMap{{"code", "nope"}, {"message", "m"}}).has_value());
    EXPECT_FALSE(Failure::fromJson(QString("auth")).has_value());
    const auto withRetry = Failure::fromJson(
        QVariantMap{{"code", "rate_limited"}, {"message", "m"}, {"retryAfterSec", 2.9}, {"provider", "p"}});
    EXPECT_EQ(withRetry->retryAfterSec, 2);
    EXPECT_EQ(withRetry->provider, QString("p"));
    EXPECT_EQ(QStringList(Failure::of("unknown", "m").toJson().keys()), QStringList({"code", "message", "retryable"}));
    EXPECT_EQ(Failure::fromJson(withRetry->toJson()), withRetry);
}

TEST(AgentToolCancel, StepHooksCountAndUnhookOnce) {
    RunContext run;
    auto step = StepCancelToken::create();
    const RunContext inside = bindToolCancel(run, step);
    EXPECT_EQ(currentToolCancel(inside), step);
    EXPECT_EQ(currentToolCancel(run), nullptr);
    int called = 0;
    auto unhook = onStepStop(inside, [&] { ++called; });
    EXPECT_EQ(step->honourCount(), 1);
    unhook();
    unhook();
    EXPECT_EQ(step->honourCount(), 0);
    auto again = onStepStop(inside, [&] { ++called; });
    EXPECT_FALSE(stepStopped(inside));
    step->cancel();
    step->cancel();
    EXPECT_EQ(called, 1);
    EXPECT_TRUE(stepStopped(inside));
    EXPECT_FALSE(stepStopped(run));
    int outside = 0;
    onStepStop(run, [&] { ++outside; })();
    EXPECT_EQ(outside, 0);
}

TEST(AgentToolCancel, EitherCancelledFollowsBothTokens) {
    auto second = CancellationToken::create();
    EitherCancelled alone(nullptr, second);
    EXPECT_FALSE(alone.isCancelled());
    second->cancel();
    EXPECT_TRUE(alone.isCancelled());
    EXPECT_TRUE(alone.token()->isCancelled());
    auto first = CancellationToken::create();
    EitherCancelled both(first, CancellationToken::create());
    first->cancel();
    EXPECT_TRUE(both.token()->isCancelled());
}

TEST(AgentToolCancel, StoppedResults) {
    EXPECT_EQ(QStringList(stoppedToolResult().keys()), QStringList({"error", "ok", "stopped_by_user", "success"}));
    EXPECT_TRUE(stoppedToolResult(true).value("may_still_finish").toBool());
    EXPECT_TRUE(stoppedToolResult(true).value("error").toString().contains("may still finish on its own"));
}

TEST(AgentToolCancel, KillProcessTreeEndsTheChildAndWhatItStarted) {
    QProcess shell;
    startInOwnProcessGroup(shell);
    shell.start("/bin/sh", {"-c", "sleep 30 & echo $!; wait"});
    ASSERT_TRUE(shell.waitForStarted());
    ASSERT_TRUE(test::waitUntil([&] { return shell.canReadLine(); }));
    const pid_t grandchild = shell.readLine().trimmed().toInt();
    ASSERT_GT(grandchild, 0);
    EXPECT_EQ(::kill(grandchild, 0), 0);
    killProcessTree(shell);
    ASSERT_TRUE(shell.waitForFinished(5000));
    EXPECT_TRUE(test::waitUntil([&] { return ::kill(grandchild, 0) != 0; }));
    killProcessTree(shell); // already gone: nothing happens
}

TEST(AgentTurnStopped, MarkersAndWords) {
    EXPECT_EQ(TurnStopped::marker(), "_Stopped._");
    EXPECT_EQ(TurnStopped::marker(QString("video")),
              "_Stopped. The video already being made will still arrive in your Library._");
    EXPECT_TRUE(TurnStopped::endsWithMarker("Here is the draft.\n\n_Stopped._  \n\n"));
    EXPECT_TRUE(
        TurnStopped::endsWithMarker("x\n_Stopped. The music already being made will still arrive in your Library._"));
    EXPECT_TRUE(TurnStopped::endsWithMarker(
        "x\n_Stopped. The spaceship already being made will still arrive in your Library._"));
    EXPECT_FALSE(TurnStopped::endsWithMarker("x\n_Stopped_"));
    EXPECT_FALSE(TurnStopped::endsWithMarker("   "));
    EXPECT_EQ(TurnStopped::releasedStepWords(), "Stopped · It may still finish on its own.");
    EXPECT_EQ(TurnStopped::madeThing("image_generation", QVariantMap{{"type", "video"}}), "video");
    EXPECT_EQ(TurnStopped::madeThing("gen_scene_audio", std::nullopt), "music");
    EXPECT_EQ(TurnStopped::madeThing("carousel_generation", std::nullopt), "work");
    Contract::setTables({{"turnStopped", "  "}, {"stoppedStillArriving", "no placeholder"}}, {}, {"music_generation"});
    EXPECT_EQ(TurnStopped::word(), "Stopped");
    EXPECT_EQ(TurnStopped::stoppingWord(), "Stopping…");
    EXPECT_EQ(TurnStopped::marker(QString("video")), "_Stopped._");
    EXPECT_EQ(TurnStopped::stillArrivingOf({{"read", std::nullopt}, {"music_generation", std::nullopt}}),
              QString("music"));
    EXPECT_FALSE(TurnStopped::stillArrivingOf({{"read", std::nullopt}}).has_value());
    Contract::restoreDefaults();
}

TEST(AgentStepWords, ToolAndStepWords) {
    EXPECT_EQ(toolWords("sync_project_media"), "Sync project media");
    EXPECT_EQ(toolWords("run_command"), "Running a command");
    EXPECT_EQ(toolWords(""), "Working");
    EXPECT_EQ(stepWords(" Checking the calendar "), "Checking the calendar");
    EXPECT_EQ(stepWords("manage_tasks"), "Manage tasks");
}

TEST(AgentTurnText, Seams) {
    struct Row {
        const char *a;
        const char *b;
        const char *seam;
    };
    const Row rows[] = {{"Done.", "Next", "\n\n"}, {"part one", ", part two", ""},
                        {"step", "two", " "},      {"list", "- item", "\n\n"},
                        {"one", "2 more", "\n\n"}, {"", "x", ""},
                        {"  ", "x", ""},           {"a ", "b", ""},
                        {"see:", "x", "\n\n"}};
    for (const Row &r : rows)
        EXPECT_EQ(turnTextSeam(r.a, r.b), QString(r.seam)) << r.a << "|" << r.b;
}

TEST(AgentDelegateSteps, ReporterPublishesStepsAndKeepsProgress) {
    DelegateReporter reporter;
    QList<DelegateStep> seen;
    QObject::connect(&reporter, &DelegateReporter::stepPublished, [&](const DelegateStep &s) { seen << s; });
    const QString id = reporter.beginStep("Reading", std::nullopt);
    EXPECT_EQ(id, "ds_1");
    reporter.endStep(id, QString("12 lines"), false, "Read it");
    EXPECT_EQ(seen.last().toString(), "DelegateStep(ds_1, done, Read it)");
    EXPECT_EQ(seen.last().detail, QString("12 lines"));
    for (int i = 0; i < 61; ++i)
        reporter.logStep(QString("step %1").arg(i));
    reporter.logStep("step 60");
    EXPECT_EQ(reporter.progress().size(), 60);
    EXPECT_EQ(reporter.recentProgress(2), QStringList({"step 59", "step 60"}));
    reporter.beginStep("Waiting for your approval", std::nullopt, DelegateStepState::Waiting);
    reporter.beginStep("Long job", QString("d"));
    reporter.closeSteps();
    EXPECT_EQ(seen.last().label, "Long job — interrupted");
    EXPECT_EQ(seen.last().state, DelegateStepState::Failed);
    const int count = seen.size();
    reporter.logStep("after close");
    EXPECT_EQ(seen.size(), count);
    EXPECT_EQ(reporter.recentProgress(1), QStringList({"after close"}));
}

TEST(AgentDelegateSteps, StepText) {
    const QVariantMap args{{"command", QString(300, 'c')}, {"note", QString(1000, 'n')}, {"empty", " "}};
    EXPECT_EQ(DelegateReporter::subjectOf(args), QString(120, 'c') + "…");
    const QString block = *DelegateReporter::argsBlock(args);
    EXPECT_TRUE(block.contains("  note: " + QString(800, 'n') + "…"));
    EXPECT_FALSE(block.contains("empty"));
    EXPECT_EQ(DelegateReporter::resultBlock(QVariantMap{{"stdout", "a\nb"}}), QString("  a\n  b"));
    EXPECT_FALSE(DelegateReporter::resultBlock(QVariantMap{}).has_value());
}

TEST(AgentLoopEvents, PrintedFormAndSinks) {
    EXPECT_EQ(AgentEvent::toolStart("read", {}).toString(), "AgentEvent(tool_start read)");
    EXPECT_EQ(AgentEvent::done("x").toString(), "AgentEvent(done)");
    EXPECT_EQ(AgentEvent::compacted(4).content, QString("Condensed 4 earlier steps"));
    QStringList got;
    LoopRun run(1, nullptr, {});
    run.sinks.text = std::make_shared<LoopSink<QString>>([&](const QString &t) { got << t; });
    run.put(run.sinks.text, QString("a"));
    run.put(run.sinks.progress, QString("no sink"));
    run.sinks.text->close();
    run.put(run.sinks.text, QString("closed"));
    EXPECT_EQ(got, QStringList({"a"}));
}

TEST(AgentLoopEvents, StoppableStepAlreadyStoppedNeverRunsTheBody) {
    auto cancel = CancellationToken::create();
    cancel->cancel();
    auto run = std::make_shared<LoopRun>(1, cancel, LoopSinks{});
    bool ran = false;
    StepBody body = [&](RunContext) -> QCoro::Task<QVariantMap> {
        ran = true;
        co_return QVariantMap();
    };
    const QVariantMap result = test::await(runStoppable(run, RunContext(), "x", body));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(result.contains("may_still_finish"));
    EXPECT_TRUE(result.value("stopped_by_user").toBool());
    EXPECT_EQ(run->toolToken, nullptr);
}

#include "services/agent/contract/contract_tables.h"
#include "services/agent/tools/local_tools.h"
#include "services/device/device_tools.h"

TEST(AgentLocalTools, EncodingOutsideWordsAndCallContexts) {
    const QString big = encodeToolResult(QVariantMap{{"out", QString(30000, 'a')}});
    EXPECT_TRUE(big.startsWith("{\"out\":\"aaa"));
    EXPECT_TRUE(
        big.endsWith(QString("\n…[truncated %1 characters. Narrow the request — a smaller range, a tighter pattern.]")
                         .arg(30010 - 24000)));
    EXPECT_EQ(encodeToolResult(QVariantMap{{"a", 1}}), "{\"a\":1}");

    const QString flag = Contract::taintResultFlag();
    ASSERT_FALSE(flag.isEmpty());
    EXPECT_TRUE(bringsOutsideWords("plain_tool", QVariantMap{{"data", QVariantMap{{flag, true}}}}));
    EXPECT_FALSE(bringsOutsideWords("plain_tool", QVariantMap{{"success", true}}));
    EXPECT_TRUE(isNotifyTurnRefusal(QVariantMap{{"refused", "not_started_by_the_person"}}));

    DeviceTools device;
    RunContext ctx;
    EXPECT_EQ(serverCallContextFor(device, ctx, "chat_run_lp_abc_20260101T1200").activityId, "lp_abc");
    EXPECT_EQ(serverCallContextFor(device, ctx, "chat_run_lp_abc_20260101T1200").jobId(), "lp_abc");
    EXPECT_EQ(serverCallContextFor(device, ctx, "conv 1").jobId(), "");
    device.beginRun({}, {}, {});
    EXPECT_EQ(serverCallContextFor(device, ctx, "conv 1").jobId(), "turn_conv1_" + device.runStamp());
    ctx.activityId = "lp_given";
    EXPECT_EQ(serverCallContextFor(device, ctx, "conv 1").activityId, "lp_given");
}
