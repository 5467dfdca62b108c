// The turn service: the turn's events in order, and every stream ending with the
// full response and a done event, with a scripted loop in place of the model.

#include "services/agent/turn/desktop_agent_service.h"

#include "app/services/agent/turn/scripted_turn_loop.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "services/agent/delegation/coding_jobs.h"
#include "services/agent/loop/turn_stopped.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/shell/shell_tool.h"
#include "support/await.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

using Script = test::TurnScript;
using test::ScriptedLoop;

class SettlingGuard final : public TypedReplyGuard {
public:
    QCoro::Task<std::optional<TypedReplyOutcome>> read(QString, QString, TypedReplyOptions) override {
        co_return TypedReplyOutcome{QStringLiteral("yes"), QStringLiteral("You said yes"), true};
    }
};

QCoro::Task<void> untilFinished(std::shared_ptr<TurnEventStream> stream) {
    if (stream->isFinished())
        co_return;
    Completer<void> done;
    QObject::connect(stream.get(), &TurnEventStream::finished, stream.get(), [done]() mutable { done.complete(); });
    co_await done;
}

class DesktopAgentServiceTest : public ::testing::Test {
protected:
    test::VirtualClock clock;
    ScopedClock useClock{&clock};
    std::shared_ptr<ScriptedLoop> loop = std::make_shared<ScriptedLoop>();

    QList<AnswerEventPtr> runToEnd(const std::shared_ptr<TurnEventStream> &stream) {
        stream->start();
        test::await(untilFinished(stream), &clock);
        return stream->events();
    }

    // A compact description of each event, for order checks.
    static QStringList kinds(const QList<AnswerEventPtr> &events) {
        QStringList out;
        for (const auto &e : events) {
            if (auto *c = eventAs<ChunkEvent>(e))
                out << QStringLiteral("chunk:") + c->text;
            else if (auto *s = eventAs<ThinkingStepEvent>(e))
                out << QStringLiteral("step:%1:%2:%3").arg(s->step.stepId.value_or("-"), s->step.tool, s->step.status);
            else if (auto *f = eventAs<FullResponseEvent>(e))
                out << QStringLiteral("full:") + f->content;
            else if (auto *d = eventAs<DoneEvent>(e))
                out << QStringLiteral("done:%1").arg(d->stopped);
            else if (auto *er = eventAs<ErrorEvent>(e))
                out << QStringLiteral("error:%1:%2").arg(er->message).arg(er->isFatal);
            else if (auto *st = eventAs<StatusEvent>(e))
                out << QStringLiteral("status:") + st->status;
            else if (auto *sd = eventAs<SteerDeliveredEvent>(e))
                out << QStringLiteral("steer:") + sd->text;
            else
                out << QString::fromLatin1(typeid(*e).name());
        }
        return out;
    }
};

QCoro::Task<void> answerScript(TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) {
    run.sinks.text->add(QStringLiteral("Let me look. "));
    onEvent(
        AgentEvent::toolStart(QStringLiteral("read"), QVariantMap{{QStringLiteral("path"), QStringLiteral("a.md")}}));
    co_await qm::delay(10);
    onEvent(AgentEvent::toolResult(
        QStringLiteral("read"),
        QVariantMap{{QStringLiteral("success"), true}, {QStringLiteral("content"), QStringLiteral("# A")}}));
    run.sinks.text->add(QStringLiteral("It says A."));
    onEvent(AgentEvent::text(QStringLiteral("It says A.")));
    onEvent(AgentEvent::done(QStringLiteral("It says A.")));
}

} // namespace

TEST_F(DesktopAgentServiceTest, AnsweredTurnEndsWithTheFullResponseAndDone) {
    loop->script = answerScript;
    loop->conversation = QStringLiteral("c1");
    DesktopAgentService service(loop);
    auto events = runToEnd(service.submit(nullptr, QStringLiteral("What is in a.md?")));
    EXPECT_EQ(kinds(events),
              (QStringList{"chunk:Let me look. ", "step:tool_1:read:running", "step:tool_1:read:completed",
                           "chunk:It says A.", "full:Let me look. It says A.", "done:0"}));

    ASSERT_EQ(loop->runs.size(), 1u);
    const auto &run = loop->runs[0];
    const QVariantMap first = run.messages->first().toMap();
    const QVariantMap last = run.messages->last().toMap();
    EXPECT_EQ(first.value("role"), "system");
    EXPECT_TRUE(first.value("content").toString().contains("Quillmere"));
    EXPECT_EQ(last.value("role"), "user");
    EXPECT_EQ(last.value("content"), "What is in a.md?");
    EXPECT_EQ(last.value("turn_start"), true);
    EXPECT_EQ(run.context.conversationId, "c1");
    EXPECT_TRUE(run.personMessage.isEmpty());
    EXPECT_TRUE(service.currentTurn()->finished);
    EXPECT_TRUE(DeskRunStops::instance().live().isEmpty());
}

TEST_F(DesktopAgentServiceTest, LongerDoneTextReplacesTheStreamedText) {
    loop->script = [](TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        run.sinks.text->add(QStringLiteral("Short"));
        onEvent(AgentEvent::done(QStringLiteral("  The whole answer  ")));
        co_return;
    };
    DesktopAgentService service(loop);
    auto events = runToEnd(service.submit(nullptr, QStringLiteral("hi")));
    EXPECT_EQ(kinds(events).mid(events.size() - 2), (QStringList{"full:The whole answer", "done:0"}));
}

TEST_F(DesktopAgentServiceTest, ErrorAfterTextEndsWithTextBlankLineAndError) {
    loop->script = [](TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        run.sinks.text->add(QStringLiteral("Partial"));
        onEvent(AgentEvent::error(QStringLiteral(" The model is unavailable. ")));
        co_return;
    };
    DesktopAgentService service(loop);
    auto events = runToEnd(service.submit(nullptr, QStringLiteral("hi")));
    EXPECT_EQ(kinds(events),
              (QStringList{"chunk:Partial", "error:The model is unavailable.:1", "chunk:The model is unavailable.",
                           "full:Partial\n\nThe model is unavailable.", "done:0"}));
}

TEST_F(DesktopAgentServiceTest, ErrorWithoutTextAndSilentTurns) {
    loop->script = [](TurnLoopDriver::Run, std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        onEvent(AgentEvent::error(QString()));
        co_return;
    };
    DesktopAgentService service(loop);
    auto events = runToEnd(service.submit(nullptr, QStringLiteral("hi")));
    EXPECT_EQ(kinds(events), (QStringList{"error:The turn ended without finishing.:1", "full:", "done:0"}));

    loop->script = [](TurnLoopDriver::Run, std::function<void(const AgentEvent &)>) -> QCoro::Task<void> { co_return; };
    auto silent = runToEnd(service.submit(nullptr, QStringLiteral("hi")));
    EXPECT_EQ(kinds(silent),
              (QStringList{QStringLiteral("chunk:") + DesktopAgentService::kNoReplyText, "full:", "done:0"}));
}

TEST_F(DesktopAgentServiceTest, LoopFailureBecomesAStatusAndTheOrdinaryEnding) {
    loop->script = [](TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        run.sinks.text->add(QStringLiteral("Half"));
        onEvent(AgentEvent::text(QStringLiteral("Half")));
        co_await qm::delay(5);
        throw std::runtime_error("tool crashed");
    };
    DesktopAgentService service(loop);
    auto events = runToEnd(service.submit(nullptr, QStringLiteral("hi")));
    EXPECT_EQ(kinds(events), (QStringList{"chunk:Half", "status:The agent stopped unexpectedly: tool crashed",
                                          "full:Half", "done:0"}));
}

TEST_F(DesktopAgentServiceTest, CallerStopEndsTheTurnWithTheMarkerAndStoppedSteps) {
    loop->script = [](TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        onEvent(AgentEvent::toolStart(QStringLiteral("run_command"),
                                      QVariantMap{{QStringLiteral("command"), QStringLiteral("make")}}));
        try {
            co_await qm::delay(60'000, run.context.cancel);
        } catch (const CancelledError &) {
            onEvent(AgentEvent::stopped(TurnStopped::word()));
            co_return;
        }
        onEvent(AgentEvent::done(QStringLiteral("finished")));
    };
    DesktopAgentService service(loop);
    auto callerStop = CancellationToken::create();
    auto stream = service.submit(callerStop, QStringLiteral("build it"));
    stream->start();
    ASSERT_EQ(loop->runs.size(), 1u);
    // The loop runs on the turn's own token, which the caller's stop reaches.
    EXPECT_NE(loop->runs[0].context.cancel, callerStop);
    ASSERT_EQ(DeskRunStops::instance().live().size(), 1);
    callerStop->cancel();
    test::await(untilFinished(stream), &clock);

    const QString marker = TurnStopped::marker();
    EXPECT_EQ(kinds(stream->events()),
              (QStringList{"step:tool_1:run_command:running", QStringLiteral("error:%1:0").arg(TurnStopped::word()),
                           "chunk:" + marker, "step:tool_1:run_command:stopped", "full:" + marker, "done:0"}));
    EXPECT_TRUE(service.currentTurn()->stopped);
    EXPECT_TRUE(DeskRunStops::instance().live().isEmpty());
    EXPECT_GE(clock.elapsedMs(), 0);
    EXPECT_LT(clock.elapsedMs(), 60'000);
}

TEST_F(DesktopAgentServiceTest, StopByRunIdAndSecondSubmitStopsTheFirstTurn) {
    loop->script = [](TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        try {
            co_await qm::delay(60'000, run.context.cancel);
            onEvent(AgentEvent::done(QStringLiteral("late answer")));
        } catch (const CancelledError &) {
            onEvent(AgentEvent::stopped(TurnStopped::word()));
        }
    };
    DesktopAgentService service(loop);
    DesktopAgentService::SubmitOptions given;
    given.runId = QStringLiteral("  run_given ");
    auto first = service.submit(nullptr, QStringLiteral("one"), given);
    first->start();
    EXPECT_EQ(loop->runs.at(0).context.runId, "run_given");
    ASSERT_TRUE(DeskRunStops::instance().live().at(0)->runIdGiven);

    auto second = service.submit(nullptr, QStringLiteral("two"));
    second->start();
    test::await(untilFinished(first), &clock);
    const auto firstKinds = kinds(first->events());
    EXPECT_EQ(firstKinds.mid(firstKinds.size() - 2), (QStringList{"full:" + TurnStopped::marker(), "done:0"}));
    EXPECT_FALSE(second->isFinished());

    EXPECT_TRUE(DeskRunStops::instance().stopRun(loop->runs.at(1).context.runId));
    test::await(untilFinished(second), &clock);
    EXPECT_TRUE(isStopSignal(second->events().at(0)) || eventAs<ErrorEvent>(second->events().at(0)));
    EXPECT_TRUE(eventAs<DoneEvent>(second->events().last()));
    EXPECT_FALSE(DeskRunStops::instance().stopRun(QStringLiteral("run_given")));
}

TEST_F(DesktopAgentServiceTest, RunIdsAreMintedFromTheClockInBase36) {
    loop->script = [](TurnLoopDriver::Run, std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        onEvent(AgentEvent::done(QStringLiteral("ok")));
        co_return;
    };
    DesktopAgentService service(loop);
    clock.advance(1234);
    DesktopAgentService::SubmitOptions blank;
    blank.runId = QStringLiteral("   ");
    runToEnd(service.submit(nullptr, QStringLiteral("hi"), blank));
    const QString id = loop->runs.at(0).context.runId;
    ASSERT_TRUE(id.startsWith("drun_"));
    const QString digits = id.mid(5);
    EXPECT_EQ(digits, digits.toLower());
    bool ok = false;
    EXPECT_EQ(digits.toULongLong(&ok, 36), static_cast<qulonglong>(clock.nowUs()));
    EXPECT_TRUE(ok);
    EXPECT_EQ(DesktopAgentService::mintRunId(), id);
    clock.advance(1);
    EXPECT_NE(DesktopAgentService::mintRunId(), id);
}

TEST_F(DesktopAgentServiceTest, NothingRunsUntilTheStreamStarts) {
    loop->script = answerScript;
    DesktopAgentService service(loop);
    auto stream = service.submit(nullptr, QStringLiteral("hi"));
    clock.advance(100);
    EXPECT_TRUE(loop->runs.empty());
    EXPECT_TRUE(stream->events().isEmpty());
    runToEnd(stream);
    EXPECT_EQ(loop->runs.size(), 1u);
}

TEST_F(DesktopAgentServiceTest, TypedAnswerThatSettlesAQuestionIsTheWholeTurn) {
    loop->script = answerScript;
    DesktopAgentService service(loop, std::make_shared<SettlingGuard>());
    DesktopAgentService::SubmitOptions typed;
    typed.typedByPerson = true;
    auto events = runToEnd(service.submit(nullptr, QStringLiteral("yes"), typed));
    EXPECT_EQ(kinds(events), (QStringList{"chunk:You said yes", "full:You said yes", "done:0"}));
    EXPECT_TRUE(loop->runs.empty());
    EXPECT_EQ(service.currentTurn(), nullptr);

    // With an attachment the text goes to the agent.
    typed.attachments = {QVariantMap{{QStringLiteral("name"), QStringLiteral("a.png")}}};
    runToEnd(service.submit(nullptr, QStringLiteral("yes"), typed));
    ASSERT_EQ(loop->runs.size(), 1u);
    EXPECT_EQ(loop->runs[0].personMessage, "yes");
}

TEST_F(DesktopAgentServiceTest, SteeringDelegateStepsAndResultsWithoutAStart) {
    loop->script = [](TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        run.sinks.text->add(QStringLiteral("Before steer"));
        onEvent(AgentEvent::steer(QStringLiteral("  use tabs ")));
        run.sinks.steps->add(DelegateStep{QStringLiteral("ds_1"), QStringLiteral("Researching"), std::nullopt,
                                          DelegateStepState::Waiting});
        run.sinks.steps->add(DelegateStep{QStringLiteral("ds_1"), QStringLiteral("Researched"),
                                          QStringLiteral("3 pages"), DelegateStepState::Done});
        onEvent(AgentEvent::toolResult(
            QStringLiteral("read"),
            QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("error"), QStringLiteral("missing")}}));
        run.sinks.progress->add(QStringLiteral("50%"));
        run.sinks.text->add(QStringLiteral("After"));
        onEvent(AgentEvent::text(QStringLiteral("After")));
        onEvent(AgentEvent::done(QString()));
        co_return;
    };
    DesktopAgentService service(loop);
    auto events = runToEnd(service.submit(nullptr, QStringLiteral("hi")));
    EXPECT_EQ(kinds(events), (QStringList{"chunk:Before steer", "steer:use tabs", "step:delegate_ds_1:delegate:running",
                                          "step:delegate_ds_1:delegate:completed", "step:-:read:failed", "status:50%",
                                          "chunk:After", "full:After", "done:0"}));
    // The delegate keeps its number; the result without a start gets the next one.
    EXPECT_EQ(eventAs<ThinkingStepEvent>(events[2])->step.step, 1);
    EXPECT_EQ(eventAs<ThinkingStepEvent>(events[3])->step.step, 1);
    EXPECT_EQ(eventAs<ThinkingStepEvent>(events[4])->step.step, 2);
}

TEST_F(DesktopAgentServiceTest, ToolResultsMakeGatesMediaDraftsAndSignInEvents) {
    loop->script = [](TurnLoopDriver::Run, std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        onEvent(AgentEvent::toolStart(QStringLiteral("image_generation"),
                                      QVariantMap{{QStringLiteral("aspect_ratio"), QStringLiteral("1:1")}}));
        onEvent(AgentEvent::toolResult(QStringLiteral("image_generation"),
                                       QVariantMap{{QStringLiteral("success"), true},
                                                   {QStringLiteral("url"), QStringLiteral("https://cdn/x.png")},
                                                   {QStringLiteral("prompt"), QStringLiteral("a cat")}}));
        onEvent(AgentEvent::toolResult(QStringLiteral("publish"),
                                       QVariantMap{{QStringLiteral("awaiting_approval"), true},
                                                   {QStringLiteral("approval_id"), QStringLiteral("ap1")},
                                                   {QStringLiteral("question"), QStringLiteral("Post it?")}}));
        onEvent(AgentEvent::toolResult(
            QStringLiteral("draft_post"),
            QVariantMap{{QStringLiteral("data"), QVariantMap{{QStringLiteral("draft_id"), QStringLiteral("d1")}}}}));
        onEvent(AgentEvent::toolResult(QStringLiteral("video_wait"), QVariantMap{{QStringLiteral("refused"), true}}));
        onEvent(AgentEvent::toolResult(
            QStringLiteral("music_generation"),
            QVariantMap{{QStringLiteral("music"),
                         QVariantMap{{QStringLiteral("execution_id"), QStringLiteral("agent_music_7")}}}}));
        onEvent(AgentEvent::needsApproval(QVariantMap{{QStringLiteral("approval_id"), QStringLiteral("j1")}}));
        onEvent(AgentEvent::toolResult(QStringLiteral("activity_run"),
                                       QVariantMap{{QStringLiteral("status"), QStringLiteral("needs_input")},
                                                   {QStringLiteral("needs_input"), QVariantMap{}}}));
        onEvent(AgentEvent::done(QStringLiteral("Done.")));
        co_return;
    };
    DesktopAgentService service(loop);
    const auto events = runToEnd(service.submit(nullptr, QStringLiteral("make things")));

    auto *startCall = eventAs<ToolCallEvent>(events.at(0));
    ASSERT_NE(startCall, nullptr);
    EXPECT_EQ(startCall->status, "running");
    EXPECT_EQ(startCall->arguments->value("call_id"), "tool_1");
    EXPECT_EQ(startCall->arguments->value("aspect_ratio"), "1:1");

    const MediaGeneratedEvent *media = nullptr;
    const FlowGateEvent *gate = nullptr;
    const PostDraftEvent *draft = nullptr;
    const SignInNeededEvent *signIn = nullptr;
    const ToolCallEvent *music = nullptr;
    const ThinkingStepEvent *waitingStep = nullptr;
    int gates = 0;
    for (const auto &e : events) {
        if (auto *m = eventAs<MediaGeneratedEvent>(e))
            media = m;
        if (auto *g = eventAs<FlowGateEvent>(e)) {
            gate = gate ? gate : g;
            ++gates;
        }
        if (auto *d = eventAs<PostDraftEvent>(e))
            draft = d;
        if (auto *s = eventAs<SignInNeededEvent>(e))
            signIn = s;
        if (auto *t = eventAs<ToolCallEvent>(e); t && t->toolName == "music_generation")
            music = t;
        if (auto *s = eventAs<ThinkingStepEvent>(e); s && s->step.tool == "publish")
            waitingStep = s;
    }
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->mediaType, "image");
    EXPECT_EQ(media->title, QStringLiteral("Generated image"));
    EXPECT_EQ(media->context->value("prompt"), "a cat");
    EXPECT_EQ(media->context->value("takeCount"), 1);
    ASSERT_NE(gate, nullptr);
    EXPECT_TRUE(gate->isPending());
    EXPECT_EQ(gate->approvalId, QStringLiteral("ap1"));
    EXPECT_EQ(gates, 3); // the tool's approval, the job's question and the card run's question
    ASSERT_NE(waitingStep, nullptr);
    EXPECT_EQ(waitingStep->step.status, "running");
    EXPECT_TRUE(waitingStep->step.summary.startsWith("Waiting for your OK"));
    ASSERT_NE(draft, nullptr);
    EXPECT_EQ(draft->draftId, "d1");
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(signIn->message, DesktopAgentService::kSignInAgainText);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->executionId, QStringLiteral("agent_music_7"));
    EXPECT_TRUE(eventAs<DoneEvent>(events.last()));
    EXPECT_EQ(eventAs<FullResponseEvent>(events.at(events.size() - 2))->content, "Done.");
}

TEST_F(DesktopAgentServiceTest, AdsCardKeepsItsStepOpenAndPermissionCardsRaiseGates) {
    auto cancel = std::make_shared<CancellationToken>();
    loop->script = [cancel](TurnLoopDriver::Run run,
                            std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        onEvent(AgentEvent::toolStart(QStringLiteral("ads_management"),
                                      QVariantMap{{QStringLiteral("action"), QStringLiteral("create")}}));
        onEvent(AgentEvent::toolResult(QStringLiteral("ads_management"),
                                       QVariantMap{{QStringLiteral("waiting_for_approval"), true},
                                                   {QStringLiteral("card_id"), QStringLiteral("ads_0123abcd")}}));
        onEvent(AgentEvent::toolResult(
            QStringLiteral("permissions"),
            QVariantMap{{QStringLiteral("permission_card"),
                         QVariantMap{{QStringLiteral("id"), QStringLiteral("sp_0123abcd")},
                                     {QStringLiteral("question"), QStringLiteral("Every day?")}}}}));
        cancel->cancel(QStringLiteral("stop"));
        co_await qm::delay(5, run.context.cancel);
    };
    DesktopAgentService service(loop);
    const auto events = runToEnd(service.submit(cancel, QStringLiteral("boost my post")));
    QStringList gates;
    QList<const ThinkingStepEvent *> adsSteps;
    for (const auto &e : events) {
        if (auto *g = eventAs<FlowGateEvent>(e))
            gates << g->approvalId.value_or(QString());
        if (auto *s = eventAs<ThinkingStepEvent>(e); s && s->step.tool == "ads_management")
            adsSteps << s;
    }
    EXPECT_EQ(gates, (QStringList{"ads_0123abcd", "sp_0123abcd"}));
    // Started, waiting for the OK, then stopped with the turn because it never closed.
    ASSERT_EQ(adsSteps.size(), 3);
    EXPECT_EQ(adsSteps[1]->step.status, "running");
    EXPECT_TRUE(adsSteps[1]->step.summary.startsWith("Waiting for your OK"));
    EXPECT_EQ(adsSteps[2]->step.status, "stopped");
    EXPECT_EQ(adsSteps[2]->step.stepId, adsSteps[0]->step.stepId);
}

namespace {
class ReadySession final : public CodingAgentSession {
public:
    QStringList steered;
    QCoro::Task<std::optional<QString>> ensureReady() override { co_return std::nullopt; }
    QCoro::Task<QString> startThread(QString, QString) override { co_return QStringLiteral("th1"); }
    QCoro::Task<QString> resumeThread(QString, QString, QString id) override { co_return id; }
    QCoro::Task<QString> startTurn(QString, QString) override { co_return QStringLiteral("tu1"); }
    bool connected() const override { return true; }
    QCoro::Task<void> steer(QString text, QString, QString) override {
        steered << text;
        co_return;
    }
    QCoro::Task<void> interrupt(QString, QString) override { co_return; }
};
} // namespace

TEST_F(DesktopAgentServiceTest, SteeringGoesToTheCodingJobOfThisChatAndResetForgetsTheShellFolder) {
    auto session = std::make_shared<ReadySession>();
    CodingJobRegistry::instance().clear();
    CodingJobRegistry::instance().setSession(session);
    DesktopAgentService service(loop);
    service.setConversationId(QStringLiteral("chat_5"));
    EXPECT_FALSE(service.steer(QStringLiteral("no job yet"))); // the loop takes nothing here

    auto job = test::await(CodingJobRegistry::instance().start("b", "c_legacy_chat_5", false, "app", "/src"), &clock);
    job->threadId = QStringLiteral("t");
    job->turnId = QStringLiteral("u");
    EXPECT_TRUE(service.steer(QStringLiteral("rename it")));
    test::waitUntil([&] { return !session->steered.isEmpty(); });
    EXPECT_EQ(session->steered, QStringList{"rename it"});

    ShellTool::instance().rememberFolder(QStringLiteral("local|chat_5"), QStringLiteral("/tmp"));
    service.resetConversationState();
    EXPECT_TRUE(ShellTool::instance().persistedFolder(QStringLiteral("local|chat_5")).isEmpty());
    CodingJobRegistry::instance().setSession(nullptr);
    CodingJobRegistry::instance().clear();
}

TEST_F(DesktopAgentServiceTest, PlanIsSnapshottedRestoredAndResetWithTheConversation) {
    DesktopAgentService service(loop);
    EXPECT_FALSE(service.planSnapshot());
    loop->plan.replace(QVariantList{QVariantMap{{"id", "a"}, {"title", "Write the draft"}, {"status", "in_progress"}}},
                       QStringLiteral("a"), QStringLiteral("Drafting"));
    const auto stored = service.planSnapshot();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value("focus_id"), "a");
    EXPECT_EQ(stored->value("summary"), "Drafting");

    service.resetConversationState();
    EXPECT_FALSE(service.planSnapshot());
    service.restorePlan(stored);
    ASSERT_TRUE(service.planSnapshot());
    EXPECT_EQ(service.planSnapshot()->value("tasks").toList().size(), 1);
    service.restorePlan(QVariantMap{{"tasks", "not a list"}, {"focus_id", 5}});
    EXPECT_FALSE(service.planSnapshot());
    service.restorePlan(std::nullopt);
    EXPECT_FALSE(service.planSnapshot());
}

TEST_F(DesktopAgentServiceTest, SkillIndexKeepsTheSkillsTheSpeakingAgentMayUse) {
    DesktopAgentService service(loop);
    service.setSkillLoader([]() -> QCoro::Task<QVariantList> {
        co_return QVariantList{QVariantMap{{"name", "avatar"}}, QVariantMap{{"name", "video"}}};
    });
    test::await(service.loadSkillIndex(), &clock);
    EXPECT_EQ(service.skillIndex().size(), 2); // no speaking agent: every skill

    AgentProfile scoped = AgentProfile::defaultPrimary();
    scoped.skills = QStringList{"video"};
    AgentRegistry::instance().setProfiles(scoped, scoped);
    test::await(service.loadSkillIndex(), &clock);
    ASSERT_EQ(service.skillIndex().size(), 1);
    EXPECT_EQ(service.skillIndex().first().toMap().value("name"), "video");

    // A failing loader leaves the index as it was.
    service.setSkillLoader([]() -> QCoro::Task<QVariantList> {
        throw std::runtime_error("skills folder unreadable");
        co_return QVariantList{};
    });
    test::await(service.loadSkillIndex(), &clock);
    EXPECT_EQ(service.skillIndex().size(), 1);
    AgentRegistry::instance().reset();
}
