#include "services/agent/delegation/delegation.h"
#include "services/agent/loop/local_agent_loop.h"

#include "app/services/agent/agent_test_support.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/agent/loop/editor_handoff.h"
#include "services/agent/loop/loop_guards.h"
#include "services/agent/tools/tool_loading.h"
#include "services/browser/social_post_browser.h"
#include "services/requests/ads_cards.h"

#include "services/device/device_tools.h"
#include "services/device/tools/device_tool_run.h"
#include <QFile>
#include <QTemporaryDir>

#include <QCoreApplication>

#include <deque>

using namespace qm;

namespace {

InferenceToolCall toolCall(const QString &id, const QString &name, QVariantMap args = {}) {
    return InferenceToolCall{id, name, args};
}
InferenceResult answer(const QString &text) {
    InferenceResult r;
    r.text = text;
    return r;
}
InferenceResult tools(QList<InferenceToolCall> calls, const QString &text = {}) {
    InferenceResult r;
    r.text = text;
    r.toolCalls = calls;
    return r;
}

// A model that answers from a script. A step may hold the call open until the
// test releases it (or the call's token stops it, as a real call does).
class ScriptedModel : public InferenceClient {
public:
    struct Step {
        InferenceResult result;
        bool hold = false;
        QStringList pieces; // streamed through onText first
    };
    std::deque<Step> script;
    QList<InferenceRequest> requests;
    Completer<void> release;
    bool holding = false;

    QCoro::Task<InferenceResult> complete(InferenceRequest request) override {
        requests.append(request);
        if (script.empty())
            co_return answer(QString::fromUtf8("(script ran out)"));
        Step step = script.front();
        script.pop_front();
        for (const QString &p : step.pieces) {
            if (request.onText)
                request.onText(p);
        }
        if (step.hold) {
            holding = true;
            Completer<void> gate = release;
            auto token = request.cancel;
            // Like the real client, a stop wakes the call from the event loop.
            auto wake = [gate]() mutable {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [gate]() mutable { gate.complete(); }, Qt::QueuedConnection);
            };
            const auto id = token->onCancel(wake);
            co_await gate;
            token->removeListener(id);
            holding = false;
            release = Completer<void>();
        }
        co_return InferenceResult(step.result);
    }
};

// A dispatcher that answers tool calls from a table and records them. A tool
// listed in `held` waits until the test releases it.
class ScriptedDispatcher : public LocalToolDispatcher {
public:
    QList<LocalTool> tools;
    QHash<QString, QVariantMap> answers;
    QStringList calls;
    QList<LocalToolCall> received;
    QSet<QString> held;
    QSet<QString> hooked; // tools that hook themselves onto the step's stop
    QHash<QString, Completer<void>> gates;
    int running = 0;
    int mostAtOnce = 0;

    ScriptedDispatcher() {
        tools = {{"read", "Read a file", {}, true, false},
                 {"list_dir", "List", {}, true, false},
                 {"bash", "Run", {}, false, true},
                 {"write_file", "Write", {}, false, false},
                 {"image_generation", "Image", {}, false, false},
                 {"activity_run", "Activity", {}, false, false},
                 {"manage_tasks", "Plan", {}, false, false},
                 {"load_tools", "Load", {}, false, false}};
    }
    QList<LocalTool> catalogue() const override { return tools; }
    std::function<void(const LocalToolCall &)> onCall;
    QCoro::Task<QVariantMap> runLocalTool(DeviceTools &, RunContext ctx, LocalToolCall call) override {
        if (onCall)
            onCall(call);
        calls << call.name + QLatin1Char(' ') + QString::fromUtf8(json::encode(call.arguments));
        received << call;
        ++running;
        mostAtOnce = std::max(mostAtOnce, running);
        if (call.onProgress)
            call.onProgress(QString::fromUtf8("working on ") + call.name);
        std::function<void()> unhook = [] {};
        if (hooked.contains(call.name))
            unhook = onStepStop(ctx, [] {});
        if (held.contains(call.name)) {
            Completer<void> gate = gates[call.name];
            co_await gate;
        }
        unhook();
        --running;
        if (call.name == QLatin1String("activity_run") && answers.contains(QString::fromUtf8("activity_run")))
            co_return QVariantMap(answers.value(QString::fromUtf8("activity_run")));
        co_return answers.value(
            call.name, QVariantMap{{QString::fromUtf8("success"), true}, {QString::fromUtf8("ran"), call.name}});
    }
    void releaseTool(const QString &name) {
        Completer<void> gate = gates.value(name);
        gates.remove(name);
        gate.complete();
    }
};

class LocalAgentLoopTest : public test::AgentBackendTest {
protected:
    void SetUp() override {
        AgentBackendTest::SetUp();
        device = std::make_shared<DeviceTools>();
        dispatcher = std::make_shared<ScriptedDispatcher>();
        model = std::make_shared<ScriptedModel>();
        transcript = std::make_shared<QVariantList>();
        transcript->append(QVariantMap{{"role", "user"}, {"content", "Tidy my notes"}});
    }
    std::unique_ptr<LocalAgentLoop> makeLoop(int maxIterations = 200, QSet<QString> exclude = {}) {
        return std::make_unique<LocalAgentLoop>(device, dispatcher, exclude, maxIterations, std::nullopt, model,
                                                &routeWithDelegation);
    }
    QCoro::Task<void> start(LocalAgentLoop &loop, RunContext ctx = RunContext(), LoopRunOptions options = {}) {
        return loop.run(transcript, ctx, options, [this](const AgentEvent &e) { events << e; });
    }
    QStringList kinds() const {
        QStringList out;
        for (const auto &e : events)
            out << e.toString();
        return out;
    }
    QVariantList toolMessages() const {
        QVariantList out;
        for (const auto &m : *transcript)
            if (m.toMap().value("role") == "tool")
                out << m;
        return out;
    }
    static QStringList namesOf(const QVariantList &declarations) {
        QStringList out;
        for (const QVariant &d : declarations)
            out << d.toMap().value("function").toMap().value("name").toString();
        return out;
    }
    QList<AgentEvent> eventsOf(const QString &type, const QString &name = {}) const {
        QList<AgentEvent> out;
        for (const auto &e : events)
            if (e.type == type && (name.isEmpty() || e.name == name))
                out << e;
        return out;
    }
    QVariantMap toolContent(int i) const {
        return json::decodeMap(toolMessages().at(i).toMap().value("content").toString().toUtf8()).value();
    }

    std::shared_ptr<DeviceTools> device;
    std::shared_ptr<ScriptedDispatcher> dispatcher;
    std::shared_ptr<ScriptedModel> model;
    std::shared_ptr<QVariantList> transcript;
    QList<AgentEvent> events;
};

TEST_F(LocalAgentLoopTest, ToolThenAnswerEndsWithDone) {
    model->script = {{tools({toolCall("c1", "write_file", {{"path", "a"}})}, "Writing."), false, {}},
                     {answer("All tidy."), false, {}}};
    auto loop = makeLoop();
    QStringList progress;
    LoopRunOptions options;
    options.sinks.progress = std::make_shared<LoopSink<QString>>([&](const QString &l) { progress << l; });
    run(start(*loop, RunContext(), options));
    EXPECT_EQ(kinds(), QStringList({"AgentEvent(text)", "AgentEvent(tool_start write_file)",
                                    "AgentEvent(tool_result write_file)", "AgentEvent(text)", "AgentEvent(done)"}));
    EXPECT_EQ(events.last().content, QString("All tidy."));
    EXPECT_EQ(progress, QStringList({"working on write_file"}));
    // The assistant tool step and its tool message are in the transcript, in order.
    QVariantMap step;
    for (const auto &m : *transcript)
        if (m.toMap().contains("tool_calls"))
            step = m.toMap();
    const QVariantMap call = step.value("tool_calls").toList().first().toMap();
    EXPECT_EQ(call.value("id"), "c1");
    EXPECT_EQ(call.value("function").toMap().value("arguments"), R"({"path":"a"})");
    EXPECT_EQ(toolMessages().first().toMap().value("tool_call_id"), "c1");
    EXPECT_EQ(toolContent(0).value("ran"), "write_file");
    // Every model call saw the current-request note and the offered tools.
    const QVariantMap note = model->requests.first().messages.last().toMap();
    EXPECT_TRUE(note.value("_qmRequest").toBool());
    EXPECT_TRUE(note.value("content").toString().startsWith(
        "CURRENT REQUEST: the person's user message in this conversation that begins \"Tidy my notes\""));
    // The picture tool waits in its group; load_tools comes after the tools offered at once.
    QStringList offered;
    for (const QVariant &d : model->requests.first().tools)
        offered << d.toMap().value("function").toMap().value("name").toString();
    EXPECT_EQ(offered,
              QStringList({"read", "list_dir", "bash", "write_file", "activity_run", "manage_tasks", "load_tools"}));
    EXPECT_FALSE(loop->isRunning());
}

TEST_F(LocalAgentLoopTest, TwoReadsRunSideBySideAndMixedCallsOneAfterAnother) {
    dispatcher->held = {"read"};
    model->script = {
        {tools({toolCall("a", "read", {{"path", "1"}}), toolCall("b", "read", {{"path", "2"}})}), false, {}},
        {tools({toolCall("c", "read", {{"path", "3"}}), toolCall("d", "bash", {{"command", "ls"}})}), false, {}},
        {answer("ok"), false, {}}};
    auto loop = makeLoop();
    auto task = start(*loop);
    ASSERT_TRUE(test::waitUntil([&] { return dispatcher->running == 2; }));
    EXPECT_EQ(dispatcher->mostAtOnce, 2);
    dispatcher->releaseTool("read");
    ASSERT_TRUE(test::waitUntil([&] { return dispatcher->calls.size() == 3; }));
    EXPECT_EQ(dispatcher->running, 1); // the read of the mixed round runs alone
    dispatcher->releaseTool("read");
    run(std::move(task));
    EXPECT_EQ(dispatcher->mostAtOnce, 2);
    EXPECT_EQ(events.last().type, "done");
    // Side by side: both starts come before both results.
    EXPECT_EQ(kinds().mid(0, 4), QStringList({"AgentEvent(tool_start read)", "AgentEvent(tool_start read)",
                                              "AgentEvent(tool_result read)", "AgentEvent(tool_result read)"}));
    EXPECT_EQ(toolMessages().size(), 4);
}

TEST_F(LocalAgentLoopTest, RepeatedActionIsAnsweredFromTheCache) {
    model->script = {
        {tools({toolCall("a", "write_file", {{"path", "x"}})}), false, {}},
        {tools({toolCall("b", "write_file", {{"path", "x"}}), toolCall("c", "read", {{"path", "x"}})}), false, {}},
        {tools({toolCall("d", "read", {{"path", "x"}})}), false, {}},
        {answer("done"), false, {}}};
    auto loop = makeLoop();
    run(start(*loop));
    // write_file ran once; the read ran twice (always fresh).
    EXPECT_EQ(dispatcher->calls.filter("write_file").size(), 1);
    EXPECT_EQ(dispatcher->calls.filter("read").size(), 2);
    EXPECT_TRUE(toolContent(1).contains("_repeat"));
    EXPECT_FALSE(toolContent(0).contains("_repeat"));
    // The repeat's event carries the cached result unchanged.
    int results = 0;
    for (const auto &e : events)
        if (e.type == "tool_result" && e.name == QString("write_file")) {
            ++results;
            EXPECT_FALSE(e.data->contains("_repeat"));
        }
    EXPECT_EQ(results, 2);
}

TEST_F(LocalAgentLoopTest, RefusalsDeclinesAndPicturesAreAnsweredWithoutRunning) {
    dispatcher->answers["write_file"] = {{"success", false}, {"approval", "denied"}, {"error", "The person said no."}};
    model->script = {
        {tools({toolCall("l", "load_tools", {{"groups", QVariantList{"make"}}})}), false, {}},
        {tools({toolCall("a", "bash"), toolCall("b", "write_file"), toolCall("c", "list_dir"), toolCall("d", "read")}),
         false,
         {}},
        {tools({toolCall("e", "image_generation"), toolCall("f", "image_generation", {{"prompt", "b"}}),
                toolCall("g", "image_generation", {{"another", true}}),
                toolCall("h", "manage_tasks", {{"tasks", QVariantList{}}})}),
         false,
         {}},
        {answer("done"), false, {}}};
    auto loop = makeLoop(200, {"bash"});
    run(start(*loop));
    EXPECT_EQ(toolContent(1).value("error"), "bash is not available to this agent.");
    EXPECT_EQ(toolContent(2).value("approval"), "denied");
    EXPECT_TRUE(toolContent(3).value("error").toString().startsWith("Not run: the user said no to an earlier step"));
    EXPECT_TRUE(toolContent(4).value("not_run").toBool());
    EXPECT_TRUE(toolContent(6).value("error").toString().startsWith("One picture per request"));
    EXPECT_EQ(toolContent(7).value("ran"), "image_generation");
    EXPECT_EQ(dispatcher->calls.filter("image_generation").size(), 2);
    EXPECT_FALSE(dispatcher->calls.join(" ").contains("list_dir"));
    // The excluded tool and manage_tasks emit only their result.
    EXPECT_EQ(kinds().mid(0, 3), QStringList({"AgentEvent(tool_start load_tools)", "AgentEvent(tool_result load_tools)",
                                              "AgentEvent(tool_result bash)"}));
    EXPECT_FALSE(kinds().contains("AgentEvent(tool_start manage_tasks)"));
    EXPECT_TRUE(kinds().contains("AgentEvent(tool_result manage_tasks)"));
}

TEST_F(LocalAgentLoopTest, SteeringDuringTheModelCallIsDeliveredNextRound) {
    model->script = {{answer("old plan"), true, {}}, {answer("new answer"), false, {}}};
    auto loop = makeLoop();
    auto task = start(*loop);
    ASSERT_TRUE(test::waitUntil([&] { return model->holding; }));
    EXPECT_TRUE(loop->steer("  use the blue folder "));
    EXPECT_TRUE(loop->steer("and be quick"));
    run(std::move(task));
    EXPECT_EQ(kinds(), QStringList({"AgentEvent(steer)", "AgentEvent(text)", "AgentEvent(done)"}));
    EXPECT_EQ(events.first().content, QString("use the blue folder\nand be quick"));
    const QVariantList second = model->requests.at(1).messages;
    bool sawAssistant = false, sawNote = false;
    for (const auto &m : second) {
        const QVariantMap mm = m.toMap();
        sawAssistant = sawAssistant || (mm.value("role") == "assistant" && mm.value("content") == "old plan");
        sawNote = sawNote || mm.value("content").toString().endsWith("conflict]\nuse the blue folder\nand be quick");
    }
    EXPECT_TRUE(sawAssistant);
    EXPECT_TRUE(sawNote);
    EXPECT_TRUE(second.last().toMap().value("content").toString().startsWith(
        "CURRENT REQUEST (preserved independently of recalled history):\nTidy my notes\nUser correction: use the blue "
        "folder"));
    EXPECT_EQ(device->personsMessages.last(), "use the blue folder\nand be quick");
    EXPECT_FALSE(loop->steer("late"));
}

TEST_F(LocalAgentLoopTest, SteeringWhileAToolRunsSkipsTheCallsNotYetStarted) {
    dispatcher->held = {"write_file"};
    model->script = {
        {tools({toolCall("a", "write_file"), toolCall("b", "bash"), toolCall("c", "bash", {{"x", 1}})}), false, {}},
        {answer("ok"), false, {}}};
    auto loop = makeLoop();
    auto task = start(*loop);
    ASSERT_TRUE(test::waitUntil([&] { return dispatcher->running == 1; }));
    EXPECT_TRUE(loop->steer("actually stop writing"));
    dispatcher->releaseTool("write_file");
    run(std::move(task));
    EXPECT_EQ(dispatcher->calls.size(), 1);
    EXPECT_TRUE(toolContent(1).value("error").toString().startsWith("Not run: the user sent a new message"));
    EXPECT_TRUE(toolContent(2).value("not_run").toBool());
    EXPECT_TRUE(kinds().contains("AgentEvent(steer)"));
}

TEST_F(LocalAgentLoopTest, TypedStopEndsWithTheActivityWords) {
    dispatcher->answers["activity_run"] = {{"stopped", true}, {"say", " Stopped the video. "}};
    model->script = {{answer("working"), true, {}}};
    auto loop = makeLoop();
    loop->conversationId = "chat_run_lp_card1";
    auto task = start(*loop);
    ASSERT_TRUE(test::waitUntil([&] { return model->holding; }));
    EXPECT_TRUE(loop->steer("please stop"));
    run(std::move(task));
    EXPECT_EQ(kinds(), QStringList({"AgentEvent(steer)", "AgentEvent(done)"}));
    EXPECT_EQ(events.last().content, QString("Stopped the video."));
    ASSERT_EQ(dispatcher->calls.size(), 1);
    EXPECT_TRUE(dispatcher->calls.first().contains(R"("activity_id":"lp_card1")"));
    EXPECT_TRUE(dispatcher->calls.first().contains(R"(The person typed \"please stop\" while it was being made.)"));
}

TEST_F(LocalAgentLoopTest, StopsAtEveryAwaitEndWithStopped) {
    enum class Where { SetUp, ModelCall, ToolWithoutHook, ToolWithHook };
    for (Where where : {Where::SetUp, Where::ModelCall, Where::ToolWithoutHook, Where::ToolWithHook}) {
        events.clear();
        dispatcher->calls.clear();
        dispatcher->held = {"write_file"};
        dispatcher->hooked = where == Where::ToolWithHook ? QSet<QString>{"write_file"} : QSet<QString>{};
        model->script = {{tools({toolCall("a", "write_file"), toolCall("b", "bash")}), where == Where::ModelCall, {}}};
        auto loop = makeLoop();
        RunContext ctx;
        if (where == Where::SetUp)
            ctx.cancel->cancel();
        auto task = start(*loop, ctx);
        if (where == Where::ModelCall) {
            ASSERT_TRUE(test::waitUntil([&] { return model->holding; }));
            ctx.cancel->cancel();
        } else if (where != Where::SetUp) {
            ASSERT_TRUE(test::waitUntil([&] { return dispatcher->running == 1; }));
            ctx.cancel->cancel();
        }
        run(std::move(task));
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last().toString(), "AgentEvent(stopped)");
        EXPECT_EQ(events.last().content, QString("Stopped"));
        if (where == Where::ToolWithoutHook || where == Where::ToolWithHook) {
            const QVariantMap stopped = toolContent(toolMessages().size() - 2);
            EXPECT_TRUE(stopped.value("stopped_by_user").toBool());
            EXPECT_EQ(stopped.contains("may_still_finish"), where == Where::ToolWithoutHook);
            EXPECT_EQ(toolContent(toolMessages().size() - 1).value("error"),
                      "The user stopped the turn before this ran.");
            dispatcher->releaseTool("write_file");
            dispatcher->running = 0;
        }
        transcript->resize(1);
    }
}

TEST_F(LocalAgentLoopTest, StopCurrentToolAnswersTheStepAndTheTurnGoesOn) {
    dispatcher->held = {"bash"};
    model->script = {{tools({toolCall("a", "bash")}), false, {}}, {answer("carried on"), false, {}}};
    auto loop = makeLoop();
    auto task = start(*loop);
    ASSERT_TRUE(test::waitUntil([&] { return dispatcher->running == 1; }));
    EXPECT_TRUE(loop->stopCurrentTool());
    EXPECT_FALSE(loop->stopCurrentTool());
    run(std::move(task));
    EXPECT_EQ(events.last().content, QString("carried on"));
    EXPECT_TRUE(toolContent(0).value("may_still_finish").toBool());
    dispatcher->releaseTool("bash");
}

TEST_F(LocalAgentLoopTest, EndingsForFailuresAndEmptyReplies) {
    struct Row {
        std::deque<ScriptedModel::Step> script;
        QString message;
        std::optional<QString> failureCode;
    };
    InferenceResult failed;
    failed.message = "The model call failed (500): oops";
    failed.failure = Failure::of("transient", "Quillmere could not run the model (500).");
    const QList<Row> rows = {
        {{{failed, false, {}}}, "The model call failed (500): oops", QString("transient")},
        {{{answer(" "), false, {}}, {answer(""), false, {}}},
         "The model returned an empty reply twice, so I have stopped rather than leave you waiting. Try again, or "
         "switch model in settings if it keeps happening.",
         std::nullopt},
        {{{tools({toolCall("a", "manage_tasks")}), false, {}},
          {tools({toolCall("b", "manage_tasks")}), false, {}},
          {tools({toolCall("c", "manage_tasks")}), false, {}}},
         "Paused because the agent kept updating its plan without doing the task. No further model calls will run for "
         "this turn. Review the task and continue when ready.",
         std::nullopt},
    };
    for (const Row &row : rows) {
        events.clear();
        model->script = row.script;
        auto loop = makeLoop();
        RunContext ctx;
        auto ledger = std::make_shared<RunFailureLedger>();
        ctx.set<RunFailureLedger>(ledger);
        run(start(*loop, ctx));
        EXPECT_EQ(events.last().type, "error");
        EXPECT_EQ(events.last().content, row.message);
        EXPECT_EQ(ledger->endedFailure ? std::optional<QString>(ledger->endedFailure->code) : std::nullopt,
                  row.failureCode);
    }
    // The third plan-only round was never offered manage_tasks.
    bool offered = false;
    for (const auto &t : model->requests.last().tools)
        offered = offered || t.toMap().value("function").toMap().value("name") == "manage_tasks";
    EXPECT_FALSE(offered);
}

TEST_F(LocalAgentLoopTest, AThrownModelCallEndsAsUnreachable) {
    class Throwing : public InferenceClient {
    public:
        QCoro::Task<InferenceResult> complete(InferenceRequest) override {
            throw InferenceError("no ID token");
            co_return InferenceResult();
        }
    };
    LocalAgentLoop loop(device, dispatcher, {}, 200, std::nullopt, std::make_shared<Throwing>());
    run(loop.run(transcript, RunContext(), {}, [this](const AgentEvent &e) { events << e; }));
    EXPECT_EQ(events.last().content, QString("I couldn't reach the model just now, so this turn stopped. Tell me to "
                                             "retry and I will pick it up from here."));
}

TEST_F(LocalAgentLoopTest, TwoHundredRoundsWithTheLastOfferingNoTools) {
    for (int i = 0; i < 200; ++i)
        model->script.push_back({tools({toolCall(QString("c%1").arg(i), "bash", {{"n", i}})}), false, {}});
    auto loop = makeLoop();
    run(start(*loop));
    ASSERT_EQ(model->requests.size(), 200);
    EXPECT_FALSE(model->requests.at(198).tools.isEmpty());
    EXPECT_TRUE(model->requests.at(199).tools.isEmpty());
    EXPECT_EQ(dispatcher->calls.size(), 200);
    EXPECT_EQ(events.last().content, QString("I worked through 200 rounds without finishing. Tell me what to focus on "
                                             "and I will pick it up from here."));
    // The next turn is told that the last one was cut short.
    model->script = {{answer("hi"), false, {}}};
    transcript->append(QVariantMap{{"role", "user"}, {"content", "next"}});
    run(start(*loop));
    bool noted = false;
    for (const auto &m : model->requests.last().messages)
        noted =
            noted || m.toMap().value("content").toString().startsWith(
                         "Your previous turn was stopped before it finished. It had been asked: \"Tidy my notes\".");
    EXPECT_TRUE(noted);
}

TEST_F(LocalAgentLoopTest, ProductionModeRefusesProseTwice) {
    device->productionMode = true;
    model->script = {{answer("I will edit."), false, {}}, {answer("Here is my plan."), false, {}}};
    auto loop = makeLoop();
    run(start(*loop));
    ASSERT_EQ(model->requests.size(), 2);
    EXPECT_DOUBLE_EQ(model->requests.first().temperature, 0.2);
    EXPECT_FALSE(model->requests.first().reasoning);
    EXPECT_TRUE(model->requests.first().requireTool);
    EXPECT_FALSE(model->requests.first().onText);
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(events.last().content,
              QString("The selected model described the work twice without using the editor tools, so I stopped before "
                      "creating a misleading result. Retry with a stronger tool-use model."));
}

TEST_F(LocalAgentLoopTest, StreamedTextGetsItsSeamBetweenRoundsAndTheModelNotice) {
    InferenceResult first = tools({toolCall("a", "bash")}, "Checking.");
    InferenceResult second = answer("Done");
    second.modelNotice = "Answered by a backup model.";
    model->script = {{first, false, {"Checking."}}, {second, false, {"Done"}}};
    auto loop = makeLoop();
    QStringList streamed;
    LoopRunOptions options;
    options.sinks.text = std::make_shared<LoopSink<QString>>([&](const QString &t) { streamed << t; });
    run(start(*loop, RunContext(), options));
    EXPECT_EQ(streamed, QStringList({"Checking.", "\n\n", "Done"}));
    EXPECT_EQ(events.last().content, QString("Done\n\nAnswered by a backup model."));
    EXPECT_EQ(events.at(events.size() - 2).content, QString("\n\nAnswered by a backup model."));
}

TEST_F(LocalAgentLoopTest, CancellingTheSubscriptionEndsTheTurnWithoutAnEnding) {
    dispatcher->held = {"bash"};
    model->script = {{tools({toolCall("a", "bash")}), false, {}}, {answer("never"), false, {}}};
    auto loop = makeLoop();
    auto subscription = std::make_shared<LoopSubscription>();
    auto task = loop->run(
        transcript, RunContext(), {}, [this](const AgentEvent &e) { events << e; }, subscription);
    ASSERT_TRUE(test::waitUntil([&] { return dispatcher->running == 1; }));
    subscription->cancel();
    dispatcher->releaseTool("bash");
    run(std::move(task));
    EXPECT_EQ(kinds(), QStringList({"AgentEvent(tool_start bash)"}));
    EXPECT_EQ(model->requests.size(), 1);
    EXPECT_EQ(loop->activeRun(), nullptr);
}

TEST_F(LocalAgentLoopTest, CorrectionsTooLateForTheTurnAreHandedBack) {
    dispatcher->answers["activity_run"] = {{"success", true}, {"stopped", true}, {"say", "Card stopped."}};
    dispatcher->held = {"activity_run"};
    model->script = {{tools({toolCall("a", "activity_run", {{"action", "stop"}})}), false, {}}};
    auto loop = makeLoop();
    auto task = start(*loop);
    ASSERT_TRUE(test::waitUntil([&] { return dispatcher->running == 1; }));
    EXPECT_TRUE(loop->steer("also rename it"));
    dispatcher->releaseTool("activity_run");
    run(std::move(task));
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events.at(events.size() - 2).type, "steers_undelivered");
    EXPECT_EQ(events.at(events.size() - 2).content, QString("also rename it"));
    EXPECT_EQ(events.last().content, QString("Card stopped."));
}

TEST_F(LocalAgentLoopTest, FiftyOnePendingCorrectionsMergeIntoOne) {
    model->script = {{answer("x"), true, {}}, {answer("y"), false, {}}};
    auto loop = makeLoop();
    auto task = start(*loop);
    ASSERT_TRUE(test::waitUntil([&] { return model->holding; }));
    for (int i = 1; i <= 51; ++i)
        loop->steer(QString("c%1").arg(i));
    EXPECT_EQ(loop->activeRun()->steers.size(), 1);
    EXPECT_TRUE(loop->activeRun()->steers.first().startsWith("c1\nc2\n"));
    EXPECT_FALSE(loop->steer("   "));
    run(std::move(task));
}

} // namespace

namespace {

TEST_F(LocalAgentLoopTest, ATurnRunsEndToEndAgainstTheBackend) {
    auto sse = [](const QVariantMap &event) { return "data: " + json::encode(event) + "\n\n"; };
    server.route("POST", "/api/agent/inference")
        .sse(test::ScriptedStream().raw(sse({{"type", "text"}, {"content", "Let me save that."}}) +
                                        sse({{"type", "tool_call"},
                                             {"id", "t1"},
                                             {"name", "write_file"},
                                             {"arguments", R"({"path":"notes.md"})"}}) +
                                        sse({{"type", "done"}})))
        .sse(test::ScriptedStream().raw(sse({{"type", "text"}, {"content", "Saved "}}) +
                                        sse({{"type", "text"}, {"content", "notes.md."}}) + sse({{"type", "done"}})));
    LocalAgentLoop loop(device, dispatcher, {}, 200, QString("m1"),
                        std::make_shared<InferenceClient>(server.baseUrl()));
    loop.conversationId = "conv1";
    QStringList streamed;
    LoopRunOptions options;
    options.personMessage = "Tidy my notes";
    options.sinks.text = std::make_shared<LoopSink<QString>>([&](const QString &t) { streamed << t; });
    run(loop.run(transcript, RunContext(), options, [this](const AgentEvent &e) { events << e; }));

    EXPECT_EQ(kinds(), QStringList({"AgentEvent(text)", "AgentEvent(tool_start write_file)",
                                    "AgentEvent(tool_result write_file)", "AgentEvent(text)", "AgentEvent(done)"}));
    EXPECT_EQ(events.last().content, QString("Saved notes.md."));
    EXPECT_EQ(streamed, QStringList({"Let me save that.", "\n\n", "Saved ", "notes.md."}));
    EXPECT_EQ(dispatcher->calls, QStringList({R"(write_file {"path":"notes.md"})"}));
    const auto requests = server.requestsTo("/api/agent/inference");
    ASSERT_EQ(requests.size(), 2);
    const QVariantMap second = requests[1].jsonMap();
    EXPECT_EQ(second.value("model"), "m1");
    EXPECT_TRUE(second.value("turn_run").toString().startsWith("turn_conv1_"));
    // The second call carries the tool step and its answer.
    bool sawToolMessage = false;
    for (const auto &m : second.value("messages").toList())
        sawToolMessage =
            sawToolMessage || (m.toMap().value("role") == "tool" && m.toMap().value("tool_call_id") == "t1");
    EXPECT_TRUE(sawToolMessage);
    EXPECT_EQ(device->personMessage(), "Tidy my notes");
    EXPECT_EQ(device->personsMessages, QStringList({"Tidy my notes"}));
}

} // namespace

TEST_F(LocalAgentLoopTest, ALongTranscriptIsCondensedBeforeTheModelCall) {
    // 130 earlier exchanges are over the 120-message limit: they are folded before the
    // first call, the turn's request survives, and the loop says how many it folded.
    transcript->clear();
    for (int i = 0; i < 65; ++i) {
        transcript->append(QVariantMap{{"role", "user"}, {"content", QString("question %1").arg(i)}});
        transcript->append(QVariantMap{{"role", "assistant"}, {"content", QString("answer %1").arg(i)}});
    }
    transcript->append(QVariantMap{{"role", "user"}, {"content", "Tidy my notes"}, {"turn_start", true}});
    model->script = {{answer("Done."), false, {}}};
    auto loop = makeLoop();
    run(start(*loop));
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first().type, "compacted");
    EXPECT_TRUE(events.first().content->startsWith("Condensed "));
    const QVariantList seen = model->requests.first().messages;
    EXPECT_LT(seen.size(), 131);
    bool requestKept = false;
    for (const QVariant &m : seen)
        requestKept = requestKept || m.toMap().value("content").toString() == "Tidy my notes";
    EXPECT_TRUE(requestKept);
    EXPECT_EQ(events.last().type, "done");
}

TEST_F(LocalAgentLoopTest, AFinishedActivityRunEndsTheTurnWithItsDetail) {
    model->script = {
        {tools({toolCall("c1", "activity_run", {{"action", "run"}, {"detail", "Saved the cut."}})}), false, {}},
        {answer("should not be asked"), false, {}}};
    dispatcher->answers.insert("activity_run", QVariantMap{{"status", "done"}, {"success", true}});
    auto loop = makeLoop();
    run(start(*loop));
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last().type, "done");
    EXPECT_EQ(events.last().content, QString("Saved the cut."));
    EXPECT_EQ(model->requests.size(), 1);
}

TEST_F(LocalAgentLoopTest, ToolsOfUnloadedGroupsWaitUntilTheirGroupLoads) {
    model->script = {{tools({toolCall("a", "image_generation", {{"prompt", "a fox"}})}), false, {}},
                     {tools({toolCall("b", "image_generation", {{"prompt", "a fox"}})}), false, {}},
                     {answer("Here is your fox."), false, {}}};
    auto loop = makeLoop();
    run(start(*loop));
    // The held-back call is answered without running and without a start event.
    EXPECT_EQ(kinds().first(), "AgentEvent(tool_result image_generation)");
    EXPECT_EQ(toolContent(0).value("error"),
              "\"image_generation\" was not in your tool list yet. Its group, \"make\", is loaded now: call it again "
              "from your next step, with the arguments its definition asks for.");
    EXPECT_TRUE(toolContent(0).value("not_run").toBool());
    EXPECT_EQ(dispatcher->calls.filter("image_generation").size(), 1);
    EXPECT_EQ(toolContent(1).value("ran"), "image_generation");
    // From the next model call on the group's tools are offered, after load_tools.
    EXPECT_FALSE(namesOf(model->requests.at(0).tools).contains("image_generation"));
    EXPECT_EQ(namesOf(model->requests.at(1).tools).mid(6), QStringList({"load_tools", "image_generation"}));
    EXPECT_EQ(loop->loadedGroups(), QStringList({"make"}));

    // The next turn of the same conversation keeps the group; a new conversation does not.
    model->script = {{answer("ok"), false, {}}};
    run(start(*loop));
    EXPECT_TRUE(namesOf(model->requests.last().tools).contains("image_generation"));
    loop->newConversation();
    EXPECT_TRUE(loop->loadedGroups().isEmpty());
}

TEST_F(LocalAgentLoopTest, LoadToolsLoadsOnlyGroupsThisAgentCanUse) {
    model->script = {{tools({toolCall("a", "load_tools", {{"groups", QVariantList{" Make ", "nope"}}})}), false, {}},
                     {tools({toolCall("b", "load_tools", {{"group", "make"}})}), false, {}},
                     {answer("ok"), false, {}}};
    auto loop = makeLoop();
    run(start(*loop));
    EXPECT_EQ(kinds().mid(0, 2),
              QStringList({"AgentEvent(tool_start load_tools)", "AgentEvent(tool_result load_tools)"}));
    const QVariantMap first = toolContent(0);
    EXPECT_TRUE(first.value("success").toBool());
    EXPECT_EQ(first.value("loaded").toMap().value("make").toStringList(), QStringList({"image_generation"}));
    EXPECT_EQ(first.value("not_available").toStringList(), QStringList({"nope"}));
    EXPECT_EQ(first.value("note_not_available"),
              "Nothing to load under nope on this computer. The groups here are: make.");
    const QVariantMap second = toolContent(1);
    EXPECT_TRUE(second.value("success").toBool());
    EXPECT_EQ(second.value("already_loaded").toStringList(), QStringList({"make"}));
    EXPECT_TRUE(dispatcher->calls.filter("load_tools").isEmpty()); // the loop answers it itself
}

TEST_F(LocalAgentLoopTest, FixedToolSetsHoldNothingBack) {
    struct Case {
        const char *name;
        bool production;
        bool attended;
        bool coordinator;
    };
    const Case cases[] = {{"production", true, true, false}, {"unattended coordinator", false, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        device = std::make_shared<DeviceTools>(c.attended);
        device->coordinator = c.coordinator;
        if (c.production)
            device->productionMode = true;
        model = std::make_shared<ScriptedModel>();
        dispatcher->calls.clear();
        model->script = {{tools({toolCall("a", "image_generation", {{"prompt", "x"}})}), false, {}},
                         {tools({toolCall("b", "activity_run", {{"action", "status"}})}), false, {}},
                         {answer("Made it."), false, {}},
                         {answer("Made it."), false, {}}};
        auto loop = makeLoop();
        run(start(*loop));
        EXPECT_EQ(namesOf(model->requests.first().tools),
                  QStringList({"image_generation", "activity_run", "manage_tasks"}));
        EXPECT_EQ(dispatcher->calls.filter("image_generation").size(), 1); // ran at once
        EXPECT_TRUE(loop->loadedGroups().isEmpty());
    }
}

TEST_F(LocalAgentLoopTest, OpenPlanItemsGetOneReminderUnlessTheReplyAsksThePerson) {
    struct Case {
        const char *reply;
        bool reminded;
    };
    const Case cases[] = {{"All done.", true}, {"Shall I send the summary as well?", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        model = std::make_shared<ScriptedModel>();
        const QVariantList plan{QVariantMap{{"id", "sum"}, {"title", "Write the summary"}, {"status", "in_progress"}}};
        model->script = {{tools({toolCall("p", "manage_tasks", {{"tasks", plan}})}), false, {}},
                         {answer(c.reply), false, {}},
                         {answer("Summary written."), false, {}}};
        auto loop = makeLoop();
        events.clear();
        run(start(*loop));
        const QString reminder = TodoTree::ownListReminder({"Write the summary"});
        bool seen = false;
        for (const QVariant &m : *transcript)
            seen = seen || (m.toMap().value("role") == "user" && m.toMap().value("content") == reminder);
        EXPECT_EQ(seen, c.reminded);
        EXPECT_EQ(model->requests.size(), c.reminded ? 3 : 2);
        EXPECT_EQ(events.last().content, c.reminded ? QString("Summary written.") : QString(c.reply));
        transcript->clear();
        transcript->append(QVariantMap{{"role", "user"}, {"content", "Tidy my notes"}});
    }
}

TEST_F(LocalAgentLoopTest, AnEditorHandOffCarriesThePlanStepAndEndsTheTurn) {
    dispatcher->tools.append({"ask_editor", "Hand off", {}, false, true});
    const QVariantList plan{QVariantMap{{"id", "cut"}, {"title", "Cut the trailer"}, {"status", "in_progress"}}};
    const QVariantMap started{{"success", true}, {"started", true}, {"editor", "studio"}, {"job_id", " job_1 "}};
    dispatcher->answers.insert("ask_editor", started);
    model->script = {{tools({toolCall("p", "manage_tasks", {{"tasks", plan}})}), false, {}},
                     {tools({toolCall("e", "ask_editor", {{"editor", "studio"}, {"doc_id", "d1"}})}), false, {}},
                     {answer("should not be asked"), false, {}}};
    auto loop = makeLoop();
    run(start(*loop));
    ASSERT_EQ(dispatcher->received.size(), 1);
    EXPECT_EQ(dispatcher->received.first().arguments.value("plan_step_id"), "cut");
    EXPECT_EQ(dispatcher->received.first().arguments.value("plan_step_title"), "Cut the trailer");
    // The start event shows what the model asked for; the plan item is now linked to the job.
    EXPECT_FALSE(eventsOf("tool_start", "ask_editor").first().data->contains("plan_step_id"));
    EXPECT_EQ(loop->plan().linkedJobIds(), QStringList({"job_1"}));
    EXPECT_EQ(model->requests.size(), 2);
    EXPECT_EQ(events.last().type, "done");
    EXPECT_EQ(events.last().content, EditorHandoff::editorHandoffSummary({started}, "Tidy my notes"));
}

TEST_F(LocalAgentLoopTest, FailedHandOffsGetOneRepairNoteThenEndWithWhatDidNotStart) {
    dispatcher->tools.append({"ask_editor", "Hand off", {}, false, true});
    const QVariantMap refused{{"success", false}, {"error", "doc_id is missing"}};
    dispatcher->answers.insert("ask_editor", refused);
    model->script = {{tools({toolCall("e", "ask_editor", {{"editor", "studio"}})}), false, {}},
                     {tools({toolCall("f", "ask_editor", {{"editor", "studio"}}),
                             toolCall("g", "ask_editor", {{"editor", "board"}})}),
                      false,
                      {}},
                     {answer("should not be asked"), false, {}}};
    auto loop = makeLoop();
    run(start(*loop));
    int repairs = 0;
    for (const QVariant &m : *transcript)
        repairs += m.toMap().value("content") == EditorHandoff::repairNote() ? 1 : 0;
    EXPECT_EQ(repairs, 1);
    // The two hand-offs of the second round ran side by side: both starts before both results.
    EXPECT_EQ(kinds().mid(2, 4),
              QStringList({"AgentEvent(tool_start ask_editor)", "AgentEvent(tool_start ask_editor)",
                           "AgentEvent(tool_result ask_editor)", "AgentEvent(tool_result ask_editor)"}));
    EXPECT_EQ(model->requests.size(), 2);
    EXPECT_EQ(events.last().type, "error");
    EXPECT_EQ(events.last().content, EditorHandoff::editorHandoffSummary({refused, refused}, "Tidy my notes"));
}

TEST_F(LocalAgentLoopTest, NotAnEditorJobSendsTheModelBackToThisChat) {
    dispatcher->tools.append({"ask_editor", "Hand off", {}, false, true});
    dispatcher->answers.insert("ask_editor",
                               {{"success", false}, {"error", "Not an editor job: make it with image_generation"}});
    model->script = {{tools({toolCall("e", "ask_editor", {{"editor", "image"}})}), false, {}},
                     {answer("Made here."), false, {}}};
    auto loop = makeLoop();
    run(start(*loop));
    bool noted = false;
    for (const QVariant &m : model->requests.at(1).messages)
        noted = noted || m.toMap().value("content") == EditorHandoff::notAnEditorJobNote();
    EXPECT_TRUE(noted);
    EXPECT_EQ(events.last().type, "done");
    EXPECT_EQ(events.last().content, QString("Made here."));
}

TEST_F(LocalAgentLoopTest, AProductionRequestThatNamesItsDocumentGetsTheTargetNote) {
    device->productionMode = true;
    transcript->clear();
    transcript->append(QVariantMap{{"role", "user"}, {"content", "fix the typo on board k3jd92kd0s2"}});
    model->script = {{tools({toolCall("a", "activity_run", {{"action", "status"}})}), false, {}},
                     {answer("x"), false, {}},
                     {answer("x"), false, {}}};
    auto loop = makeLoop();
    run(start(*loop));
    const QString note = EditorHandoff::targetNote({"board", "k3jd92kd0s2"});
    bool seen = false;
    for (const QVariant &m : model->requests.first().messages)
        seen = seen || (m.toMap().value("role") == "system" && m.toMap().value("content") == note);
    EXPECT_TRUE(seen);
}

TEST_F(LocalAgentLoopTest, AReadFoldedByCompactionIsAnsweredFromItsNoteWhileTheFileIsUnchanged) {
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("first line\nsecond line\n");
    }
    dispatcher->answers.insert("read", {{"success", true}, {"content", "first line\nsecond line\n"}});
    // One read, then enough other steps that the read is folded away, then the same read.
    model->script.push_back({tools({toolCall("r1", "read", {{"path", path}})}), false, {}});
    for (int i = 0; i < 59; ++i)
        model->script.push_back(
            {tools({toolCall(QString("l%1").arg(i), "list_dir", {{"path", QString::number(i)}})}), false, {}});
    model->script.push_back({tools({toolCall("r2", "read", {{"path", path}})}), false, {}});
    model->script.push_back({answer("Read it."), false, {}});
    auto loop = makeLoop();
    run(start(*loop));
    ASSERT_FALSE(eventsOf("compacted").isEmpty());
    EXPECT_EQ(dispatcher->calls.filter(QRegularExpression("^read ")).size(), 1);
    const QList<AgentEvent> reads = eventsOf("tool_result", "read");
    ASSERT_EQ(reads.size(), 2);
    EXPECT_TRUE(reads.last().data->value("already_read").toBool());
    EXPECT_TRUE(reads.last().data->value("note").toString().startsWith("Read earlier: "));
    EXPECT_EQ(eventsOf("tool_start", "read").size(), 2);
    EXPECT_EQ(events.last().type, "done");
}

TEST_F(LocalAgentLoopTest, AnAdsCardHoldsTheResultUntilThePersonAnswersOrWrites) {
    dispatcher->tools.append({"ads_management", "Ads", {}, false, false});
    const QString card = "ads_0123abcd";
    dispatcher->answers.insert(
        "ads_management", {{"success", true}, {"waiting_for_approval", true}, {"card_id", card}, {"action", "create"}});
    const QString uid = platform::Platform::instance().auth().currentUser()->uid;
    run(platform::Platform::instance().documents().set(
        platform::DocumentStore::doc("users/" + uid + "/action_required_events/" + card), {{"status", "rejected"}}));
    model->script = {{tools({toolCall("l", "load_tools", {{"groups", QVariantList{"social"}}})}), false, {}},
                     {tools({toolCall("a", "ads_management", {{"action", "create"}})}), false, {}},
                     {answer("Nothing was made."), false, {}}};
    auto loop = makeLoop();
    run(start(*loop));
    const QList<AgentEvent> results = eventsOf("tool_result", "ads_management");
    ASSERT_EQ(results.size(), 2); // the waiting result, then the settled one
    EXPECT_TRUE(results.first().data->value("waiting_for_approval").toBool());
    const QVariantMap settled = AdsCards::outcome(*results.first().data, QVariantMap{{"status", "rejected"}}, "");
    EXPECT_EQ(*results.last().data, settled);
    EXPECT_EQ(toolContent(1), settled);
    // The agent reads the outcome's keys in their own order, not sorted.
    EXPECT_TRUE(toolMessages().at(1).toMap().value("content").toString().startsWith(
        "{\"action\":\"create\",\"card_id\":\"ads_0123abcd\",\"success\":true,\"declined\":true,\"message\":"))
        << toolMessages().at(1).toMap().value("content").toString().toStdString();

    // A card nobody taps: the person writes to the agent instead, and the wait ends.
    run(platform::Platform::instance().documents().remove(
        platform::DocumentStore::doc("users/" + uid + "/action_required_events/" + card)));
    events.clear();
    dispatcher->held = {"ads_management"};
    model->script = {{tools({toolCall("b", "ads_management", {{"action", "create"}})}), false, {}},
                     {answer("Understood."), false, {}}};
    auto task = start(*loop);
    ASSERT_TRUE(test::waitUntil([&] { return dispatcher->running == 1; }));
    dispatcher->releaseTool("ads_management");
    ASSERT_TRUE(test::waitUntil([&] { return eventsOf("tool_result", "ads_management").size() == 1; }));
    EXPECT_TRUE(loop->steer("Actually, leave the ads alone."));
    run(std::move(task));
    const QList<AgentEvent> later = eventsOf("tool_result", "ads_management");
    ASSERT_EQ(later.size(), 2);
    EXPECT_EQ(*later.last().data, AdsCards::outcome(*later.first().data, std::nullopt, "message"));
    EXPECT_EQ(eventsOf("steer").size(), 1);
    EXPECT_EQ(events.last().content, QString("Understood."));
}

TEST_F(LocalAgentLoopTest, ARepeatOfASettledAdsCallReadsTheOutcomeInItsOrderAndTheStepsAsGiven) {
    dispatcher->tools.append({"ads_management", "Ads", {}, false, false});
    const QString card = "ads_4567cdef";
    dispatcher->answers.insert(
        "ads_management", {{"success", true}, {"waiting_for_approval", true}, {"card_id", card}, {"action", "create"}});
    const QString uid = platform::Platform::instance().auth().currentUser()->uid;
    // Done, with browser steps whose own keys share names with the outcome's.
    run(platform::Platform::instance().documents().set(
        platform::DocumentStore::doc("users/" + uid + "/action_required_events/" + card),
        {{"status", "approved"},
         {"adsState", "done"},
         {"adsSteps", QVariantMap{{"go", "open"}, {"status", "s"}, {"action", "click"}}}}));
    model->script = {{tools({toolCall("l", "load_tools", {{"groups", QVariantList{"social"}}})}), false, {}},
                     {tools({toolCall("a", "ads_management", {{"action", "create"}})}), false, {}},
                     {tools({toolCall("b", "ads_management", {{"action", "create"}})}), false, {}},
                     {answer("Made."), false, {}}};
    auto loop = makeLoop();
    run(start(*loop));
    // The second call was answered from the repeat cache, not run again.
    EXPECT_EQ(dispatcher->received.size(), 1);
    ASSERT_GE(toolMessages().size(), 3);
    const QString steps = "\"browser_steps\":{\"action\":\"click\",\"go\":\"open\",\"status\":\"s\"}";
    const QString first = toolMessages().at(1).toMap().value("content").toString();
    const QString repeated = toolMessages().at(2).toMap().value("content").toString();
    for (const QString &content : {first, repeated}) {
        EXPECT_TRUE(content.startsWith("{\"action\":\"create\",\"card_id\":\"ads_4567cdef\",\"success\":true,"
                                       "\"done\":true,\"approved_by_card\":\"ads_4567cdef\"," +
                                       steps + ",\"message\":"))
            << content.toStdString();
    }
    // The repeat's own word follows the outcome's keys.
    EXPECT_TRUE(repeated.contains("\"_repeat\":\"You already called this")) << repeated.toStdString();
    EXPECT_LT(repeated.indexOf("\"message\":"), repeated.indexOf("\"_repeat\":"));
}

TEST_F(LocalAgentLoopTest, ConfirmingAPersonalPostClosesThePostingWindowLeftOpen) {
    dispatcher->tools.append({"ads_management", "Ads", {}, false, false});
    bool closed = false;
    SocialPostBrowser::instance().noteLeftOpen([&closed]() -> QCoro::Task<void> {
        closed = true;
        co_return;
    });
    model->script = {{tools({toolCall("l", "load_tools", {{"groups", QVariantList{"social"}}})}), false, {}},
                     {tools({toolCall("a", "ads_management", {{"action", "confirm_personal_post"}})}), false, {}},
                     {answer("Done."), false, {}}};
    auto loop = makeLoop();
    run(start(*loop));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(SocialPostBrowser::instance().hasWindowLeftOpen());
}

TEST_F(LocalAgentLoopTest, BrowserStepsAfterAStuckSponsorRoutineAreToldSo) {
    // The stuck routine's page, left open in the posting browser for the takeover.
    int closed = 0;
    SocialPostBrowser::instance().noteLeftOpen([&closed]() -> QCoro::Task<void> {
        ++closed;
        co_return;
    });
    dispatcher->tools.append({"linkedin_sponsor_browser", "Sponsor", {}, false, true});
    dispatcher->tools.append({"browse", "Browse", {}, false, true});
    dispatcher->answers.insert("linkedin_sponsor_browser",
                               {{"ok", false}, {"stuck", true}, {"error", "No Boost button."}});
    model->script = {
        {tools({toolCall("l", "load_tools", {{"groups", QVariantList{"social"}}})}), false, {}},
        {tools({toolCall("s", "linkedin_sponsor_browser", {{"campaign_id", "urn:li:campaign:42"}})}), false, {}},
        {tools({toolCall("b", "browse", {{"url", "https://www.linkedin.com"}})}), false, {}},
        {answer("ok"), false, {}}};
    auto loop = makeLoop();
    run(start(*loop));
    ASSERT_EQ(dispatcher->received.size(), 2);
    EXPECT_FALSE(dispatcher->received.at(0).linkedInSponsorTakeover);
    EXPECT_TRUE(dispatcher->received.at(1).linkedInSponsorTakeover);
    // The turn ended with the step still stuck: the page left open is closed with it.
    ASSERT_TRUE(test::waitUntil([&] { return closed == 1; }));
    EXPECT_FALSE(SocialPostBrowser::instance().hasWindowLeftOpen());
}

TEST_F(LocalAgentLoopTest, ATurnWithoutAStuckSponsorStepLeavesThePostingBrowserAlone) {
    bool closed = false;
    SocialPostBrowser::instance().noteLeftOpen([&closed]() -> QCoro::Task<void> {
        closed = true;
        co_return;
    });
    dispatcher->tools.append({"linkedin_sponsor_browser", "Sponsor", {}, false, true});
    dispatcher->answers.insert("linkedin_sponsor_browser", {{"ok", true}, {"step", "find"}, {"found", true}});
    model->script = {
        {tools({toolCall("l", "load_tools", {{"groups", QVariantList{"social"}}})}), false, {}},
        {tools({toolCall("s", "linkedin_sponsor_browser", {{"campaign_id", "urn:li:campaign:42"}})}), false, {}},
        {answer("ok"), false, {}}};
    auto loop = makeLoop();
    run(start(*loop));
    EXPECT_FALSE(closed);
    EXPECT_TRUE(SocialPostBrowser::instance().hasWindowLeftOpen());
    SocialPostBrowser::instance().resetForTests();
}

TEST_F(LocalAgentLoopTest, TheTaskToolGoesToTheSubAgentsNotToTheDispatcher) {
    dispatcher->tools.append({"task", "Delegate", {}, false, true});
    model->script = {{tools({toolCall("a", "task", {{"action", "list"}})}), false, {}},
                     {tools({toolCall("b", "task", {{"action", 5}})}), false, {}},
                     {answer("Nothing delegated."), false, {}}};
    auto loop = makeLoop();
    run(start(*loop));
    EXPECT_TRUE(dispatcher->received.isEmpty());
    EXPECT_EQ(toolContent(0).value("success"), QVariant(true));
    EXPECT_EQ(toolContent(0).value("tasks").toList().size(), 0);
    // A wrong argument comes back as a failed result, and the turn goes on.
    EXPECT_EQ(toolContent(1), (QVariantMap{{"error", "The task tool's \"action\" must be text."}, {"success", false}}));
    EXPECT_EQ(events.last().content, QString("Nothing delegated."));
}

TEST_F(LocalAgentLoopTest, AResultWithOutsideWordsTaintsTheApprovalsOfTheRestOfTheTurn) {
    dispatcher->answers.insert("read", QVariantMap{{"success", true}, {"data", QVariantMap{{"untrusted", true}}}});
    model->script = {{tools({toolCall("c1", "list_dir", {{"path", "/a"}})}, ""), false, {}},
                     {tools({toolCall("c2", "read", {{"path", "/a/page.html"}})}, ""), false, {}},
                     {answer("Read it."), false, {}}};
    auto loop = makeLoop();
    bool taintedAfterList = true;
    dispatcher->onCall = [&](const LocalToolCall &call) {
        if (call.name == "read")
            taintedAfterList = device->outsideWordsSeen;
    };
    run(start(*loop));
    EXPECT_FALSE(taintedAfterList);
    EXPECT_TRUE(device->outsideWordsSeen);
    EXPECT_TRUE(device_run::approvalRunFor(*device, {}, std::nullopt, false, RunContext()).tainted);
    EXPECT_TRUE(serverCallContextFor(*device, RunContext(), "conv").untrusted);
}
